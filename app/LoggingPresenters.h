#pragma once

#include "platform/log.h"

namespace korvane {

// "<subsystem>.MissingWindow": what a window not built yet would show.
const platform::Logger& missingWindowLogger();

} // namespace korvane
