/*
 * Maps the translator's availability answer for a language pair to a pack status and repeats the
 * question while the pack is missing. status() starts statusOf() on a copy of the service; that
 * coroutine alternates sleeps on clock_ with calls to currentStatus() until the answer changes,
 * the delays run out or the token stops a sleep.
 */
#include "reading/LiveLanguagePackService.h"

namespace korvane {

using platform::LanguageAvailabilityStatus;

LiveLanguagePackService::LiveLanguagePackService(QList<platform::Duration> recheckDelays,
                                                 std::shared_ptr<platform::Translator> translator,
                                                 std::shared_ptr<platform::Clock> clock)
    : recheckDelays_(std::move(recheckDelays)),
      translator_(std::move(translator)),
      clock_(std::move(clock))
{}

QCoro::Task<LanguagePackStatus> LiveLanguagePackService::currentStatus(platform::Language source,
                                                                       platform::Language target) const
{
    // Keep the translator alive across the wait even if the service goes away.
    auto translator = translator_;
    // Both parameters are this coroutine's own copies, so moving them on leaves the caller's
    // languages untouched.
    switch (co_await translator->status(std::move(source), std::move(target))) {
    case LanguageAvailabilityStatus::installed:
        co_return LanguagePackStatus::installed;
    case LanguageAvailabilityStatus::supported:
        co_return LanguagePackStatus::notInstalled;
    case LanguageAvailabilityStatus::unsupported:
        break;
    }
    // A status this code does not know cannot be relied on to translate.
    co_return LanguagePackStatus::unsupported;
}

QCoro::Task<LanguagePackStatus> LiveLanguagePackService::status(platform::Language source, platform::Language target,
                                                                std::stop_token token) const
{
    // The copy is made during this call, before the first suspension; awaiting here instead would
    // tie the wait to the lifetime of this object.
    return statusOf(*this, std::move(source), std::move(target), std::move(token));
}

QCoro::Task<LanguagePackStatus> LiveLanguagePackService::statusOf(LiveLanguagePackService self,
                                                                  platform::Language source, platform::Language target,
                                                                  std::stop_token token)
{
    // source and target are passed as copies, since the loop needs them again for each later
    // question.
    LanguagePackStatus status = co_await self.currentStatus(source, target);
    for (const platform::Duration delay : self.recheckDelays_) {
        // Checked before each sleep, so an installed or unsupported pair is answered without any
        // delay.
        if (status != LanguagePackStatus::notInstalled)
            break;
        if (co_await self.clock_->sleep(delay, token) == platform::SleepResult::cancelled)
            co_return LanguagePackStatus::notInstalled;
        status = co_await self.currentStatus(source, target);
    }
    // Still notInstalled when the pack has not appeared after the last delay.
    co_return status;
}

} // namespace korvane
