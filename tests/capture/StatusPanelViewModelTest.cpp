/*
 * Tests what the status panel shows and on which display: a status, the translation history or
 * nothing. A status takes precedence, so the history cannot open over one, and a "done" status
 * clears itself after a delay. The history opens by hover or by an explicit call and closes once
 * pointer polls have reported the pointer outside for long enough. The fixture joins the model to
 * fakes and a manual clock, so time passes only when a test advances the clock or hands in a later
 * time point.
 */
#include "capture/StatusPanelViewModel.h"

#include "fakes/EventRecorder.h"
#include "fakes/FakeAnalyticsService.h"
#include "fakes/FakeLanguagePackService.h"
#include "fakes/FakeSettingsStore.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvane;
using namespace korvane::testing;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Content = StatusPanelLayout::Content;
using Form = StatusPanelLayout::Form;
using Placement = StatusPanelLayout::Placement;

namespace {

class StatusPanelViewModelTest : public ::testing::Test
{
protected:
    // Member order matters: the settings store is built with the recorder, and the model with the
    // services and the clock, so each has to be declared before the member that uses it.
    EventRecorder recorder;
    std::shared_ptr<InMemoryTranslationHistoryService> history = std::make_shared<InMemoryTranslationHistoryService>();
    std::shared_ptr<FakeSettingsStore> settings = [this] {
        auto store = std::make_shared<FakeSettingsStore>(recorder);
        store->stored.targetLanguage = platform::Language::fromIdentifier(u"es");
        return store;
    }();
    std::shared_ptr<FakeAnalyticsService> analytics = std::make_shared<FakeAnalyticsService>();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    StatusPanelViewModel model{history, settings, std::make_shared<FakeLanguagePackService>(clock), analytics, clock};
    int changes = 0;

    void SetUp() override
    {
        model.setOnChange([this] { ++changes; });
    }

    // Lets the timer start, then moves virtual time on.
    void advance(platform::Duration by)
    {
        // If the clock moved before this pass, a timer just requested would start from the later
        // time and fire too late. The pass after the advance delivers what fell due.
        processEvents();
        clock->advance(by);
        processEvents();
    }

    std::size_t recentTranslationEvents() const
    {
        return std::size_t(std::ranges::count(
            analytics->events, AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::recentTranslations)));
    }
};

TEST_F(StatusPanelViewModelTest, DoneClearsItselfAfterItsTimeUnlessAnotherStatusCameFirst)
{
    model.show(StatusPanelStatus::done(), 1);
    advance(1399ms);
    EXPECT_EQ(model.content(), Content::status);
    advance(1ms);
    EXPECT_EQ(model.content(), Content::idle);
    EXPECT_EQ(model.status(), std::nullopt);
    EXPECT_EQ(changes, 2); // the show and the clear

    model.show(StatusPanelStatus::done(), 1);
    advance(1s);
    model.show(StatusPanelStatus::working(u"Translating…"_s), 1);
    // Now 2 s have passed since "done" was shown, so a timer left over from it would already have
    // cleared the working status.
    advance(1s);
    EXPECT_EQ(model.status(), StatusPanelStatus::working(u"Translating…"_s));

    // Shown again 1 s later, "done" stays 1.4 s from the second showing.
    model.show(StatusPanelStatus::done(), 1);
    advance(1s);
    model.show(StatusPanelStatus::done(), 1);
    // That makes 2399 ms since the first showing but 1399 ms since the second, and only the second
    // may count.
    advance(1399ms);
    EXPECT_EQ(model.status(), StatusPanelStatus::done());
    advance(1ms);
    EXPECT_EQ(model.content(), Content::idle);
}

