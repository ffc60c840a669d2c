/*
 * Drives the onboarding window, its view model and its controller on fake services, and checks
 * texts, sizes, animation and what ends up stored or reported. A test sets the fakes first and
 * then opens the guide, because the model and the page are built from them at that moment. The
 * waits of the model run on a manual clock and the springs on a separate manual frame clock, so a
 * test steps each by hand and then lets pending events carry the result to the widgets. Windows
 * and models that are closed or replaced are deleted through posted events, which is why tests
 * flush those before they look for a new widget or expect an old one gone.
 */
#include "support/QtPrinting.h"
#include "windows/OnboardingDemos.h"
#include "windows/OnboardingPages.h"
#include "windows/OnboardingView.h"
#include "windows/OnboardingWindowController.h"
#include "fakes/EventRecorder.h"
#include "fakes/FakeAnalyticsService.h"
#include "fakes/FakeLanguagePackService.h"
#include "fakes/FakeLoginItemService.h"
#include "fakes/FakeMotionPreference.h"
#include "fakes/FakePermissionService.h"
#include "fakes/FakeSettingsStore.h"
#include "fakes/FakeTranslator.h"
#include "support/AsyncTesting.h"
#include "theme/ApplicationWindow.h"
#include "theme/KorvaneButton.h"
#include "theme/KorvaneTheme.h"
#include "theme/SwitchButton.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using korvane::AnalyticsEvent;
using korvane::KorvaneButton;
using korvane::LanguageChoices;
using korvane::LanguageOption;
using korvane::OnboardingView;
using korvane::OnboardingViewModel;
using korvane::OnboardingWindowController;
using korvane::platform::Language;
using korvane::testing::processEvents;
using Page = OnboardingViewModel::Page;

namespace {

Language lang(const char16_t* identifier)
{
    return Language::fromIdentifier(identifier);
}

LanguageOption option(const char16_t* identifier)
{
    return LanguageOption{lang(identifier), lang(identifier).displayName()};
}

// Deletes the objects whose deleteLater() is pending; the null receiver stands for all objects of
// this thread. The event type is named because Qt does not deliver DeferredDelete from a
// processEvents() that runs outside an event loop.
void releaseLater()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The order of the members matters. The settings fake is built with the recorder, the pack fake
// with the clock, and the controller with the clock, the frames and the motion preference, so each
// is declared after what it needs. Members are destroyed in reverse, so the controller goes before
// the fakes.
class OnboardingWindow : public ::testing::Test
{
protected:
    // The starting point of each test: three languages, and one installed pair, Spanish into
    // English. A pair is written source>target. Tests that need more languages or unsupported
    // pairs set them before they open the page.
    OnboardingWindow()
    {
        translator->supported = {lang(u"en"), lang(u"es"), lang(u"fr")};
        packs->installed = {u"es>en"_s};
    }
    ~OnboardingWindow() override
    {
        // The window closes while the fakes and the clock still exist, since the destructor's body
        // runs before the members are destroyed.
        controller.close();
        releaseLater();
        // Waits the models stopped as they went end now, so no coroutine outlives the test.
        processEvents();
        // Sleeps due within the hour wake here, and the processEvents() after it lets the
        // coroutines that waited on them run on to their end.
        clock->advance(1h);
        processEvents();
    }

    // Builds a model on the shared fakes with a region shortcut and, through std::nullopt, no
    // window shortcut. The first callback counts a try, the second closes the window when the
    // guide finishes. Both capture the fixture, so a model must not outlive it.
    std::unique_ptr<OnboardingViewModel> make()
    {
        return std::make_unique<OnboardingViewModel>(
            OnboardingViewModel::Services{permission, settings, packs, loginItems, analytics, translator},
            OnboardingViewModel::Shortcuts{u"Ctrl+Alt+A"_s, {u"Ctrl"_s, u"Alt"_s, u"A"_s}, std::nullopt},
            [this] { ++tries; }, [this] { controller.close(); });
    }

    // Shows a guide on `page` through the controller, as the application does.
    OnboardingViewModel* show(Page page)
    {
        // The guide opens on the page stored in the settings, so the page has to be written before
        // the model is built and shown.
        settings->stored.onboardingPage = qint64(page);
        controller.show(make());
        // The controller owns the model. The pointer is good until the window closes or another
        // show() replaces it, after which the model is deleted; tests that look beyond that hold a
        // QPointer.
        return controller.viewModel();
    }

    // Null when the controller has no window, as qobject_cast passes a null pointer through. Tests
    // ask for the view anew after a change instead of keeping it across a show().
    OnboardingView* view() const { return qobject_cast<OnboardingView*>(controller.window()); }

