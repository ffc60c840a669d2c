#pragma once

#include "capture/HotkeyService.h"

#include <array>
#include <cstddef>

namespace korvane::testing {

// Hotkeys the test presses by slot. A press calls the slot's handler as the real service does: once,
// on the main thread, and safely when the handler removes or replaces its own slot.
class FakeHotkeys final : public HotkeyService
{
public:
    enum class Slot { translateRegion, translateAgain, translateWindow, cancel, copy, space };

    // Calls the slot's handler; false when the slot is empty.
    bool press(Slot slot)
    {
        Handler handler = handlers[index(slot)];
        if (!handler)
            return false;
        handler();
        return true;
    }
    bool isLive(Slot slot) const { return bool(handlers[index(slot)]); }

    void onTranslateRegion(Handler handler) override { handlers[index(Slot::translateRegion)] = std::move(handler); }
    void onTranslateAgain(Handler handler) override { handlers[index(Slot::translateAgain)] = std::move(handler); }
    void onTranslateWindow(Handler handler) override { handlers[index(Slot::translateWindow)] = std::move(handler); }
    void onCancel(Handler handler) override { handlers[index(Slot::cancel)] = std::move(handler); }
    void removeCancel() override { handlers[index(Slot::cancel)] = nullptr; }
    void onCopy(Handler handler) override { handlers[index(Slot::copy)] = std::move(handler); }
    void removeCopy() override { handlers[index(Slot::copy)] = nullptr; }
    void onSpace(Handler handler) override { handlers[index(Slot::space)] = std::move(handler); }
    void removeSpace() override { handlers[index(Slot::space)] = nullptr; }

private:
    static std::size_t index(Slot slot) { return std::size_t(slot); }

    std::array<Handler, 6> handlers;
};

} // namespace korvane::testing
