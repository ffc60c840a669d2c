#!/usr/bin/python3
# A keyboard, a pointer and the screen read back, for tests in a headless GNOME session
# (tests/gnome/under-gnome.sh), whose seat has no input device of its own: one Mutter remote-desktop
# session, with a screen cast of the monitor for absolute pointer positions and for frames, kept
# open for the program's whole life (the seat has a keyboard only while one is open).
#
# Reads commands from standard input, one per line, and answers each with "ok" once Mutter has it
# (or "error WHAT"):
#
#   keys KEYSYM...   presses the keys in order and releases them in reverse (a chord);
#                    a keysym is a name below, one character, or a number (0xff1b)
#   move X Y         the pointer to (X, Y) in the monitor's pixels
#   press / release  the left button
#   shot PATH        one frame of the monitor as a PNG without alpha at PATH
#
# Prints "ready W H" (the monitor's size) once the sessions run and the shell has left the overview
# it starts in; ends at the end of its input.

import subprocess
import sys
import time

from gi.repository import Gio, GLib

MUTTER_RD = "org.gnome.Mutter.RemoteDesktop"
MUTTER_SC = "org.gnome.Mutter.ScreenCast"
BTN_LEFT = 0x110
KEYSYMS = {
    "Escape": 0xFF1B,
    "Return": 0xFF0D,
    "Tab": 0xFF09,
    "Shift_L": 0xFFE1,
    "Control_L": 0xFFE3,
    "Alt_L": 0xFFE9,
    "Super_L": 0xFFEB,
}

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, interface, method, parameters=None, reply=None):
    return bus.call_sync(
        name,
        path,
        interface,
        method,
        parameters,
        GLib.VariantType(reply) if reply else None,
        Gio.DBusCallFlags.NONE,
        60000,
        None,
    )


def prop(name, path, interface, key):
    return call(
        name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (interface, key)), "(v)"
    ).unpack()[0]


def run_until(done, seconds):
    # A bound for a broken session only: the loop waits for the event, not for time to pass.
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            return False
        context.iteration(False) or time.sleep(0.02)
    return True


session = call(MUTTER_RD, "/org/gnome/Mutter/RemoteDesktop", MUTTER_RD, "CreateSession", None, "(o)").unpack()[0]
session_id = prop(MUTTER_RD, session, MUTTER_RD + ".Session", "SessionId")
cast = call(
    MUTTER_SC,
    "/org/gnome/Mutter/ScreenCast",
    MUTTER_SC,
    "CreateSession",
    GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
    "(o)",
).unpack()[0]
stream = call(
    MUTTER_SC, cast, MUTTER_SC + ".Session", "RecordMonitor", GLib.Variant("(sa{sv})", ("", {})), "(o)"
).unpack()[0]
node = []
bus.signal_subscribe(
    MUTTER_SC,
    MUTTER_SC + ".Stream",
    "PipeWireStreamAdded",
    stream,
    None,
    Gio.DBusSignalFlags.NONE,
    lambda *signal: node.append(signal[5].unpack()[0]),
)
call(MUTTER_RD, session, MUTTER_RD + ".Session", "Start")
if not run_until(lambda: node, 120):
    sys.exit("the screen cast never gave a stream")
width, height = prop(MUTTER_SC, stream, MUTTER_SC + ".Stream", "Parameters")["size"]


def rd(method, signature, *arguments):
    call(MUTTER_RD, session, MUTTER_RD + ".Session", method, GLib.Variant(signature, arguments))


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1:
        return ord(name)
    return int(name, 0)


def keys(names):
    codes = [keysym(name) for name in names]
    for code in codes:
        rd("NotifyKeyboardKeysym", "(ub)", code, True)
    for code in reversed(codes):
        rd("NotifyKeyboardKeysym", "(ub)", code, False)


def overview_active():
    return prop("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "OverviewActive")


def shot(path):
    # The first frame a new consumer gets; the PNG's alpha is dropped, as it means nothing here.
    subprocess.run(
        [
            "gst-launch-1.0",
            "-q",
            "pipewiresrc",
            f"path={node[0]}",
            "num-buffers=3",
            "!",
            "videoconvert",
            "!",
            "video/x-raw,format=RGB",
            "!",
            "pngenc",
            "snapshot=true",
            "!",
            "filesink",
            f"location={path}",
        ],
        check=True,
        timeout=120,
        stdout=subprocess.DEVNULL,
    )


# The first key of a new session can be lost: a Shift that means nothing, then Escape until the
# shell has left its overview.
keys(["Shift_L"])
for _ in range(20):
    if not overview_active():
        break
    keys(["Escape"])
    run_until(lambda: not overview_active(), 10)
if overview_active():
    sys.exit("the shell stays in its overview")
print(f"ready {width} {height}", flush=True)

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    try:
        if words[0] == "keys":
            keys(words[1:])
        elif words[0] == "move":
            rd("NotifyPointerMotionAbsolute", "(sdd)", stream, float(words[1]), float(words[2]))
        elif words[0] in ("press", "release"):
            rd("NotifyPointerButton", "(ib)", BTN_LEFT, words[0] == "press")
        elif words[0] == "shot":
            shot(words[1])
        else:
            raise ValueError(f"unknown command {words[0]}")
        print("ok", flush=True)
    except Exception as error:  # noqa: BLE001 - the caller reads what went wrong
        print(f"error {error}".replace("\n", " "), flush=True)
