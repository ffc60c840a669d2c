/*
 * Runs the onboarding view model against fakes and checks its pages, buttons, texts, settings and
 * reported events. A test first puts its starting state into the shared fakes, then builds a
 * model, since construction already reads the saved page, writes it back and may report a step. It
 * then presses buttons through the model and compares texts, stored settings, recorded events and
 * callback counts. Language pack answers depend on a manual clock, so those tests advance it and
 * run the event loop before reading the result. Table tests reuse one set of fakes for their rows,
 * so each loop resets the state its rows depend on.
 */
#include "support/QtPrinting.h"
#include "windows/OnboardingViewModel.h"
#include "services/PostHogAnalyticsService.h"
#include "fakes/EventRecorder.h"
#include "fakes/FakeAnalyticsClient.h"
#include "fakes/FakeAnalyticsService.h"
#include "fakes/FakeLanguagePackService.h"
#include "fakes/FakeLoginItemService.h"
#include "fakes/FakePermissionService.h"
#include "fakes/FakeSettingsStore.h"
#include "fakes/FakeTranslator.h"
#include "support/AsyncTesting.h"
#include "support/SignalCounting.h"
#include "reading/TextLayout.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using korvane::AnalyticsEvent;
using korvane::AppSettings;
using korvane::LanguagePackStatus;
using korvane::LoginItemStatus;
using korvane::OnboardingViewModel;
using korvane::platform::Language;
using korvane::testing::EventRecorder;
using korvane::testing::FakeAnalyticsClient;
using korvane::testing::FakeAnalyticsService;
using korvane::testing::FakeLanguagePackService;
using korvane::testing::FakeLoginItemService;
using korvane::testing::FakePermissionService;
using korvane::testing::FakeSettingsStore;
using korvane::testing::FakeTranslator;
using korvane::testing::processEvents;
using Page = OnboardingViewModel::Page;
using Step = AnalyticsEvent::OnboardingStep;

namespace {

Language lang(const char16_t* identifier)
{
    return Language::fromIdentifier(identifier);
}

// Members are initialised in declaration order, so a fake that another fake is built from has to
// stand above it. The test body can change any fake before it calls make(), and can still read it
// after the model has been destroyed.
class Onboarding : public ::testing::Test
{
protected:
    Onboarding()
    {
        // These five languages are the options the model offers after loading; the loading test
        // expects exactly five, so a change here must be matched there.
        translator->supported = {lang(u"en"), lang(u"es"), lang(u"fr"), lang(u"ca"), lang(u"ja")};
        // Only Spanish to English is installed. That pair is answered at once, while others such
        // as es → fr or en → es are answered only after the clock has moved, and then as not
        // installed.
        packs->installed = {u"es>en"_s};
    }

    // Builds a model over the fixture's fakes, so state has to be set before the call. Passing
    // std::nullopt stands for a cleared region shortcut: the key list then stays empty as well,
    // and the model has to supply its fallback texts.
    std::unique_ptr<OnboardingViewModel> make(const std::optional<QString>& region = u"Ctrl+Alt+A"_s)
    {
        OnboardingViewModel::Shortcuts shortcuts;
        shortcuts.region = region;
        if (region)
            shortcuts.regionKeys = {u"Ctrl"_s, u"Alt"_s, u"A"_s};
        shortcuts.window = u"Ctrl+Alt+S"_s;
        return std::make_unique<OnboardingViewModel>(
            OnboardingViewModel::Services{permission, settings, packs, loginItems, analytics, translator}, shortcuts,
            [this] { ++tries; }, [this] { ++closes; });
    }

    // Picks the step reports out of the shared event log, which also receives setting changes,
    // feature use and completion. The result is a copy, so it has to be fetched again after
    // further actions.
    std::vector<AnalyticsEvent> stepEvents() const
    {
        std::vector<AnalyticsEvent> steps;
        for (const AnalyticsEvent& event : analytics->events) {
            if (event.name() == u"onboarding_step"_s)
                steps.push_back(event);
        }
        return steps;
    }

