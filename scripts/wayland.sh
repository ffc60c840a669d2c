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
# EXIT trap). korvane_revive_wlr_portal, in a shell whose korvane_portal_dir is that folder, starts
# xdg-desktop-portal-wlr again when it has ended: once, for a test to call before its request.
korvane_portal_dir=
korvane_portal_pids=()

korvane_stop_screencast_portal() {
    local pid revived=
    # xdg-desktop-portal-wlr as korvane_revive_wlr_portal started it again, in another shell.
    if [ -n "$korvane_portal_dir" ] && [ -s "$korvane_portal_dir/xdpw.pid" ]; then
        revived=$(cat "$korvane_portal_dir/xdpw.pid")
    fi
    for pid in "${korvane_portal_pids[@]}"; do
        [ "$pid" = "$revived" ] && revived=
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    korvane_portal_pids=()
    if [ -n "$revived" ]; then
        kill "$revived" 2>/dev/null || true
        korvane_wait_until korvane_process_ended "$revived" || true
    fi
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

korvane_process_ended() {
    ! kill -0 "$1" 2>/dev/null
}

korvane_session_manager_runs() {
    pw-cli ls Client | grep -q WirePlumber
}

korvane_wlr_portal_runs() {
    gdbus call --session --timeout 10 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.impl.portal.desktop.wlr | grep -q true
}

# Starts xdg-desktop-portal-wlr with the configuration and library in korvane_portal_dir, keeps its
# pid in xdpw.pid there, and waits for its name on the bus.
korvane_start_wlr_portal() {
    local preload
    preload=$(cat "$korvane_portal_dir/xdpw.preload")
    # Started here rather than by the bus, for its configuration and library.
    env ${preload:+LD_PRELOAD="$preload"} /usr/libexec/xdg-desktop-portal-wlr --replace \
        --config "$korvane_portal_dir/xdpw.conf" >>"$korvane_portal_dir/xdpw.log" 2>&1 &
    korvane_portal_pids+=($!)
    echo $! >"$korvane_portal_dir/xdpw.pid"
    korvane_wait_until korvane_wlr_portal_runs
}

# xdg-desktop-portal-wlr now and then crashes on its own in this harness, between one request and
# the next. When its process has ended or its name has left the bus, it is started again, once a run,
# with a line on standard error that says so; ending a second time fails. A request it fails while
# it runs is the test's to report: only its own ending is mended here.
korvane_revive_wlr_portal() {
    local pid
    pid=$(cat "$korvane_portal_dir/xdpw.pid")
    # A crashed child of the harness's shell lingers as a zombie until that shell waits for it, so
    # its name on the bus tells too.
    if ! korvane_process_ended "$pid" && korvane_wlr_portal_runs; then
        return 0
    fi
    if [ -e "$korvane_portal_dir/xdpw.revived" ]; then
        echo "xdg-desktop-portal-wlr ended again; it is not started a third time. Its log:" >&2
        tail -n 20 "$korvane_portal_dir/xdpw.log" >&2
        return 1
    fi
    touch "$korvane_portal_dir/xdpw.revived"
    echo "xdg-desktop-portal-wlr (pid $pid) has ended; starting it again, once. Its log:" >&2
    tail -n 20 "$korvane_portal_dir/xdpw.log" >&2
    korvane_process_ended "$pid" || kill "$pid" 2>/dev/null || true
    echo "--- started again" >>"$korvane_portal_dir/xdpw.log"
    if korvane_start_wlr_portal; then
        return 0
    fi
    echo "xdg-desktop-portal-wlr did not start again:" >&2
    tail -n 20 "$korvane_portal_dir/xdpw.log" >&2
    return 1
}

korvane_start_screencast_portal() {
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "korvane_start_screencast_portal needs a compositor and a session bus of its own" >&2
        return 1
    fi
    korvane_portal_dir=$(mktemp -d /tmp/korvane-portal.XXXXXX)
    chmod 700 "$korvane_portal_dir"
    printf '[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n' >"$korvane_portal_dir/xdpw.conf"
    printf '%s' "${1:-}" >"$korvane_portal_dir/xdpw.preload"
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
        if korvane_start_wlr_portal \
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
