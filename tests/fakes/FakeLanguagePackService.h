#pragma once

#include "platform/core/Concurrency.h"
#include "reading/LanguagePackService.h"

#include <QSet>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace korvane::testing {

// Pack status from a list of installed pairs. Like the real service, a pair that is not installed
// is answered only after re-checks, here one wait of `recheckTime` on `clock`; a stopped wait
// answers notInstalled.
class FakeLanguagePackService final : public LanguagePackService
{
public:
    explicit FakeLanguagePackService(std::shared_ptr<platform::ManualClock> clock,
                                     platform::Duration recheckTime = std::chrono::milliseconds(1400))
        : clock_(std::move(clock)),
          recheckTime_(recheckTime)
    {}

    // Pairs as "source>target" of minimal identifiers: "de>en". A pair in neither set is not
    // installed.
    QSet<QString> installed;
    QSet<QString> unsupported;
    mutable std::vector<std::pair<QString, QString>> queries; // minimal identifiers, in order

    QCoro::Task<LanguagePackStatus> status(platform::Language source, platform::Language target,
                                           std::stop_token token) const override
    {
        const QString from = source.minimalIdentifier();
        const QString to = target.minimalIdentifier();
        queries.emplace_back(from, to);
        if (installed.contains(from + u'>' + to))
            co_return LanguagePackStatus::installed;
        if (unsupported.contains(from + u'>' + to))
            co_return LanguagePackStatus::unsupported;
        co_await clock_->sleep(recheckTime_, token);
        co_return installed.contains(from + u'>' + to) && !token.stop_requested() ? LanguagePackStatus::installed
                                                                                  : LanguagePackStatus::notInstalled;
    }

private:
    std::shared_ptr<platform::ManualClock> clock_;
    platform::Duration recheckTime_;
};

} // namespace korvane::testing
