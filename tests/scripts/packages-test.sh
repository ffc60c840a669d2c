#!/usr/bin/env bash
# What scripts/run and scripts/test install, without installing anything: each script runs from a
# copy beside a packages.sh that reads the real one and then lists the packages asked for instead of
# installing them, and ends the script there. A user's install (scripts/run) must hold what building
# and running need and none of the tests' tools; scripts/test must install all of it.
#   packages-test.sh <source folder>
set -euo pipefail

source_dir=$(cd "${1:?the source folder}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scripts"
cp "$source_dir/scripts/run" "$source_dir/scripts/test" "$work/scripts/"
cat >"$work/scripts/packages.sh" <<EOF
source "$source_dir/scripts/packages.sh"
korvane_install_packages() { printf '%s\n' "\$@"; exit 0; }
EOF

run_list=$(bash "$work/scripts/run" </dev/null)
test_list=$(bash "$work/scripts/test" </dev/null)
# shellcheck source=scripts/packages.sh
source "$source_dir/scripts/packages.sh"

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
has() { grep -qxF -- "$2" <<<"$1"; }

# The tests' tools: compositors and desktops, the X display and its helpers, the test framework and
# the checks scripts/test makes. None of them is the user's to install.
test_only=(
    sway weston kwin-wayland gnome-shell gnome-settings-daemon xdg-desktop-portal-wlr
    xdg-desktop-portal-gnome wireplumber xvfb openbox trayer xdotool xclip grim wtype wl-clipboard
    inotify-tools plasma-wayland-protocols libgtest-dev libgmock-dev clang-format-19
    libclang-rt-19-dev desktop-file-utils gstreamer1.0-tools apertium-eo-en apertium-hbs-eng
)
for package in "${test_only[@]}"; do
    has "$run_list" "$package" && fail "scripts/run installs $package, which only the tests use"
    has "$test_list" "$package" || fail "scripts/test does not install $package"
done

# What building and running the application need stays in the user's install.
needed=(
    clang-19 cmake ninja-build pkg-config qt6-base-dev qt6-base-private-dev qcoro-qt6-dev
    libtesseract-dev libcld2-dev libxcb1-dev libwayland-dev libwayland-bin wayland-protocols
    libpipewire-0.3-dev qt6-wayland tesseract-ocr-eng tesseract-ocr-spa apertium apertium-eng-spa
    xdg-utils fonts-sawarabi-mincho
)
for package in "${needed[@]}"; do
    has "$run_list" "$package" || fail "scripts/run does not install $package, which the application needs"
done

# Whatever either list names: scripts/test installs it, and scripts/run only what the tests do not
# need alone.
for package in "${KORVANE_BUILD_PACKAGES[@]}" "${KORVANE_RUN_PACKAGES[@]}" "${KORVANE_TEST_PACKAGES[@]}"; do
    has "$test_list" "$package" || fail "scripts/test does not install $package"
done
for package in "${KORVANE_TEST_PACKAGES[@]}"; do
    has "$run_list" "$package" && fail "scripts/run installs the test package $package"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "scripts/run installs $(wc -l <<<"$run_list") packages, scripts/test $(wc -l <<<"$test_list")"
