#include "platform/Shortcuts.h"
#include "platform/x11/X11Backend.h"

#include "platform/core/Log.h"
#include "platform/x11/XcbSupport.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

// xkb.h is C and names a field "explicit".
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace korvane::platform {

namespace {

using namespace Qt::StringLiterals;

// Keysyms named here (X11's keysymdef.h).
namespace keysym {
constexpr xcb_keysym_t numLock = 0xff7f;
constexpr xcb_keysym_t scrollLock = 0xff14;
constexpr xcb_keysym_t altL = 0xffe9;
constexpr xcb_keysym_t altR = 0xffea;
constexpr xcb_keysym_t superL = 0xffeb;
constexpr xcb_keysym_t superR = 0xffec;
constexpr xcb_keysym_t f1 = 0xffbe;
} // namespace keysym

// The keysym a Qt key stands for, or none for a key we do not know on X11.
std::optional<xcb_keysym_t> keysymOf(Qt::Key key)
{
    // Latin-1 keysyms are their code points; Qt names letters by their capitals, X by the key's
    // unshifted (small) letter.
    if ((key >= 0x20 && key <= 0x7e) || (key >= 0xa0 && key <= 0xff))
        return xcb_keysym_t(QChar(char16_t(key)).toLower().unicode());
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return keysym::f1 + xcb_keysym_t(key - Qt::Key_F1);
    static const std::map<Qt::Key, xcb_keysym_t> special = {
        {Qt::Key_Escape, 0xff1b},         {Qt::Key_Tab, 0xff09},
        {Qt::Key_Backtab, 0xfe20},        {Qt::Key_Backspace, 0xff08},
        {Qt::Key_Return, 0xff0d},         {Qt::Key_Enter, 0xff8d},
        {Qt::Key_Insert, 0xff63},         {Qt::Key_Delete, 0xffff},
        {Qt::Key_Pause, 0xff13},          {Qt::Key_Print, 0xff61},
        {Qt::Key_SysReq, 0xff15},         {Qt::Key_Clear, 0xff0b},
        {Qt::Key_Home, 0xff50},           {Qt::Key_End, 0xff57},
        {Qt::Key_Left, 0xff51},           {Qt::Key_Up, 0xff52},
        {Qt::Key_Right, 0xff53},          {Qt::Key_Down, 0xff54},
        {Qt::Key_PageUp, 0xff55},         {Qt::Key_PageDown, 0xff56},
        {Qt::Key_Menu, 0xff67},           {Qt::Key_Help, 0xff6a},
        {Qt::Key_VolumeDown, 0x1008ff11}, {Qt::Key_VolumeMute, 0x1008ff12},
        {Qt::Key_VolumeUp, 0x1008ff13},   {Qt::Key_MediaPlay, 0x1008ff14},
        {Qt::Key_MediaStop, 0x1008ff15},  {Qt::Key_MediaPrevious, 0x1008ff16},
        {Qt::Key_MediaNext, 0x1008ff17},
    };
    if (const auto found = special.find(key); found != special.end())
        return found->second;
    return std::nullopt;
}

// Shift, Lock, Control and Mod1 to Mod5: the modifier bits of a key event's state.
constexpr std::uint16_t coreModifiers = 0xff;

// One passive grab: a key with an exact modifier mask (lock modifiers not included).
struct KeyGrab
{
    xcb_keycode_t keycode = 0;
    std::uint16_t modifiers = 0;
    auto operator<=>(const KeyGrab&) const = default;
};

// What the server's keyboard mapping says about the keys and modifiers we use.
struct Keymap
{
    xcb_keycode_t minKeycode = 0;
    int keysymsPerKeycode = 0;
    std::vector<xcb_keysym_t> keysyms;
    std::uint16_t alt = 0;
    std::uint16_t super = 0;
    std::uint16_t numLock = 0;
    std::uint16_t scrollLock = 0;

    friend bool operator==(const Keymap&, const Keymap&) = default;

    xcb_keysym_t keysymAt(std::size_t keyIndex, int column) const
    {
        return keysyms[keyIndex * std::size_t(keysymsPerKeycode) + std::size_t(column)];
    }

    // Every key that produces `sym` in the first layout (unshifted or shifted), else in any.
    std::vector<xcb_keycode_t> keycodesOf(xcb_keysym_t sym) const
    {
        std::vector<xcb_keycode_t> found;
        if (keysymsPerKeycode <= 0)
            return found;
        const std::size_t keys = keysyms.size() / std::size_t(keysymsPerKeycode);
        for (const int columns : {std::min(2, keysymsPerKeycode), keysymsPerKeycode}) {
            for (std::size_t k = 0; k < keys; ++k)
                for (int column = 0; column < columns; ++column)
                    if (keysymAt(k, column) == sym) {
                        found.push_back(xcb_keycode_t(minKeycode + k));
                        break;
                    }
            if (!found.empty())
                break;
        }
        return found;
    }

    // The lock modifiers (Caps, Num and Scroll Lock) a grab must not depend on.
    std::uint16_t locks() const { return std::uint16_t(XCB_MOD_MASK_LOCK | numLock | scrollLock); }

    // Every combination of the lock modifiers, the empty one first.
    std::vector<std::uint16_t> lockVariants() const
    {
        std::vector<std::uint16_t> masks;
        for (const std::uint16_t mask : {std::uint16_t(XCB_MOD_MASK_LOCK), numLock, scrollLock})
            if (mask && std::ranges::find(masks, mask) == masks.end())
                masks.push_back(mask);
        std::vector<std::uint16_t> variants;
        for (unsigned subset = 0; subset < (1u << masks.size()); ++subset) {
            std::uint16_t variant = 0;
            for (std::size_t i = 0; i < masks.size(); ++i)
                if (subset & (1u << i))
                    variant |= masks[i];
            variants.push_back(variant);
        }
        return variants;
    }

    std::uint16_t maskOf(Qt::KeyboardModifiers modifiers) const
    {
        std::uint16_t mask = 0;
        if (modifiers & Qt::ShiftModifier)
            mask |= XCB_MOD_MASK_SHIFT;
        if (modifiers & Qt::ControlModifier)
            mask |= XCB_MOD_MASK_CONTROL;
        if (modifiers & Qt::AltModifier)
            mask |= alt;
        if (modifiers & Qt::MetaModifier)
            mask |= super;
        return mask;
    }
};

Keymap loadKeymap(xcb_connection_t* connection)
{
    Keymap keymap;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto mappingCookie = xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                                        std::uint8_t(setup->max_keycode - setup->min_keycode + 1));
    const auto modifiersCookie = xcb_get_modifier_mapping(connection);
    xcb::Owned<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(connection, mappingCookie, nullptr));
    xcb::Owned<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, modifiersCookie, nullptr));
    if (mapping && mapping->keysyms_per_keycode > 0) {
        keymap.minKeycode = setup->min_keycode;
        keymap.keysymsPerKeycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        keymap.keysyms.assign(syms, syms + count - count % keymap.keysymsPerKeycode);
    }
    if (modifiers && keymap.keysymsPerKeycode > 0) {
        const int perModifier = modifiers->keycodes_per_modifier;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const std::size_t keys = keymap.keysyms.size() / std::size_t(keymap.keysymsPerKeycode);
        // Mod1 to Mod5 (Shift, Lock and Control are fixed).
        for (int modifier = 3; modifier < 8; ++modifier) {
            const auto bit = std::uint16_t(1u << modifier);
            for (int j = 0; j < perModifier; ++j) {
                const xcb_keycode_t code = codes[modifier * perModifier + j];
                if (code < keymap.minKeycode || std::size_t(code - keymap.minKeycode) >= keys)
                    continue;
                for (int column = 0; column < std::min(2, keymap.keysymsPerKeycode); ++column) {
                    const xcb_keysym_t sym = keymap.keysymAt(std::size_t(code - keymap.minKeycode), column);
                    if ((sym == keysym::altL || sym == keysym::altR) && !keymap.alt)
                        keymap.alt = bit;
                    else if ((sym == keysym::superL || sym == keysym::superR) && !keymap.super)
                        keymap.super = bit;
                    else if (sym == keysym::numLock)
                        keymap.numLock = bit;
                    else if (sym == keysym::scrollLock)
                        keymap.scrollLock = bit;
                }
            }
        }
    }
    // The usual places when the mapping does not say.
    if (!keymap.alt)
        keymap.alt = XCB_MOD_MASK_1;
    if (!keymap.super)
        keymap.super = XCB_MOD_MASK_4;
    return keymap;
}

