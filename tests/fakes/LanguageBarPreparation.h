#pragma once

#include "capture/LanguageBarViewModel.h"
#include "reading/PairPreparationTask.h"

#include <QPointer>

#include <memory>
#include <stop_token>

namespace korvane::testing {

// What the language bar's view does for its model, for tests of the model and of the run without
// the view: one preparation that follows the bar's pending pair and hands its session to the bar.
// Destroying it stops a running preparation, as the view's going does.
class LanguageBarPreparation final
{
public:
    LanguageBarPreparation(const std::shared_ptr<LanguageBarViewModel>& bar,
                           std::shared_ptr<platform::Translator> translator)
        : bar_(bar.get()),
          task_(std::move(translator),
                [bar = QPointer(bar.get())](std::shared_ptr<platform::TranslationSession> session,
                                            std::stop_token token) {
                    return download(bar, std::move(session), std::move(token));
                })
    {
        QObject::connect(bar_, &LanguageBarViewModel::downloadTargetChanged, &task_, [this] { follow(); });
        QObject::connect(bar_, &LanguageBarViewModel::downloadSourceChanged, &task_, [this] { follow(); });
        follow();
    }

    const PairPreparationTask& task() const { return task_; }

private:
    static QCoro::Task<void> download(QPointer<LanguageBarViewModel> bar,
                                      std::shared_ptr<platform::TranslationSession> session, std::stop_token token)
    {
        if (bar)
            co_await bar->performDownload(std::move(session), std::move(token));
    }

    void follow()
    {
        if (bar_)
            task_.setConfiguration(bar_->downloadPair());
    }

    QPointer<LanguageBarViewModel> bar_;
    PairPreparationTask task_;
};

} // namespace korvane::testing
