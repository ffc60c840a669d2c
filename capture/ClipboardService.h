#pragma once

#include <QString>

namespace korvane {

class ClipboardService
{
public:
    virtual ~ClipboardService() = default;

    // Puts `text` on the clipboard as plain text in place of whatever was there. GUI thread.
    virtual void copy(const QString& text) = 0;
};

} // namespace korvane