// Passive key grabs on the root window of a connection of our own. The X server gives every grabbed
// key press, and the release of that key, to us and to no other program.
class X11GlobalShortcuts final : public GlobalShortcuts
{
public:
    explicit X11GlobalShortcuts(std::shared_ptr<SettingsFile> defaults) : GlobalShortcuts(std::move(defaults))
    {
        if (!x_.isOpen()) {
            log().error("Global shortcuts are unavailable: %{public}s", {x_.error()});
            return;
        }
        c_ = x_.get();
        setUpXkb();
        keymap_ = loadKeymap(c_);
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
        retry_.setSingleShot(true);
        QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] { retakeUnheld(); });
    }

    bool isTakenElsewhere(const QString& name) const override { return taken_.contains(name); }

    ~X11GlobalShortcuts() override
    {
        // Closing the connection releases every grab; the listeners only need to hear the end.
        for (const Listener& listener : listeners_)
            listener.sink.finish();
    }

protected:
    void listen(ListenerId id, const QString& name, std::optional<KeyCombo> combo, KeyEventStream::Sink sink) override
    {
        listeners_.push_back({id, name, combo, {}, {}, std::move(sink)});
        attach(listeners_.back());
        scheduleRead();
        updateTaken();
    }

    void stopListening(ListenerId id) override
    {
        const auto found = std::ranges::find(listeners_, id, &Listener::id);
        if (found == listeners_.end())
            return;
        detach(*found);
        listeners_.erase(found);
        scheduleRead();
        updateTaken();
    }

    void rebind(const QString& name, std::optional<KeyCombo> combo) override
    {
        for (Listener& listener : listeners_) {
            if (listener.name.isEmpty() || listener.name != name)
                continue;
            detach(listener);
            listener.combo = combo;
            attach(listener);
        }
        scheduleRead();
        updateTaken();
    }

    void setSuspended(bool suspended) override
    {
        suspended_ = suspended;
        if (!c_)
            return;
        // A key held now is released to whoever has the focus: forget every press.
        for (Listener& listener : listeners_)
            listener.armed.clear();
        for (auto& [key, grab] : grabs_) {
            if (suspended)
                ungrab(key);
            else
                grab.held = take(key);
        }
        if (!suspended)
            for (const Listener& listener : listeners_)
                reportUnheld(listener);
        xcb_flush(c_);
        scheduleRead();
        updateTaken();
    }

