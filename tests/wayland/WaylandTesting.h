#pragma once

// What the tests under the headless sway of tests/wayland/under-sway.sh share.

#include <QImage>

#include <functional>

namespace korvane::testing {

// Waits for `arrived`, handling events meanwhile; a minute without it fails.
bool waitFor(const std::function<bool()>& arrived);

// The whole layout as the compositor shows it, read by grim; null when grim fails.
QImage grim();

} // namespace korvane::testing
