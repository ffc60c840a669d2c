#pragma once

// The backend for sessions Korvane cannot serve, and for tests: Qt's screens, no screen reading,
// no windows, shortcuts that keep their values but never fire.

#include "platform/DisplayBackend.h"

#include <memory>

namespace korvane::platform {

std::unique_ptr<DisplayBackend> makeNullBackend();

} // namespace korvane::platform
