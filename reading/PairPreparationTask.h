#pragma once

#include "platform/core/Concurrency.h"
#include "platform/core/Locale.h"
#include "platform/Translation.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace korvane {

// A language pair to prepare: its source and target.
struct LanguagePair
{
    platform::Language source;
    platform::Language target;

    friend bool operator==(const LanguagePair&, const LanguagePair&) = default;
};

// Runs a pair's preparation for a view that offers language-pack downloads (the language bar, the
// settings and onboarding windows); such a view gets it from runPackDownloads() below. The view owns
// it and sets its configuration while a download is requested; each time the configuration becomes
// set or changes, the action runs once, on a later turn of the event loop, with a translator session
// for that pair.
//
// A change while an action runs asks that action to stop and starts nothing until it has ended;
// then the newest configuration, if one is still set, runs. Destroying the task (with its view)
// stops a running action and starts nothing more. The action must guard what it touches after each
// await: it may outlive the view when it does not stop at once.
class PairPreparationTask final : public QObject
{
    Q_OBJECT

public:
    using Action =
        std::function<QCoro::Task<void>(std::shared_ptr<platform::TranslationSession> session, std::stop_token token)>;

    PairPreparationTask(std::shared_ptr<platform::Translator> translator, Action action, QObject* parent = nullptr);
    ~PairPreparationTask() override;

    void setConfiguration(std::optional<LanguagePair> configuration);
    const std::optional<LanguagePair>& configuration() const { return configuration_; }
    // Whether an action has been started and not yet ended.
    bool isRunning() const { return running_; }

Q_SIGNALS:
    // An action ended, whether it finished or was stopped.
    void actionEnded();

private:
    void startIfDue();

    std::shared_ptr<platform::Translator> translator_;
    Action action_;
    std::optional<LanguagePair> configuration_;
    // Set when the configuration became set or changed and no action has run for it yet.
    bool due_ = false;
    bool running_ = false;
    // Stops the running action; the task's body always runs, so `running_` always comes back down.
    std::stop_source stop_;
    platform::TaskHandle current_;
};

namespace detail {

// Hands the session to the model, if it is still there.
template <typename Model>
QCoro::Task<void> downloadThrough(QPointer<Model> model, std::shared_ptr<platform::TranslationSession> session,
                                  std::stop_token token)
{
    if (model)
        co_await model->performDownload(std::move(session), std::move(token));
}

} // namespace detail

// The one route of a pack download between a view model and its view: the model says which pair it
// wants downloaded, the view's task prepares that pair and hands the session back to the model.
// `Model` offers `std::optional<LanguagePair> downloadPair() const`, a `changed()` signal after any
// change of it, and `QCoro::Task<void> performDownload(session, token)`.
//
// Returns a task owned by `view` that follows the model's pair from now on; it goes with the view.
// A session reaches the model only while the model is there. A null model gets a task that never runs.
template <typename Model>
PairPreparationTask* runPackDownloads(Model* model, std::shared_ptr<platform::Translator> translator, QObject* view)
{
    auto* task = new PairPreparationTask(
        std::move(translator),
        [guarded = QPointer<Model>(model)](std::shared_ptr<platform::TranslationSession> session,
                                           std::stop_token token) {
            return detail::downloadThrough(guarded, std::move(session), std::move(token));
        },
        view);
    if (!model)
        return task;
    QObject::connect(model, &Model::changed, task, [task, model] { task->setConfiguration(model->downloadPair()); });
    task->setConfiguration(model->downloadPair());
    return task;
}

} // namespace korvane
