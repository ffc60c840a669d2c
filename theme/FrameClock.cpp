#include "theme/FrameClock.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace korvane {

void FrameClock::onFrame(const QObject* owner, std::function<void()> onFrame)
{
    watch(owner);
    handlers_.emplace(owner, std::move(onFrame));
}

void FrameClock::requestFrames(const QObject* owner, bool wanted)
{
    const bool wasRunning = isRunning();
    if (wanted && !owners_.contains(owner)) {
        watch(owner);
        owners_.insert(owner);
    } else if (!wanted) {
        owners_.remove(owner);
    }
    if (due_.remove(owner))
        dueFramesChanged();
    if (wasRunning != isRunning())
        runningChanged(isRunning());
}

void FrameClock::requestFrame(const QObject* owner, double at)
{
    if (owners_.contains(owner))
        return;
    watch(owner);
    due_.insert(owner, at);
    dueFramesChanged();
}

std::optional<double> FrameClock::nextDueFrame() const
{
    std::optional<double> earliest;
    for (const double at : due_)
        earliest = earliest ? std::min(*earliest, at) : at;
    return earliest;
}

void FrameClock::watch(const QObject* owner)
{
    if (!watched_.contains(owner)) {
        watched_.insert(owner);
        connect(owner, &QObject::destroyed, this, [this, owner] { forget(owner); });
    }
}

void FrameClock::forget(const QObject* owner)
{
    disconnect(owner, &QObject::destroyed, this, nullptr);
    watched_.remove(owner);
    if (due_.remove(owner))
        dueFramesChanged();
    handlers_.remove(owner);
    deliveredTo_.remove(owner);
    requestFrames(owner, false);
}

void FrameClock::tick()
{
    // A frame is never drawn before its time, which would show the picture unchanged and need
    // another; a millisecond covers the timers' rounding.
    const double dueBy = now() + 0.001;
    QSet<const QObject*> due;
    for (auto it = due_.begin(); it != due_.end();) {
        if (it.value() <= dueBy) {
            due.insert(it.key());
            it = due_.erase(it);
        } else {
            ++it;
        }
    }
    // Also when none fell due: a timer that woke a little early must be set again.
    if (!due.isEmpty() || !due_.isEmpty())
        dueFramesChanged();
    // A handler may start or stop frames, or end its owner or another: each owner is asked afresh.
    const QList<const QObject*> owners = owners_.values() + due.values();
    QSet<const QObject*> served;
    for (const QObject* owner : owners) {
        if (served.contains(owner) || !(owners_.contains(owner) || (due.contains(owner) && watched_.contains(owner))))
            continue;
        served.insert(owner);
        const auto handler = handlers_.constFind(owner);
        if (handler == handlers_.constEnd())
            continue;
        ++delivered_;
        ++deliveredTo_[owner];
        // A copy: the handler may replace itself.
        const std::function<void()> call = *handler;
        call();
    }
}

FrameSubscription::FrameSubscription(std::shared_ptr<FrameClock> clock, const QObject* owner)
    : clock_(std::move(clock)),
      owner_(owner)
{}

FrameSubscription::~FrameSubscription()
{
    clock_->requestFrames(owner_, false);
}

void FrameSubscription::onFrame(std::function<void()> onFrame)
{
    clock_->onFrame(owner_, std::move(onFrame));
}

void FrameSubscription::requestFrames(bool wanted)
{
    clock_->requestFrames(owner_, wanted);
}

void FrameSubscription::requestFrame(double at)
{
    clock_->requestFrame(owner_, at);
}

namespace {

class SystemFrameClock final : public FrameClock
{
public:
    SystemFrameClock()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(16);
        connect(&timer_, &QTimer::timeout, this, &SystemFrameClock::tick);
        wake_.setTimerType(Qt::PreciseTimer);
        wake_.setSingleShot(true);
        connect(&wake_, &QTimer::timeout, this, &SystemFrameClock::tick);
    }

    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    double referenceTime() const override
    {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }

protected:
    void runningChanged(bool running) override
    {
        if (running)
            timer_.start();
        else
            timer_.stop();
        dueFramesChanged();
    }

    void dueFramesChanged() override
    {
        // While every frame is drawn, the frame timer hands out the single frames too.
        const std::optional<double> due = nextDueFrame();
        if (!due || timer_.isActive()) {
            wake_.stop();
            return;
        }
        wake_.start(std::max(0, int(std::ceil((*due - now()) * 1000))));
    }

private:
    QTimer timer_;
    QTimer wake_;
};

} // namespace

std::shared_ptr<FrameClock> systemFrameClock()
{
    // Kept to the end of the process: its timer must not outlive the application object.
    static FrameClock* const clock = new SystemFrameClock;
    return std::shared_ptr<FrameClock>(clock, [](FrameClock*) {});
}

void ManualFrameClock::advance(double seconds)
{
    now_ += seconds;
    tick();
}

void ManualFrameClock::run(double seconds, double step)
{
    for (double done = 0; done + 1e-9 < seconds; done += step)
        advance(std::min(step, seconds - done));
}

} // namespace korvane
