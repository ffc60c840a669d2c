# Sourced by scripts that need an X display of their own: Xvfb on a free display number, with
# openbox as its window manager. korvane_start_display [WIDTHxHEIGHT] exports DISPLAY;
# korvane_stop_display ends both (call it from an EXIT trap).

korvane_xvfb_pid=
korvane_wm_pid=

korvane_stop_display() {
    [ -n "$korvane_wm_pid" ] && kill "$korvane_wm_pid" 2>/dev/null
    [ -n "$korvane_xvfb_pid" ] && kill "$korvane_xvfb_pid" 2>/dev/null
    wait 2>/dev/null || true
    korvane_wm_pid=
    korvane_xvfb_pid=
}

korvane_start_display() {
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${1:-1600x1000}x24" -nolisten tcp 3>"$display_file" &
    korvane_xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file"
    openbox --sm-disable &
    korvane_wm_pid=$!
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
}
