/*
 * Keeps at most one preparation in flight and remembers only the newest pair. setConfiguration
 * marks that pair due, startIfDue launches it, and the coroutine calls startIfDue again when it
 * ends, so changes made meanwhile collapse into one further run.
 */
#include "reading/PairPreparationTask.h"

#include <QPointer>

#include <utility>

namespace korvane {

PairPreparationTask::PairPreparationTask(std::shared_ptr<platform::Translator> translator, Action action,
                                         QObject* parent)
    : QObject(parent),
      translator_(std::move(translator)),
      action_(std::move(action))
{}

PairPreparationTask::~PairPreparationTask()
{
    stop_.request_stop();
    current_.cancel();
}

void PairPreparationTask::setConfiguration(std::optional<LanguagePair> configuration)
{
    if (configuration == configuration_)
        return;
    configuration_ = std::move(configuration);
    due_ = configuration_.has_value();
    if (running_) {
        // The running preparation is for a pair nobody wants any more.
        stop_.request_stop();
        return;
    }
    startIfDue();
}

void PairPreparationTask::startIfDue()
{
    if (!due_ || running_ || !configuration_)
        return;
    due_ = false;
    running_ = true;
    // A stop source stays stopped once used, so each run needs a new one.
    stop_ = std::stop_source();
    current_ = platform::spawnOnMain([self = QPointer(this), translator = translator_, action = action_,
                                      pair = *configuration_,
                                      token = stop_.get_token()](std::stop_token) -> QCoro::Task<void> {
        // A stop requested before this turn skips the action but still reaches the lines below,
        // which start the newer pair.
        if (!token.stop_requested())
            co_await action(translator->makeSession(pair.source, pair.target), token);
        if (!self)
            co_return;
        self->running_ = false;
        Q_EMIT self->actionEnded();
        // A slot on actionEnded may have deleted the task.
        if (self)
            self->startIfDue();
    });
}

} // namespace korvane
