/*
 * Drives PackDownload through a fake translator, a fake pack service and a manual clock, and
 * follows a request from its start to its end. A request is only queued at first, so the tests
 * process events before they look for a preparation, then complete its outcome or stop it, and
 * process events again to let the download react. What the download reports through its checked
 * signal gathers in a shared list, and an empty list means that it ended quietly. Later tests go
 * through tables of endings and of ways to stop.
 */
#include "support/QtPrinting.h"
#include "reading/PackDownload.h"

#include "fakes/FakeLanguagePackService.h"
#include "fakes/FakeTranslator.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace korvane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using korvane::testing::FakeLanguagePackService;
using korvane::testing::FakeTranslator;
using korvane::testing::processEvents;
using platform::Language;
using Kind = platform::TranslationError::Kind;

namespace {

// Both pairs lead to English, so the source alone tells which of them a preparation or a recorded
// ending belongs to.
const LanguagePair esEn{Language::fromIdentifier(u"es"), Language::fromIdentifier(u"en")};
const LanguagePair caEn{Language::fromIdentifier(u"ca"), Language::fromIdentifier(u"en")};

// A download over a fake translator and pack service; every ending it tells is recorded.
struct Fixture
{
    // The initialiser can use translator and packs because they are declared before download and
    // so are built first.
    explicit Fixture(PackDownload::Naming naming = PackDownload::Naming::target)
        : download(std::make_unique<PackDownload>(translator, packs, naming))
    {
        // The download is also the connection's context object, so the connection goes when the
        // download does.
        QObject::connect(download.get(), &PackDownload::checked, download.get(),
                         [ended = ended](const LanguagePair& pair, LanguagePackStatus status) {
                             ended->push_back(
                                 pair.source.minimalIdentifier()
                                 + (status == LanguagePackStatus::installed ? u" installed"_s : u" not installed"_s));
                         });
    }

    // A preparation still waiting ends as cancelled once the download is gone.
    ~Fixture()
    {
        // Reset by hand, ahead of the other fields, so that the event turns below run while the
        // translator, clock and packs still exist. Left to the normal destruction of fields, a
        // waiting coroutine would get no turn to finish in.
        download.reset();
        processEvents();
        processEvents();
    }

    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    // Takes the clock above, so it has to stay declared after it; advancing that clock moves time
    // for the pack service.
    std::shared_ptr<FakeLanguagePackService> packs = std::make_shared<FakeLanguagePackService>(clock);
    // Shared with the connection, which may outlive the fixture's other fields.
    std::shared_ptr<std::vector<QString>> ended = std::make_shared<std::vector<QString>>();
    std::unique_ptr<PackDownload> download;
};

} // namespace

TEST(PackDownload, RunsOnceForEachRequestAndNeverWithoutOne)
{
    Fixture f;
    // Installed packs are keyed as source>target. Withdrawing with nothing requested, as the next
    // line does, must leave the download ready for use.
    f.packs->installed = {u"es>en"_s};
    f.download->withdraw();
    f.download->request(esEn);
    EXPECT_TRUE(f.translator->preparations.empty()) << "starts on a later turn of the event loop";
    // Running counts from the request itself, not from the first preparation.
    EXPECT_TRUE(f.download->isRunning());
    processEvents();
    ASSERT_EQ(f.translator->preparations.size(), 1u);
    EXPECT_EQ(f.translator->preparations[0]->source, esEn.source);
    EXPECT_EQ(f.translator->preparations[0]->target, esEn.target);

    // Asked again while the first run is still waiting, the same pair neither stops nor restarts
    // it.
    f.download->request(esEn);
    f.translator->preparations[0]->outcome.complete({});
    processEvents();
    EXPECT_EQ(*f.ended, std::vector<QString>{u"es installed"_s});
    EXPECT_EQ(f.translator->preparations.size(), 1u) << "the same pair asked for again runs once";
    EXPECT_FALSE(f.download->isRunning());
    EXPECT_FALSE(f.download->isRequested());
    EXPECT_EQ(f.download->status(), LanguagePackStatus::installed);

    // A session handed over for a request already attempted, or with none pending, changes nothing.
    const auto extra =
        korvane::testing::start(f.download->perform(f.translator->makeSession(esEn.source, esEn.target), {}));
    processEvents();
    // The surplus session's task comes to its end instead of waiting for a request.
    EXPECT_TRUE(extra->has_value());
    EXPECT_EQ(f.translator->preparations.size(), 1u);

    // A new request for the same pair runs again.
    f.download->request(esEn);
    // The request clears the last run's status at once, before any event is processed, so the old
    // "installed" cannot pass for the new run's answer.
    EXPECT_EQ(f.download->status(), std::nullopt);
    processEvents();
    EXPECT_EQ(f.translator->preparations.size(), 2u);
}

