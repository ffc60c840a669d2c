#pragma once

// Diagnostic log: one Qt logging category per "<subsystem>.<Category>", messages written from
// printf-like formats whose arguments are all public ("%{public}s", "%{public}ld", "%{public}u",
// "%{public}f"), and signposted intervals that log their durations.
//
// Levels: the default level is QtInfoMsg, the error level QtWarningMsg (a failed run is recoverable).

#include "platform/core/Concurrency.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace korvane::platform {

// The application identifier fixed at build time; the subsystem of every log category.
QString defaultLogSubsystem();

// One argument of a log message.
class LogValue
{
public:
    LogValue(const QString& text) : value_(text) {}
    LogValue(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    LogValue(double number) : value_(number) {}
    LogValue(float number) : value_(double(number)) {}
    template <std::signed_integral I> LogValue(I number) : value_(static_cast<long long>(number)) {}
    template <std::unsigned_integral I>
        requires(!std::same_as<I, bool>)
    LogValue(I number) : value_(static_cast<unsigned long long>(number))
    {}

    QString toString() const;
    QString toFixed() const;   // "%f": six decimals
    QString toInteger() const; // "%d", "%ld", "%u": a decimal integer

private:
    std::variant<QString, long long, unsigned long long, double> value_;
};

// Replaces each conversion ("%s", "%d", "%ld", "%lld", "%u", "%lu", "%f", each optionally
// "%{public}…") with the next argument, and "%%" with "%". A missing argument leaves the text empty.
QString formatLogMessage(const char* utf8Format, std::span<const LogValue> arguments);

class Logger
{
public:
    Logger(const QString& subsystem, const QString& category);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    QString name() const { return QString::fromUtf8(name_); }
    const QLoggingCategory& category() const { return *category_; }

    void log(const char* utf8Format, std::initializer_list<LogValue> arguments = {}) const;
    void error(const char* utf8Format, std::initializer_list<LogValue> arguments = {}) const;

private:
    void write(QtMsgType type, const char* utf8Format, std::initializer_list<LogValue> arguments) const;

    // QLoggingCategory keeps the pointer to its name: the name must outlive it.
    QByteArray name_;
    std::unique_ptr<QLoggingCategory> category_;
};

class Signposter;

// An open interval; ends itself (and logs) when destroyed unless ended before.
class SignpostInterval
{
public:
    SignpostInterval() = default;
    SignpostInterval(SignpostInterval&& other) noexcept { *this = std::move(other); }
    SignpostInterval& operator=(SignpostInterval&& other) noexcept;
    ~SignpostInterval() { end(); }

    bool isOpen() const { return signposter_ != nullptr; }
    void end();

private:
    friend class Signposter;
    SignpostInterval(std::shared_ptr<const Signposter> signposter, QString name, std::uint64_t id, TimePoint begin)
        : signposter_(std::move(signposter)),
          name_(std::move(name)),
          id_(id),
          begin_(begin)
    {}

    std::shared_ptr<const Signposter> signposter_;
    QString name_;
    std::uint64_t id_ = 0;
    TimePoint begin_{};
};

// Named intervals ("Run", "Capture", …) logged in the "<subsystem>.PointsOfInterest" category as
// "<name> begin [<id>]" and "<name> end [<id>]: <milliseconds> ms". One id ties a run's intervals.
class Signposter : public std::enable_shared_from_this<Signposter>
{
public:
    static std::shared_ptr<Signposter> make(const QString& subsystem, std::shared_ptr<Clock> clock);

    std::uint64_t makeSignpostID() const;
    SignpostInterval beginInterval(const QString& name, std::uint64_t id) const;
    const Logger& logger() const { return logger_; }

private:
    friend class SignpostInterval;
    struct Private
    {};

public:
    Signposter(Private, const QString& subsystem, std::shared_ptr<Clock> clock);

private:
    void endInterval(const QString& name, std::uint64_t id, TimePoint begin) const;

    Logger logger_;
    std::shared_ptr<Clock> clock_;
    mutable std::uint64_t nextID_ = 1;
};

// Collects every message logged while it exists (for tests). One at a time per process.
class LogCapture
{
public:
    struct Line
    {
        QString category;
        QtMsgType type;
        QString message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // The messages of one category, in order.
    QStringList messages(const QString& category) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex mutex_;
    std::vector<Line> lines_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace korvane::platform
