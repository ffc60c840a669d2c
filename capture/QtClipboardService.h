#pragma once

#include "capture/ClipboardService.h"

namespace korvane {

// The desktop's clipboard (the one Ctrl+V pastes from).
class QtClipboardService final : public ClipboardService
{
public:
    void copy(const QString& text) override;
};

} // namespace korvane
