#pragma once

#include "platform/core/Concurrency.h"
#include "platform/Translation.h"
#include "reading/LanguagePackService.h"

#include <QList>

#include <memory>

namespace korvane {

// Pack status from the machine's translator. A pack may still be landing when it is first asked
// for, so a pair that is not installed is asked about again after each of `recheckDelays`.
class LiveLanguagePackService final : public LanguagePackService
{
public:
    LiveLanguagePackService(QList<platform::Duration> recheckDelays, std::shared_ptr<platform::Translator> translator,
                            std::shared_ptr<platform::Clock> clock);

    QCoro::Task<LanguagePackStatus> status(platform::Language source, platform::Language target,
                                           std::stop_token token) const override;
    // One question to the translator, no re-checks.
    QCoro::Task<LanguagePackStatus> currentStatus(platform::Language source, platform::Language target) const;

    const QList<platform::Duration>& recheckDelays() const { return recheckDelays_; }

private:
    // Works on a copy of the service, so a caller may drop the service while a re-check waits.
    static QCoro::Task<LanguagePackStatus> statusOf(LiveLanguagePackService self, platform::Language source,
                                                    platform::Language target, std::stop_token token);

    QList<platform::Duration> recheckDelays_;
    std::shared_ptr<platform::Translator> translator_;
    std::shared_ptr<platform::Clock> clock_;
};

} // namespace korvane
