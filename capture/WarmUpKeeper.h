#pragma once

#include "services/AppSettings.h"
#include "platform/core/Concurrency.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace korvane {

class OCRService;
class TranslationEngine;

namespace platform {
class Translator;
} // namespace platform

// Keeps the recogniser and the translator warm while runs come, and lets them go once runs stop:
// warms both in the background at launch and on a request after a while without one, hands back
// the memory a run freed soon after it, and after a long idle spell the recogniser's spare engines
// and the translators of directions not in use. Main thread only.
class WarmUpKeeper final : public QObject
{
    Q_OBJECT

public:
    // A warm-up's direction, asked for at its first step.
    using Direction = std::function<std::pair<platform::Language, platform::Language>()>;

    struct Services
    {
        std::shared_ptr<OCRService> ocrService;
        std::shared_ptr<TranslationEngine> translationEngine;
        std::shared_ptr<platform::Translator> translator; // optional
        // The subsystem of the warm-up's log.
        QString logSubsystem;
        // The wall clock of the warm-up interval.
        std::function<QDateTime()> now;
        // The steady clock of the release delays.
        std::shared_ptr<platform::Clock> clock;
        QThreadPool* backgroundPool = nullptr;
        // Hands memory the app freed back to the system; run on the background pool.
        std::function<void()> releaseFreeMemory;
        // Whether no run is on screen: only then are the services let go.
        std::function<bool()> isIdle;
    };

    explicit WarmUpKeeper(Services services);
    ~WarmUpKeeper() override;

    // Warms both in `direction` at launch, then lets them go once nothing has run for a while.
    void warmUpAtLaunch(std::pair<platform::Language, platform::Language> direction);
    // Warms both when they were last warmed or used long enough ago.
    void warmUpIfNeeded(Direction direction);
    // A region was read: the services are as warm as a warm-up leaves them.
    void servicesWarmed();
    // A run starts: nothing is let go under it.
    void holdOff();
    // Once no run has been on screen for a while: hands back the memory runs freed, then the
    // recogniser's spare engines and the translators of directions not in use.
    void relaxWhenIdle();
    // Soon after a run's result is on screen: hands back the memory its reading freed (the images
    // and the engines' buffers), unless another run starts first.
    void releaseAfterRun();

    // When the services were last warmed or used.
    const std::optional<QDateTime>& lastWarmth() const { return lastWarmth_; }

private:
    void warmUp(Direction direction);

    const Services services_;
    platform::TaskHandle warmUp_;
    platform::TaskHandle relaxTask_;
    std::optional<QDateTime> lastWarmth_;
};

// The translation direction a warm-up gets going: the last translated run's source into the target,
// else English into the target, or the preferred source when the target is English.
std::pair<platform::Language, platform::Language> warmUpDirection(const AppSettings& settings);

} // namespace korvane
