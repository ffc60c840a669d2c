/*
 * Checks the status panel's compact, history and expanded views against one real view model backed
 * by fake services. The tests drive the model, or click the views' own buttons, and then read
 * sizes, texts and visibility back from the views. A click travels the other way too: it changes
 * the model and, for a chosen language, the settings store. Most expectations hold as soon as the
 * call returns; the language request is a coroutine, so its test has to turn the event loop
 * between steps.
 */
#include "overlays/StatusPanelViews.h"

#include "theme/FrameClock.h"
#include "theme/KorvaneTheme.h"
#include "fakes/EventRecorder.h"
#include "fakes/FakeAnalyticsService.h"
#include "fakes/FakeLanguagePackService.h"
#include "fakes/FakeSettingsStore.h"
#include "support/AsyncTesting.h"

#include <QScrollArea>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;
using Icon = StatusPanelStatusLook::Icon;

namespace {

platform::Language language(QStringView identifier)
{
    return platform::Language::fromIdentifier(identifier);
}

// A translator whose language list arrives when the test says.
class SlowLanguages final : public platform::Translator
{
public:
    // The test completes this once. A request made before then waits on it, while a later one gets
    // the same list without a second completion.
    platform::Completion<QList<platform::Language>> answer;
    int asked = 0;

    platform::TranslatorCapabilities capabilities() const override { return {}; }
    QCoro::Task<platform::LanguageAvailabilityStatus> status(platform::Language, platform::Language) override
    {
        co_return platform::LanguageAvailabilityStatus::supported;
    }
    QCoro::Task<QList<platform::Language>> supportedLanguages() override
    {
        // Counted before the wait, so a test can see that a request was made while its answer is
        // still outstanding.
        ++asked;
        co_return co_await answer;
    }
    std::shared_ptr<platform::TranslationSession> makeSession(platform::Language, platform::Language) override
    {
        // These tests only list languages and never translate, so no session is needed.
        return nullptr;
    }
};

// Members are initialised in the order they are declared, so the recorder, clock, history and
// settings must stay above the model that is built from them. The model shares these objects,
// which lets a test add a record or change a stored setting behind its back. No test here advances
// either clock, so nothing timed falls due midway.
class StatusPanelViewsTest : public ::testing::Test
{
protected:
    EventRecorder recorder;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<InMemoryTranslationHistoryService> history = std::make_shared<InMemoryTranslationHistoryService>();
    std::shared_ptr<FakeSettingsStore> settings = std::make_shared<FakeSettingsStore>(recorder);
    std::shared_ptr<StatusPanelViewModel> model =
        std::make_shared<StatusPanelViewModel>(history, settings, std::make_shared<FakeLanguagePackService>(clock),
                                               std::make_shared<FakeAnalyticsService>(), clock);
    ViewEnvironment environment{std::make_shared<ManualFrameClock>(), platform::fixedMotionPreference(false)};