    korvane::testing::EventRecorder recorder;
    // Shared by the controller and the pack fake, so one advance() moves both the model's waits
    // and the fake's.
    std::shared_ptr<korvane::platform::ManualClock> clock = std::make_shared<korvane::platform::ManualClock>();
    // Steps the springs and is independent of the clock above: a test can let a second pass for
    // the model while the animation has not drawn a frame yet.
    std::shared_ptr<korvane::ManualFrameClock> frames = std::make_shared<korvane::ManualFrameClock>();
    std::shared_ptr<korvane::testing::FakeMotionPreference> motion =
        std::make_shared<korvane::testing::FakeMotionPreference>();
    std::shared_ptr<korvane::testing::FakePermissionService> permission =
        std::make_shared<korvane::testing::FakePermissionService>();
    std::shared_ptr<korvane::testing::FakeSettingsStore> settings =
        std::make_shared<korvane::testing::FakeSettingsStore>(recorder);
    std::shared_ptr<korvane::testing::FakeLanguagePackService> packs =
        std::make_shared<korvane::testing::FakeLanguagePackService>(clock);
    std::shared_ptr<korvane::testing::FakeLoginItemService> loginItems =
        std::make_shared<korvane::testing::FakeLoginItemService>();
    std::shared_ptr<korvane::testing::FakeAnalyticsService> analytics =
        std::make_shared<korvane::testing::FakeAnalyticsService>();
    std::shared_ptr<korvane::testing::FakeTranslator> translator = std::make_shared<korvane::testing::FakeTranslator>();
    // Declared after the fakes so that it is destroyed before them.
    OnboardingWindowController controller{korvane::ViewEnvironment{frames, motion}, clock};
    // Counts the calls of the try callback that make() hands to the model.
    int tries = 0;
};

TEST_F(OnboardingWindow, FooterFollowsThePageAndKeysPressItsButtons)
{
    // An empty secondary means that the button must be hidden, not that it has an empty text.
    struct Row
    {
        Page page;
        bool back;
        std::optional<QString> secondary;
        QString primary;
    };
    // The permission row expects "Continue" because the permission fake grants access unless a
    // test turns it off. With access off the same button asks for it, which has a test of its own
    // below.
    for (const Row& row :
         {Row{Page::welcome, false, std::nullopt, u"Get Started"_s},
          Row{Page::permission, true, std::nullopt, u"Continue"_s},
          Row{Page::language, true, std::nullopt, u"Continue"_s}, Row{Page::tryIt, true, u"Skip"_s, u"Try It Now"_s},
          Row{Page::done, false, std::nullopt, u"Start Using Korvane"_s}}) {
        SCOPED_TRACE(int(row.page));
        // Each pass replaces the guide of the pass before, so the view has to be fetched after
        // this call.
        show(row.page);
        OnboardingView* shown = view();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->size(), QSize(600, 500));
        // isVisibleTo() asks whether the button would show if the window did, so the result does
        // not hang on when the platform really maps the window.
        EXPECT_EQ(shown->backButton()->isVisibleTo(shown), row.back);
        EXPECT_EQ(shown->secondaryButton()->isVisibleTo(shown), row.secondary.has_value());
        if (row.secondary)
            EXPECT_EQ(shown->secondaryButton()->text(), *row.secondary);
        EXPECT_EQ(shown->primaryButton()->text(), row.primary);
        EXPECT_EQ(shown->demo()->height(), OnboardingView::demoHeight(row.page));
        // The page's number is one below its step, so the dots of a page numbered 2 read "Step 3
        // of 5".
        EXPECT_EQ(shown->dots()->accessibleName(), u"Step %1 of 5"_s.arg(int(row.page) + 1));
    }

    // Return presses the primary button, Esc the secondary one only where there is one.
    OnboardingViewModel* model = show(Page::welcome);
    // Qt matches a window's shortcuts only while that window is active, so keys pressed before
    // this could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view()));
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_EQ(model->page(), Page::welcome);
    QTest::keyClick(view(), Qt::Key_Return);
    EXPECT_EQ(model->page(), Page::permission);
    // The page is set directly, which passes over the pages between. The first try turns the
    // secondary button from "Skip" into "Try Again", so the Esc below runs the try callback a
    // second time, and the count goes from 1 to 2.
    model->setPage(Page::tryIt);
    QTest::keyClick(view(), Qt::Key_Return);
    EXPECT_EQ(tries, 1);
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_EQ(tries, 2); // "Try Again"
}

// The body text has 2 pt between its lines and nothing after the last, and shows its words as
// written (quotes, ampersands and angle brackets included).
TEST_F(OnboardingWindow, TheBodyTextHasItsLineSpacing)
{
    OnboardingViewModel* model = show(Page::tryIt);
    OnboardingView* shown = view();
    ASSERT_NE(shown, nullptr);
    korvane::LineSpacedLabel* body = shown->bodyLabel();
    EXPECT_EQ(body->plainText(), model->body());
    // A plain label with the same text and font wraps at the same places but has no extra spacing,
    // so it gives the number of lines without tying the test to one font.
    const std::unique_ptr<QLabel> plain(korvane::makeTextLabel(model->body(), body->font(), Qt::white));
    const int width = body->width();
    const int plainHeight = plain->heightForWidth(width);
    // The height divided by the font's line spacing is only nearly whole, hence the rounding.
    const int lines = int(std::lround(plainHeight / QFontMetricsF(body->font()).lineSpacing()));
    // With a single line the formula below would add nothing, and the check would pass without
    // testing the spacing.
    ASSERT_GE(lines, 2) << "the text should wrap at " << width;
    // There is one gap fewer than there are lines: three lines have two gaps and add 2 * (3 - 1) =
    // 4 to the plain height.
    EXPECT_EQ(body->heightForWidth(width), plainHeight + 2 * (lines - 1));
    EXPECT_EQ(body->height(), body->heightForWidth(width));
    // At this width the text fits on one line, where the added part is 2 * (1 - 1) = 0.
    EXPECT_EQ(body->heightForWidth(4000), plain->heightForWidth(4000)) << "one line has no spacing";

    body->setPlainText(u"A <b>bold</b> & “quoted” text"_s);
    // The label keeps its text as HTML, so a document parses it back into what a reader sees. Were
    // the angle brackets not escaped, "<b>" would be taken for a tag and be missing from the plain
    // text.
    QTextDocument shownText;
    shownText.setHtml(body->text());
    EXPECT_EQ(shownText.toPlainText(), u"A <b>bold</b> & “quoted” text"_s);
}