private:
    struct Listener
    {
        ListenerId id = 0;
        QString name; // empty for a fixed combination
        std::optional<KeyCombo> combo;
        std::vector<KeyGrab> keys;
        // Keys whose press this listener was given and whose release it still waits for. The release
        // is paired by key alone: the user may let go of the modifiers first.
        std::set<xcb_keycode_t> armed;
        KeyEventStream::Sink sink;
    };

    struct Grab
    {
        int users = 0;
        bool held = true; // false when another program holds the key
    };

    // How soon a key another program holds is tried again: soon at first (a copy of ours that is
    // quitting lets go within a second), then less often.
    static constexpr std::chrono::milliseconds firstRetry{250};
    static constexpr std::chrono::milliseconds longestRetry{4000};

    static QString describe(const Listener& listener)
    {
        const QString keys = listener.combo ? listener.combo->toString() : QString();
        return listener.name.isEmpty() ? keys : keys + u" for "_s + listener.name;
    }

    void setUpXkb()
    {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c_, &xcb_xkb_id);
        xcb::Owned<xcb_xkb_use_extension_reply_t> use;
        if (extension && extension->present)
            use.reset(xcb_xkb_use_extension_reply(
                c_, xcb_xkb_use_extension(c_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
        if (!use || !use->supported) {
            log().error("The X server has no keyboard extension: a held shortcut repeats, and "
                        "a change of keyboard layout needs a restart");
            return;
        }
        xkbEvent_ = extension->first_event;
        // Without this a held key arrives as release and press pairs, and holding Space would
        // switch window picking on and off.
        const std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        xcb::Owned<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
            c_, xcb_xkb_per_client_flags(c_, XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0), nullptr));
        if (!flags || !(flags->value & detectable))
            log().error("The X server cannot tell a held key from new presses: a held shortcut repeats");
        const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
        xcb_xkb_select_events(c_, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);
        xcb_flush(c_);
    }

    // Grabs `key` with every lock combination; false when another program holds any of them.
    bool take(KeyGrab key)
    {
        std::vector<xcb_void_cookie_t> cookies;
        for (const std::uint16_t locks : keymap_.lockVariants())
            cookies.push_back(xcb_grab_key_checked(c_, 0, x_.root(), std::uint16_t(key.modifiers | locks), key.keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool held = true;
        for (const auto cookie : cookies)
            if (xcb::Owned<xcb_generic_error_t> error(xcb_request_check(c_, cookie)); error) {
                held = false;
                if (error->error_code != XCB_ACCESS)
                    log().error("Grabbing key %{public}u failed: %{public}s",
                                {unsigned(key.keycode), xcb::errorName(error->error_code)});
            }
        return held;
    }

    void ungrab(KeyGrab key)
    {
        for (const std::uint16_t locks : keymap_.lockVariants())
            xcb_ungrab_key(c_, key.keycode, x_.root(), std::uint16_t(key.modifiers | locks));
    }

    void attach(Listener& listener)
    {
        listener.keys.clear();
        listener.armed.clear();
        if (!listener.combo || !c_)
            return;
        const auto sym = keysymOf(listener.combo->key);
        const std::vector<xcb_keycode_t> keycodes = sym ? keymap_.keycodesOf(*sym) : std::vector<xcb_keycode_t>();
        if (keycodes.empty()) {
            log().error("Shortcut %{public}s has no key on this keyboard; it will not reach Korvane",
                        {describe(listener)});
            return;
        }
        const std::uint16_t modifiers = keymap_.maskOf(listener.combo->modifiers);
        for (const xcb_keycode_t keycode : keycodes) {
            const KeyGrab key{keycode, modifiers};
            Grab& grab = grabs_[key];
            // Counted per key and mask: Esc, Space or Ctrl+C may also be a recorded shortcut, and
            // ending a run must not take the user's shortcut away.
            if (grab.users++ == 0 && !suspended_)
                grab.held = take(key);
            listener.keys.push_back(key);
        }
        xcb_flush(c_);
        if (!suspended_)
            reportUnheld(listener);
    }

    void detach(Listener& listener)
    {
        for (const KeyGrab& key : listener.keys) {
            const auto grab = grabs_.find(key);
            if (grab == grabs_.end() || --grab->second.users > 0)
                continue;
            if (!suspended_)
                ungrab(key);
            grabs_.erase(grab);
        }
        listener.keys.clear();
        listener.armed.clear();
        if (c_)
            xcb_flush(c_);
    }

    void reportUnheld(const Listener& listener)
    {
        const bool unheld = std::ranges::any_of(listener.keys, [&](const KeyGrab& key) {
            const auto grab = grabs_.find(key);
            return grab != grabs_.end() && !grab->second.held;
        });
        if (unheld)
            log().error("Shortcut %{public}s is taken by another program; Korvane takes it once it is free",
                        {describe(listener)});
    }

    // Names the named shortcuts that other programs hold now, tells observers when that changed,
    // and keeps trying to take the keys back while any is held elsewhere.
    void updateTaken()
    {
        std::set<QString> taken;
        bool anyUnheld = false;
        for (const Listener& listener : listeners_) {
            const bool unheld = std::ranges::any_of(listener.keys, [&](const KeyGrab& key) {
                const auto grab = grabs_.find(key);
                return grab != grabs_.end() && !grab->second.held;
            });
            anyUnheld = anyUnheld || unheld;
            if (unheld && !listener.name.isEmpty())
                taken.insert(listener.name);
        }
        if (!anyUnheld) {
            retry_.stop();
            retryDelay_ = firstRetry;
        } else if (!retry_.isActive() && !suspended_) {
            retry_.start(retryDelay_);
        }
        if (taken == taken_)
            return;
        taken_ = std::move(taken);
        notifyChanged();
    }

    // The X server tells nobody when a program lets go of a key: ask for it again.
    void retakeUnheld()
    {
        if (suspended_ || !c_)
            return;
        std::set<KeyGrab> taken;
        for (auto& [key, grab] : grabs_) {
            if (grab.held)
                continue;
            grab.held = take(key);
            if (grab.held)
                taken.insert(key);
        }
        xcb_flush(c_);
        for (const Listener& listener : listeners_) {
            const bool all = std::ranges::all_of(listener.keys, [&](const KeyGrab& key) {
                const auto grab = grabs_.find(key);
                return grab != grabs_.end() && grab->second.held;
            });
            const bool some =
                std::ranges::any_of(listener.keys, [&](const KeyGrab& key) { return taken.contains(key); });
            if (all && some)
                log().log("Shortcut %{public}s is free again and reaches Korvane", {describe(listener)});
        }
        retryDelay_ = std::min(retryDelay_ * 2, longestRetry);
        updateTaken();
    }

    // Reads on a later turn: replies awaited meanwhile may have left events in xcb's queue, which the
    // socket notifier does not see.
    void scheduleRead()
    {
        if (notifier_)
            QMetaObject::invokeMethod(notifier_.get(), [this] { readEvents(); }, Qt::QueuedConnection);
    }

    void readEvents()
    {
        // A handler may drop the last owner of this object.
        const auto keep = weak_from_this().lock();
        while (xcb::Owned<xcb_generic_event_t> event{xcb_poll_for_event(c_)})
            handle(*event);
        if (xcb_connection_has_error(c_) && notifier_->isEnabled()) {
            notifier_->setEnabled(false);
            log().error("Lost the connection to the X server; global shortcuts stopped");
        }
    }

    void handle(const xcb_generic_event_t& event)
    {
        const std::uint8_t type = event.response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
            pressed(press.detail, press.state);
        } else if (type == XCB_KEY_RELEASE) {
            released(reinterpret_cast<const xcb_key_release_event_t&>(event).detail);
        } else if (type == XCB_MAPPING_NOTIFY) {
            if (reinterpret_cast<const xcb_mapping_notify_event_t&>(event).request != XCB_MAPPING_POINTER)
                keymapChanged();
        } else if (xkbEvent_ && type == xkbEvent_) {
            const auto& xkb = reinterpret_cast<const xcb_xkb_map_notify_event_t&>(event);
            if (xkb.xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb.xkbType == XCB_XKB_MAP_NOTIFY)
                keymapChanged();
        }
    }

    void pressed(xcb_keycode_t keycode, std::uint16_t state)
    {
        if (suspended_)
            return;
        const KeyGrab key{keycode, std::uint16_t(state & coreModifiers & ~keymap_.locks())};
        std::vector<ListenerId> matching;
        for (const Listener& listener : listeners_)
            if (std::ranges::find(listener.keys, key) != listener.keys.end())
                matching.push_back(listener.id);
        // A handler may add or drop listeners: look each one up again before delivering.
        for (const ListenerId id : matching) {
            const auto found = std::ranges::find(listeners_, id, &Listener::id);
            // Already armed: the key is held and this is its auto-repeat.
            if (found == listeners_.end() || !found->armed.insert(keycode).second)
                continue;
            const KeyEventStream::Sink sink = found->sink;
            sink.push(KeyEventKind::keyDown);
        }
    }

    void released(xcb_keycode_t keycode)
    {
        if (suspended_)
            return;
        std::vector<ListenerId> armed;
        for (const Listener& listener : listeners_)
            if (listener.armed.contains(keycode))
                armed.push_back(listener.id);
        for (const ListenerId id : armed) {
            const auto found = std::ranges::find(listeners_, id, &Listener::id);
            if (found == listeners_.end() || found->armed.erase(keycode) == 0)
                continue;
            const KeyEventStream::Sink sink = found->sink;
            sink.push(KeyEventKind::keyUp);
        }
    }

    // The server tells us several times for one change, and also whenever typing moves to another
    // keyboard (xdotool's virtual one included) with the same mapping: look again once, on the next turn.
    void keymapChanged()
    {
        if (remapPending_)
            return;
        remapPending_ = true;
        QMetaObject::invokeMethod(notifier_.get(), [this] { remap(); }, Qt::QueuedConnection);
    }

    void remap()
    {
        remapPending_ = false;
        Keymap changed = loadKeymap(c_);
        if (changed == keymap_)
            return;
        if (!suspended_)
            for (const auto& [key, grab] : grabs_)
                ungrab(key);
        grabs_.clear();
        keymap_ = std::move(changed);
        for (Listener& listener : listeners_) {
            // A key held through the change still pairs with its release when it stayed the same.
            const std::vector<KeyGrab> keys = std::move(listener.keys);
            std::set<xcb_keycode_t> armed = std::move(listener.armed);
            attach(listener);
            if (listener.keys == keys)
                listener.armed = std::move(armed);
        }
        scheduleRead();
        updateTaken();
    }

    xcb::Connection x_;
    xcb_connection_t* c_ = nullptr;
    std::uint8_t xkbEvent_ = 0;
    Keymap keymap_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<Listener> listeners_;
    std::map<KeyGrab, Grab> grabs_;
    bool suspended_ = false;
    bool remapPending_ = false;
    std::set<QString> taken_; // named shortcuts whose keys another program holds
    QTimer retry_;
    std::chrono::milliseconds retryDelay_ = firstRetry;
};

} // namespace

std::shared_ptr<GlobalShortcuts> makeX11GlobalShortcuts(std::shared_ptr<SettingsFile> defaults)
{
    return std::make_shared<X11GlobalShortcuts>(std::move(defaults));
}

} // namespace korvane::platform
