#!/usr/bin/env bash
# Runs a test program under a headless KWin of its own (kwin_wayland --virtual: two outputs of
# 1280 × 800 side by side, or with --scale-2 two of 1280 × 800 points at scale 2) on a private
# session bus, with Qt on its Wayland platform.
#   under-kwin.sh [--without-permission] [--scale-2] [--input TOOL] DESKTOP_ENTRY PROGRAM [ARGUMENTS…]
# KWin lets only programs whose desktop entry lists its screenshot interface read the screen: the
# program gets Korvane's own entry (DESKTOP_ENTRY, as built), its Exec line naming the program, and
# with --without-permission that entry less the line that lists the interface. With --input, TOOL
# (korvane_fixture_kwin_input) gets an entry of its own that lets it use KWin's fake input. The
# program writes more entries to $XDG_DATA_HOME/applications, KWin's ~/.local/share/applications.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
    outputs=(--output-count 2)
    [ "$2" = yes ] || outputs=(--output-count 2 --scale 2)
    shift 2
    cd "$XDG_RUNTIME_DIR"
    # Started directly, so that the background job's pid is KWin's own.
    ./kwin_wayland --virtual --no-lockscreen --socket korvane-kwin --width 1280 --height 800 "${outputs[@]}" \
        >kwin.log 2>&1 &
    kwin=$!
    trap 'kill "$kwin" 2>/dev/null || true; wait "$kwin" 2>/dev/null || true' EXIT
    # Waits for the arrival of KWin's screenshot interface only; a start that takes longer than a
    # minute has failed.
    for _ in $(seq 600); do
        if dbus-send --session --print-reply --dest=org.kde.KWin.ScreenShot2 /org/kde/KWin/ScreenShot2 \
            org.freedesktop.DBus.Properties.Get string:org.kde.KWin.ScreenShot2 string:Version >/dev/null 2>&1; then
            # A path, so that programs started with a runtime folder of their own find KWin too.
            export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/korvane-kwin" QT_QPA_PLATFORM=wayland XDG_CURRENT_DESKTOP=KDE
            unset DISPLAY
            status=0
            "$@" || status=$?
            [ "$status" -eq 0 ] || { echo "KWin's log:" >&2; cat kwin.log >&2; }
            exit "$status"
        fi
        kill -0 "$kwin" 2>/dev/null || break
        sleep 0.1
    done
    echo "KWin did not start:" >&2
    cat kwin.log >&2
    exit 1
fi

permission=yes
unscaled=yes
input=
if [ "${1:-}" = --without-permission ]; then
    permission=no
    shift
fi
if [ "${1:-}" = --scale-2 ]; then
    unscaled=no
    shift
fi
if [ "${1:-}" = --input ]; then
    input=$(realpath "$2")
    shift 2
fi
entry=$1
program=$(realpath "$2")
shift 2
folder=$(mktemp -d /tmp/korvane-kwin.XXXXXX)
# The document portal, started when the program first asks a portal, mounts its files at doc/ in
# the runtime folder and may outlive the session bus by a moment: the mount goes before the folder.
trap 'fusermount3 -u -z -q "$folder/doc" 2>/dev/null || true; rm -rf "$folder"' EXIT
chmod 700 "$folder"
# kwin_wayland carries a file capability (cap_sys_resource) that a container's bounding set may
# lack, and then the kernel refuses to start it at all; a copy without the capability runs as is.
cp /usr/bin/kwin_wayland "$folder/kwin_wayland"
mkdir -p "$folder/data/applications" "$folder/config" "$folder/cache"
sed "s|^Exec=.*|Exec=$program|" "$entry" >"$folder/data/applications/korvane-test.desktop"
if [ "$permission" = no ]; then
    sed -i '/^X-KDE-DBUS-Restricted-Interfaces=/d' "$folder/data/applications/korvane-test.desktop"
fi
if [ -n "$input" ]; then
    printf '%s\n' '[Desktop Entry]' Type=Application 'Name=Korvane test input' "Exec=$input" NoDisplay=true \
        X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input >"$folder/data/applications/korvane-test-input.desktop"
fi
# KWin and the program share the folder's settings, caches and desktop entries, and nothing of the
# user's.
status=0
HOME="$folder" XDG_RUNTIME_DIR="$folder" XDG_DATA_HOME="$folder/data" XDG_CONFIG_HOME="$folder/config" \
    XDG_CACHE_HOME="$folder/cache" dbus-run-session -- "$(realpath "${BASH_SOURCE[0]}")" --inside "$unscaled" "$program" "$@" \
    || status=$?
exit "$status"