TEST_F(OnboardingWindow, ThePermissionPageReadsTheAccessEverySecondOnlyWhileShown)
{
    // Set before the guide opens, so the page starts out in its look without access.
    permission->access = false;
    OnboardingViewModel* model = show(Page::permission);
    processEvents();
    EXPECT_EQ(view()->primaryButton()->text(), u"Allow Screen Recording"_s);
    const auto* chip = view()->content()->findChild<korvane::StatusChip*>();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->color(), korvane::KorvaneTheme::warning());
    EXPECT_TRUE(chip->isPulsing());

    permission->access = true;
    // One second is the interval between two readings, so exactly this step makes the model notice
    // the change. processEvents() then runs the woken coroutine.
    clock->advance(1s);
    processEvents();
    EXPECT_TRUE(model->hasAccess());
    EXPECT_EQ(view()->primaryButton()->text(), u"Continue"_s);
    // The change of access can rebuild the content. A chip that waits for its deletion would still
    // be found by findChild(), so it is flushed first and the chip is looked up again instead of
    // using the old pointer.
    releaseLater();
    chip = view()->content()->findChild<korvane::StatusChip*>();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), u"Allowed. Korvane can read the area you select."_s);
    EXPECT_FALSE(chip->isPulsing());

    // Once the page is left nothing polls.
    model->primaryAction();
    processEvents();
    // With access granted the primary action is "Continue", which leaves the page. A count of zero
    // shows that the sleep between two readings was ended at once, not left to run out.
    EXPECT_EQ(clock->pendingSleeps(), 0u);
}

// The theme's spring (0.3 s, 0.7) from 0 to 1 is 0.328 of the way there after 0.05 s.
constexpr double springAt50ms = 0.328;

TEST_F(OnboardingWindow, AccessGrantedSpringsThePermissionPageToItsNewLookEvenWithReducedMotion)
{
    // Both settings must behave the same here: reduced motion does not cut this change short.
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        motion->set(reduced);
        permission->access = false;
        OnboardingViewModel* model = show(Page::permission);
        processEvents();
        // Lets the springs that run as the page opens settle, so that the picture taken below is
        // the page at rest.
        frames->run(1);
        // The place of the button is kept because the button is hidden after the change, while the
        // same spot has to be compared before, during and after the fade.
        const QRect later = view()->secondaryButton()->geometry();
        ASSERT_TRUE(view()->secondaryButton()->isVisible());
        const QImage before = view()->grab(later).toImage();
        EXPECT_EQ(view()->formerPageOpacity(), 0);
        EXPECT_EQ(view()->demo()->systemSettingsLook().pointerOpacity, 1);

        // The next reading of the access finds it on: the page as it was covers the new one, then fades.
        permission->access = true;
        // Only the model's clock moves here. No frame has run, so the checks below see the change
        // at its very start, with the former page still at full opacity.
        clock->advance(1s);
        processEvents();
        ASSERT_TRUE(model->hasAccess());
        EXPECT_FALSE(view()->secondaryButton()->isVisible());
        EXPECT_EQ(view()->formerPageOpacity(), 1);
        EXPECT_EQ(view()->grab(later).toImage(), before) << "the page as it was is drawn over the new one";
        EXPECT_EQ(view()->demo()->systemSettingsLook().pointerOpacity, 1);
        frames->advance(0.05);
        // The former page fades from 1 to 0, so after 0.05 s it has 1 - 0.328 = 0.672 left. The
        // pointer in the picture runs on the same spring and is equally far along.
        EXPECT_NEAR(view()->formerPageOpacity(), 1 - springAt50ms, 0.01);
        EXPECT_NEAR(view()->demo()->systemSettingsLook().pointerOpacity, 1 - springAt50ms, 0.01);
        frames->run(1);
        EXPECT_EQ(view()->formerPageOpacity(), 0);
        EXPECT_NE(view()->grab(later).toImage(), before) << "no \"Later\" once the fade is over";
        const auto look = view()->demo()->systemSettingsLook();
        EXPECT_EQ(look.pointerOpacity, 0);
        EXPECT_EQ(look.switchPosition, 1);
        // The picture stands still once access is granted, and every spring has settled.
        EXPECT_FALSE(view()->demo()->isMoving());
        // A frame clock that still ran would mean that some animation keeps asking for frames
        // although nothing moves any more.
        EXPECT_FALSE(frames->isRunning());
        // Clears away the widgets of this pass, so the lookups of the next one cannot meet them.
        releaseLater();
    }
}

TEST_F(OnboardingWindow, ReducedMotionStillsTheChipsDot)
{
    motion->set(true);
    permission->access = false;
    show(Page::permission);
    const auto* chip = view()->content()->findChild<korvane::StatusChip*>();
    ASSERT_NE(chip, nullptr);
    // Steps 0.4 s of frames, time in which a pulse would move the dot away from full opacity.
    frames->run(0.4);
    EXPECT_EQ(chip->dotOpacity(), 1.0);
}

TEST_F(OnboardingWindow, AllowItGoesToThePermissionPage)
{
    permission->access = false;
    OnboardingViewModel* model = show(Page::tryIt);
    // Takes the first button of this type inside the page's content; the check of its text makes
    // sure that it is the one meant.
    auto* allow = view()->content()->findChild<KorvaneButton*>();
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->text(), u"Allow It"_s);
    // Access turns on before the click, and the clock does not move afterwards. That hasAccess()
    // is true all the same shows that going to the page reads the access at once and does not wait
    // for the next poll.
    permission->access = true;
    allow->click();
    EXPECT_EQ(model->page(), Page::permission);
    EXPECT_TRUE(model->hasAccess());
    releaseLater();
}

TEST_F(OnboardingWindow, FinishingClosesTheWindowFromItsOwnButtonAndReportsOnce)
{
    OnboardingViewModel* model = show(Page::done);
    // QPointers turn null when their object is deleted, so the test can tell a window that is only
    // hidden from one that is gone.
    const QPointer<QWidget> window = controller.window();
    const QPointer<OnboardingViewModel> watched(model);
    // The click runs inside a handler of a button that belongs to the window being closed. So the
    // controller lets go of the window at once, but the window itself must live until
    // releaseLater(); deleting it here would pull the button away under its own signal.
    view()->primaryButton()->click();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(window->isVisible());
    releaseLater();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(settings->stored.hasCompletedOnboarding);
    // The argument is false because no translation was noted. Finishing also closes the window,
    // and closing reports completion too, so the count guards against a second report.
    EXPECT_EQ(std::ranges::count(analytics->events, AnalyticsEvent::onboardingCompleted(false)), 1);
}

