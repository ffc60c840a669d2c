/*
 * Follows the model's configurationChanged signal: a change cancels the delivery under way and,
 * while a configuration is set, starts a main-thread task that makes a session for its pair and
 * passes it to the model's handle().
 */
#include "reading/TranslationSessionDeliverer.h"

namespace korvane {

TranslationSessionDeliverer::TranslationSessionDeliverer(TranslationTaskHostModel& model,
                                                         std::shared_ptr<platform::Translator> translator)
    : model_(&model),
      translator_(std::move(translator))
{
    connect(&model, &TranslationTaskHostModel::configurationChanged, this,
            &TranslationSessionDeliverer::configurationChanged);
    // A configuration set before the connection above was made sends no signal here, so it is
    // picked up by hand.
    if (model.configuration())
        configurationChanged();
}

TranslationSessionDeliverer::~TranslationSessionDeliverer()
{
    delivery_.cancel();
}

TranslationTaskHost::DelivererFactory TranslationSessionDeliverer::factory(
    std::shared_ptr<platform::Translator> translator)
{
    return [translator = std::move(translator)](TranslationTaskHostModel& model) -> std::unique_ptr<QObject> {
        // Copied rather than moved, so the factory can be called again with the same translator.
        return std::make_unique<TranslationSessionDeliverer>(model, translator);
    };
}

void TranslationSessionDeliverer::configurationChanged()
{
    // Stops the token handed to handle(), and so the old session's work, before another delivery
    // can start.
    delivery_.cancel();
    delivery_ = {};
    if (!model_ || !model_->configuration())
        return;
    // Delivered on a later turn, as a view's task would be: the model finishes the step that asked
    // for the session (arming its watchdog) first.
    delivery_ =
        platform::spawnOnMain([model = model_, translator = translator_,
                               configuration = *model_->configuration()](std::stop_token token) -> QCoro::Task<void> {
            // The model may be destroyed before this turn comes.
            if (!model)
                co_return;
            co_await model->handle(translator->makeSession(configuration.source, configuration.target), token);
        });
}

} // namespace korvane
