#pragma once

#include "platform/core/Locale.h"

#include <QCoroTask>

#include <stop_token>

namespace korvane {

// Whether a language pair can be translated on this machine.
enum class LanguagePackStatus {
    installed,    // it can be translated now
    notInstalled, // its pack must be installed first
    unsupported,  // it cannot be translated here
};

class LanguagePackService
{
public:
    virtual ~LanguagePackService() = default;

    // Never fails. Stopping `token` while a re-check waits answers notInstalled at once.
    virtual QCoro::Task<LanguagePackStatus> status(platform::Language source, platform::Language target,
                                                   std::stop_token token) const = 0;
};

} // namespace korvane