TEST_F(OnboardingWindow, AFailedLoginItemChangeStaysOnScreenUntilTheNextPress)
{
    // From here on the fake refuses to change the login item and gives this text as the reason.
    loginItems->failure = u"refused"_s;
    OnboardingViewModel* model = show(Page::done);
    auto* details = view()->content()->findChild<korvane::DoneDetails*>();
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->loginSwitch()->isChecked()); // a first run starts with it on
    view()->primaryButton()->click();
    // The failed change keeps the window open so that the caption can tell of it. The details
    // widget is still the same one, so its pointer stays in use.
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_EQ(details->caption()->text(), u"Korvane couldn't change its autostart entry. You can do it in Settings."_s);
    EXPECT_EQ(details->caption()->palette().color(QPalette::WindowText), korvane::KorvaneTheme::warning());
    EXPECT_EQ(model->loginItemError().has_value(), true);
    // The second press closes the guide in spite of the failure and does not ask the login item
    // service again: there is still one request in total.
    view()->primaryButton()->click();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_EQ(loginItems->requests.size(), 1);
    releaseLater();
}

TEST_F(OnboardingWindow, TheSwitchOnlyStoresTheChoice)
{
    OnboardingViewModel* model = show(Page::done);
    auto* details = view()->content()->findChild<korvane::DoneDetails*>();
    ASSERT_NE(details, nullptr);
    // Throws away what opening the guide recorded, so the take() after the click returns only what
    // the click caused.
    recorder.take();
    details->loginSwitch()->click();
    EXPECT_FALSE(model->opensAtLogin());
    EXPECT_FALSE(details->loginSwitch()->isChecked());
    // The service is asked when the guide is finished, not when the switch moves.
    EXPECT_TRUE(loginItems->requests.isEmpty());
    EXPECT_TRUE(recorder.take().isEmpty());
    // Three rows without a window shortcut, the copy key last.
    QStringList caps;
    for (const auto* cap : details->keyCaps())
        caps << cap->text();
    EXPECT_EQ(caps, (QStringList{u"Ctrl+Alt+A"_s, u"Space"_s, u"Ctrl+C"_s}));
}

// Where no key reaches Korvane and no window is listed, the guide names the command to bind and
// where instead of the keys, and shows neither the window shortcut nor Space.
TEST_F(OnboardingWindow, WithoutKeysOrWindowsTheGuideShowsTheCommandToBind)
{
    settings->stored.onboardingPage = qint64(Page::done);
    // A window shortcut is passed on purpose: the model has to leave it out although it has one,
    // since no window can be picked.
    OnboardingViewModel::Shortcuts shortcuts{u"Ctrl+Alt+A"_s, {u"Ctrl"_s, u"Alt"_s, u"A"_s}, u"Ctrl+Alt+S"_s};
    shortcuts.regionCommand = u"/usr/bin/korvane --translate-region"_s;
    shortcuts.offersWindowPicking = false;
    controller.show(std::make_unique<OnboardingViewModel>(
        OnboardingViewModel::Services{permission, settings, packs, loginItems, analytics, translator},
        std::move(shortcuts), [] {}, [this] { controller.close(); }));
    OnboardingViewModel* model = controller.viewModel();
    EXPECT_FALSE(model->windowShortcutText());
    // One cap with the word "Shortcut" stands in for the three keys, as the guide cannot know
    // which keys the user will bind.
    EXPECT_EQ(model->shortcutKeys(), QStringList{u"Shortcut"_s});

    auto* details = view()->content()->findChild<korvane::DoneDetails*>();
    ASSERT_NE(details, nullptr);
    QStringList caps;
    for (const auto* cap : details->keyCaps())
        caps << cap->text();
    EXPECT_EQ(caps, QStringList{u"Ctrl+C"_s});
    // The labels are found by object name, because the details hold several QLabels and a search
    // by type alone could return another one.
    auto* command = details->findChild<QLabel*>(u"regionCommand"_s);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(),
              u"To translate any area you drag over, bind “/usr/bin/korvane --translate-region” to "
              u"the keys you want in your desktop’s keyboard settings."_s);
    auto* noWindows = details->findChild<QLabel*>(u"noWindowPicking"_s);
    ASSERT_NE(noWindows, nullptr);
    EXPECT_EQ(noWindows->text(),
              u"Picking a window is not available here: this session does not show Korvane "
              u"other programs’ windows."_s);

    // The same command appears in the welcome text, so both pages have to draw on the shortcuts
    // the model was given.
    model->setPage(Page::welcome);
    EXPECT_EQ(model->body(),
              u"Press the keys you give “/usr/bin/korvane --translate-region” in your desktop’s "
              u"keyboard settings and drag over any text: a website, a PDF, a menu, a game. The "
              u"translation appears right on top of it, and nothing leaves your computer."_s);
}

