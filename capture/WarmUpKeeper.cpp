#include "capture/WarmUpKeeper.h"

#include "platform/core/Log.h"
#include "platform/Translation.h"
#include "reading/OCRService.h"
#include "reading/TranslationEngine.h"

#include <QPointer>

#include <chrono>
#include <thread>

namespace korvane {

using namespace Qt::StringLiterals;

namespace {

// A warm-up or a finished recognition keeps the recogniser and the translator warm this long.
constexpr qint64 warmthMilliseconds = 120'000;
// After a run ends, the memory it freed goes back to the system this much later.
constexpr auto memoryReleaseDelay = std::chrono::seconds(2);

} // namespace

WarmUpKeeper::WarmUpKeeper(Services services) : services_(std::move(services))
{}

WarmUpKeeper::~WarmUpKeeper()
{
    warmUp_.cancel();
    relaxTask_.cancel();
}

void WarmUpKeeper::warmUpAtLaunch(std::pair<platform::Language, platform::Language> direction)
{
    lastWarmth_ = services_.now();
    warmUp([direction = std::move(direction)] { return direction; });
    relaxWhenIdle();
}

void WarmUpKeeper::warmUpIfNeeded(Direction direction)
{
    const QDateTime now = services_.now();
    // A clock that went backwards gives a negative interval, which also counts as warm.
    if (lastWarmth_ && lastWarmth_->msecsTo(now) < warmthMilliseconds)
        return;
    lastWarmth_ = now;
    warmUp(std::move(direction));
}

void WarmUpKeeper::servicesWarmed()
{
    lastWarmth_ = services_.now();
}

void WarmUpKeeper::holdOff()
{
    relaxTask_.cancel();
}

void WarmUpKeeper::warmUp(Direction direction)
{
    // Tests of quitting hold the warm-up on its thread for good, as a busy machine holds it for seconds.
    const bool heldForTest = qEnvironmentVariableIsSet("KORVANE_TEST_HOLD_WARM_UP");
    // Nothing waits for it and it touches no field of the keeper after its first step; only the
    // keeper's end stops it, so no warm-up outlives the application's services.
    warmUp_ = platform::spawnOnMain([ocr = services_.ocrService, engine = services_.translationEngine,
                                     direction = std::move(direction), heldForTest,
                                     subsystem = services_.logSubsystem](std::stop_token token) -> QCoro::Task<void> {
        const auto [source, target] = direction();
        if (heldForTest)
            co_await platform::runOffMain([subsystem] {
                platform::Logger(subsystem, u"CaptureCoordinator"_s).log("Warm-up held until the process ends");
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(1));
            });
        co_await ocr->warmUp(token);
        if (token.stop_requested())
            co_return;
        co_await engine->warmUp(source, target, token);
    });
}

void WarmUpKeeper::relaxWhenIdle()
{
    relaxTask_.cancel();
    relaxTask_ = platform::spawnOnMain([self = QPointer(this), clock = services_.clock, pool = services_.backgroundPool,
                                        release = services_.releaseFreeMemory, ocr = services_.ocrService,
                                        translator = services_.translator](std::stop_token token) -> QCoro::Task<void> {
        // The run's images and windows are let go on later turns of the event loop; once they are,
        // the allocator hands their memory back.
        if (co_await clock->sleep(memoryReleaseDelay, token) != platform::SleepResult::elapsed)
            co_return;
        co_await platform::runOffMain(release, pool);
        if (!self || token.stop_requested())
            co_return;
        // The next request after this long warms up again anyway.
        const auto idle = std::chrono::milliseconds(warmthMilliseconds) - memoryReleaseDelay;
        if (co_await clock->sleep(idle, token) != platform::SleepResult::elapsed)
            co_return;
        if (!self || token.stop_requested() || !self->services_.isIdle())
            co_return;
        if (translator)
            translator->relax();
        co_await ocr->relax();
    });
}

void WarmUpKeeper::releaseAfterRun()
{
    relaxTask_.cancel();
    relaxTask_ =
        platform::spawnOnMain([clock = services_.clock, pool = services_.backgroundPool,
                               release = services_.releaseFreeMemory](std::stop_token token) -> QCoro::Task<void> {
            // Past the reveal, so that it never competes with the result's own animation.
            if (co_await clock->sleep(memoryReleaseDelay, token) != platform::SleepResult::elapsed)
                co_return;
            co_await platform::runOffMain(release, pool);
        });
}

std::pair<platform::Language, platform::Language> warmUpDirection(const AppSettings& settings)
{
    const platform::Language& target = settings.targetLanguage;
    if (settings.lastSourceLanguage && !settings.lastSourceLanguage->isSameLanguage(target))
        return {*settings.lastSourceLanguage, target};
    const platform::Language english = platform::Language::fromIdentifier(u"en");
    return {target.isSameLanguage(english) ? settings.preferredSourceLanguage : english, target};
}

} // namespace korvane
