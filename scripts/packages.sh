# Debian packages, sourced by scripts/run and scripts/test. scripts/run installs what building and
# running Korvane need (KORVANE_BUILD_PACKAGES and KORVANE_RUN_PACKAGES); scripts/test adds the tests'
# own tools (KORVANE_TEST_PACKAGES), so a user's machine gets no compositor or test harness.
# shellcheck shell=bash

# Building the application (without the tests): the compiler, and the headers of every library and
# protocol it links or generates code from.
KORVANE_BUILD_PACKAGES=(
    cmake ninja-build clang-19 pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-base-private-dev
    qcoro-qt6-dev
    libicu-dev
    libtesseract-dev
    libcld2-dev
    libsodium-dev libarchive-dev
    libxcb1-dev libxcb-shm0-dev libxcb-xkb-dev
    # The Wayland backend: wayland-scanner and the xdg-output protocol.
    libwayland-dev libwayland-bin wayland-protocols
    # The ScreenCast portal route's streams.
    libpipewire-0.3-dev
)

# What running the application needs beyond the build: the Qt platform plugins (xcb, Wayland), TLS for the
# update feed and the analytics service, xdg-open for opening folders and pages, the message bus the
# tray, the portals and PackageKit answer on, the recogniser's models and the translator with the
# pair of its preferred source.
KORVANE_RUN_PACKAGES=(
    libqt6gui6 qt6-qpa-plugins qt6-wayland libwayland-client0 libpipewire-0.3-0 libssl3 xdg-utils
    dbus-daemon
    tesseract-ocr tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-spa
    # Cyrillic: the Macedonian and Serbian models, which read text a Latin model cannot, and the
    # Russian one that a Russian pair's pack brings.
    tesseract-ocr-mkd tesseract-ocr-srp tesseract-ocr-rus
    # French, read again with its own model once found: the usual ones read its "è" as "é".
    tesseract-ocr-fra
    # The onboarding guide greets in Japanese: the smallest Debian font package with its kana.
    fonts-sawarabi-mincho
    apertium apertium-eng-spa
)

# The tests' own tools, which scripts/test installs besides the two lists above.
KORVANE_TEST_PACKAGES=(
    # The sanitizers' runtime, the formatting and clang-tidy checks, the build cache, and the test
    # framework.
    libclang-rt-19-dev clang-format-19 clang-tidy-19 ccache
    libgtest-dev libgmock-dev
    # The fixtures' font; a certificate for the update tests' local server.
    fonts-dejavu-core openssl
    # More pairs: English into Esperanto, and Macedonian and Serbo-Croatian into English for
    # translating the Cyrillic text read above.
    apertium-eo-en apertium-mkd-eng apertium-hbs-eng
    xvfb openbox trayer xdotool x11-utils x11-xserver-utils xclip libglib2.0-bin
    # Checks the desktop entry as desktops read it.
    desktop-file-utils
    # A headless sway, grim to read its screen back; wtype presses keys there, wl-paste reads its
    # clipboard back, and inotifywait watches that no image of the screen is written to a file
    # during a run; weston is a desktop Korvane cannot read.
    sway grim wtype wl-clipboard inotify-tools weston
    # The ScreenCast portal route's test: the portal, its wlroots backend, and the PipeWire daemon
    # with its session manager, which links the streams.
    pipewire pipewire-bin wireplumber xdg-desktop-portal xdg-desktop-portal-wlr
    # KDE Plasma's compositor, headless, for reading the screen through its screenshot interface; it
    # draws with Mesa's software renderer. Its fake input protocol drives the run there.
    kwin-wayland libgl1-mesa-dri plasma-wayland-protocols
    # GNOME, headless (tests/gnome): the shell, the portal's GNOME backend with its "Screen Share"
    # dialog, the media-keys daemon that runs custom shortcuts, and for the test's remote seat
    # (Mutter's remote-desktop and screen-cast interfaces, from Python) a frame read through
    # PipeWire into a PNG.
    gnome-shell xdg-desktop-portal-gnome gnome-settings-daemon python3-gi gir1.2-glib-2.0
    gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    # Real programs' windows opened as bench/layout/capture --show opens them: Tk from Python, a
    # GTK list, tar's manual page in xterm's stock font; ImageMagick tells when a window has settled.
    python3-tk zenity xterm xfonts-base man-db tar imagemagick
)

# bench/layout/capture: real programs' windows photographed for the layout benchmark's corpus.
KORVANE_BENCH_PACKAGES=(
    # A display of its own to open them on, keys sent to them, and the window read into a PNG.
    xvfb openbox xdotool x11-utils imagemagick
    # Tk and ttk widgets drawn from inline Python; GTK dialogs; a small GTK editor with a menu bar.
    python3-tk zenity mousepad
    # A terminal in its stock bitmap font, and the manual pages it shows (crontab(5) comes with cron,
    # bash(1) with bash, ls(1) and cp(1) with coreutils).
    xterm xfonts-base man-db tar cron bash coreutils rsync
    # Another terminal, in its own default font and colours.
    rxvt-unicode
    # A GTK word processor; a web browser showing pages the script writes.
    abiword chromium
)

# Installs whatever of "$@" is missing, and nothing else.
korvane_install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
