#pragma once

#include "platform/core/Concurrency.h"
#include "platform/Translation.h"
#include "reading/TranslationTaskHost.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace korvane {

// Hands the task host's model a new session from the translator each time its configuration is
// set, replaced or invalidated, and stops that session's work when the configuration is replaced or
// cleared. It plays the part a view-attached translation task plays where sessions are only given
// to views; this translator makes sessions directly, so no window is needed to carry it.
class TranslationSessionDeliverer final : public QObject
{
    Q_OBJECT

public:
    TranslationSessionDeliverer(TranslationTaskHostModel& model, std::shared_ptr<platform::Translator> translator);
    ~TranslationSessionDeliverer() override;

    static TranslationTaskHost::DelivererFactory factory(std::shared_ptr<platform::Translator> translator);

private:
    void configurationChanged();

    QPointer<TranslationTaskHostModel> model_;
    std::shared_ptr<platform::Translator> translator_;
    platform::TaskHandle delivery_;
};

} // namespace korvane
