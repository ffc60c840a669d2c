#pragma once

#include "capture/ClipboardService.h"

#include <QStringList>

namespace korvane::testing {

// Keeps every text copied, in order.
class FakeClipboard final : public ClipboardService
{
public:
    QStringList copied;

    void copy(const QString& text) override { copied << text; }
};

} // namespace korvane::testing