// Each desktop is told where it binds the command to keys, whether it starts Korvane at login by
// itself, and, without a tray, how Korvane is reached again.
TEST_F(OnboardingWindow, SpeaksOfTheDesktopItRunsOn)
{
    // sway comes with and without a tray to show that the tray changes the last page's body and
    // nothing else. Its bind line is built from the shortcut passed below, with the key in lower
    // case: "Ctrl+Alt+A" becomes "Ctrl+Alt+a". The last row is a desktop without instructions of
    // its own, which gets the general wording.
    const struct
    {
        const char* xdgCurrentDesktop;
        bool hasTray;
        QString bind;       // the sentence in place of the shortcut's caps
        QString welcomeKey; // how the welcome page names the keys
        QString login;      // under the open-at-login switch
        QString done;       // the last page's body
    } rows[] = {
        {"GNOME", false,
         u"To translate any area you drag over, give “korvane --translate-region” keys in Settings → Keyboard → "
         u"Keyboard Shortcuts → Custom Shortcuts."_s,
         u"Press the keys you give “korvane --translate-region” in Settings → Keyboard → Keyboard Shortcuts → "
         u"Custom Shortcuts and drag"_s,
         u"So the shortcut always works. Your desktop starts it with the other autostart programs."_s,
         u"Your desktop shows no tray, so Korvane has no icon. Start it again for its settings, or right-click it "
         u"in the app grid for more."_s},
        {"sway", false,
         u"To translate any area you drag over, add “bindsym Ctrl+Alt+a exec korvane --translate-region” to "
         u"~/.config/sway/config and reload sway’s configuration."_s,
         u"Press the keys you bind to “korvane --translate-region” in ~/.config/sway/config and drag"_s,
         u"So the shortcut always works. sway doesn’t start autostart programs by itself: add “exec dex -a” to "
         u"~/.config/sway/config."_s,
         u"Your desktop shows no tray, so Korvane has no icon. Start it again for its settings."_s},
        {"sway", true,
         u"To translate any area you drag over, add “bindsym Ctrl+Alt+a exec korvane --translate-region” to "
         u"~/.config/sway/config and reload sway’s configuration."_s,
         u"Press the keys you bind to “korvane --translate-region” in ~/.config/sway/config and drag"_s,
         u"So the shortcut always works. sway doesn’t start autostart programs by itself: add “exec dex -a” to "
         u"~/.config/sway/config."_s,
         u"Korvane lives in your system tray. Right-click the K any time for “Settings…”, “Recent Translations” and "
         u"“Show Welcome…”."_s},
        {"X-Unknown", true,
         u"To translate any area you drag over, bind “korvane --translate-region” to the keys you want in your "
         u"desktop’s keyboard settings."_s,
         u"Press the keys you give “korvane --translate-region” in your desktop’s keyboard settings and drag"_s,
         u"So the shortcut always works. Your desktop starts it with the other autostart programs."_s,
         u"Korvane lives in your system tray. Right-click the K any time for “Settings…”, “Recent Translations” and "
         u"“Show Welcome…”."_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.xdgCurrentDesktop << (row.hasTray ? " with a tray" : ""));
        // Has to be set before the model and the page are built, as their texts are checked right
        // after the guide opens.
        permission->desktop = korvane::platform::describeWaylandDesktop(QString::fromUtf8(row.xdgCurrentDesktop));
        settings->stored.onboardingPage = qint64(Page::done);
        OnboardingViewModel::Shortcuts shortcuts{u"Ctrl+Alt+A"_s, {u"Ctrl"_s, u"Alt"_s, u"A"_s}, std::nullopt};
        shortcuts.regionCommand = u"korvane --translate-region"_s;
        OnboardingViewModel::Services services{permission, settings, packs, loginItems, analytics, translator};
        // The flag is copied into the lambda by its own capture, so the callback does not refer to
        // the loop's row.
        services.hasTray = [tray = row.hasTray] { return tray; };
        controller.show(std::make_unique<OnboardingViewModel>(
            std::move(services), std::move(shortcuts), [] {}, [this] { controller.close(); }));
        OnboardingViewModel* model = controller.viewModel();
        EXPECT_EQ(model->body(), row.done);
        // The window grows when a text does not fit, so the unchanged size shows that even the
        // longer sentences have room.
        EXPECT_EQ(view()->size(), QSize(600, 500)) << "the page's texts fit the guide's window";
        auto* details = view()->content()->findChild<korvane::DoneDetails*>();
        ASSERT_NE(details, nullptr);
        auto* bind = details->findChild<QLabel*>(u"regionCommand"_s);
        ASSERT_NE(bind, nullptr);
        EXPECT_EQ(bind->text(), row.bind);
        EXPECT_EQ(details->caption()->text(), row.login);
        model->setPage(Page::welcome);
        // Only the opening of the body differs by desktop and is compared; the body is printed on
        // failure.
        EXPECT_TRUE(model->body().startsWith(row.welcomeKey)) << model->body().toStdString();
        controller.close();
        releaseLater();
    }
}

TEST_F(OnboardingWindow, ClosingWithTheCloseButtonCompletesTheGuideOnce)
{
    // An empty event means that closing must report no completion at all.
    struct Row
    {
        bool completedBefore;
        bool translated;
        std::optional<AnalyticsEvent> event;
    };
    // The event's argument follows whether something was translated during the guide. The third
    // row had completed the guide before, so even a translation leads to no new report.
    for (const Row& row :
         {Row{false, true, AnalyticsEvent::onboardingCompleted(true)},
          Row{false, false, AnalyticsEvent::onboardingCompleted(false)}, Row{true, true, std::nullopt}}) {
        settings->stored.hasCompletedOnboarding = row.completedBefore;
        analytics->events.clear();
        OnboardingViewModel* model = show(Page::tryIt);
        if (row.translated)
            model->noteTranslated();
        const QPointer<OnboardingViewModel> watched(model);
        recorder.take();
        // Closes the widget directly, as the title bar's button would, without going through the
        // controller or the model's finish callback.
        controller.window()->close();
        releaseLater();
        EXPECT_EQ(controller.window(), nullptr);
        EXPECT_TRUE(watched.isNull());
        EXPECT_TRUE(settings->stored.hasCompletedOnboarding);
        std::vector<AnalyticsEvent> completions;
        // Filters by name and not by value, so a completion with the wrong argument fails the
        // comparison as well, while other events are ignored.
        for (const AnalyticsEvent& event : analytics->events) {
            if (event.name() == u"onboarding_completed"_s)
                completions.push_back(event);
        }
        EXPECT_EQ(completions, row.event ? std::vector{*row.event} : std::vector<AnalyticsEvent>{});
        // Leaving this way never touches autostart, although the switch is on in a first run.
        EXPECT_TRUE(loginItems->requests.isEmpty());
    }
}

