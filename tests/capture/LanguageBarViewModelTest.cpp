/*
 * Checks how a language bar lists its targets, switches between them and downloads missing packs,
 * with fakes behind it and a clock that is moved by hand. A pick in the menu or a request from the
 * side panel makes a download pending; running the event loop turns it into a preparation in the
 * fake translator, which the test then completes or fails. After a success the bar asks the pack
 * service again before it reports the language as chosen, and after a failure it reports a text.
 * Both reports land in one log, so a test has to run the event loop, and often the clock, before
 * it looks there.
 */
#include "support/QtPrinting.h"
#include "capture/LanguageBarViewModel.h"
#include "fakes/FakeAnalyticsService.h"
#include "fakes/FakeLanguagePackService.h"
#include "fakes/FakeTranslator.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using korvane::AnalyticsEvent;
using korvane::LanguageBarViewModel;
using korvane::LanguageChoice;
using korvane::Rect;
using korvane::platform::Language;
using korvane::testing::FakeAnalyticsService;
using korvane::testing::FakeLanguagePackService;
using korvane::testing::FakeTranslator;
using korvane::testing::processEvents;

namespace {

Language lang(const char16_t* identifier)
{
    return Language::fromIdentifier(identifier);
}

LanguageChoice choice(const char16_t* identifier, bool isDownloaded)
{
    return LanguageChoice{lang(identifier), lang(identifier).displayName(), isDownloaded};
}

// Starts a task; the flag turns true once it has ended.
std::shared_ptr<bool> run(QCoro::Task<void> task)
{
    auto ended = std::make_shared<bool>(false);
    // The lambda captures nothing and takes the task and the flag as parameters, because
    // parameters are kept in the coroutine's frame. Captures would belong to the temporary lambda
    // object, which is gone once this statement ends, while the coroutine may still be suspended.
    [](QCoro::Task<void> running, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        co_await running;
        *flag = true;
    }(std::move(task), ended);
    return ended;
}

const AnalyticsEvent downloadUsed = AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageDownload);

// A bar over a Spanish result, translated into English. Spanish packs into English and Catalan are
// installed; French and Galician are not; nothing translates Spanish into Basque. Its two callbacks write to `log`.
class LanguageBar : public ::testing::Test
{
protected:
    LanguageBar()
    {
        // Both Spanish entries share the bar's source language, so they test that a source is not
        // offered as its own target.
        translator->supported = {lang(u"en"), lang(u"es"), lang(u"es-MX"), lang(u"ca"),
                                 lang(u"fr"), lang(u"gl"), lang(u"eu")};
        packs->installed = {u"es>en"_s, u"es>ca"_s};
        packs->unsupported = {u"es>eu"_s};
        makeBar(lang(u"en"));
    }

    ~LanguageBar() override
    {
        // The bar goes first and the loop runs afterwards, while the log, the clock and the fakes
        // still exist: this body ends before the members are destroyed, so tasks that are resumed
        // here can still reach them.
        bar.reset();
        processEvents();
    }

    // Replaces the current bar; the old one lives on only if a test holds another pointer to it.
    // The fakes and the log are shared by all bars of a test, so entries from an earlier bar stay
    // until the test clears them.
    void makeBar(Language target)
    {
        bar = std::make_shared<LanguageBarViewModel>(
            korvane::SelectionResult{{1, Rect(0, 0, 1440, 900), 2}, Rect(100, 400, 300, 200)}, lang(u"es"),
            std::move(target), packs, translator, analytics,
            [this](const QString& text) { log.push_back(u"failed: "_s + text); },
            [this](const Language& chosen) {
                log.push_back(u"choose "_s + chosen.identifier());
                // Copies the list at the moment of the callback, so that a test can tell whether
                // the menu was rebuilt before or after the choice was reported.
                downloadedWhenChosen = bar->downloadedChoices();
            });
    }

    // Runs the event loop and moves the clock on until `done` holds, at most 10 s of virtual time.
    bool settle(const std::function<bool()>& done)
    {
        // 100 steps of 100 ms make the 10 s. The clock moves only while the condition is still
        // unmet after the pending events, so work that needs no waiting costs no virtual time. A
        // condition that is always false uses up the whole span, which is how the tests of closed
        // bars give leftover work its chance to show.
        for (int step = 0; step < 100 && !done(); ++step) {
            processEvents();
            if (!done())
                clock->advance(100ms);
        }
        // Runs what the last advance has woken before the final check.
        processEvents();
        return done();
    }

