#pragma once

#include "platform/core/Concurrency.h"
#include "platform/core/Locale.h"
#include "platform/Translation.h"

#include <QObject>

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
// settings and onboarding windows). The view owns it and sets its configuration while a download is
// requested; each time the configuration becomes set or changes, the action runs once, on a later
// turn of the event loop, with a translator session for that pair.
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

} // namespace korvane
