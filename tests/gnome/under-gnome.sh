#!/usr/bin/env bash
# Runs "$@" inside a headless GNOME session of its own: gnome-shell (Mutter, one virtual monitor of
# 1600 × 900, software rendering) on a session bus of its own, with PipeWire and WirePlumber, the
# ScreenCast portal through xdg-desktop-portal-gnome, and gsd-media-keys for custom shortcuts.
#   under-gnome.sh PROGRAM [ARGUMENTS…]
#
# gnome-shell needs a system bus, and where /run/systemd/seats exists it asks logind, which a
# machine without a systemd session lacks. So the session runs in private mount and PID namespaces:
# tmpfs over /run/systemd and /run/dbus, a system bus of its own, and everything started inside
# ends with the namespace, whatever ends the test. The shell runs as the unprivileged user
# korvane-gnome (made here when missing); PROGRAM stays root and reaches the session by its bus
# address and its Wayland socket's path. PROGRAM gets:
#   DBUS_SESSION_BUS_ADDRESS, WAYLAND_DISPLAY (a path), PIPEWIRE_RUNTIME_DIR   the session's
#   XDG_CURRENT_DESKTOP=GNOME, XDG_SESSION_TYPE=wayland, QT_QPA_PLATFORM=wayland
#   KORVANE_GNOME_USER   the session's user, as whom programs of the session run (the portal
#                        turns root's requests away: it cannot look into another user's process)
# Where GNOME cannot run here (not root, namespaces not permitted, gnome-shell missing), PROGRAM
# runs outside any session with KORVANE_GNOME_UNAVAILABLE saying why, so that it can skip.
set -euo pipefail
self=$(realpath "${BASH_SOURCE[0]}")
# The namespace's exit status when the session did not come up, so that a fresh one is tried.
session_did_not_start=75
user=korvane-gnome
display_name=korvane-gnome

