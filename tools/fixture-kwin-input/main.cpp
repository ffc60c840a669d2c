// A pointer and keyboard for tests under a headless KWin (kwin_wayland --virtual), which has no
// input device of its own. KWin offers its fake input only to programs whose desktop entry lists
// org_kde_kwin_fake_input under X-KDE-Wayland-Interfaces. Reads commands from standard input, one
// per line, and answers each with "ok" once KWin has it:
//
//   move X Y W H    to (X, Y) of the layout, in its logical coordinates (W × H, the layout's size,
//                   is taken for the same commands as korvane_fixture_pointer's and not needed)
//   press           the left button down
//   release         the left button up
//   key CODE        the key of that Linux key code pressed and released
//
// Prints "ready" once KWin has taken the device; ends at the end of its input.

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Globals
{
    org_kde_kwin_fake_input* input = nullptr;
    uint32_t version = 0;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        // Absolute motion came with version 3, keys with 4.
        globals->version = std::min<uint32_t>(version, 4);
        globals->input = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, globals->version));
    }
}

void globalRemove(void*, wl_registry*, uint32_t)
{}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland compositor\n");
        return 1;
    }
    Globals globals;
    const wl_registry_listener listener{global, globalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &globals);
    wl_display_roundtrip(display);
    if (!globals.input) {
        std::fprintf(stderr,
                     "KWin offers no fake input to this program: its desktop entry must list "
                     "org_kde_kwin_fake_input under X-KDE-Wayland-Interfaces\n");
        return 1;
    }
    if (globals.version < 4) {
        std::fprintf(stderr, "KWin's fake input is version %u; keys need 4\n", globals.version);
        return 1;
    }
    // KWin drops a device's events until it has said who it is.
    org_kde_kwin_fake_input_authenticate(globals.input, "Korvane tests", "drives the run under a headless KWin");
    if (wl_display_roundtrip(display) < 0)
        return 1;
    std::cout << "ready" << '\n' << std::flush;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "move") {
            int x = 0, y = 0;
            words >> x >> y;
            org_kde_kwin_fake_input_pointer_motion_absolute(globals.input, wl_fixed_from_int(x), wl_fixed_from_int(y));
        } else if (command == "press" || command == "release") {
            org_kde_kwin_fake_input_button(globals.input, BTN_LEFT,
                                           command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                              : WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (command == "key") {
            uint32_t code = 0;
            if (!(words >> code)) {
                std::cout << "no key code" << '\n' << std::flush;
                continue;
            }
            org_kde_kwin_fake_input_keyboard_key(globals.input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            org_kde_kwin_fake_input_keyboard_key(globals.input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        } else {
            std::cout << "unknown command" << '\n' << std::flush;
            continue;
        }
        if (wl_display_roundtrip(display) < 0)
            return 1;
        std::cout << "ok" << '\n' << std::flush;
    }
    org_kde_kwin_fake_input_destroy(globals.input);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