TEST(PackDownload, AChangeStopsTheRunningPreparationAndStartsTheNewPairOnlyAfterItEnded)
{
    Fixture f;
    f.download->request(esEn);
    processEvents();
    ASSERT_EQ(f.translator->preparations.size(), 1u);

    f.download->request(caEn);
    // The stop is requested inside request() itself, with no event turn in between.
    EXPECT_TRUE(f.translator->preparations[0]->token.stop_requested());
    // The stopped preparation ends as cancelled on a later turn; the new pair waits for that.
    EXPECT_EQ(f.translator->preparations.size(), 1u);
    processEvents();
    processEvents();
    EXPECT_TRUE(f.ended->empty()) << "a stopped download ends quietly";
    EXPECT_EQ(f.download->error(), std::nullopt);
    ASSERT_EQ(f.translator->preparations.size(), 2u);
    EXPECT_EQ(f.translator->preparations[1]->source, caEn.source);
    // Each run has a stop token of its own; sharing the old one would stop the new pair before it
    // began.
    EXPECT_FALSE(f.translator->preparations[1]->token.stop_requested());

    // Withdrawn while running: stopped, and nothing else starts.
    f.download->withdraw();
    EXPECT_TRUE(f.translator->preparations[1]->token.stop_requested());
    processEvents();
    processEvents();
    EXPECT_EQ(f.translator->preparations.size(), 2u);
    EXPECT_FALSE(f.download->isRunning());
    EXPECT_TRUE(f.ended->empty());
}

TEST(PackDownload, ChangedBeforeItsFirstStepRunsOnlyTheNewestPair)
{
    Fixture f;
    f.download->request(esEn);
    f.download->request(caEn);
    processEvents();
    processEvents();
    // The first pair never reached the translator: the second request replaced it while its start
    // was still queued.
    ASSERT_EQ(f.translator->preparations.size(), 1u);
    EXPECT_EQ(f.translator->preparations[0]->source, caEn.source);
    EXPECT_TRUE(f.download->isRunning());
}

TEST(PackDownload, GoingWithItsOwnerStopsThePreparationAndStartsNothingMore)
{
    Fixture f;
    f.download->request(esEn);
    processEvents();
    ASSERT_EQ(f.translator->preparations.size(), 1u);
    f.download.reset();
    EXPECT_TRUE(f.translator->preparations[0]->token.stop_requested());
    processEvents();
    processEvents();
    EXPECT_EQ(f.translator->preparations.size(), 1u);

    // Destroyed before its first step: nothing is prepared.
    Fixture g;
    g.download->request(esEn);
    // The first step is still queued when its object dies, and processing events gives it the
    // chance to run if it were left behind.
    g.download.reset();
    processEvents();
    EXPECT_TRUE(g.translator->preparations.empty());

    // Closed: the same, and a later request starts nothing.
    Fixture h;
    h.download->request(esEn);
    processEvents();
    ASSERT_EQ(h.translator->preparations.size(), 1u);
    h.download->close();
    EXPECT_TRUE(h.translator->preparations[0]->token.stop_requested());
    // Unlike a reset, close() leaves the object alive, so it can still be asked and has to ignore
    // the request.
    h.download->request(caEn);
    processEvents();
    processEvents();
    EXPECT_EQ(h.translator->preparations.size(), 1u);
    EXPECT_TRUE(h.ended->empty());
}