# Runs "$@" until it succeeds, at most two minutes (a start on a busy machine is slow, not broken),
# or $steps tenths of a second.
wait_until() {
    for _ in $(seq "${steps:-1200}"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

bus_has() {
    gdbus call --session --timeout 10 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

session_manager_runs() {
    pw-cli ls Client | grep -q WirePlumber
}

screencast_portal_answers() {
    gdbus call --session --timeout 30 --dest org.freedesktop.portal.Desktop \
        --object-path /org/freedesktop/portal/desktop --method org.freedesktop.DBus.Properties.Get \
        org.freedesktop.portal.ScreenCast version
}

# Whether the shell's main loop answers on the bus (its name alone stays while it is stuck).
shell_answers() {
    gdbus call --session --timeout 20 --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Get org.gnome.Shell ShellVersion >/dev/null 2>&1
}

# Prints where the main thread of each of the processes "$@" and of their children waits, where gdb
# is here.
show_stacks() {
    command -v gdb >/dev/null || return 0
    local pid
    for pid in "$@" $(cat /proc/"$1"/task/*/children /proc/"$2"/task/*/children 2>/dev/null); do
        echo "== $(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null)"
        timeout 60 gdb -p "$pid" -batch -ex "bt 15" 2>&1 | grep '^#' || true
    done
}

case "${1:-}" in
--session)
    # As the user, on the session bus: the desktop, then what it needs, each once the one before
    # has arrived. Writes the bus's address to "ready" once all answer; ends when the shell ends.
    shift
    cd "$XDG_RUNTIME_DIR"
    gnome-shell --headless --wayland --no-x11 --wayland-display="$display_name" --virtual-monitor 1600x900 \
        >gnome-shell.log 2>&1 &
    shell=$!
    fail() {
        echo "the GNOME session did not start: $1" >"failed"
        exit 1
    }
    wait_until test -S "$display_name" || fail "no Wayland socket"
    wait_until bus_has org.gnome.Mutter.RemoteDesktop || fail "no remote-desktop interface"
    wait_until bus_has org.gnome.Shell || fail "gnome-shell has no name on the bus"
    # The portal's GNOME backend opens its dialog on this display, and exits without it.
    dbus-update-activation-environment WAYLAND_DISPLAY="$display_name" XDG_CURRENT_DESKTOP=GNOME \
        XDG_SESSION_TYPE=wayland XDG_RUNTIME_DIR
    pipewire >pipewire.log 2>&1 &
    wait_until pw-cli info 0 || fail "PipeWire did not start"
    # Its Bluetooth monitor asks logind, which is not here, and without logind WirePlumber ends.
    mkdir -p "$HOME/.config/wireplumber/bluetooth.lua.d"
    echo 'bluez_monitor.enabled = false' >"$HOME/.config/wireplumber/bluetooth.lua.d/80-no-bluetooth.lua"
    wireplumber >wireplumber.log 2>&1 &
    wait_until session_manager_runs || fail "WirePlumber did not start"
    # gnome-shell 43 starts ibus-daemon with a child-setup callback written in JavaScript, which
    # now and then deadlocks in the forked child; the shell's main thread then waits for that child
    # forever and answers neither Wayland clients nor the bus. gsd-media-keys, a GTK program, is
    # the first client to find out (it waits in its first Wayland round trip). A shell that still
    # answers gets a second start of the daemon; one that does not, a fresh session (see the end).
    # Where the daemon waited, and the shell, go to the log.
    for attempt in 1 2; do
        NO_AT_BRIDGE=1 G_MESSAGES_DEBUG=all WAYLAND_DISPLAY="$display_name" /usr/libexec/gsd-media-keys \
            >>gsd-media-keys.log 2>&1 &
        media_keys=$!
        steps=300 wait_until bus_has org.gnome.SettingsDaemon.MediaKeys && break
        echo "gsd-media-keys start $attempt took no name on the bus" >>gsd-media-keys.log
        show_stacks "$media_keys" "$shell" >>gsd-media-keys.log
        kill "$media_keys" 2>/dev/null || true
        wait "$media_keys" 2>/dev/null || true
        shell_answers || fail "gnome-shell does not answer"
        [ "$attempt" -lt 2 ] || fail "gsd-media-keys did not start"
    done
    # The bus starts xdg-desktop-portal and its GNOME backend when first asked.
    wait_until screencast_portal_answers || fail "the ScreenCast portal does not answer"
    echo "$DBUS_SESSION_BUS_ADDRESS" >ready.new
    mv ready.new ready
    wait "$shell"
    ;;

--namespace)
    # Root, PID 1 of fresh namespaces.
    shift
    if [ -d /run/systemd ]; then
        mount -t tmpfs -o mode=755 tmpfs /run/systemd
    fi
    mkdir -p /run/dbus
    mount -t tmpfs -o mode=755 tmpfs /run/dbus
    dbus-daemon --system --fork
    if ! id -u "$user" >/dev/null 2>&1; then
        # Tests started at once may both find the user missing.
        (
            flock 9
            id -u "$user" >/dev/null 2>&1 \
                || useradd --system --user-group --no-create-home --home-dir /nonexistent \
                    --shell /usr/sbin/nologin "$user"
        ) 9>/tmp/korvane-gnome-user.lock
    fi
    # The session's files live in memory of the namespace's own, gone with it however it ends.
    folder=$1
    shift
    mount -t tmpfs -o mode=755 tmpfs "$folder"
    run="$folder/run"
    mkdir -p "$run" "$folder/home" "$folder/root"
    chown "$user:$user" "$run" "$folder/home"
    chmod 700 "$run" "$folder/root"
    # The standard session bus, but that it also takes root's connections (for PROGRAM; a session
    # bus takes only its owner's), and that its socket goes with the namespace's files.
    cat >"$folder/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$run</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="root"/>
  </policy>
  <includedir>/usr/share/dbus-1/session.d</includedir>
  <limit name="service_start_timeout">120000</limit>
</busconfig>
EOF
    setpriv --reuid="$user" --regid="$user" --clear-groups -- env -i PATH="$PATH" HOME="$folder/home" \
        XDG_RUNTIME_DIR="$run" XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome \
        LIBGL_ALWAYS_SOFTWARE=1 dbus-run-session --config-file="$folder/session.conf" -- "$self" --session \
        >"$folder/session.log" 2>&1 &
    session=$!
    show_logs() {
        for log in "$folder/session.log" "$run"/*.log "$run/failed"; do
            [ -f "$log" ] && { echo "== $log" >&2; tail -n 120 "$log" >&2; }
        done
        return 0
    }
    for _ in $(seq 3000); do
        [ -f "$run/ready" ] || [ -f "$run/failed" ] || ! kill -0 "$session" 2>/dev/null && break
        sleep 0.1
    done
    if [ ! -f "$run/ready" ]; then
        echo "GNOME did not start:" >&2
        show_logs
        exit "$session_did_not_start"
    fi
    # The program's own settings and runtime files stay apart from the user's (dconf keeps a file
    # of its own in the runtime folder).
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(cat "$run/ready")
    export WAYLAND_DISPLAY="$run/$display_name" PIPEWIRE_RUNTIME_DIR="$run" XDG_RUNTIME_DIR="$folder/root" \
        HOME="$folder/root" XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland \
        KORVANE_GNOME_USER="$user"
    unset DISPLAY
    status=0
    "$@" || status=$?
    [ "$status" -eq 0 ] || show_logs
    exit "$status"
    ;;
esac

unavailable=
if [ "$(id -u)" -ne 0 ]; then
    unavailable="GNOME's headless session needs root here (private mount namespace, a user of its own)"
elif ! command -v gnome-shell >/dev/null; then
    unavailable="gnome-shell is not installed"
elif ! unshare --mount --pid --fork --mount-proc true 2>/dev/null; then
    unavailable="private mount and PID namespaces are not permitted here (unshare failed)"
fi
if [ -n "$unavailable" ]; then
    export KORVANE_GNOME_UNAVAILABLE="$unavailable"
    exec "$@"
fi
folder=$(mktemp -d /tmp/korvane-gnome.XXXXXX)
trap 'rmdir "$folder"' EXIT
# --kill-child: once unshare ends, the namespace's first process goes and the kernel ends every
# other one in it. A caller that ends this script (a time limit) ends unshare with it. A session
# that did not come up is tried afresh in new namespaces, at most three times in all; PROGRAM runs
# once, in the first session that came up.
for session in 1 2 3; do
    unshare --mount --pid --fork --mount-proc --propagation private --kill-child -- \
        "$self" --namespace "$folder" "$@" &
    namespace=$!
    trap 'kill "$namespace" 2>/dev/null || true; stopped=1' TERM INT HUP
    status=0
    wait "$namespace" || status=$?
    # A signal ends the first wait early.
    wait "$namespace" 2>/dev/null || true
    [ -z "${stopped:-}" ] && [ "$status" -eq "$session_did_not_start" ] || break
    echo "GNOME session $session did not start" >&2
done
exit "$status"
