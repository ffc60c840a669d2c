# Sourced by scripts that need a Wayland compositor of their own: a headless sway (wlroots, software
# rendering, no input devices, no XWayland) with one output. korvane_start_wayland [WIDTHxHEIGHT]
# exports WAYLAND_DISPLAY (an absolute path to the socket) and SWAYSOCK; korvane_stop_wayland ends
# it and removes its folder (call it from an EXIT trap).
#
# sway refuses to run as root: under root (CI) it runs as the unprivileged user korvane-wayland,
# made here when missing, in a runtime folder of its own. Root's clients still reach its sockets.
# shellcheck shell=bash

korvane_sway_pid=
korvane_sway_dir=
korvane_wayland_user=korvane-wayland

korvane_stop_wayland() {
    if [ -n "$korvane_sway_pid" ]; then
        kill "$korvane_sway_pid" 2>/dev/null || true
        wait "$korvane_sway_pid" 2>/dev/null || true
    fi
    if [ -n "$korvane_sway_dir" ]; then
        rm -rf "$korvane_sway_dir"
    fi
    korvane_sway_pid=
    korvane_sway_dir=
    return 0
}

korvane_start_wayland() {
    if [ "$(id -u)" -eq 0 ] && ! id -u "$korvane_wayland_user" >/dev/null 2>&1; then
        # Tests started at once may both find the user missing.
        (
            flock 9
            id -u "$korvane_wayland_user" >/dev/null 2>&1 \
                || useradd --system --user-group --no-create-home --home-dir /nonexistent \
                    --shell /usr/sbin/nologin "$korvane_wayland_user"
        ) 9>/tmp/korvane-wayland-user.lock
    fi
    korvane_sway_dir=$(mktemp -d /tmp/korvane-wayland.XXXXXX)
    chmod 700 "$korvane_sway_dir"
    cat >"$korvane_sway_dir/config" <<EOF
output HEADLESS-1 mode ${1:-1280x800} position 0 0 scale 1
xwayland disable
default_border none
EOF
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "$korvane_wayland_user:$korvane_wayland_user" "$korvane_sway_dir"
    fi
    # The compositor's user: korvane-wayland under root, else the caller. Every step execs the next,
    # so the background job's pid is sway's own and korvane_stop_wayland ends sway itself.
    local as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        as_user=(setpriv --reuid="$korvane_wayland_user" --regid="$korvane_wayland_user" --clear-groups --)
    fi
    "${as_user[@]}" env -i PATH="$PATH" HOME="$korvane_sway_dir" XDG_RUNTIME_DIR="$korvane_sway_dir" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway --config "$korvane_sway_dir/config" >"$korvane_sway_dir/sway.log" 2>&1 &
    korvane_sway_pid=$!
    # Waits for the compositor's arrival only; a start that takes longer than a minute has failed.
    local socket ipc
    for _ in $(seq 600); do
        socket=$(find "$korvane_sway_dir" -maxdepth 1 -type s -name 'wayland-*' ! -name '*.lock' | head -n1)
        ipc=$(find "$korvane_sway_dir" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n1)
        if [ -n "$socket" ] && [ -n "$ipc" ] && SWAYSOCK="$ipc" swaymsg -t get_outputs >/dev/null 2>&1; then
            export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc"
            return 0
        fi
        kill -0 "$korvane_sway_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "sway did not start:" >&2
    cat "$korvane_sway_dir/sway.log" >&2
    return 1
}