    // Must stay above settings, whose initialiser takes it.
    EventRecorder recorder;
    // Must stay above packs. Both hold the same clock, so advancing it here is what lets a waiting
    // pack answer arrive.
    std::shared_ptr<korvane::platform::ManualClock> clock = std::make_shared<korvane::platform::ManualClock>();
    std::shared_ptr<FakePermissionService> permission = std::make_shared<FakePermissionService>();
    std::shared_ptr<FakeSettingsStore> settings = std::make_shared<FakeSettingsStore>(recorder);
    std::shared_ptr<FakeLanguagePackService> packs = std::make_shared<FakeLanguagePackService>(clock);
    std::shared_ptr<FakeLoginItemService> loginItems = std::make_shared<FakeLoginItemService>();
    std::shared_ptr<FakeAnalyticsService> analytics = std::make_shared<FakeAnalyticsService>();
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    // Counts how often the model asked for a trial run to start. The callback does nothing else,
    // so a test reports a finished translation itself through noteTranslated().
    int tries = 0;
    // Counts how often the model asked for its window to be closed.
    int closes = 0;
};

// Opening a page beyond the furthest recorded step reports that page alone. With page 2 saved and
// -1 recorded, one language event is sent and the record becomes 2; the two skipped steps are not
// reported afterwards. With statistics off nothing is sent and the record keeps its value, so page
// 4 with 2 recorded leaves 2.
TEST_F(Onboarding, RestoresTheSavedPageSavesItBackAndReportsEachNewStepOnce)
{
    struct Row
    {
        // The raw stored number, which need not be a valid page: both 7 and -1 open the welcome
        // page, and 0 is written back.
        qint64 saved;
        // The highest step already reported, with -1 for none. That is why page 0 is reported when
        // this is -1 but not when it is 0.
        qint64 furthest;
        bool active;
        Page page;
        qint64 furthestAfter;
        std::optional<Step> reported;
    };
    const Row rows[] = {
        {7, -1, true, Page::welcome, 0, Step::welcome}, {-1, -1, true, Page::welcome, 0, Step::welcome},
        {0, 0, true, Page::welcome, 0, std::nullopt},   {2, -1, true, Page::language, 2, Step::language},
        {2, 2, true, Page::language, 2, std::nullopt},  {4, 2, true, Page::done, 4, Step::done},
        {4, 2, false, Page::done, 2, std::nullopt},     {2, -1, false, Page::language, -1, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "saved " << row.saved << ", furthest " << row.furthest
                                          << (row.active ? ", statistics on" : ", statistics off"));
        // The rows share one settings fake, and the previous model wrote into it, so each row
        // starts again from default settings.
        settings->stored = AppSettings{};
        settings->stored.onboardingPage = row.saved;
        settings->stored.furthestOnboardingStepRecorded = row.furthest;
        analytics->events.clear();
        analytics->enabled = row.active;

        const auto model = make();
        EXPECT_EQ(model->page(), row.page);
        // Nothing has been pressed yet, so this value comes from construction alone.
        EXPECT_EQ(settings->stored.onboardingPage, qint64(row.page));
        EXPECT_EQ(settings->stored.furthestOnboardingStepRecorded, row.furthestAfter);
        const auto steps = stepEvents();
        if (row.reported) {
            // Stops here on a wrong count, because the next line indexes the first element.
            ASSERT_EQ(steps.size(), 1u);
            EXPECT_EQ(steps[0], AnalyticsEvent::onboardingStep(*row.reported));
        } else {
            EXPECT_TRUE(steps.empty());
        }
    }
}

// Separates three effects of setting a page: saving happens even when the page is unchanged, while
// the change signal needs a different page and the step report needs one beyond the furthest
// recorded.
TEST_F(Onboarding, AssigningTheSamePageSavesAgainWithoutNotifyingOrReporting)
{
    settings->stored.onboardingPage = 2;
    settings->stored.furthestOnboardingStepRecorded = 1;
    // Construction opens page 2 with 1 recorded, so it already reports the language step and
    // raises the record to 2. The log is cleared afterwards so that this report isn't mistaken for
    // one caused by setPage().
    const auto model = make();
    analytics->events.clear();
    // Discards what was recorded during construction; otherwise the save made there would satisfy
    // the check below without setPage() saving anything.
    recorder.take();
    const auto pageChanges = korvane::testing::countEmissions(model.get(), &OnboardingViewModel::pageChanged);

    model->setPage(Page::language);
    EXPECT_EQ(*pageChanges, 0);
    EXPECT_TRUE(recorder.take().contains(u"settings.save"_s));
    EXPECT_TRUE(analytics->events.empty());

    // Back to an earlier page and forwards again reports nothing new; a page beyond does, once.
    model->goBack();
    // This reaches the language page in one press only because the permission fake grants access
    // unless a test says otherwise.
    model->primaryAction(); // permission → allowed → language
    EXPECT_TRUE(stepEvents().empty());
    model->primaryAction(); // → tryIt
    // Going from page 3 to 2 and on to 3 again visits the try-it page twice, yet the record is
    // already 3 on the second visit, so a single event is expected.
    model->goBack();
    model->primaryAction();
    ASSERT_EQ(stepEvents().size(), 1u);
    EXPECT_EQ(stepEvents()[0], AnalyticsEvent::onboardingStep(Step::tryIt));
    EXPECT_EQ(settings->stored.furthestOnboardingStepRecorded, 3);
}

// Each row describes one page in one state and what both buttons do there. The secondary action is
// also called where it has no title: on the welcome and language pages it stays put, with access
// granted it moves on to the language page, and after a translation it moves on to the last page.
TEST_F(Onboarding, ButtonsFollowThePageAndItsState)
{
    struct Row
    {
        Page page;
        bool access;
        bool requested;
        bool tried;
        bool translated;
        QString primary;
        // Empty when the page should show no second button.
        std::optional<QString> secondary;
        Page afterPrimary;
        Page afterSecondary;
        int triesAfterPrimary;
        int triesAfterSecondary;
        // Openings of the system settings expected from the primary button; the secondary button
        // must cause none.
        int settingsOpened;
        // The session: a prompt that grants access, a settings page to open.
        bool canRequest = true;
        // Rows that end after settingsOpened get true for this and for canRequest, so only the
        // rows about restricted sessions spell the two out.
        bool hasSettingsPage = true;
    };
    const Row rows[] = {
        {Page::welcome, true, false, false, false, u"Get Started"_s, std::nullopt, Page::permission, Page::welcome, 0,
         0, 0},
        {Page::permission, true, false, false, false, u"Continue"_s, std::nullopt, Page::language, Page::language, 0, 0,
         0},
        {Page::permission, false, true, false, false, u"Open Settings"_s, u"Later"_s, Page::permission, Page::language,
         0, 0, 1},
        {Page::permission, false, false, false, false, u"Allow Screen Recording"_s, u"Later"_s, Page::permission,
         Page::language, 0, 0, 0},
        // No page to open: asking again is what is left.
        {Page::permission, false, true, false, false, u"Allow Screen Recording"_s, u"Later"_s, Page::permission,
         Page::language, 0, 0, 0, true, false},
        // Nothing to ask or open (X11, or a session that refuses): the page explains and moves on.
        {Page::permission, false, false, false, false, u"Continue"_s, std::nullopt, Page::language, Page::language, 0,
         0, 0, false, false},
        {Page::permission, false, true, false, false, u"Continue"_s, std::nullopt, Page::language, Page::language, 0, 0,
         0, false, false},
        {Page::permission, true, false, false, false, u"Continue"_s, std::nullopt, Page::language, Page::language, 0, 0,
         0, false, false},
        {Page::language, true, false, false, false, u"Continue"_s, std::nullopt, Page::tryIt, Page::language, 0, 0, 0},
        {Page::tryIt, true, false, false, false, u"Try It Now"_s, u"Skip"_s, Page::tryIt, Page::done, 1, 0, 0},
        {Page::tryIt, true, false, true, false, u"Continue"_s, u"Try Again"_s, Page::done, Page::tryIt, 0, 1, 0},
        {Page::tryIt, true, false, false, true, u"Continue"_s, std::nullopt, Page::done, Page::done, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "page " << int(row.page) << " access " << row.access << " requested "
                                          << row.requested << " tried " << row.tried << " translated " << row.translated
                                          << " prompt " << row.canRequest << " settings page " << row.hasSettingsPage);
        // Pressing a button changes the model, so each row is set up twice, once for each button.
        for (const bool secondary : {false, true}) {
            permission->access = row.access;
            permission->canRequest = row.canRequest;
            permission->hasSettingsPage = row.hasSettingsPage;
            permission->settingsOpened = 0;
            // Starts on page 3, the try-it page, because noteTranslated() has an effect only there
            // and the primary button starts a trial only there. The row's own page is set once the
            // state has been reached.
            settings->stored.onboardingPage = 3;
            tries = 0;
            const auto model = make();
            // Reach the state through the model's own operations.
            if (row.translated)
                model->noteTranslated();
            if (row.tried)
                model->primaryAction();
            // Setting up a tried row starts a run and raises the counter to 1. Clearing it here
            // leaves only the runs started by the button under test.
            tries = 0;
            if (row.requested)
                model->requestAccess();
            // Comes last because noteTranslated() moves the model to the done page. The tried,
            // translated and requested states survive this page change, which is what the titles
            // below depend on.
            model->setPage(row.page);

            EXPECT_EQ(model->primaryTitle(), row.primary);
            EXPECT_EQ(model->secondaryTitle(), row.secondary);
            if (secondary)
                model->secondaryAction();
            else
                model->primaryAction();
            EXPECT_EQ(model->page(), secondary ? row.afterSecondary : row.afterPrimary);
            EXPECT_EQ(tries, secondary ? row.triesAfterSecondary : row.triesAfterPrimary);
            // The counter was cleared before requestAccess(), so a zero here also shows that
            // asking for access doesn't open the settings page by itself.
            EXPECT_EQ(permission->settingsOpened, secondary ? 0 : row.settingsOpened);
        }
    }
}

// The flag has to be set before the callback runs, so that code started by the callback already
// finds the page in its tried state. Setting it afterwards would give false inside the callback.
TEST_F(Onboarding, TryItNowMarksTheTryBeforeTheRunStarts)
{
    settings->stored.onboardingPage = 3;
    bool triedWhenRunStarted = false;
    // The callback has to be passed to the constructor before there is a model to point to, so it
    // captures this variable by reference and reads it later.
    OnboardingViewModel* raw = nullptr;
    // Built by hand because make() passes a callback that only counts, while this test has to look
    // at the model from inside it.
    const auto model = std::make_unique<OnboardingViewModel>(
        OnboardingViewModel::Services{permission, settings, packs, loginItems, analytics, translator},
        OnboardingViewModel::Shortcuts{}, [&] { triedWhenRunStarted = raw->didStartTrying(); }, [] {});
    // Must come before the button press, since the callback dereferences it.
    raw = model.get();
    model->primaryAction();
    EXPECT_TRUE(triedWhenRunStarted);
    EXPECT_EQ(model->primaryTitle(), u"Continue"_s);
    EXPECT_EQ(model->secondaryTitle(), u"Try Again"_s);
}

// A translation counts only while the try-it page is showing, and only the first one moves the
// guide on. A user who goes back to that page after finishing it can therefore translate again
// without being thrown forward.
TEST_F(Onboarding, ATranslationMovesOnlyTheTryItPageToDoneOnce)
{
    settings->stored.onboardingPage = 2;
    const auto model = make();
    model->noteTranslated();
    EXPECT_EQ(model->page(), Page::language);
    EXPECT_FALSE(model->didTranslate());

    // Moves from the language page to the try-it page, where the same call now takes effect.
    model->primaryAction();
    model->noteTranslated();
    EXPECT_EQ(model->page(), Page::done);
    EXPECT_TRUE(model->didTranslate());
    // Returns with the translated state still set, so the next notification must leave the page
    // alone.
    model->setPage(Page::tryIt);
    model->noteTranslated();
    EXPECT_EQ(model->page(), Page::tryIt);

    // Clears both the tried and the translated state along with the page, so the guide can be gone
    // through again from the start.
    model->restart();
    EXPECT_EQ(model->page(), Page::welcome);
    EXPECT_FALSE(model->didTranslate());
    EXPECT_FALSE(model->didStartTrying());
}

TEST_F(Onboarding, TextsUseTheShortcutOrItsFallback)
{
    const auto named = make();
    EXPECT_EQ(named->shortcutKeys(), (QStringList{u"Ctrl"_s, u"Alt"_s, u"A"_s}));
    EXPECT_TRUE(named->body().startsWith(u"Press Ctrl+Alt+A and drag"_s));
    EXPECT_EQ(named->stepLabel(), u"Step 1 of 5"_s);

    // Without a shortcut there are two fallbacks: a phrase that fits into a sentence, and a single
    // key cap reading "Shortcut" for the picture.
    const auto cleared = make(std::nullopt);
    EXPECT_EQ(cleared->shortcutText(), u"your shortcut (set one in Settings)"_s);
    EXPECT_EQ(cleared->shortcutKeys(), QStringList{u"Shortcut"_s});
    // The welcome picture's caps draw every character of it in their font, not a missing glyph's box.
    const QFontMetricsF capMetrics(korvane::fontFromPoints(15, QFont::DemiBold));
    // toUcs4() yields whole code points. Walking the UTF-16 units would split a character outside
    // the basic plane into two surrogates, and neither half can be looked up in a font.
    for (const QString& key : cleared->shortcutKeys())
        for (const char32_t c : key.toUcs4())
            EXPECT_TRUE(capMetrics.inFontUcs4(c)) << "U+" << std::hex << unsigned(c);
    EXPECT_TRUE(cleared->body().startsWith(u"Press your shortcut (set one in Settings) and drag"_s));
    // The label counts from one while pages count from zero, so the permission page, number 1,
    // reads as step 2.
    cleared->primaryAction();
    EXPECT_EQ(cleared->stepLabel(), u"Step 2 of 5"_s);
}

// Follows the hint through its three states: what to click, waiting after the request, and no hint
// once access is there.
TEST_F(Onboarding, PermissionHintFollowsTheRequest)
{
    permission->access = false;
    settings->stored.onboardingPage = 1;
    const auto model = make();
    EXPECT_EQ(model->permissionHint(), u"Click Allow Screen Recording, then allow Korvane when your desktop asks."_s);
    // Asks for access, but the fake's access flag stays false, which keeps the model in its
    // waiting state.
    model->primaryAction();
    EXPECT_TRUE(model->didRequestAccess());
    EXPECT_TRUE(model->permissionHint()->startsWith(u"Waiting for you to allow Korvane."_s));
    permission->access = true;
    // The changed flag reaches the model through this call, which removes the hint and changes the
    // title.
    model->refreshAccess();
    EXPECT_FALSE(model->permissionHint());
    EXPECT_EQ(model->title(), u"Screen Recording is on"_s);
}

// Where nothing is asked (X11 lets any program read the screen), the page says so plainly; where the
// session refuses and nothing can be asked, it says why and what to do instead, and never offers a
// button that asks or opens nothing.
TEST_F(Onboarding, WithoutAPromptThePermissionPageSaysWhatTheSessionDoes)
{
    permission->canRequest = false;
    permission->hasSettingsPage = false;
    settings->stored.onboardingPage = 1;

    const auto granted = make();
    EXPECT_EQ(granted->title(), u"No permission needed"_s);
    EXPECT_TRUE(granted->body().startsWith(u"On X11, Korvane can read the screen without asking you."_s))
        << granted->body().toStdString();
    EXPECT_FALSE(granted->permissionHint());

    permission->access = false;
    for (const bool wayland : {false, true}) {
        SCOPED_TRACE(wayland ? "Wayland" : "another session");
        // The variable is set just while the model is being built. The body is read after it has
        // been removed and must still mention Wayland, so the model has to settle the session type
        // during construction. Removing it at once also keeps it from leaking into later tests.
        if (wayland)
            qputenv("WAYLAND_DISPLAY", "wayland-0");
        const auto refused = make();
        qunsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(refused->title(), u"Korvane can't read the screen here"_s);
        EXPECT_EQ(refused->body().contains(u"Wayland"_s), wayland) << refused->body().toStdString();
        EXPECT_EQ(refused->permissionPromptTitle(), u"Use an X11 session"_s);
        EXPECT_TRUE(refused->permissionPromptText().startsWith(u"Log out, choose an X11 session"_s));
        EXPECT_TRUE(refused->permissionHint().has_value());
        EXPECT_EQ(refused->primaryTitle(), u"Continue"_s);
        // The primary button already moves on here, so there is no second button for skipping the
        // page.
        EXPECT_EQ(refused->secondaryTitle(), std::nullopt);
        EXPECT_EQ(refused->accessTexts().tryItButtonTitle, u"See Why"_s);
    }
}

// In a Wayland session the permission page names the desktop: where it lets Korvane read the screen
// without asking, where it asks in a dialog of its own, and the X11 session to choose where it does
// neither.
TEST_F(Onboarding, InAWaylandSessionThePermissionPageNamesTheDesktop)
{
    settings->stored.onboardingPage = 1;
    permission->hasSettingsPage = false;
    // Stays set while all three models are built and is removed after the last one, so that other
    // tests don't run as if in a Wayland session.
    qputenv("WAYLAND_DISPLAY", "wayland-0");

    permission->canRequest = false;
    // The three values are the desktop's name, the name of its sharing dialog and the name of its
    // X11 session. Here access is granted without a prompt, so the name alone is enough for the
    // text.
    permission->desktop = {u"sway"_s, {}, {}};
    const auto sway = make();
    EXPECT_TRUE(sway->body().startsWith(u"On sway, Korvane can read the screen without asking you."_s))
        << sway->body().toStdString();

    permission->access = false;
    // With access refused and no prompt to show, the X11 session's name is what the advice needs;
    // the dialog's name stays empty.
    permission->desktop = {u"KDE Plasma"_s, {}, u"Plasma (X11)"_s};
    const auto plasma = make();
    EXPECT_EQ(plasma->permissionPromptText(),
              u"Log out, choose “Plasma (X11)” at the login screen and open Korvane again. You can finish this guide "
              u"first."_s);
    EXPECT_EQ(plasma->primaryTitle(), u"Continue"_s);

    // Now the desktop can ask. Its dialog is named only in the waiting text after the request;
    // before that the hint names just the desktop.
    permission->canRequest = true;
    permission->desktop = {u"GNOME"_s, u"Screen Share"_s, u"GNOME on Xorg"_s};
    const auto gnome = make();
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(gnome->permissionPromptTitle(), u"When GNOME asks, allow it"_s);
    EXPECT_EQ(gnome->permissionHint(), u"Click Allow Screen Recording, then allow Korvane when GNOME asks."_s);
    gnome->primaryAction();
    EXPECT_EQ(gnome->permissionHint(), u"Waiting for you to allow Korvane in GNOME’s “Screen Share” dialog."_s);
    // No page to open: after asking, asking again is all the page offers.
    EXPECT_EQ(gnome->primaryTitle(), u"Allow Screen Recording"_s);
}

// The welcome note says only what this copy does: statistics are shared only by a build with a
// statistics key whose user has them on.
TEST_F(Onboarding, TheWelcomeNoteSaysWhetherStatisticsAreSent)
{
    const auto client = std::make_shared<FakeAnalyticsClient>();
    // Uses the real analytics service rather than the fake, because the rule under test combines
    // the key with the user's choice. The model is a temporary, and the lambda returns the note by
    // value, so the text outlives it.
    const auto note = [&](const korvane::platform::ApplicationInfo& applicationInfo, bool enabled) {
        auto service = std::make_shared<korvane::PostHogAnalyticsService>(applicationInfo, enabled, client);
        return std::make_unique<OnboardingViewModel>(
                   OnboardingViewModel::Services{permission, settings, packs, loginItems, service, translator},
                   OnboardingViewModel::Shortcuts{}, [] {}, [] {})
            ->analyticsNote();
    };
    const QString sends =
        u"Korvane shares anonymous usage statistics, never your text or screen. Change it in Settings."_s;
    const QString sendsNone = u"Korvane sends no usage statistics, and never your text or screen."_s;
    const korvane::platform::ApplicationInfo withKey({{u"KorvanePostHogToken"_s, u"phc_TestProjectToken"_s}});
    const korvane::platform::ApplicationInfo withoutKey({});
    // Both conditions are needed: taking away either the user's consent or the key switches the
    // note to the other text.
    EXPECT_EQ(note(withKey, true), sends);
    EXPECT_EQ(note(withKey, false), sendsNone);
    EXPECT_EQ(note(withoutKey, true), sendsNone);
}

// The shortcut in this sentence is the default one from make(), so a change to that default
// changes the expected text.
TEST_F(Onboarding, TheTryItPageSaysHowToSeeTheOriginal)
{
    settings->stored.onboardingPage = 3;
    const auto model = make();
    EXPECT_EQ(model->body(),
              u"Press Ctrl+Alt+A, then drag over the dishes. Hold the eye at the selection's corner to see "
              u"the original. Esc closes the translation."_s);
}

// The switch is only a wish until the last button is pressed. That press sends a change where the
// wish differs from the registration, marks the guide as completed and closes the window. If the
// change fails, the guide still counts as completed but the window stays open for the error, and a
// second press closes it.
TEST_F(Onboarding, FinishAppliesTheLoginItemCompletesOnceAndCloses)
{
    struct Row
    {
        LoginItemStatus status;
        bool completedBefore;
        bool switchOn; // what the user leaves the switch at
        bool fails;
        // The values the login item service receives, in order. It is empty when nothing needs
        // changing, as when the item already waits for approval and the switch is on.
        std::vector<bool> changes;
        // The value reported for the setting. A failed change reports nothing, since the setting
        // did not change.
        std::optional<QString> launchEvent;
        bool completedEvent;
        int closesAfterFirstPress;
    };
    const Row rows[] = {
        // A first run starts with the switch on: finishing registers and reports it.
        {LoginItemStatus::disabled, false, true, false, {true}, u"on"_s, true, 1},
        {LoginItemStatus::disabled, false, false, false, {}, std::nullopt, true, 1},
        {LoginItemStatus::enabled, false, false, false, {false}, u"off"_s, true, 1},
        {LoginItemStatus::requiresApproval, false, true, false, {}, std::nullopt, true, 1},
        // Unavailable counts as on for the switch, but not as registered: finishing tries.
        {LoginItemStatus::unavailable, false, true, false, {true}, u"on"_s, true, 1},
        // Reopened after completion: nothing saved or reported but the login item.
        {LoginItemStatus::disabled, true, false, false, {}, std::nullopt, false, 1},
        // A failed change stays on screen with its error.
        {LoginItemStatus::disabled, false, true, true, {true}, std::nullopt, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "status " << int(row.status) << " completed " << row.completedBefore
                                          << " switch " << row.switchOn << " fails " << row.fails);
        settings->stored = AppSettings{};
        settings->stored.hasCompletedOnboarding = row.completedBefore;
        settings->stored.onboardingPage = 4;
        loginItems->current = row.status;
        loginItems->failure = row.fails ? std::optional(u"refused"_s) : std::nullopt;
        // Requests and closes add up in the shared fixture, so both are cleared for each row.
        loginItems->requests.clear();
        closes = 0;
        const auto model = make();
        // Opening on the last page can report that step, so the log is emptied only after the
        // model has been built.
        analytics->events.clear();
        model->setOpensAtLogin(row.switchOn);
        EXPECT_TRUE(loginItems->requests.empty()) << "the switch alone changes nothing";

        model->primaryAction();
        EXPECT_EQ(std::vector<bool>(loginItems->requests.begin(), loginItems->requests.end()), row.changes);
        EXPECT_TRUE(settings->stored.hasCompletedOnboarding);
        EXPECT_EQ(closes, row.closesAfterFirstPress);
        // The whole log is compared, so order counts: the login item change comes before the
        // completion.
        std::vector<AnalyticsEvent> expected;
        if (row.launchEvent)
            expected.push_back(
                AnalyticsEvent::settingChanged(AnalyticsEvent::Setting::launchAtLogin, *row.launchEvent));
        if (row.completedEvent)
            expected.push_back(AnalyticsEvent::onboardingCompleted(false));
        EXPECT_EQ(analytics->events, expected);
        EXPECT_EQ(model->loginItemError().has_value(), row.fails);

        // The next press closes without trying again or reporting again.
        analytics->events.clear();
        model->primaryAction();
        // The request list was not cleared between the presses, so an unchanged size means the
        // second press sent no new request.
        EXPECT_EQ(std::size_t(loginItems->requests.size()), row.changes.size());
        EXPECT_EQ(closes, row.closesAfterFirstPress + 1);
        EXPECT_TRUE(analytics->events.empty() || row.fails == false);
        if (row.fails)
            EXPECT_TRUE(analytics->events.empty());
    }
}

// Before completion the switch starts on even though the system says disabled, as a suggestion to
// the user. After completion it follows the system, with unavailable shown as on.
TEST_F(Onboarding, OpensAtLoginStartsFromTheSystemAndTheCompletion)
{
    struct Row
    {
        LoginItemStatus status;
        bool completed;
        bool expected;
    };
    for (const Row& row : {Row{LoginItemStatus::disabled, false, true}, Row{LoginItemStatus::disabled, true, false},
                           Row{LoginItemStatus::enabled, true, true}, Row{LoginItemStatus::unavailable, true, true}}) {
        loginItems->current = row.status;
        settings->stored.hasCompletedOnboarding = row.completed;
        EXPECT_EQ(make()->opensAtLogin(), row.expected) << int(row.status) << " " << row.completed;
    }
}

// With Spanish as the target, the source also starts as Spanish. Loading the options has to
// resolve that, and here it picks English, giving en → es.
TEST_F(Onboarding, LoadingLanguagesMovesTheSourceToTheRunsDirectionAndAsksForThePack)
{
    settings->stored.targetLanguage = lang(u"es");
    const auto model = make();
    EXPECT_EQ(model->sourceLanguage(), lang(u"es"));
    // Starts the task without waiting for it; the returned handle holds a value once the task has
    // finished.
    const auto loaded = korvane::testing::start(model->loadLanguages({}));
    processEvents();
    ASSERT_EQ(model->languageOptions().size(), 5);
    // English pages are what the runs mostly read: never Spanish into itself.
    EXPECT_EQ(model->sourceLanguage(), lang(u"en"));
    EXPECT_EQ(model->pairText(), u"English → Spanish"_s);
    // The options are already there, but loading also waits for the pack status of en → es. That
    // pair isn't installed, so its answer needs the clock to move.
    EXPECT_FALSE(loaded->has_value());
    clock->advance(2s);
    processEvents();
    EXPECT_TRUE(loaded->has_value());
    EXPECT_EQ(model->packStatus(), LanguagePackStatus::notInstalled);
    EXPECT_EQ(model->packStatusText(),
              u"The system asks you to confirm. Skip it, and Korvane asks when it first meets a new language."_s);
}

// Two status checks overlap here. The later choice is answered first, and the older answer must
// not overwrite it when it arrives.
TEST_F(Onboarding, APackStatusForAPairNoLongerChosenIsDropped)
{
    const auto model = make();
    korvane::testing::start(model->loadLanguages({}));
    processEvents();
    EXPECT_EQ(model->packStatus(), LanguagePackStatus::installed); // es → en at once

    model->selectTarget(u"fr"_s); // es → fr: waits for a re-check
    EXPECT_EQ(settings->stored.targetLanguage, lang(u"fr"));
    EXPECT_EQ(analytics->events.back(),
              AnalyticsEvent::settingChanged(AnalyticsEvent::Setting::targetLanguage, u"fr"_s));
    model->selectTarget(u"en"_s); // back: answered at once
    EXPECT_EQ(model->packStatus(), LanguagePackStatus::installed);
    clock->advance(2s); // the answer for es → fr arrives late and is dropped
    processEvents();
    // Taking the late answer would turn this into notInstalled, although the pair on screen is es
    // → en, which is installed.
    EXPECT_EQ(model->packStatus(), LanguagePackStatus::installed);
    EXPECT_EQ(model->pairText(), u"Spanish → English"_s);

    const auto events = analytics->events.size();
    // Neither choosing the current target again nor passing a code that isn't among the options
    // counts as a change, so nothing is reported.
    model->selectTarget(u"en"_s);
    model->selectTarget(u"xx"_s);
    EXPECT_EQ(analytics->events.size(), events);
}

// A download can be requested only once the pack is known to be missing, and a repeated request
// while one is open adds no second event. A failure ends the request and leaves its reason on the
// page.
TEST_F(Onboarding, DownloadsTheCurrentPairOnceAndReportsAFailure)
{
    const auto model = make();
    model->selectSource(u"fr"_s); // no options yet: nothing happens
    EXPECT_EQ(model->sourceLanguage(), lang(u"es"));
    korvane::testing::start(model->loadLanguages({}));
    processEvents();
    model->selectSource(u"fr"_s);
    model->requestDownload(); // status not known yet
    EXPECT_FALSE(model->isDownloadRequested());
    clock->advance(2s);
    processEvents();
    ASSERT_EQ(model->packStatus(), LanguagePackStatus::notInstalled);

    analytics->events.clear();
    model->requestDownload();
    model->requestDownload();
    EXPECT_EQ(analytics->events, std::vector{AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageDownload)});
    EXPECT_EQ(model->packStatusText(), u"Downloading French → English from Debian…"_s);