    // Picks French and lets its download start.
    std::shared_ptr<FakeTranslator::Preparation> startFrenchDownload()
    {
        bar->select(choice(u"fr", false));
        processEvents();
        // Gives the newest preparation, or null if there has been none. Once a test has had an
        // earlier download, a non-null result alone does not prove that this pick started one.
        return translator->preparations.empty() ? nullptr : translator->preparations.back();
    }

    // Must be declared before the pack service, whose initializer takes the clock: members are
    // initialized in the order of their declaration.
    std::shared_ptr<korvane::platform::ManualClock> clock = std::make_shared<korvane::platform::ManualClock>();
    std::shared_ptr<FakeLanguagePackService> packs = std::make_shared<FakeLanguagePackService>(clock);
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    std::shared_ptr<FakeAnalyticsService> analytics = std::make_shared<FakeAnalyticsService>();
    std::shared_ptr<LanguageBarViewModel> bar;
    QStringList log;
    QList<LanguageChoice> downloadedWhenChosen;
};

QStringList names(const QList<LanguageChoice>& choices)
{
    QStringList list;
    for (const LanguageChoice& c : choices)
        list.append(c.name);
    return list;
}

} // namespace

TEST_F(LanguageBar, ListsTargetsWithTheirPacksAfterOneRoundOfRechecks)
{
    EXPECT_EQ(bar->sourceName(), u"Spanish"_s);
    EXPECT_EQ(bar->downloadedSectionTitle(), u"Downloaded"_s);
    EXPECT_EQ(bar->otherSectionTitle(), u"Download to use"_s);

    const auto refreshed = run(bar->refresh({}));
    processEvents();
    // The clock is moved just once, by less than re-checks that waited for each other would need.
    // Both waits must therefore already be running when it moves.
    clock->advance(1400ms);
    processEvents();
    ASSERT_TRUE(*refreshed) << "the re-checks of French and Galician overlap";

    EXPECT_EQ(names(bar->downloadedChoices()), (QStringList{u"Catalan"_s, u"English"_s}));
    EXPECT_EQ(names(bar->otherChoices()), (QStringList{u"French"_s, u"Galician"_s}))
        << "Basque, which no pack from Spanish reaches, is not offered";
    EXPECT_EQ(names(bar->choices()), (QStringList{u"Catalan"_s, u"English"_s, u"French"_s, u"Galician"_s}));
    for (const auto& [from, to] : packs->queries)
        EXPECT_EQ(from, u"es"_s);
    // Seven languages are supported; without es and es-MX, the targets en, ca, fr, gl and eu
    // remain, which makes five queries.
    EXPECT_EQ(packs->queries.size(), 5u) << "Spanish and Mexican Spanish are the source's own language";
}

