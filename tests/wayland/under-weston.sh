#!/usr/bin/env bash
# Runs "$@" under a headless weston of its own (software rendering), with Qt on its Wayland platform:
# a Wayland desktop that offers neither the wlroots screen copy nor a portal. Started with --debug,
# so that weston-screenshooter may read its screen.
set -euo pipefail
folder=$(mktemp -d /tmp/korvane-weston.XXXXXX)
chmod 700 "$folder"
weston_pid=
stop() {
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    rm -rf "$folder"
}
trap stop EXIT
XDG_RUNTIME_DIR="$folder" weston --debug --backend=headless-backend.so --use-pixman --width=1280 --height=800 \
    --socket=wayland-weston --idle-time=0 >"$folder/weston.log" 2>&1 &
weston_pid=$!
# Waits for the compositor's arrival only; a start that takes longer than a minute has failed.
for _ in $(seq 600); do
    [ -S "$folder/wayland-weston" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -S "$folder/wayland-weston" ]; then
    echo "weston did not start:" >&2
    cat "$folder/weston.log" >&2
    exit 1
fi
export WAYLAND_DISPLAY="$folder/wayland-weston" XDG_CURRENT_DESKTOP=weston QT_QPA_PLATFORM=wayland
# No session bus, so no portal either.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$folder/no-bus
unset DISPLAY
"$@"
