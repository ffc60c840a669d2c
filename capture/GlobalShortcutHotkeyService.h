#pragma once

#include "capture/HotkeyService.h"
#include "platform/core/Concurrency.h"
#include "platform/Shortcuts.h"

#include <memory>
#include <optional>
#include <variant>

namespace korvane {

// One listening task per slot, each reading the shortcut component's event stream of its shortcut.
// A removed or replaced slot's task is cancelled; its handler is not called again, even for an
// event that arrived before the task noticed.
class GlobalShortcutHotkeyService final : public HotkeyService
{
public:
    explicit GlobalShortcutHotkeyService(std::shared_ptr<platform::GlobalShortcuts> shortcuts);
    ~GlobalShortcutHotkeyService() override;
    GlobalShortcutHotkeyService(const GlobalShortcutHotkeyService&) = delete;
    GlobalShortcutHotkeyService& operator=(const GlobalShortcutHotkeyService&) = delete;

    void onTranslateRegion(Handler handler) override;
    void onTranslateAgain(Handler handler) override;
    void onTranslateWindow(Handler handler) override;
    void onCancel(Handler handler) override;
    void removeCancel() override;
    void onCopy(Handler handler) override;
    void removeCopy() override;
    void onSpace(Handler handler) override;
    void removeSpace() override;

private:
    using Shortcut = std::variant<platform::NamedShortcut, platform::KeyCombo>;
    using Slot = std::optional<platform::TaskHandle>;

    void listen(Slot& slot, Shortcut shortcut, platform::KeyEventKind kind, Handler handler);
    static void remove(Slot& slot);

    std::shared_ptr<platform::GlobalShortcuts> shortcuts;
    Slot copyTask;
    Slot spaceTask;
    Slot translateRegionTask;
    Slot translateAgainTask;
    Slot translateWindowTask;
    Slot cancelTask;
};

} // namespace korvane
