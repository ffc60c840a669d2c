/*
 * Turns streams of key events into handler calls, with one main-thread coroutine per slot. The
 * on... methods differ only in the slot, shortcut and event kind they pass to listen(), which
 * empties the slot before starting a new task in it. Removal cancels the task and clears its
 * handle, and the coroutine checks its stop token before each handler call.
 */
#include "capture/GlobalShortcutHotkeyService.h"

#include "capture/ShortcutName.h"

namespace korvane {

using platform::KeyEventKind;

GlobalShortcutHotkeyService::GlobalShortcutHotkeyService(std::shared_ptr<platform::GlobalShortcuts> shortcuts)
    : shortcuts(std::move(shortcuts))
{}

GlobalShortcutHotkeyService::~GlobalShortcutHotkeyService()
{
    // Each running task holds its own reference to the shortcut source, so letting go of the
    // service's pointer would not end it; the slots have to be cancelled here.
    for (Slot* slot :
         {&copyTask, &spaceTask, &translateRegionTask, &translateAgainTask, &translateWindowTask, &cancelTask})
        remove(*slot);
}

void GlobalShortcutHotkeyService::listen(Slot& slot, Shortcut shortcut, KeyEventKind kind, Handler handler)
{
    remove(slot);
    // The coroutine captures the shortcut source, the kind and the handler, but not this, so it
    // does not reach back into the service or its slots.
    slot = platform::spawnOnMain([shortcuts = shortcuts, shortcut = std::move(shortcut), kind,
                                  handler = std::move(handler)](std::stop_token token) -> QCoro::Task<void> {
        const auto events = std::visit([&](const auto& s) { return shortcuts->events(s, token); }, shortcut);
        while (const auto event = co_await events->next()) {
            // The stream ends once the token is stopped; a handler that removes its own slot is not
            // called again for an event already queued behind this one.
            if (token.stop_requested())
                co_return;
            // An event of another kind is consumed without a call, and the loop goes on to wait
            // for the next one.
            if (*event == kind)
                handler();
        }
    });
}

void GlobalShortcutHotkeyService::remove(Slot& slot)
{
    // An empty slot is allowed, so a first registration and a repeated removal both pass through
    // here.
    if (slot)
        slot->cancel();
    slot.reset();
}

void GlobalShortcutHotkeyService::onTranslateRegion(Handler handler)
{
    listen(translateRegionTask, ShortcutName::translateRegion, KeyEventKind::keyUp, std::move(handler));
}

void GlobalShortcutHotkeyService::onTranslateAgain(Handler handler)
{
    listen(translateAgainTask, ShortcutName::translateAgain, KeyEventKind::keyUp, std::move(handler));
}

void GlobalShortcutHotkeyService::onTranslateWindow(Handler handler)
{
    listen(translateWindowTask, ShortcutName::translateWindow, KeyEventKind::keyUp, std::move(handler));
}

void GlobalShortcutHotkeyService::onCancel(Handler handler)
{
    listen(cancelTask, FixedShortcut::escape, KeyEventKind::keyDown, std::move(handler));
}

void GlobalShortcutHotkeyService::removeCancel()
{
    remove(cancelTask);
}

void GlobalShortcutHotkeyService::onCopy(Handler handler)
{
    listen(copyTask, FixedShortcut::copy, KeyEventKind::keyDown, std::move(handler));
}

void GlobalShortcutHotkeyService::removeCopy()
{
    remove(copyTask);
}

void GlobalShortcutHotkeyService::onSpace(Handler handler)
{
    listen(spaceTask, FixedShortcut::space, KeyEventKind::keyDown, std::move(handler));
}

void GlobalShortcutHotkeyService::removeSpace()
{
    remove(spaceTask);
}

} // namespace korvane
