/*
 * Checks how the language pack service turns a translator's availability answers into one status,
 * asking again after each configured delay while a pair is supported but not installed. A fixture
 * joins the service to a fake translator, which scripts the answers and counts the queries, and to
 * a manual clock. Time moves only when a test advances it, so waits are exact and cost no real
 * time. Each test starts a status call, drives the clock, then compares the result and the query
 * count.
 */
#include "support/QtPrinting.h"
#include "reading/LiveLanguagePackService.h"

#include "fakes/FakeTranslator.h"
#include "support/ManualClockTesting.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using korvane::testing::advanceUntil;
using korvane::testing::FakeTranslator;
using korvane::testing::start;
using platform::Duration;
using platform::Language;
using Availability = platform::LanguageAvailabilityStatus;

namespace {

const QList<Duration> rootDelays{400ms, 400ms, 600ms};

struct Fixture
{
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();

    LiveLanguagePackService service(QList<Duration> delays = rootDelays) const
    {
        return LiveLanguagePackService(std::move(delays), translator, clock);
    }
};

} // namespace

TEST(LiveLanguagePackService, ReChecksAPairThatIsNotInstalledYet)
{
    struct Case
    {
        const char* name;
        QList<Availability> statuses;
        QList<Duration> delays;
        LanguagePackStatus expected;
        // One query at the start plus one after each delay waited out: three delays give at most
        // four.
        int queries;
        // Clock time until the answer, the sum of the delays used: 400 + 400 = 800 ms when the
        // third query finds the pair installed.
        Duration slept;
    };
    const auto unknown = static_cast<Availability>(7);
    const Case cases[] = {
        {"installed at once", {Availability::installed}, rootDelays, LanguagePackStatus::installed, 1, 0ms},
        {"unsupported at once", {Availability::unsupported}, rootDelays, LanguagePackStatus::unsupported, 1, 0ms},
        {"a status added later counts as unsupported", {unknown}, rootDelays, LanguagePackStatus::unsupported, 1, 0ms},
        {"installed after the second re-check",
         {Availability::supported, Availability::supported, Availability::installed},
         rootDelays,
         LanguagePackStatus::installed,
         3,
         800ms},
        {"never installed", {Availability::supported}, rootDelays, LanguagePackStatus::notInstalled, 4, 1400ms},
        {"no re-checks",
         {Availability::supported, Availability::installed},
         {},
         LanguagePackStatus::notInstalled,
         1,
         0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.translator->statuses = c.statuses;
        // The service is a temporary that is gone after this statement, while the call may still
        // be waiting, so a pending call must not depend on the service object.
        auto status =
            start(f.service(c.delays).status(Language::fromIdentifier(u"de"), Language::fromIdentifier(u"en"), {}));
        EXPECT_EQ(advanceUntil(*f.clock, status), c.slept);
        ASSERT_TRUE(status->has_value());
        EXPECT_EQ(**status, c.expected);
        EXPECT_EQ(f.translator->statusQueries, c.queries);
    }
}

TEST(LiveLanguagePackService, CancellingAWaitAnswersNotInstalledWithoutAskingAgain)
{
    Fixture f;
    f.translator->statuses = {Availability::supported, Availability::installed};
    std::stop_source caller;
    auto status =
        start(f.service().status(Language::fromIdentifier(u"de"), Language::fromIdentifier(u"en"), caller.get_token()));
    // Halfway into the first 400 ms delay, so the stop arrives during a wait, with one query made
    // and the scripted "installed" still unasked.
    f.clock->advance(200ms);
    caller.request_stop();
    korvane::testing::processEvents();
    ASSERT_TRUE(status->has_value());
    EXPECT_EQ(**status, LanguagePackStatus::notInstalled);
    EXPECT_EQ(f.translator->statusQueries, 1);
    EXPECT_EQ(f.clock->pendingSleeps(), 0u);
}

TEST(LiveLanguagePackService, ConcurrentCallsDoNotDisturbEachOther)
{
    // The language bar asks about many pairs at once; one call's re-checks must not end another's.
    Fixture f;
    f.translator->statuses = {Availability::supported};
    const LiveLanguagePackService service = f.service();
    std::stop_source cancelled;
    auto first = start(service.status(Language::fromIdentifier(u"de"), Language::fromIdentifier(u"en"), {}));
    auto second =
        start(service.status(Language::fromIdentifier(u"fr"), Language::fromIdentifier(u"en"), cancelled.get_token()));
    // Ends the first delay of both calls, so each has asked twice before the second is cancelled.
    f.clock->advance(400ms);
    cancelled.request_stop();
    // The first call still has 400 + 600 ms to wait; a shorter time would mean the other's
    // cancellation had cut it short.
    EXPECT_EQ(advanceUntil(*f.clock, first), 1000ms);
    ASSERT_TRUE(second->has_value());
    EXPECT_EQ(**first, LanguagePackStatus::notInstalled);
    EXPECT_EQ(f.translator->statusQueries, 4 + 2);
}
