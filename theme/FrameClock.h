#pragma once

#include <QObject>
#include <QSet>

#include <memory>

namespace korvane {

// The time drawn pictures follow, and a frame signal at the display's pace while anything moves.
// Main thread only.
class FrameClock : public QObject
{
    Q_OBJECT

public:
    // Seconds on a steady clock: what animations are timed against.
    virtual double now() const = 0;
    // Seconds since 1 January 2001, 00:00 UTC: the phase of loops, so that every loop on screen
    // moves in step and joins its cycle mid-way.
    virtual double referenceTime() const = 0;

    // While at least one owner wants frames, frame() is sent about once per display refresh. An
    // owner that is destroyed stops wanting them.
    void requestFrames(const QObject* owner, bool wanted);
    bool isRunning() const { return !owners_.isEmpty(); }

Q_SIGNALS:
    void frame();

protected:
    virtual void runningChanged(bool running) = 0;

private:
    QSet<const QObject*> owners_;
};

// The process's clock: wall time, frames from a timer.
std::shared_ptr<FrameClock> systemFrameClock();

// Time that moves only when told, for tests and for rendering pictures of a given moment.
class ManualFrameClock final : public FrameClock
{
    Q_OBJECT

public:
    explicit ManualFrameClock(double referenceTime = 0) : referenceStart_(referenceTime) {}

    double now() const override { return now_; }
    double referenceTime() const override { return referenceStart_ + now_; }

    // Moves time on by `seconds` and sends one frame.
    void advance(double seconds);
    // Moves time on in steps of `step` seconds, one frame each, as a display would.
    void run(double seconds, double step = 1.0 / 60);

protected:
    void runningChanged(bool) override {}

private:
    double referenceStart_;
    double now_ = 0;
};

} // namespace korvane
