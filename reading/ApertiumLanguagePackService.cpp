/*
 * Tells whether a language pair can be translated now, only after a pack is installed, or not at
 * all, and gives a missing pack time to appear. status() hands a copy of the service to
 * statusOf(), which asks through currentStatus() and, while the answer is notInstalled, sleeps on
 * clock_ and asks again.
 */
#include "reading/ApertiumLanguagePackService.h"

namespace korvane {

using platform::LanguageAvailabilityStatus;

ApertiumLanguagePackService::ApertiumLanguagePackService(QList<platform::Duration> recheckDelays,
                                                         std::shared_ptr<platform::Translator> translator,
                                                         std::shared_ptr<platform::Clock> clock)
    : recheckDelays_(std::move(recheckDelays)),
      translator_(std::move(translator)),
      clock_(std::move(clock))
{}

QCoro::Task<LanguagePackStatus> ApertiumLanguagePackService::currentStatus(platform::Language source,
                                                                           platform::Language target) const
{
    // Keep the translator alive across the wait even if the service goes away.
    auto translator = translator_;
    switch (co_await translator->status(std::move(source), std::move(target))) {
    case LanguageAvailabilityStatus::installed:
        co_return LanguagePackStatus::installed;
    // The one answer that keeps statusOf() asking; the other two end its loop.
    case LanguageAvailabilityStatus::supported:
        co_return LanguagePackStatus::notInstalled;
    case LanguageAvailabilityStatus::unsupported:
        break;
    }
    // A status this code does not know cannot be relied on to translate.
    co_return LanguagePackStatus::unsupported;
}

QCoro::Task<LanguagePackStatus> ApertiumLanguagePackService::status(platform::Language source,
                                                                    platform::Language target,
                                                                    std::stop_token token) const
{
    // A plain function, not a coroutine: *this is copied into the parameter before anything
    // suspends, so the waits in statusOf() read the copy's members and not a service that may be
    // gone.
    return statusOf(*this, std::move(source), std::move(target), std::move(token));
}

QCoro::Task<LanguagePackStatus> ApertiumLanguagePackService::statusOf(ApertiumLanguagePackService self,
                                                                      platform::Language source,
                                                                      platform::Language target, std::stop_token token)
{
    LanguagePackStatus status = co_await self.currentStatus(source, target);
    // Two delays mean at most three questions; an empty list means one.
    for (const platform::Duration delay : self.recheckDelays_) {
        if (status != LanguagePackStatus::notInstalled)
            break;
        // Only a notInstalled answer reaches the sleep, so a cancelled wait returns the last known
        // status without another question.
        if (co_await self.clock_->sleep(delay, token) == platform::SleepResult::cancelled)
            co_return LanguagePackStatus::notInstalled;
        status = co_await self.currentStatus(source, target);
    }
    co_return status;
}

} // namespace korvane
