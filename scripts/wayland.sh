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

# The desktop's ScreenCast portal on the caller's own session bus (dbus-run-session), for the
# compositor that korvane_start_wayland started: PipeWire with WirePlumber (which links the
# streams), xdg-desktop-portal-wlr sharing HEADLESS-1 without asking, and xdg-desktop-portal, which
# the bus starts when first asked and which ends with it. All run as the caller (root under CI
# reaches sway's socket). korvane_start_screencast_portal [LIBRARY] loads LIBRARY into
# xdg-desktop-portal-wlr (LD_PRELOAD); korvane_stop_screencast_portal ends them (call it from an
# EXIT trap).
korvane_portal_dir=
korvane_portal_pids=()

korvane_stop_screencast_portal() {
    local pid
    for pid in "${korvane_portal_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    korvane_portal_pids=()
    if [ -n "$korvane_portal_dir" ]; then
        # The document portal, which xdg-desktop-portal starts, mounts its files here.
        fusermount3 -u -q "$korvane_portal_dir/doc" 2>/dev/null || true
        rm -rf "$korvane_portal_dir"
    fi
    korvane_portal_dir=
    return 0
}

# Runs "$@" until it succeeds, at most a minute.
korvane_wait_until() {
    for _ in $(seq 600); do
        "$@" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

korvane_session_manager_runs() {
    pw-cli ls Client | grep -q WirePlumber
}

korvane_wlr_portal_runs() {
    gdbus call --session --timeout 10 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.impl.portal.desktop.wlr | grep -q true
}

korvane_start_screencast_portal() {
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "korvane_start_screencast_portal needs a compositor and a session bus of its own" >&2
        return 1
    fi
    korvane_portal_dir=$(mktemp -d /tmp/korvane-portal.XXXXXX)
    chmod 700 "$korvane_portal_dir"
    printf '[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n' >"$korvane_portal_dir/xdpw.conf"
    # PipeWire's socket goes in the runtime folder; xdg-desktop-portal picks its wlroots backend by
    # the desktop's name.
    export XDG_RUNTIME_DIR="$korvane_portal_dir"
    dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP=sway
    pipewire >"$korvane_portal_dir/pipewire.log" 2>&1 &
    korvane_portal_pids+=($!)
    # Each starts once the one before has arrived (WirePlumber and xdg-desktop-portal-wlr end at
    # once without PipeWire); a step that takes longer than a minute has failed.
    if korvane_wait_until pw-cli info 0 >/dev/null; then
        wireplumber >"$korvane_portal_dir/wireplumber.log" 2>&1 &
        korvane_portal_pids+=($!)
    fi
    if korvane_wait_until korvane_session_manager_runs; then
        # Started here rather than by the bus, for its configuration and LIBRARY.
        env ${1:+LD_PRELOAD="$1"} /usr/libexec/xdg-desktop-portal-wlr --replace \
            --config "$korvane_portal_dir/xdpw.conf" >"$korvane_portal_dir/xdpw.log" 2>&1 &
        korvane_portal_pids+=($!)
        if korvane_wait_until korvane_wlr_portal_runs \
            && gdbus call --session --timeout 60 --dest org.freedesktop.portal.Desktop \
                --object-path /org/freedesktop/portal/desktop --method org.freedesktop.DBus.Properties.Get \
                org.freedesktop.portal.ScreenCast version >/dev/null; then
            return 0
        fi
    fi
    echo "the ScreenCast portal did not start:" >&2
    cat "$korvane_portal_dir"/*.log >&2
    return 1
}
