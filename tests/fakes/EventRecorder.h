#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>

namespace korvane::testing {

// One ordered trace of what the fakes were asked and what the run logged, so a test can assert the
// exact order of a whole run. While it exists it also takes the run's log ("<subsystem>.CaptureCoordinator",
// as "log: …" at the default level and "error: …" at the error level) and its signposted intervals
// ("<subsystem>.PointsOfInterest", as "signpost: Run begin", without ids and durations). One at a time.
class EventRecorder
{
public:
    EventRecorder()
    {
        Q_ASSERT(!active());
        active() = this;
        previous_ = qInstallMessageHandler(&EventRecorder::handle);
    }
    ~EventRecorder()
    {
        qInstallMessageHandler(previous_);
        active() = nullptr;
    }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    void record(const QString& event)
    {
        QMutexLocker lock(&mutex_);
        events_ << event;
    }

    QStringList events() const
    {
        QMutexLocker lock(&mutex_);
        return events_;
    }
    // The events since the last take().
    QStringList take()
    {
        QMutexLocker lock(&mutex_);
        return std::exchange(events_, {});
    }
    // The events without the signposts, which a cancelled run still closes.
    static QStringList withoutSignposts(const QStringList& events)
    {
        QStringList kept;
        for (const QString& event : events)
            if (!event.startsWith(QStringLiteral("signpost: ")))
                kept << event;
        return kept;
    }

private:
    static EventRecorder*& active()
    {
        static EventRecorder* recorder = nullptr;
        return recorder;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        EventRecorder* recorder = active();
        const QString category = QString::fromUtf8(context.category ? context.category : "");
        if (!recorder)
            return;
        if (category.endsWith(QStringLiteral(".CaptureCoordinator")))
            recorder->record((type == QtWarningMsg ? QStringLiteral("error: ") : QStringLiteral("log: ")) + message);
        else if (category.endsWith(QStringLiteral(".PointsOfInterest")))
            recorder->record(QStringLiteral("signpost: ") + message.section(QStringLiteral(" ["), 0, 0));
        else if (recorder->previous_)
            recorder->previous_(type, context, message);
    }

    mutable QMutex mutex_;
    QStringList events_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace korvane::testing