TEST_F(OnboardingWindow, ASecondShowingClosesTheFirstQuietly)
{
    show(Page::welcome);
    // Watched rather than held, because the next show() has this window deleted.
    const QPointer<QWidget> first = controller.window();
    show(Page::welcome);
    const QPointer<QWidget> second = controller.window();
    releaseLater();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    // Being replaced by a newer guide is not the user closing it, so it must not count as
    // completion.
    EXPECT_FALSE(settings->stored.hasCompletedOnboarding);
    // The newer window's close still completes the guide.
    second->close();
    releaseLater();
    EXPECT_TRUE(settings->stored.hasCompletedOnboarding);
    EXPECT_TRUE(second.isNull());
}

TEST_F(OnboardingWindow, LanguageChipsAndTitles)
{
    const QList<LanguageOption> all{option(u"de"), option(u"en"), option(u"es"), option(u"fr"),
                                    option(u"it"), option(u"ja"), option(u"ko"), option(u"pt")};
    // Korean is supported but not a favourite, and the order differs from the list above, so the
    // results show which of the two lists sets the order.
    const QStringList favourites{u"en"_s, u"de"_s, u"es"_s, u"fr"_s, u"it"_s, u"pt"_s, u"ja"_s};
    const auto ids = [](const QList<LanguageOption>& chips) {
        QStringList list;
        for (const LanguageOption& chip : chips)
            list << chip.id();
        return list;
    };
    EXPECT_EQ(ids(LanguageChoices::chips(all, lang(u"en"), favourites)), favourites);
    // A target outside the favourites takes the place of the last one: Japanese makes way for
    // Korean and the count stays at seven.
    EXPECT_EQ(ids(LanguageChoices::chips(all, lang(u"ko"), favourites)),
              (QStringList{u"en"_s, u"de"_s, u"es"_s, u"fr"_s, u"it"_s, u"pt"_s, u"ko"_s}));
    EXPECT_TRUE(LanguageChoices::chips({}, lang(u"en"), favourites).isEmpty());
    // Favourites that are not among the available languages are left out, so one language gives
    // one chip.
    EXPECT_EQ(ids(LanguageChoices::chips({option(u"ko")}, lang(u"ko"), favourites)), QStringList{u"ko"_s});

    const QList<LanguageOption> portuguese{option(u"pt-BR"), option(u"pt-PT"), option(u"es")};
    // Two entries share the language Portuguese, so the title adds the region to tell them apart.
    // Spanish appears once and gets its bare name.
    EXPECT_EQ(LanguageChoices::title(portuguese[0], portuguese, QLocale(u"en_US"_s)), u"Portuguese (BR)"_s);
    EXPECT_EQ(LanguageChoices::title(portuguese[2], portuguese, QLocale(u"en_US"_s)), u"Spanish"_s);
    // The name comes from the given locale and starts with a capital, although French writes
    // language names in lower case.
    EXPECT_EQ(LanguageChoices::title(portuguese[2], portuguese, QLocale(u"fr_FR"_s)), u"Espagnol"_s);
    const QList<LanguageOption> chinese{option(u"zh-Hans"), option(u"zh-Hant")};
    // Here the script tells the two entries apart, so it takes the place of the region.
    EXPECT_EQ(LanguageChoices::title(chinese[1], chinese, QLocale(u"en_US"_s)), u"Chinese (Hant)"_s);
}

TEST_F(OnboardingWindow, LanguagePageLoadsChoosesAndDownloads)
{
    // Catalan is the fourth language and is offered in the list, but gets no chip, which is why
    // three chips are expected below.
    translator->supported = {lang(u"en"), lang(u"es"), lang(u"fr"), lang(u"ca")};
    OnboardingViewModel* model = show(Page::language);
    auto* choices = view()->content()->findChild<LanguageChoices*>();
    ASSERT_NE(choices, nullptr);
    // Before the languages arrive only "More…" is there and nothing can be downloaded.
    EXPECT_TRUE(choices->chipButtons().isEmpty());
    EXPECT_FALSE(choices->downloadButton()->isEnabled());
    // The languages and the state of the pack arrive asynchronously, so the event loop gets two
    // turns.
    processEvents();
    processEvents();
    ASSERT_EQ(model->languageOptions().size(), 4);
    QStringList titles;
    // A star marks the checked chip, so a single comparison covers the texts, the order and the
    // choice.
    for (const auto* chip : choices->chipButtons())
        titles << chip->text() + (chip->isChecked() ? u"*"_s : QString());
    EXPECT_EQ(titles, (QStringList{u"English*"_s, u"Spanish"_s, u"French"_s}));
    EXPECT_EQ(choices->sourcePicker()->currentText(), u"Spanish"_s);
    EXPECT_TRUE(choices->readyLabel()->isVisibleTo(choices));

    // French as the source: not installed, so it can be downloaded, once.
    choices->sourcePicker()->setCurrentIndex(choices->sourcePicker()->findData(u"fr"_s));
    // QComboBox emits activated() only for a choice the user makes. Setting the index in code does
    // not, so the signal is sent by hand to tell the page.
    Q_EMIT choices->sourcePicker()->activated(choices->sourcePicker()->currentIndex());
    EXPECT_EQ(model->sourceLanguage(), lang(u"fr"));
    // Gives the check of the new pair time to finish on the manual clock; the button stays
    // disabled until its answer is in.
    clock->advance(2s);
    processEvents();
    ASSERT_TRUE(choices->downloadButton()->isEnabled());
    choices->downloadButton()->click();
    EXPECT_TRUE(choices->spinner()->isVisibleTo(choices));
    EXPECT_FALSE(choices->sourcePicker()->isEnabled());
    ASSERT_TRUE(korvane::testing::runUntil([&] { return translator->preparations.size() == 1; }));
    EXPECT_EQ(translator->preparations[0]->source, lang(u"fr"));
    EXPECT_EQ(translator->preparations[0]->target, lang(u"en"));
    // The pack has to be installed before the preparation completes, because the state read after
    // the download must find it.
    packs->installed.insert(u"fr>en"_s);
    translator->preparations[0]->outcome.complete({});
    processEvents();
    EXPECT_FALSE(model->isDownloadRequested());
    EXPECT_TRUE(choices->readyLabel()->isVisibleTo(choices));
    // Still one preparation: a finished download must not start another.
    EXPECT_EQ(translator->preparations.size(), 1u);

    // A chip click makes its language the target.
    auto chips = choices->chipButtons();
    ASSERT_GE(chips.size(), 3);
    chips[2]->click();
    processEvents();
    releaseLater();
    EXPECT_EQ(model->targetLanguage(), lang(u"fr"));
    ASSERT_FALSE(choices->chipButtons().isEmpty());
    EXPECT_TRUE(choices->chipButtons()[2]->isChecked());
}