    void addRecords(int count)
    {
        for (int i = 0; i < count; ++i)
            history->add({QUuid::createUuid(), u"Hola %1"_s.arg(i), u"Hello %1"_s.arg(i), u"Spanish → English"_s, {}});
    }
};

TEST_F(StatusPanelViewsTest, EachStatusReadsWithItsTextColourAndIcon)
{
    struct Case
    {
        std::optional<StatusPanelStatus> status;
        StatusPanelStatusLook look;
    };
    const QColor white = Qt::white;
    // Only the error leaves white for the warning colour. The last case has no status at all and
    // still yields a complete look, with empty text and the viewfinder icon.
    for (const Case& c : QList<Case>{
             {StatusPanelStatus::working(u"Reading text…"_s), {u"Reading text…"_s, white, Icon::workingDots}},
             {StatusPanelStatus::error(u"Translation took too long"_s),
              {u"Translation took too long"_s, KorvaneTheme::warning(), Icon::warning}},
             {StatusPanelStatus::selecting(), {u"Select area"_s, white, Icon::viewfinder}},
             {StatusPanelStatus::pickingWindow(), {u"Click a window"_s, white, Icon::viewfinder}},
             {StatusPanelStatus::done(), {u"Translated"_s, white, Icon::checkmark}},
             {std::nullopt, {QString(), white, Icon::viewfinder}},
         })
        EXPECT_EQ(statusPanelStatusLook(c.status), c.look) << c.look.text.toStdString();
}

TEST_F(StatusPanelViewsTest, CompactViewsAreEmptyUnlessAStatusShows)
{
    StatusPanelCompactLeadingView leading(model, environment);
    StatusPanelCompactTrailingView trailing(model, environment);
    EXPECT_EQ(leading.sizeHint(), QSize(0, 0));
    EXPECT_EQ(trailing.sizeHint(), QSize(0, 0));

    model->show(StatusPanelStatus::error(u"Translation took too long"_s), 1);
    EXPECT_EQ(leading.sizeHint(), QSize(18, 16));
    EXPECT_GT(trailing.sizeHint().width(), 0);
    EXPECT_EQ(trailing.statusText().text(), u"Translation took too long"_s);
    EXPECT_EQ(trailing.statusText().color(), KorvaneTheme::warning());

    // A long text is cut at 260 pt.
    model->show(StatusPanelStatus::working(QString(200, u'x')), 1);
    // With 200 characters, an average of 1.3 pt each already fills 260 pt, so the limit decides
    // the width whatever the font.
    EXPECT_EQ(trailing.sizeHint().width(), int(StatusPanelCompactTrailingView::maxTextWidth));

    // Clearing the status first makes sure that the zero sizes below belong to the history
    // content, not to a status that has ended.
    model->clearStatus();
    model->showHistory(1);
    EXPECT_EQ(leading.sizeHint(), QSize(0, 0));
    EXPECT_EQ(trailing.sizeHint(), QSize(0, 0));
}

TEST_F(StatusPanelViewsTest, ListHeightsFollowTheirEntries)
{
    // Language rows take 23 pt each and stop growing at ten: 3 × 23 = 69, while 12 × 23 = 276 is
    // held at 230. Records take 58 pt each and stop at five: 3 × 58 = 174, 5 × 58 = 290, and ten
    // records still give 290.
    EXPECT_EQ(StatusPanelHistoryView::languageListHeight(12), 230);
    EXPECT_EQ(StatusPanelHistoryView::languageListHeight(3), 69);
    EXPECT_EQ(StatusPanelHistoryView::languageListHeight(0), 0);
    EXPECT_EQ(StatusPanelHistoryView::recordListHeight(3), 174);
    EXPECT_EQ(StatusPanelHistoryView::recordListHeight(5), 290);
    EXPECT_EQ(StatusPanelHistoryView::recordListHeight(10), 290);

    StatusPanelHistoryView view(model, nullptr);
    model->showHistory(1);
    EXPECT_EQ(view.listArea(), StatusPanelHistoryView::ListArea::empty);
    EXPECT_EQ(view.shownList(), nullptr);

    addRecords(3);
    // Shown again because the records were added straight to the service after the first showing.
    model->showHistory(1);
    // Must stop the test on failure: shownList() is null while the list is empty, and the next
    // line dereferences it.
    ASSERT_EQ(view.listArea(), StatusPanelHistoryView::ListArea::records);
    EXPECT_EQ(view.shownList()->height(), 174);

    QList<LanguageOption> options;
    for (int i = 0; i < 12; ++i)
        options << LanguageOption{language(u"x%1"_s.arg(i)), u"Language %1"_s.arg(i)};
    model->setTargetOptions(options);
    // The button is a toggle: this click puts the languages in place of the records, and the
    // second one below brings the records back.
    view.pickerButton()->click();
    ASSERT_EQ(view.listArea(), StatusPanelHistoryView::ListArea::languages);
    EXPECT_EQ(view.shownList()->height(), 230);
    EXPECT_EQ(view.languageRows().size(), 12);
    view.pickerButton()->click();
    EXPECT_EQ(view.listArea(), StatusPanelHistoryView::ListArea::records);
}

TEST_F(StatusPanelViewsTest, TheCheckMarkFollowsTheMinimalIdentifier)
{
    StatusPanelHistoryView view(model, nullptr);
    model->setTargetOptions(
        LanguageOption::options({language(u"en"), language(u"en-GB"), language(u"pt"), language(u"pt-PT")}));
    struct Case
    {
        const char* target;
        const char* checked;
    };
    // The region is dropped only where it is the language's default: en-US becomes en and pt-BR
    // becomes pt, but en-GB and pt-PT keep theirs. Comparing bare language codes would tick en for
    // en-GB.
    for (const Case c : {Case{"en-US", "en"}, Case{"en-GB", "en-GB"}, Case{"pt-BR", "pt"}, Case{"pt-PT", "pt-PT"}}) {
        settings->stored.targetLanguage = language(QString::fromLatin1(c.target));
        // The target was written directly into the store, so showing the history again is what
        // brings it to the model and the view.
        model->showHistory(1);
        const auto checked = view.checkedOption();
        ASSERT_TRUE(checked) << c.target;
        EXPECT_EQ(checked->id(), QString::fromLatin1(c.checked)) << c.target;
    }
}

TEST_F(StatusPanelViewsTest, HistoryControlsChangeTheModel)
{
    StatusPanelHistoryView view(model, nullptr);
    model->showHistory(1);
    model->setTargetOptions(LanguageOption::options({language(u"ca"), language(u"es")}));
    view.pickerButton()->click();
    ASSERT_TRUE(model->isChoosingLanguage());
    ASSERT_EQ(view.languageRows().size(), 2);
    // One click does three things, checked below: it sets the model's target, stores it, and
    // closes the chooser.
    view.languageRows().front()->click(); // Catalan
    EXPECT_EQ(model->target(), language(u"ca"));
    EXPECT_EQ(settings->stored.targetLanguage, language(u"ca"));
    EXPECT_FALSE(model->isChoosingLanguage());
    EXPECT_EQ(view.closeButton()->toolTip(), u"Close"_s);
    view.closeButton()->click();
    EXPECT_EQ(model->content(), StatusPanelLayout::Content::idle);
}

TEST_F(StatusPanelViewsTest, LanguagesAreAskedForAtEachShowingAndDroppedWhenHidden)
{
    auto translator = std::make_shared<SlowLanguages>();
    StatusPanelHistoryView view(model, translator);
    view.show();
    processEvents();
    EXPECT_EQ(translator->asked, 1);
    // Hidden before the answer: the answer is not used.
    view.hide();
    // The list arrives only after the view is hidden, so an abandoned request that still delivered
    // would fill the model's options here.
    translator->answer.complete({language(u"es"), language(u"ca")});
    processEvents();
    EXPECT_TRUE(model->targetOptions().isEmpty());

    // The answer is already complete by now, so this second request needs only a turn of the event
    // loop.
    view.show();
    processEvents();
    EXPECT_EQ(translator->asked, 2);
    EXPECT_EQ(model->targetOptions(), LanguageOption::options({language(u"es"), language(u"ca")}));
}

TEST_F(StatusPanelViewsTest, TheProbeNamesTheExpandedViewWhileItExists)
{
    auto probe = std::make_shared<StatusPanelPointerProbe>();
    EXPECT_EQ(probe->view, nullptr);
    auto* window = new QWidget;
    auto* view = new StatusPanelExpandedView(model, probe, nullptr, environment, window);
    EXPECT_EQ(probe->view, view);
    // The window owns the view as its Qt parent, so this deletes both. The probe outlives them and
    // must not keep a dangling pointer.
    delete window;
    EXPECT_EQ(probe->view, nullptr);
}

TEST_F(StatusPanelViewsTest, ExpandedViewFollowsTheContent)
{
    StatusPanelExpandedView view(model, nullptr, nullptr, environment);
    // The view itself is never shown, so isVisible() would be false for both children throughout;
    // isHidden() tells whether each one was hidden explicitly.
    EXPECT_TRUE(view.statusRow()->isHidden());
    EXPECT_TRUE(view.historyView()->isHidden());
    EXPECT_EQ(view.sizeHint(), QSize(0, 0));

    model->show(StatusPanelStatus::selecting(), 1);
    EXPECT_FALSE(view.statusRow()->isHidden());
    EXPECT_EQ(view.statusText().text(), u"Select area"_s);
    model->clearStatus();
    model->showHistory(1);
    EXPECT_TRUE(view.statusRow()->isHidden());
    EXPECT_FALSE(view.historyView()->isHidden());
}

} // namespace
