/*
 * Gives each shortcut its own coroutine, spawned on the main thread, that reads the shortcut's
 * event stream and calls the registered handler. The registering methods go through listen() and
 * the removing ones through remove(), each with its own slot. Ending one shortcut therefore leaves
 * the others listening.
 */
#include "capture/X11HotkeyService.h"

#include "capture/ShortcutName.h"

namespace korvane {

using platform::KeyEventKind;

X11HotkeyService::X11HotkeyService(std::shared_ptr<platform::GlobalShortcuts> shortcuts)
    : shortcuts(std::move(shortcuts))
{}

X11HotkeyService::~X11HotkeyService()
{
    // The coroutines hold their own copies of the shortcuts pointer and the handler and nothing of
    // this object, so they have to be told to stop.
    for (Slot* slot :
         {&copyTask, &spaceTask, &translateRegionTask, &translateAgainTask, &translateWindowTask, &cancelTask})
        remove(*slot);
}

void X11HotkeyService::listen(Slot& slot, Shortcut shortcut, KeyEventKind kind, Handler handler)
{
    // Registering again replaces the earlier handler: its task is cancelled before the new one
    // starts.
    remove(slot);
    slot = platform::spawnOnMain([shortcuts = shortcuts, shortcut = std::move(shortcut), kind,
                                  handler = std::move(handler)](std::stop_token token) -> QCoro::Task<void> {
        const auto events = std::visit([&](const auto& s) { return shortcuts->events(s, token); }, shortcut);
        while (const auto event = co_await events->next()) {
            // The stream ends once the token is stopped; a handler that removes its own slot is not
            // called again for an event already queued behind this one.
            if (token.stop_requested())
                co_return;
            // Events of the other kind are dropped and the loop goes on, so a keyUp handler does
            // nothing on the press.
            if (*event == kind)
                handler();
        }
    });
}

void X11HotkeyService::remove(Slot& slot)
{
    if (slot)
        slot->cancel();
    // An empty slot makes a second removal, or one before any registration, do nothing.
    slot.reset();
}

void X11HotkeyService::onTranslateRegion(Handler handler)
{
    listen(translateRegionTask, ShortcutName::translateRegion, KeyEventKind::keyUp, std::move(handler));
}

void X11HotkeyService::onTranslateAgain(Handler handler)
{
    listen(translateAgainTask, ShortcutName::translateAgain, KeyEventKind::keyUp, std::move(handler));
}

void X11HotkeyService::onTranslateWindow(Handler handler)
{
    listen(translateWindowTask, ShortcutName::translateWindow, KeyEventKind::keyUp, std::move(handler));
}

void X11HotkeyService::onCancel(Handler handler)
{
    listen(cancelTask, FixedShortcut::escape, KeyEventKind::keyDown, std::move(handler));
}

void X11HotkeyService::removeCancel()
{
    remove(cancelTask);
}

void X11HotkeyService::onCopy(Handler handler)
{
    listen(copyTask, FixedShortcut::copy, KeyEventKind::keyDown, std::move(handler));
}

void X11HotkeyService::removeCopy()
{
    remove(copyTask);
}

void X11HotkeyService::onSpace(Handler handler)
{
    listen(spaceTask, FixedShortcut::space, KeyEventKind::keyDown, std::move(handler));
}

void X11HotkeyService::removeSpace()
{
    remove(spaceTask);
}

} // namespace korvane