// A download that the user's own change of language stops is no failure: the line under the row
// speaks of the new pair, never of the stopped download.
TEST_F(OnboardingWindow, ADownloadStoppedByAnotherTargetEndsQuietly)
{
    translator->supported = {lang(u"en"), lang(u"es"), lang(u"fr"), lang(u"ca")};
    OnboardingViewModel* model = show(Page::language);
    auto* choices = view()->content()->findChild<LanguageChoices*>();
    ASSERT_NE(choices, nullptr);
    processEvents();
    processEvents();
    choices->sourcePicker()->setCurrentIndex(choices->sourcePicker()->findData(u"fr"_s));
    Q_EMIT choices->sourcePicker()->activated(choices->sourcePicker()->currentIndex());
    clock->advance(2s);
    processEvents();
    ASSERT_TRUE(choices->downloadButton()->isEnabled());
    choices->downloadButton()->click();
    ASSERT_TRUE(korvane::testing::runUntil([&] { return translator->preparations.size() == 1; }));

    auto chips = choices->chipButtons();
    ASSERT_GE(chips.size(), 2);
    // Makes sure that the click really picks another target: Spanish, while French into English is
    // being prepared.
    ASSERT_EQ(chips[1]->text(), u"Spanish"_s);
    chips[1]->click();
    // Checked before any event is processed, so the stop has to come from the click itself.
    EXPECT_TRUE(translator->preparations[0]->token.stop_requested());
    processEvents();
    processEvents();
    // Gives the stopped download time to unwind and the new pair time to be checked. An error
    // written late by the old download would show in the checks below.
    clock->advance(2s);
    processEvents();
    releaseLater();
    EXPECT_EQ(model->targetLanguage(), lang(u"es"));
    EXPECT_FALSE(model->isDownloadRequested());
    EXPECT_EQ(model->downloadError(), std::nullopt);
    EXPECT_FALSE(model->packStatusText().contains(u"was not downloaded"_s)) << model->packStatusText().toStdString();
    EXPECT_EQ(translator->preparations.size(), 1u) << "nothing else was downloaded";
}

