#include "theme/FrameClock.h"

#include <QTimer>

#include <chrono>

namespace korvane {

void FrameClock::requestFrames(const QObject* owner, bool wanted)
{
    const bool wasRunning = isRunning();
    if (wanted && !owners_.contains(owner)) {
        owners_.insert(owner);
        connect(owner, &QObject::destroyed, this, [this, owner] { requestFrames(owner, false); });
    } else if (!wanted && owners_.remove(owner)) {
        disconnect(owner, &QObject::destroyed, this, nullptr);
    }
    if (wasRunning != isRunning())
        runningChanged(isRunning());
}

namespace {

class SystemFrameClock final : public FrameClock
{
public:
    SystemFrameClock()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(16);
        connect(&timer_, &QTimer::timeout, this, &FrameClock::frame);
    }

    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    double referenceTime() const override
    {
        using namespace std::chrono;
        // 978307200: seconds from the Unix epoch to 1 January 2001.
        return duration<double>(system_clock::now().time_since_epoch()).count() - 978307200.0;
    }

protected:
    void runningChanged(bool running) override
    {
        if (running)
            timer_.start();
        else
            timer_.stop();
    }

private:
    QTimer timer_;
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
    Q_EMIT frame();
}

void ManualFrameClock::run(double seconds, double step)
{
    for (double done = 0; done + 1e-9 < seconds; done += step)
        advance(std::min(step, seconds - done));
}

} // namespace korvane
