/*
 * Watches the bar's pending download and starts one main-thread task for each new language pair.
 * Changes of either half of the pair lead to the same method, which compares the result with the
 * pair last delivered and cancels the earlier task before starting another.
 */
#include "capture/LanguageBarSessionDeliverer.h"

#include "capture/LanguageBarViewModel.h"

namespace korvane {

LanguageBarSessionDeliverer::LanguageBarSessionDeliverer(LanguageBarViewModel& bar,
                                                         std::shared_ptr<platform::Translator> translator)
    : bar_(&bar), translator_(std::move(translator))
{
    connect(&bar, &LanguageBarViewModel::downloadTargetChanged, this,
            &LanguageBarSessionDeliverer::pendingDownloadChanged);
    connect(&bar, &LanguageBarViewModel::downloadSourceChanged, this,
            &LanguageBarSessionDeliverer::pendingDownloadChanged);
    // Picks up a request that was already pending when the deliverer was created, for which no
    // signal will come.
    pendingDownloadChanged();
}

LanguageBarSessionDeliverer::~LanguageBarSessionDeliverer()
{
    delivery_.cancel();
}

void LanguageBarSessionDeliverer::pendingDownloadChanged()
{
    if (!bar_ || !bar_->downloadTarget()) {
        // The bar clears its request itself as the attempt ends; that attempt runs on to its re-check.
        delivered_.reset();
        return;
    }
    std::pair pair{bar_->downloadSource().value_or(bar_->source()), *bar_->downloadTarget()};
    // If the pending source changes from none to the bar's own source, the pair stays the same and
    // no second session is made.
    if (delivered_ == pair)
        return;
    delivered_ = pair;
    delivery_.cancel();
    delivery_ = platform::spawnOnMain([bar = bar_, translator = translator_,
                                       pair = std::move(pair)](std::stop_token token) -> QCoro::Task<void> {
        // The task runs later, and the bar may have been destroyed by then.
        if (!bar)
            co_return;
        co_await bar->performDownload(translator->makeSession(pair.first, pair.second), token);
    });
}

} // namespace korvane