// Whatever the line under the download row comes to say after the page was laid out (the languages
// arriving, another source, a refused download), it shows whole: the window grows to hold it, with
// the row above it at its own height, rather than squeezing the page into the height it had.
TEST_F(OnboardingWindow, TheLineUnderTheDownloadRowShowsWholeWhateverItComesToSay)
{
    // Long enough to wrap over several lines, which is what forces the layout to grow.
    const QString refusal =
        u"PackageKit reported: the authentication agent was dismissed before the installation could be allowed. "
        u"Try again, or install the language with “sudo apt install apertium-eng-cat”."_s;
    struct Row
    {
        // The step in "then" runs once the page is laid out with its first status. An empty
        // function leaves it at that, so the first row tests the text the page opens with.
        const char* name;
        const char16_t* target;
        std::function<void(OnboardingViewModel&)> then;
    };
    const Row rows[] = {
        {"reopened into a language English pages do not reach", u"fr", {}},
        {"Catalan chosen under From", u"en", [](OnboardingViewModel& model) { model.selectSource(u"ca"_s); }},
        {"a download refused", u"en",
         [&](OnboardingViewModel& model) {
             model.selectSource(u"ca"_s);
             clock->advance(2s);
             processEvents();
             model.requestDownload();
             // The refusal is queued before the download starts, so the preparation finds it
             // waiting and fails with this text at once. The test then performs the download
             // itself on a session of the fake.
             translator->queuedPreparations.push_back(std::unexpected(
                 korvane::platform::TranslationError{korvane::platform::TranslationError::Kind::failed, refusal}));
             korvane::testing::start(
                 model.packDownload().perform(translator->makeSession(lang(u"ca"), lang(u"en")), {}));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Languages English pages do not reach: their chips say from which they are reached.
        translator->supported = {lang(u"en"), lang(u"es"), lang(u"fr"), lang(u"ca"), lang(u"it"), lang(u"pt")};
        packs->unsupported = {u"en>fr"_s, u"en>it"_s, u"en>pt"_s};
        // Stored before the guide opens, which then starts with this target already chosen.
        settings->stored.targetLanguage = lang(row.target);
        OnboardingViewModel* model = show(Page::language);
        processEvents();
        processEvents();
        clock->advance(2s);
        processEvents();
        // A status must have arrived before the row's own step, or the line would not be changing
        // after the layout was made.
        ASSERT_TRUE(model->packStatus().has_value());
        if (row.then) {
            row.then(*model);
            clock->advance(2s);
            processEvents();
        }
        auto* choices = view()->content()->findChild<LanguageChoices*>();
        ASSERT_NE(choices, nullptr);
        QLabel* status = choices->statusLine();
        // Guards the test itself: a text of one line would fit in any case and prove nothing.
        ASSERT_GE(status->heightForWidth(status->width()), 2 * QFontMetrics(status->font()).height())
            << "two lines or more: " << status->text().toStdString();
        const QList<QWidget*> controls{choices->sourcePicker(), choices->downloadButton()};
        // True when the line is as tall as its text needs at its present width, lies fully inside
        // the window, and did not win that room by squashing the row above. The position is mapped
        // to the window because the label sits inside nested widgets. Hidden controls are skipped,
        // as the layout gives them no room.
        const auto whole = [&] {
            const QRect inWindow(status->mapTo(view(), QPoint()), status->size());
            return status->height() >= status->heightForWidth(status->width()) && view()->rect().contains(inWindow)
                && std::ranges::all_of(controls, [](QWidget* control) {
                       return !control->isVisible() || control->height() >= control->sizeHint().height();
                   });
        };
        // Polled instead of checked once, since a new text leads to a new layout and window size
        // over several events.
        EXPECT_TRUE(korvane::testing::runUntil(whole))
            << status->text().toStdString() << ": " << status->height() << " of "
            << status->heightForWidth(status->width()) << " in a window " << view()->size().height() << " high";
        controller.close();
        releaseLater();
        processEvents();
    }
}

// Chips with a note ("from Spanish only") and chips without share rows: every cell of a row, "More…"
// included, has one height, and a chosen chip's check mark sits on its name's line, clear of its note.
TEST_F(OnboardingWindow, ChipsOfARowShareOneHeightAndTheCheckMarkClearsTheNote)
{
    // Two targets cover both kinds of chosen chip: French is not reached from English here and
    // carries a note, English has none.
    for (const char16_t* target : {u"fr", u"en"}) {
        SCOPED_TRACE(QString::fromUtf16(target).toStdString());
        translator->supported = {lang(u"en"), lang(u"es"), lang(u"fr"), lang(u"it"), lang(u"pt")};
        packs->unsupported = {u"en>fr"_s, u"en>it"_s, u"en>pt"_s};
        settings->stored.targetLanguage = lang(target);
        show(Page::language);
        auto* choices = view()->content()->findChild<LanguageChoices*>();
        ASSERT_NE(choices, nullptr);
        ASSERT_TRUE(korvane::testing::runUntil([&] { return choices->chipButtons().size() == 5; }));
        processEvents();
        QList<QWidget*> cells;
        // Record which kinds of chip were seen; without both, equal heights would say nothing.
        bool notes = false;
        bool plain = false;
        for (korvane::LanguageChip* chip : choices->chipButtons()) {
            cells << chip;
            (chip->note().isEmpty() ? plain : notes) = true;
        }
        cells << choices->moreButton();
        ASSERT_TRUE(notes && plain) << "chips with and without a note";
        // The grid has four cells to a row. Five chips and "More…" make six cells: the first row
        // holds four, and for the second mid(4, 4) returns the two that remain.
        for (qsizetype first = 0; first < cells.size(); first += 4) {
            SCOPED_TRACE(first / 4);
            const QList<QWidget*> row = cells.mid(first, 4);
            for (QWidget* cell : row)
                EXPECT_EQ(cell->height(), row.front()->height()) << cell->accessibleName().toStdString();
        }
        for (korvane::LanguageChip* chip : choices->chipButtons()) {
            if (!chip->isChecked())
                continue;
            const korvane::LanguageChip::Parts parts = chip->parts();
            ASSERT_FALSE(parts.checkMark.isEmpty());
            EXPECT_TRUE(chip->rect().contains(parts.checkMark.toAlignedRect()));
            EXPECT_LE(parts.checkMark.right(), parts.name.left());
            // Adding 1 asks for a real gap, so a mark that just touches the note fails.
            if (!chip->note().isEmpty())
                EXPECT_LT(parts.checkMark.bottom() + 1, parts.note.top()) << "a gap between the mark and the note";
        }
        controller.close();
        releaseLater();
        processEvents();
    }
}

TEST_F(OnboardingWindow, ReadySpringsInWhenTheStatusArrivesAndOutWhenItGoes)
{
    OnboardingViewModel* model = show(Page::language);
    auto* choices = view()->content()->findChild<LanguageChoices*>();
    ASSERT_NE(choices, nullptr);
    korvane::ReadyBadge* ready = choices->readyLabel();
    EXPECT_FALSE(ready->isVisibleTo(choices));
    // Spanish into English is installed: the answer arrives while the page shows.
    ASSERT_TRUE(korvane::testing::runUntil([&] { return model->packStatus().has_value(); }));
    EXPECT_TRUE(ready->isVisibleTo(choices));
    // The badge already counts as visible but has no size yet, because the spring has started and
    // no frame has run.
    EXPECT_EQ(ready->presence(), 0);
    // Pixels of the badge drawn in the success colour.
    const auto successInk = [&] {
        const QImage image = ready->grab().toImage();
        const QColor success = korvane::KorvaneTheme::success();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Adds up how far the three colour channels are from the success colour and counts
                // the pixel below 60. A pixel 19 off in each channel gives 57 and counts; at 20
                // each the sum is 60 and it does not. This leaves some room for softened edges.
                ink += std::abs(pixel.red() - success.red()) + std::abs(pixel.green() - success.green())
                            + std::abs(pixel.blue() - success.blue())
                        < 60
                    ? 1
                    : 0;
            }
        }
        return ink;
    };
    EXPECT_EQ(successInk(), 0) << "it grows from nothing";
    frames->advance(0.05);
    EXPECT_NEAR(ready->presence(), springAt50ms, 0.01);
    frames->run(1);
    EXPECT_EQ(ready->presence(), 1);
    // More than a few stray pixels, so the badge is really drawn and does not merely report a
    // presence of 1.
    EXPECT_GT(successInk(), 20);

    // French into English is not installed: "Ready" shrinks away and is gone once it has.
    model->selectSource(u"fr"_s);
    processEvents();
    // The badge has to stay visible while it shrinks; hiding it as soon as the status changes
    // would cut the animation off.
    EXPECT_TRUE(ready->isVisibleTo(choices));
    frames->advance(0.05);
    // The way out mirrors the way in: 1 - 0.328 = 0.672 is left after 0.05 s.
    EXPECT_NEAR(ready->presence(), 1 - springAt50ms, 0.01);
    frames->run(1);
    EXPECT_FALSE(ready->isVisibleTo(choices));
    EXPECT_TRUE(choices->downloadButton()->isVisibleTo(choices));
}

} // namespace
