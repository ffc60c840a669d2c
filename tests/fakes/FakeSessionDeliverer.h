#pragma once

#include "reading/TranslationTaskHost.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace korvane::testing {

// Stands where sessions are handed to the task host's model, but hands one over only when the
// test says so (of any pair), so a test decides whether and when a session arrives. Records every
// configuration the model asks for.
class FakeSessionDeliverer final : public QObject
{
public:
    explicit FakeSessionDeliverer(TranslationTaskHostModel& model) : model_(&model)
    {
        connect(&model, &TranslationTaskHostModel::configurationChanged, this, [this] {
            // Like a view's task: a changed or cleared configuration stops the session's work.
            delivery_.request_stop();
            delivery_ = {};
            configurations.push_back(model_->configuration());
        });
    }

    // The factory a host takes; `made` is pointed at the deliverer once the host makes it.
    static TranslationTaskHost::DelivererFactory factory(FakeSessionDeliverer** made)
    {
        return [made](TranslationTaskHostModel& model) -> std::unique_ptr<QObject> {
            auto deliverer = std::make_unique<FakeSessionDeliverer>(model);
            *made = deliverer.get();
            return deliverer;
        };
    }

    void deliver(std::shared_ptr<platform::TranslationSession> session)
    {
        model_->handle(std::move(session), delivery_.get_token());
    }

    std::vector<std::optional<TranslationSessionConfiguration>> configurations;

private:
    QPointer<TranslationTaskHostModel> model_;
    std::stop_source delivery_;
};

} // namespace korvane::testing
