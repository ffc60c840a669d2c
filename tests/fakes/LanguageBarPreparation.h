#pragma once

#include "capture/LanguageBarViewModel.h"
#include "reading/PairPreparationTask.h"

#include <QObject>

#include <memory>

namespace korvane::testing {

// What the language bar's view does for its model, for tests of the model and of the run without
// the view: the same pack-download route, owned by a stand-in for the view. Destroying it stops a
// running preparation, as the view's going does.
class LanguageBarPreparation final
{
public:
    LanguageBarPreparation(const std::shared_ptr<LanguageBarViewModel>& bar,
                           std::shared_ptr<platform::Translator> translator)
        : task_(runPackDownloads(bar.get(), std::move(translator), &view_))
    {}

    const PairPreparationTask& task() const { return *task_; }

private:
    QObject view_;
    PairPreparationTask* task_;
};

} // namespace korvane::testing