TEST_F(StatusPanelViewModelTest, PlacementFollowsContentAndConnectedDisplays)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::uint32_t> displays;
        std::optional<std::uint32_t> cutout;
        std::optional<std::uint32_t> main;
        Placement expected;
    };
    const std::vector<std::uint32_t> both{1, 2};
    // The rows run in order on one model and build on each other: an empty arrange keeps the state
    // of the row before, and the history rows clear the status first, because a showing status
    // would refuse the history.
    const QList<Case> cases{
        {"idle at the cut-out", [] {}, both, 1, 2, {Form::compact, 1}},
        {"status on the cut-out display",
         [&] { model.show(StatusPanelStatus::selecting(), 1); },
         both,
         1,
         2,
         {Form::compact, 1}},
        {"status on the other display",
         [&] { model.show(StatusPanelStatus::selecting(), 2); },
         both,
         1,
         2,
         {Form::expanded, 2}},
        {"status on a display not connected",
         [&] { model.show(StatusPanelStatus::selecting(), 3); },
         both,
         1,
         2,
         {Form::expanded, 2}},
        {"history on a display not connected",
         [&] {
             model.clearStatus();
             model.showHistory(3);
         },
         both,
         1,
         2,
         {Form::expanded, 1}},
        {"idle without a cut-out", [&] { model.close(); }, both, std::nullopt, 2, Placement::hidden()},
        {"status without display or cut-out",
         [&] { model.show(StatusPanelStatus::selecting(), std::nullopt); },
         both,
         std::nullopt,
         2,
         {Form::expanded, 2}},
        {"status with no main display either", [] {}, both, std::nullopt, std::nullopt, Placement::hidden()},
        {"history with nothing connected",
         [&] {
             model.clearStatus();
             model.showHistory(1);
         },
         {},
         1,
         1,
         Placement::hidden()},
    };
    for (const Case& c : cases) {
        c.arrange();
        // When the requested display is not connected, a status falls back to the main display and
        // the history to the one with the cut-out. The compact form appears only at the cut-out.
        // With nothing connected the panel is hidden, even though the arguments still name display
        // 1.
        EXPECT_EQ(model.placement(c.displays, c.cutout, c.main), c.expected) << c.name;
    }
}

TEST_F(StatusPanelViewModelTest, HistoryIsRefusedWhileAStatusShows)
{
    history->add({QUuid::createUuid(), u"Hola"_s, u"Hello"_s, u"Spanish → English"_s, {}});
    model.show(StatusPanelStatus::working(u"Reading text…"_s), 2);
    changes = 0;
    // Discards what was recorded so far, so the empty check at the end covers the refused call
    // alone.
    recorder.take();

    EXPECT_FALSE(model.showHistory(1));
    EXPECT_EQ(model.content(), Content::status);
    EXPECT_TRUE(model.records().isEmpty());
    EXPECT_EQ(model.historyDisplay(), std::nullopt);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(analytics->events.empty());
    EXPECT_TRUE(recorder.take().isEmpty()); // not even a settings load
}

TEST_F(StatusPanelViewModelTest, HistoryOpensWithTheRecordsAndStoredTarget)
{
    const TranslationRecord older{QUuid::createUuid(), u"Uno"_s, u"One"_s, u"Spanish → English"_s, {}};
    const TranslationRecord newer{QUuid::createUuid(), u"Dos"_s, u"Two"_s, u"Spanish → English"_s, {}};
    history->add(older);
    history->add(newer);
    // Changed after the model was built with "es" in the store, so finding "ca" below shows that
    // opening the history reads the settings again.
    settings->stored.targetLanguage = platform::Language::fromIdentifier(u"ca");
    model.setIsChoosingLanguage(true);

    EXPECT_TRUE(model.showHistory(2));
    EXPECT_EQ(model.content(), Content::history);
    EXPECT_EQ(model.records(), (QList<TranslationRecord>{newer, older}));
    EXPECT_EQ(model.target(), platform::Language::fromIdentifier(u"ca"));
    EXPECT_FALSE(model.isChoosingLanguage());
    EXPECT_EQ(model.historyDisplay(), 2u);
    // One notification covers the whole opening, and turning on the language chooser beforehand
    // added none.
    EXPECT_EQ(changes, 1);

    // A status replaces it; the close control does not close a status.
    model.show(StatusPanelStatus::selecting(), 1);
    model.close();
    EXPECT_EQ(model.content(), Content::status);
    // A cleared status leaves an open history open.
    model.clearStatus();
    model.showHistory(1);
    model.clearStatus();
    EXPECT_EQ(model.content(), Content::history);
}