TEST_F(LanguageBar, PicksSwitchTheTargetOrAskForAPack)
{
    // Each case starts a new bar with `target`, makes one pick and compares everything the pick
    // may touch. The pick's own downloaded flag decides between a switch and a download.
    struct Case
    {
        const char* name;
        const char16_t* target;
        bool working;
        LanguageChoice pick;
        const char16_t* expectedTarget;
        QStringList expectedLog;
        std::optional<Language> expectedDownload;
        bool expectsEvent;
    };
    const Case cases[] = {
        {"another downloaded language",
         u"en",
         false,
         choice(u"ca", true),
         u"ca",
         {u"choose ca"_s},
         std::nullopt,
         false},
        {"the current target, downloaded", u"en", false, choice(u"en", true), u"en", {}, std::nullopt, false},
        {"the current target in another region, downloaded",
         u"en",
         false,
         choice(u"en-GB", true),
         u"en",
         {},
         std::nullopt,
         false},
        {"the current target, not downloaded", u"fr", false, choice(u"fr", false), u"fr", {}, lang(u"fr"), true},
        {"a language to download", u"en", false, choice(u"fr", false), u"en", {}, lang(u"fr"), true},
        {"anything while working", u"en", true, choice(u"ca", true), u"en", {}, std::nullopt, false},
        {"a download while working", u"en", true, choice(u"fr", false), u"en", {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the analytics fake outlive each bar, so both are emptied or a case would see
        // the entries of the one before.
        log.clear();
        analytics->events.clear();
        makeBar(lang(c.target));
        bar->setIsWorking(c.working);
        // Puts an old failure in place, so that a pick that clears it differs visibly from one
        // that is ignored.
        bar->setErrorText(u"French was not downloaded. You can try again."_s);

        bar->select(c.pick);
        // A pick that needs a pack leaves the target as it was; the target moves only once the
        // pack is there.
        EXPECT_EQ(bar->target(), lang(c.expectedTarget));
        EXPECT_EQ(log, c.expectedLog);
        EXPECT_EQ(bar->downloadTarget(), c.expectedDownload);
        // A pick in the menu names no source of its own. Only a request made through
        // `beginDownload` with a language sets one.
        EXPECT_EQ(bar->downloadSource(), std::nullopt);
        EXPECT_EQ(analytics->events, c.expectsEvent ? std::vector{downloadUsed} : std::vector<AnalyticsEvent>{});
        // A pick counts as ignored when it neither reported a choice nor began a download. Picking
        // en-GB over en does neither, so the old error stays; picking ca logs "choose ca", so the
        // error goes.
        const bool ignored = c.expectedLog.isEmpty() && !c.expectedDownload;
        EXPECT_EQ(bar->errorText().has_value(), ignored) << "a pick that is taken clears the last failure";
        EXPECT_EQ(bar->isWorking(), c.working || c.expectedDownload.has_value());
    }
}

TEST_F(LanguageBar, StaysWorkingWhileADownloadIsPending)
{
    bar->setWorking(true);
    EXPECT_TRUE(bar->isWorking());
    bar->setWorking(false);
    EXPECT_FALSE(bar->isWorking());

    // Without a source the request is for the bar's own pair. It makes a download pending, and
    // from then on `setWorking(false)` no longer ends the working state, as the next two lines
    // show.
    bar->beginDownload(std::nullopt);
    bar->setWorking(false);
    EXPECT_TRUE(bar->isWorking());
    bar->beginDownload(lang(u"ca"));
    // The second request named Catalan, so a source still empty shows that it did not overwrite
    // the first.
    EXPECT_EQ(bar->downloadSource(), std::nullopt) << "a second request while working is ignored";
    EXPECT_EQ(analytics->events.size(), 1u);
}

TEST_F(LanguageBar, ASessionWithoutAPendingDownloadDoesNothing)
{
    // No event loop runs between this call and the checks, so the flag can be true only if
    // `perform` returned without waiting for anything.
    const auto ended = run(bar->packDownload().perform(translator->makeSession(lang(u"es"), lang(u"fr")), {}));
    EXPECT_TRUE(*ended);
    EXPECT_TRUE(translator->preparations.empty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(LanguageBar, DownloadOutcomes)
{
    using Kind = korvane::platform::TranslationError::Kind;
    // `prepared` is what the translator reports and `installedAfterwards` what the pack service
    // finds. Success takes both: a preparation that succeeds without a pack ends in a failure text
    // of its own. An empty `why` gives the general "You can try again." ending.
    struct Case
    {
        const char* name;
        bool prepared;
        bool installedAfterwards;
        QStringList expectedLog;
        QString why = {};
    };
    const Case cases[] = {
        {"refused", false, false, {u"failed: French was not downloaded. You can try again."_s}},
        // The installer's reason, as every window shows it.
        {"no PackageKit",
         false,
         false,
         {u"failed: French was not downloaded. PackageKit is missing. Install it with apt."_s},
         u"PackageKit is missing. Install it with apt."_s},
        {"finished but not yet installed",
         true,
         false,
         {u"failed: French is not downloaded yet. Try again once the download has finished."_s}},
        {"installed", true, true, {u"choose fr"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The pack service is shared by the cases, so a pack added by one has to go before the
        // next, or French would count as installed from the start.
        packs->installed.remove(u"es>fr"_s);
        makeBar(lang(u"en"));

        const auto preparation = startFrenchDownload();
        ASSERT_NE(preparation, nullptr);
        EXPECT_EQ(preparation->source, lang(u"es"));
        EXPECT_EQ(preparation->target, lang(u"fr"));
        // The pack is added before the preparation completes, so it is there when the bar
        // re-checks.
        if (c.installedAfterwards)
            packs->installed.insert(u"es>fr"_s);
        preparation->outcome.complete(c.prepared
                                          ? FakeTranslator::Preparation::Outcome{}
                                          : std::unexpected(korvane::platform::TranslationError{Kind::failed, c.why}));
        // Without the pack the bar goes on re-checking for a while, so the clock has to move
        // before the failure is reported.
        ASSERT_TRUE(settle([&] { return !log.isEmpty(); }));

        EXPECT_EQ(log, c.expectedLog);
        EXPECT_EQ(bar->downloadTarget(), std::nullopt);
        EXPECT_EQ(bar->downloadSource(), std::nullopt);
        if (c.installedAfterwards) {
            EXPECT_EQ(bar->target(), lang(u"fr"));
            EXPECT_EQ(bar->errorText(), std::nullopt);
            EXPECT_TRUE(bar->isWorking()) << "the run's retranslation ends it";
            EXPECT_TRUE(names(downloadedWhenChosen).contains(u"French"_s)) << "the menu was rebuilt first";
        } else {
            EXPECT_EQ(bar->target(), lang(u"en"));
            // The bar shows the same text that it hands to the callback; only the log adds the
            // prefix.
            EXPECT_EQ(u"failed: "_s + bar->errorText().value_or(QString()), c.expectedLog.front());
            EXPECT_FALSE(bar->isWorking());
        }
    }
}

TEST_F(LanguageBar, EachRequestIsAttemptedOnce)
{
    using Kind = korvane::platform::TranslationError::Kind;
    // An outcome queued in advance answers the next preparation, so the first download fails
    // without the test completing it.
    translator->queuedPreparations.push_back(std::unexpected(korvane::platform::TranslationError{Kind::failed, {}}));
    startFrenchDownload();
    ASSERT_TRUE(settle([&] { return !log.isEmpty(); }));
    // Offers the bar another session for the same pair after the failure. No download is pending
    // any more, so it must not lead to a second preparation.
    run(bar->packDownload().perform(translator->makeSession(lang(u"es"), lang(u"fr")), {}));
    processEvents();
    EXPECT_EQ(translator->preparations.size(), 1u) << "the failed request is over";

    startFrenchDownload();
    EXPECT_EQ(translator->preparations.size(), 2u) << "a new pick asks again";
    translator->preparations.back()->outcome.complete({});
    packs->installed.insert(u"es>fr"_s);
    // The log already holds the failure of the first attempt, so the second entry is the one to
    // wait for.
    ASSERT_TRUE(settle([&] { return log.size() == 2; }));
    EXPECT_EQ(log.back(), u"choose fr"_s);
}

TEST_F(LanguageBar, ADownloadFromTheSidePanelUsesThatPairsSource)
{
    // The pair's pack is there from the start, so the re-check succeeds. The bar itself is Spanish
    // to English, which makes the source taken from the request, Catalan, distinguishable from the
    // bar's own.
    packs->installed.insert(u"ca>en"_s);
    bar->beginDownload(lang(u"ca"));
    EXPECT_EQ(analytics->events, std::vector{downloadUsed});
    processEvents();
    ASSERT_EQ(translator->preparations.size(), 1u);
    EXPECT_EQ(translator->preparations[0]->source, lang(u"ca"));
    EXPECT_EQ(translator->preparations[0]->target, lang(u"en"));

    translator->preparations[0]->outcome.complete({});
    ASSERT_TRUE(settle([&] { return !log.isEmpty(); }));
    // The target was English before and still is, yet it is reported as chosen.
    EXPECT_EQ(log, QStringList{u"choose en"_s});
    EXPECT_EQ(packs->queries.back(), std::pair(u"ca"_s, u"en"_s)) << "the re-check asks for the same pair";
}

// A pack is a pair's: the bar and its failure name the language it brings, the one of the pair not
// at hand already, not always the target.
TEST_F(LanguageBar, ADownloadNamesTheLanguageItsPackBrings)
{
    using Kind = korvane::platform::TranslationError::Kind;
    // With English and Spanish at hand, French into Spanish is named after its source and Spanish
    // into French after its target: French both times. For French into Galician neither is at
    // hand, and the target gives the name.
    const struct
    {
        const char* name;
        Language source;              // the bar's
        std::optional<Language> from; // the side panel's download, from this source into the target
        Language picked;              // else the target picked in the menu
        QString named;
    } cases[] = {
        {"a French page into Spanish", lang(u"fr"), std::nullopt, lang(u"es"), u"French"_s},
        {"a Spanish page into French", lang(u"es"), std::nullopt, lang(u"fr"), u"French"_s},
        {"Catalan into English, from the side panel", lang(u"ca"), lang(u"ca"), lang(u"en"), u"Catalan"_s},
        {"neither at hand: the target", lang(u"fr"), std::nullopt, lang(u"gl"), u"Galician"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Built here because `makeBar` always uses Spanish as the source. This failure callback
        // logs the bare text, without the "failed: " prefix.
        bar = std::make_shared<LanguageBarViewModel>(
            korvane::SelectionResult{{1, Rect(0, 0, 1440, 900), 2}, Rect(100, 400, 300, 200)}, c.source, lang(u"en"),
            packs, translator, analytics, [this](const QString& text) { log.push_back(text); },
            [this](const Language& chosen) { log.push_back(u"choose "_s + chosen.identifier()); });
        bar->setLanguagesAtHand({lang(u"en"), lang(u"es")});
        if (c.from)
            bar->beginDownload(c.from);
        else
            bar->select(LanguageChoice{c.picked, c.picked.displayName(), false});
        processEvents();
        ASSERT_FALSE(translator->preparations.empty());
        // Read while the preparation is still open, since the name belongs to a download in
        // progress.
        ASSERT_TRUE(bar->installingLanguage());
        EXPECT_EQ(bar->installingLanguage()->displayName(), c.named);
        translator->preparations.back()->outcome.complete(
            std::unexpected(korvane::platform::TranslationError{Kind::failed, {}}));
        ASSERT_TRUE(settle([&] { return !log.isEmpty(); }));
        EXPECT_EQ(log, QStringList{c.named + u" was not downloaded. You can try again."_s});
    }
}

TEST_F(LanguageBar, AClosedBarStopsItsTasksAndChangesNothing)
{
    const auto refreshed = run(bar->refresh({}));
    const auto preparation = startFrenchDownload();
    ASSERT_NE(preparation, nullptr);
    // Makes sure that the refresh is really waiting on the clock; otherwise finding no sleeps
    // after the close would prove nothing.
    ASSERT_GT(clock->pendingSleeps(), 0u);

    bar->close();
    // Checked before the event loop runs again, so the stop must be requested by `close` itself.
    EXPECT_TRUE(preparation->token.stop_requested());
    processEvents();
    EXPECT_EQ(clock->pendingSleeps(), 0u) << "the refresh's re-checks were stopped";
    EXPECT_TRUE(*refreshed);

    // Gives any surviving re-check a pack to find, and the next line the time to find it. Without
    // this, silence could merely mean that there was nothing to report.
    packs->installed.insert(u"es>fr"_s);
    settle([] { return false; });
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(bar->choices().isEmpty());
    EXPECT_EQ(bar->target(), lang(u"en"));
    EXPECT_EQ(bar->errorText(), std::nullopt);
}

TEST_F(LanguageBar, ALateCompletionFromAReplacedBarChangesNothing)
{
    // The download finishes; while the bar re-checks the pack, the run replaces it. The old bar's
    // window still holds it as it fades out.
    const auto preparation = startFrenchDownload();
    ASSERT_NE(preparation, nullptr);
    preparation->outcome.complete({});
    processEvents();
    // The download is no longer pending once its preparation has completed, although the re-check
    // of the pack is still going on.
    EXPECT_EQ(bar->downloadTarget(), std::nullopt);
    // This second pointer keeps the old bar alive when `makeBar` replaces it, so the test covers a
    // closed bar and not a destroyed one.
    const std::shared_ptr<LanguageBarViewModel> fading = bar;
    fading->close();
    makeBar(lang(u"en"));
    packs->installed.insert(u"es>fr"_s);
    settle([] { return false; });
    // Both bars write to this log and nothing was asked of the new one, so any entry would come
    // from the old bar.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(fading->target(), lang(u"en"));
    EXPECT_EQ(clock->pendingSleeps(), 0u);
}
