#!/usr/bin/env bash
# Runs "$@" under a headless sway of its own (scripts/wayland.sh), with Qt on its Wayland platform
# and the ScreenCast portal on a session bus of its own (PipeWire, xdg-desktop-portal-wlr), which
# loads the library KORVANE_XDPW_PRELOAD names, if any (tests/xdpw-shim).
#
# "$@" finds this script in KORVANE_PORTAL_REVIVE: run with --revive before a request, it starts
# xdg-desktop-portal-wlr again if it has ended, once a run (korvane_revive_wlr_portal), and fails
# when it cannot.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/wayland.sh
source "$root/scripts/wayland.sh"
if [ "${1:-}" = --revive ]; then
    korvane_portal_dir=${KORVANE_PORTAL_DIR:?"--revive runs under ${BASH_SOURCE[0]} only"}
    korvane_revive_wlr_portal
    exit
fi
if [ -z "${KORVANE_PORTAL_BUS:-}" ]; then
    trap korvane_stop_wayland EXIT
    korvane_start_wayland 1280x800
    export QT_QPA_PLATFORM=wayland
    unset DISPLAY
    KORVANE_PORTAL_BUS=1 dbus-run-session -- "${BASH_SOURCE[0]}" "$@"
    exit
fi
trap korvane_stop_screencast_portal EXIT
korvane_start_screencast_portal "${KORVANE_XDPW_PRELOAD:-}"
export KORVANE_PORTAL_DIR="$korvane_portal_dir" KORVANE_PORTAL_REVIVE="$root/tests/wayland/under-portal.sh"
"$@"