TEST_F(StatusPanelViewModelTest, HoverOpensTheHistoryOnceAndRecordsItOnce)
{
    // The result tells the caller whether to start closing: false on entering, although the
    // history opens, and true on leaving a history that closes with the pointer.
    EXPECT_FALSE(model.pointerHover(true, 1));
    EXPECT_EQ(model.content(), Content::history);
    EXPECT_EQ(model.historyDisplay(), 1u);
    EXPECT_TRUE(model.closesWhenPointerLeaves());
    EXPECT_TRUE(model.pointerHover(false, 1)); // the caller starts its close timer
    EXPECT_FALSE(model.pointerHover(true, 1));
    EXPECT_TRUE(model.pointerHover(false, 1));
    EXPECT_EQ(recentTranslationEvents(), 1u);

    // Reopened from the menu while open: refreshed, no second event.
    model.showHistory(1);
    EXPECT_EQ(recentTranslationEvents(), 1u);

    // Hovering a status does nothing.
    model.show(StatusPanelStatus::selecting(), 1);
    EXPECT_FALSE(model.pointerHover(true, 1));
    EXPECT_FALSE(model.pointerHover(false, 1));
    EXPECT_EQ(model.content(), Content::status);
}

TEST_F(StatusPanelViewModelTest, ChoosingATargetStoresItAndRecordsOnlyAChange)
{
    model.showHistory(1);
    model.setIsChoosingLanguage(true);
    // Discards the settings load made by opening the history, so the list below holds only the
    // load and the save, in that order, made by the choice itself.
    recorder.take();

    // "es-ES" is Spanish by its minimal identifier: no change to record, still stored.
    model.selectTarget(platform::Language::fromIdentifier(u"es-ES"));
    EXPECT_EQ(
        std::ranges::count(analytics->events, AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageChanged)),
        0);
    EXPECT_EQ(recorder.take(), (QStringList{u"settings.load"_s, u"settings.save"_s}));
    EXPECT_FALSE(model.isChoosingLanguage());

    const int changesBefore = changes;
    model.selectTarget(platform::Language::fromIdentifier(u"ca"));
    EXPECT_EQ(analytics->events.back(), AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageChanged));
    EXPECT_EQ(settings->stored.targetLanguage, platform::Language::fromIdentifier(u"ca"));
    EXPECT_EQ(model.target(), platform::Language::fromIdentifier(u"ca"));
    EXPECT_EQ(changes, changesBefore); // the panel does not move
}

TEST_F(StatusPanelViewModelTest, PollingClosesTheHistoryHalfASecondAfterThePointerLeft)
{
    const platform::TimePoint t0 = clock->now();
    // Polls carry their own time, so the clock stands still in this test and each poll is given as
    // an offset in seconds from t0.
    const auto at = [t0](double seconds) {
        return t0 + std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
    };
    model.pointerHover(true, 1);
    model.pointerHover(false, 1);
    // The half second runs from the first outside poll and is checked only when a poll arrives:
    // 0.45 is too early, and 0.6 is the first one past the limit.
    for (double t : {0.0, 0.15, 0.3, 0.45}) {
        model.pointerMoved(false, at(t));
        EXPECT_EQ(model.content(), Content::history) << t;
    }
    model.pointerMoved(false, at(0.6));
    EXPECT_EQ(model.content(), Content::idle);

    // An inside poll starts the measurement again.
    model.pointerHover(true, 1);
    model.pointerHover(false, 1);
    model.pointerMoved(false, at(1.0));
    model.pointerMoved(true, at(1.3));
    model.pointerMoved(false, at(1.45));
    // This is 0.6 s after the poll at 1.0 but only 0.15 s after the one at 1.45, and the inside
    // poll at 1.3 has discarded the earlier start. By 1.95 the half second from 1.45 is over.
    model.pointerMoved(false, at(1.6));
    EXPECT_EQ(model.content(), Content::history);
    model.pointerMoved(false, at(1.95));
    EXPECT_EQ(model.content(), Content::idle);
}

TEST_F(StatusPanelViewModelTest, HistoryFromTheMenuClosesOnLeaveOnlyAfterThePointerEnteredIt)
{
    const platform::TimePoint t0 = clock->now();
    model.showHistory(1);
    EXPECT_FALSE(model.closesWhenPointerLeaves());
    // Outside polls, even 2 s apart, do not close a history opened this way until the pointer has
    // entered it; otherwise it could vanish before the pointer got there.
    model.pointerMoved(false, t0);
    model.pointerMoved(false, t0 + 2s);
    EXPECT_EQ(model.content(), Content::history);
    EXPECT_FALSE(model.pointerHover(false, 1));

    model.pointerHover(true, 1);
    EXPECT_TRUE(model.pointerHover(false, 1));
    model.pointerMoved(false, t0 + 3s);
    // Exactly 500 ms after the previous outside poll, so reaching the limit is enough to close.
    model.pointerMoved(false, t0 + 3500ms);
    EXPECT_EQ(model.content(), Content::idle);
}

} // namespace
