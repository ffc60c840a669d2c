#include "support/QtPrinting.h"
#include "reading/PairPreparationTask.h"

#include "fakes/FakeTranslator.h"
#include "support/AsyncTesting.h"

#include <gtest/gtest.h>

using namespace korvane;
using korvane::testing::FakeTranslator;
using korvane::testing::processEvents;
using platform::Language;

namespace {

const LanguagePair esEn{Language::fromIdentifier(u"es"), Language::fromIdentifier(u"en")};
const LanguagePair caEn{Language::fromIdentifier(u"ca"), Language::fromIdentifier(u"en")};

// The view's side: each action prepares the pair through its session and records how it ended.
struct Fixture
{
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    // Shared with the actions, which may end after the task and this fixture are gone.
    std::shared_ptr<std::vector<QString>> ended = std::make_shared<std::vector<QString>>();
    std::unique_ptr<PairPreparationTask> task = std::make_unique<PairPreparationTask>(
        translator,
        [ended = ended](std::shared_ptr<platform::TranslationSession> session,
                        std::stop_token token) -> QCoro::Task<void> {
            const auto outcome = co_await session->prepareTranslation(token);
            ended->push_back(session->sourceLanguage().minimalIdentifier()
                             + (outcome ? QStringLiteral(" done") : QStringLiteral(" failed")));
        });

    // A preparation still waiting ends as cancelled once the task is gone.
    ~Fixture()
    {
        task.reset();
        processEvents();
        processEvents();
    }
};

// A view model as the pack-download route sees one: its pair, `changed()`, and a download that
// records whose session it got and waits for that session's preparation.
class PairModel final : public QObject
{
    Q_OBJECT

public:
    std::optional<LanguagePair> downloadPair() const { return pair_; }
    void setPair(std::optional<LanguagePair> pair)
    {
        pair_ = std::move(pair);
        Q_EMIT changed();
    }

    QCoro::Task<void> performDownload(std::shared_ptr<platform::TranslationSession> session, std::stop_token token)
    {
        downloads.push_back(session->sourceLanguage().minimalIdentifier());
        co_await session->prepareTranslation(std::move(token));
    }

    std::vector<QString> downloads;

Q_SIGNALS:
    void changed();

private:
    std::optional<LanguagePair> pair_;
};

} // namespace

// The route starts from the pair the model already has, follows it on each change, and hands every
// session to the model; a model that is gone gets none, and no model means a task that never runs.
TEST(PairPreparationTask, RunPackDownloadsFollowsTheModelsPairAndHandsItTheSession)
{
    const auto translator = std::make_shared<FakeTranslator>();
    QObject view;
    auto* model = new PairModel;
    model->setPair(esEn);
    PairPreparationTask* task = runPackDownloads(model, translator, &view);
    EXPECT_EQ(task->parent(), &view);
    processEvents();
    ASSERT_EQ(translator->preparations.size(), 1u);
    EXPECT_EQ(translator->preparations[0]->target, esEn.target);
    EXPECT_EQ(model->downloads, std::vector<QString>{QStringLiteral("es")});

    model->setPair(caEn);
    EXPECT_TRUE(translator->preparations[0]->token.stop_requested());
    processEvents();
    processEvents();
    ASSERT_EQ(translator->preparations.size(), 2u);
    EXPECT_EQ(model->downloads, (std::vector<QString>{QStringLiteral("es"), QStringLiteral("ca")}));
    translator->preparations[1]->outcome.complete({});
    processEvents();
    EXPECT_FALSE(task->isRunning());

    // Gone before the new pair's first step: the session reaches nobody.
    model->setPair(esEn);
    delete model;
    processEvents();
    processEvents();
    EXPECT_EQ(translator->preparations.size(), 2u);
    EXPECT_FALSE(task->isRunning());

    PairPreparationTask* none = runPackDownloads<PairModel>(nullptr, translator, &view);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->configuration().has_value());
}

TEST(PairPreparationTask, RunsOnceEachTimeThePairIsSetOrChangesAndNeverForNone)
{
    Fixture f;
    f.task->setConfiguration(std::nullopt);
    f.task->setConfiguration(esEn);
    EXPECT_TRUE(f.translator->preparations.empty()) << "starts on a later turn of the event loop";
    processEvents();
    ASSERT_EQ(f.translator->preparations.size(), 1u);
    EXPECT_EQ(f.translator->preparations[0]->source, esEn.source);
    EXPECT_EQ(f.translator->preparations[0]->target, esEn.target);

    f.task->setConfiguration(esEn);
    f.translator->preparations[0]->outcome.complete({});
    processEvents();
    EXPECT_EQ(*f.ended, std::vector<QString>{QStringLiteral("es done")});
    EXPECT_EQ(f.translator->preparations.size(), 1u) << "an unchanged pair runs once";
    EXPECT_FALSE(f.task->isRunning());

    // Cleared and set again: a new request for the same pair runs again.
    f.task->setConfiguration(std::nullopt);
    f.task->setConfiguration(esEn);
    processEvents();
    EXPECT_EQ(f.translator->preparations.size(), 2u);
}

TEST(PairPreparationTask, AChangeStopsTheRunningPreparationAndStartsTheNewPairOnlyAfterItEnded)
{
    Fixture f;
    f.task->setConfiguration(esEn);
    processEvents();
    ASSERT_EQ(f.translator->preparations.size(), 1u);

    f.task->setConfiguration(caEn);
    EXPECT_TRUE(f.translator->preparations[0]->token.stop_requested());
    // The stopped preparation ends as cancelled on a later turn; the new pair waits for that.
    EXPECT_EQ(f.translator->preparations.size(), 1u);
    processEvents();
    processEvents();
    EXPECT_EQ(*f.ended, std::vector<QString>{QStringLiteral("es failed")});
    ASSERT_EQ(f.translator->preparations.size(), 2u);
    EXPECT_EQ(f.translator->preparations[1]->source, caEn.source);
    EXPECT_FALSE(f.translator->preparations[1]->token.stop_requested());

    // Cleared while running: stopped, and nothing else starts.
    f.task->setConfiguration(std::nullopt);
    EXPECT_TRUE(f.translator->preparations[1]->token.stop_requested());
    processEvents();
    processEvents();
    EXPECT_EQ(f.translator->preparations.size(), 2u);
    EXPECT_FALSE(f.task->isRunning());
}

TEST(PairPreparationTask, ChangedBeforeItsFirstStepRunsOnlyTheNewestPair)
{
    Fixture f;
    f.task->setConfiguration(esEn);
    f.task->setConfiguration(caEn);
    processEvents();
    processEvents();
    ASSERT_EQ(f.translator->preparations.size(), 1u);
    EXPECT_EQ(f.translator->preparations[0]->source, caEn.source);
    EXPECT_TRUE(f.task->isRunning());
}

TEST(PairPreparationTask, GoingWithItsViewStopsThePreparationAndStartsNothingMore)
{
    Fixture f;
    f.task->setConfiguration(esEn);
    processEvents();
    ASSERT_EQ(f.translator->preparations.size(), 1u);
    f.task.reset();
    EXPECT_TRUE(f.translator->preparations[0]->token.stop_requested());
    processEvents();
    processEvents();
    EXPECT_EQ(f.translator->preparations.size(), 1u);

    // Destroyed before its first step: the action never runs.
    Fixture g;
    g.task->setConfiguration(esEn);
    g.task.reset();
    processEvents();
    EXPECT_TRUE(g.translator->preparations.empty());
}

#include "PairPreparationTaskTest.moc"
