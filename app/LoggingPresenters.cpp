/*
 * Gives out one process-wide logger, made at the first call under the main bundle's identifier.
 */
#include "app/LoggingPresenters.h"

#include "platform/bundle.h"

using namespace Qt::StringLiterals;

namespace korvane {

const platform::Logger& missingWindowLogger()
{
    static const platform::Logger logger(platform::Bundle::main().bundleIdentifier(), u"MissingWindow"_s);
    return logger;
}

} // namespace korvane
