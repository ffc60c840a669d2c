#pragma once

#include "platform/concurrency.h"
#include "platform/locale.h"
#include "platform/translation.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>

namespace korvane {

class LanguageBarViewModel;

// Hands the language bar a session for its pending download: once per request, on a later turn of
// the event loop, a session for the pair (the pending source, else the bar's source, into the pending
// target) goes to LanguageBarViewModel::performDownload. The translator makes sessions directly, so
// no view has to carry this. Destroying the deliverer stops the attempt it started.
class LanguageBarSessionDeliverer final : public QObject
{
    Q_OBJECT

public:
    LanguageBarSessionDeliverer(LanguageBarViewModel& bar, std::shared_ptr<platform::Translator> translator);
    ~LanguageBarSessionDeliverer() override;

private:
    void pendingDownloadChanged();

    QPointer<LanguageBarViewModel> bar_;
    std::shared_ptr<platform::Translator> translator_;
    // The pair last handed over, so an unchanged request is not attempted twice.
    std::optional<std::pair<platform::Language, platform::Language>> delivered_;
    platform::TaskHandle delivery_;
};

} // namespace korvane