    // The installer's reason, as every window shows it.
    translator->queuedPreparations.push_back(std::unexpected(korvane::platform::TranslationError{
        korvane::platform::TranslationError::Kind::failed, u"PackageKit is missing. Install it with apt."_s}));
    // The session is for fr → en, the same pair as the open request.
    const auto session = translator->makeSession(lang(u"fr"), lang(u"en"));
    korvane::testing::start(model->packDownload().perform(session, {}));
    processEvents();
    EXPECT_FALSE(model->isDownloadRequested());
    const QString text = u"French was not downloaded. PackageKit is missing. Install it with apt."_s;
    EXPECT_EQ(model->packStatusText(), text);
    // Moves past the time a pack check takes: a status arriving after the failure must not replace
    // the error text with the ordinary one.
    clock->advance(2s);
    processEvents();
    EXPECT_EQ(model->packStatusText(), text);
}

// The guide downloads the language chosen under "From" to read in the target: a failure names that
// language, whichever side of the pair it is on.
TEST_F(Onboarding, AFailedDownloadNamesTheLanguageChosenUnderFrom)
{
    struct Row
    {
        const char16_t* target;
        const char16_t* source;
        // When this is empty, the message ends with a general invitation to try again instead of
        // the installer's reason.
        QString reason;
        QString expected;
    };
    const Row rows[] = {
        {u"en", u"ca", {}, u"Catalan was not downloaded. You can try again."_s},
        {u"en", u"fr", u"PackageKit is missing. Install it with apt."_s,
         u"French was not downloaded. PackageKit is missing. Install it with apt."_s},
        {u"fr", u"en", {}, u"English was not downloaded. You can try again."_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((QString::fromUtf16(row.source) + u" → "_s + QString::fromUtf16(row.target)).toStdString());
        const auto model = make();
        korvane::testing::start(model->loadLanguages({}));
        processEvents();
        // The target goes first. In the third row it moves from English to French before English
        // is chosen as the source, so the two sides are never set to the same language.
        model->selectTarget(QString::fromUtf16(row.target));
        model->selectSource(QString::fromUtf16(row.source));
        // None of these pairs is the installed one, so the status is known only after the wait,
        // and requestDownload() would be ignored before that.
        clock->advance(2s);
        processEvents();
        ASSERT_EQ(model->sourceLanguage(), lang(row.source));
        ASSERT_EQ(model->packStatus(), LanguagePackStatus::notInstalled);
        model->requestDownload();
        ASSERT_TRUE(model->isDownloadRequested());

        translator->queuedPreparations.push_back(std::unexpected(
            korvane::platform::TranslationError{korvane::platform::TranslationError::Kind::failed, row.reason}));
        korvane::testing::start(
            model->packDownload().perform(translator->makeSession(lang(row.source), lang(row.target)), {}));
        processEvents();
        EXPECT_FALSE(model->isDownloadRequested());
        EXPECT_EQ(model->downloadError(), row.expected);
        EXPECT_EQ(model->packStatusText(), row.expected);
        clock->advance(2s);
        processEvents();
    }
}

// Destroys the model while two operations are still waiting, a pack status check and a download
// preparation, then lets both finish. Whatever resumes must not reach into the destroyed model.
TEST_F(Onboarding, NothingResumesOnAModelThatIsGone)
{
    auto model = make();
    korvane::testing::start(model->loadLanguages({}));
    processEvents();
    model->selectTarget(u"fr"_s); // a pack status is pending
    // Goes to the download object directly, because requestDownload() on the model does nothing
    // while the pack status is unknown.
    model->packDownload().request({lang(u"es"), lang(u"fr")});
    const auto session = translator->makeSession(lang(u"es"), lang(u"fr"));
    korvane::testing::start(model->packDownload().perform(session, {}));
    // Makes sure the preparation has really started and is waiting; otherwise there would be
    // nothing left to resume, and the index below would be out of range.
    ASSERT_EQ(translator->preparations.size(), 1u);
    model.reset();
    // Finishes the preparation after the model is gone; advancing the clock then does the same for
    // the pack check.
    translator->preparations[0]->outcome.complete({});
    clock->advance(2s);
    processEvents();
    // There is no value left to compare: the test passes when the late results run through the
    // event loop without crashing.
    SUCCEED();
}

} // namespace
