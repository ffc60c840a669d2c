#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

// The time drawn pictures follow, and frames at the display's pace for the pictures that move, each
// handed only to the owners that asked for it. Main thread only.
class FrameClock : public QObject
{
    Q_OBJECT

public:
    // Seconds on a steady clock: what animations are timed against.
    virtual double now() const = 0;
    // Seconds on the wall clock since the Unix epoch: the phase of loops, so that every loop on screen
    // moves in step and joins its cycle mid-way.
    virtual double referenceTime() const = 0;

    // Calls `onFrame` about once per display refresh while `owner` wants frames, and at no other
    // time: a picture that stands still is not woken by another that moves. One handler per owner;
    // a destroyed owner's handler is dropped.
    void onFrame(const QObject* owner, std::function<void()> onFrame);
    // Whether `owner` wants a frame on every display refresh from now on; false also drops a frame
    // asked for with requestFrame. An owner that is destroyed stops wanting them.
    void requestFrames(const QObject* owner, bool wanted);
    // One frame for `owner` at `at` seconds on the steady clock, or on the first display refresh
    // after it: what a picture that moves slowly, or stands still for a while, asks for. Replaces
    // the owner's earlier request; no effect while it wants every frame.
    void requestFrame(const QObject* owner, double at);
    // Whether some owner wants every frame.
    bool isRunning() const { return !owners_.isEmpty(); }
    bool wantsFrames(const QObject* owner) const { return owners_.contains(owner) || due_.contains(owner); }
    // The earliest single frame asked for, if any.
    std::optional<double> nextDueFrame() const;

    // Frames handed to owners since the clock was made, counted per owner: what moving costs.
    qint64 framesDelivered() const { return delivered_; }
    qint64 framesDelivered(const QObject* owner) const { return deliveredTo_.value(owner); }

protected:
    // Hands one frame to every owner that wants frames now.
    void tick();
    virtual void runningChanged(bool running) = 0;
    // The single frames asked for changed: nextDueFrame() tells the earliest.
    virtual void dueFramesChanged() {}

private:
    void watch(const QObject* owner);
    void forget(const QObject* owner);

    QSet<const QObject*> watched_;
    QSet<const QObject*> owners_;
    QHash<const QObject*, double> due_;
    QHash<const QObject*, std::function<void()>> handlers_;
    QHash<const QObject*, qint64> deliveredTo_;
    qint64 delivered_ = 0;
};

// A view's frames from its clock, held for as long as the view lives: what it does on each frame,
// and whether it wants every frame, one, or none. It stops wanting them when it goes, so that a
// view does not have to remember to. Main thread only.
class FrameSubscription
{
public:
    // Frames of `clock` for `owner`, which holds this; none wanted yet.
    FrameSubscription(std::shared_ptr<FrameClock> clock, const QObject* owner);
    ~FrameSubscription();
    FrameSubscription(const FrameSubscription&) = delete;
    FrameSubscription& operator=(const FrameSubscription&) = delete;

    // What the owner does on each frame handed to it (FrameClock::onFrame).
    void onFrame(std::function<void()> onFrame);
    // Every frame from now on, or none (FrameClock::requestFrames).
    void requestFrames(bool wanted);
    // One frame at `at` seconds on the clock (FrameClock::requestFrame).
    void requestFrame(double at);
    bool wantsFrames() const { return clock_->wantsFrames(owner_); }

private:
    std::shared_ptr<FrameClock> clock_;
    const QObject* owner_;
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

    // Moves time on by `seconds` and hands one frame to the owners that want frames (a single frame
    // asked for falls due once time has reached it).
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
