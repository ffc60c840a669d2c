#!/usr/bin/env bash
# Runs "$@" under a headless sway of its own (scripts/wayland.sh), with Qt on its Wayland platform.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/wayland.sh
source "$root/scripts/wayland.sh"
trap korvane_stop_wayland EXIT
korvane_start_wayland 1280x800
export QT_QPA_PLATFORM=wayland
unset DISPLAY
"$@"