// Every download ends one way, whichever window asked: a stop is quiet; a failure says which
// language was not downloaded and why, then the pack is checked; a prepared pack runs the owner's
// step, then is checked.
TEST(PackDownload, EndsTheSameWayForEveryWindow)
{
    struct Row
    {
        const char* name;
        PackDownload::Naming naming;
        // Empty for a preparation that succeeds.
        std::optional<platform::TranslationError> failure;
        bool installedAfterwards;
        std::optional<QString> error;
        std::vector<QString> ended;
    };
    // The message joins the language chosen by the naming with a reason. For Catalan to English,
    // target names English and source names Catalan. The failure's own text follows when it has
    // one, and the cancel without text gets "You can try again." Here nobody stopped the download,
    // so even a cancelled outcome is told as an error and followed by a check.
    const Row rows[] = {
        {"prepared and installed", PackDownload::Naming::target, std::nullopt, true, std::nullopt, {u"ca installed"_s}},
        {"prepared, not installed yet",
         PackDownload::Naming::target,
         std::nullopt,
         false,
         std::nullopt,
         {u"ca not installed"_s}},
        {"refused, naming the target",
         PackDownload::Naming::target,
         platform::TranslationError{Kind::failed, u"The system did not authorise the installation."_s},
         false,
         u"English was not downloaded. The system did not authorise the installation."_s,
         {u"ca not installed"_s}},
        {"cancelled in the installer, naming the source",
         PackDownload::Naming::source,
         platform::TranslationError{Kind::cancelled, {}},
         false,
         u"Catalan was not downloaded. You can try again."_s,
         {u"ca not installed"_s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f(row.naming);
        std::vector<QString> steps;
        // Notes how many endings were recorded when the step ran, which shows its place in the
        // order: 0 means that the check had not reported yet.
        f.download->setAfterPrepared([&steps, ended = f.ended](std::stop_token) -> QCoro::Task<void> {
            steps.push_back(u"after prepared, "_s + QString::number(ended->size()) + u" checked"_s);
            co_return;
        });
        f.download->request(caEn);
        processEvents();
        ASSERT_EQ(f.translator->preparations.size(), 1u);
        // Set before the preparation completes, so that the check after it finds the pack.
        if (row.installedAfterwards)
            f.packs->installed = {u"ca>en"_s};
        f.translator->preparations[0]->outcome.complete(
            row.failure ? FakeTranslator::Preparation::Outcome(std::unexpected(*row.failure))
                        : FakeTranslator::Preparation::Outcome());
        processEvents();
        // Request and error are settled before the clock moves; only the check's report may have
        // to wait for it.
        EXPECT_FALSE(f.download->isRequested()) << "the request has ended";
        EXPECT_EQ(f.download->error(), row.error);
        // Gives a check that waits on the clock the time to report. An installed pack needs no
        // such wait, as the first test shows.
        f.clock->advance(1400ms);
        processEvents();
        EXPECT_EQ(*f.ended, row.ended);
        EXPECT_EQ(steps.size(), row.failure ? 0u : 1u) << "the owner's step runs after a prepared pack only";
        if (!steps.empty())
            EXPECT_EQ(steps.front(), u"after prepared, 0 checked"_s) << "and before the check";
    }
}

// A stop is no failure: withdrawn, replaced or closed, a download says nothing, whatever its
// preparation answers.
TEST(PackDownload, AStoppedDownloadEndsQuietly)
{
    struct Row
    {
        const char* name;
        std::function<void(PackDownload&)> stop;
        // A replaced download is still requested because the new pair has taken over. Closing
        // stops the run but keeps the request, and only withdrawing clears it.
        bool stillRequested;
    };
    const Row rows[] = {
        {"withdrawn", [](PackDownload& download) { download.withdraw(); }, false},
        {"replaced", [](PackDownload& download) { download.request(esEn); }, true},
        {"closed", [](PackDownload& download) { download.close(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.download->request(caEn);
        processEvents();
        // Makes sure that the stop meets a preparation already under way, not a start still in the
        // queue.
        ASSERT_EQ(f.translator->preparations.size(), 1u);
        row.stop(*f.download);
        processEvents();
        processEvents();
        // Without this, the list could be empty merely because a delayed check had not reported
        // yet.
        f.clock->advance(1400ms);
        processEvents();
        EXPECT_EQ(f.download->error(), std::nullopt);
        EXPECT_TRUE(f.ended->empty());
        EXPECT_EQ(f.download->isRequested(), row.stillRequested);
    }
}
