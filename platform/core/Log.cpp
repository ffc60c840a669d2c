/*
 * Formats log messages and hands them to Qt's logging, measures named intervals and can capture
 * the output. A Logger checks its category, formats the text and passes it to Qt's message
 * handler. A Signposter logs the start of an interval and gives out a SignpostInterval that keeps
 * it alive and reports back when it ends. LogCapture replaces the process-wide handler while it
 * exists, so it sees the messages of every category.
 */
#include "platform/core/Log.h"

#include <QMessageLogger>

#include <cstring>

namespace korvane::platform {

QString defaultLogSubsystem()
{
    return QStringLiteral(KORVANE_APP_ID);
}

QString LogValue::toString() const
{
    return std::visit(
        [](const auto& v) -> QString {
            using V = std::decay_t<decltype(v)>;
            // Seventeen significant digits are enough to read back the same double, so 0.1 appears
            // as 0.10000000000000001.
            if constexpr (std::is_same_v<V, QString>)
                return v;
            else if constexpr (std::is_same_v<V, double>)
                return QString::number(v, 'g', 17);
            else
                return QString::number(v);
        },
        value_);
}

// Integers are widened to double first, so 3 gives "3.000000". Text has no number to format and is
// returned unchanged.
QString LogValue::toFixed() const
{
    if (auto number = std::get_if<double>(&value_))
        return QString::number(*number, 'f', 6);
    if (auto number = std::get_if<long long>(&value_))
        return QString::number(double(*number), 'f', 6);
    if (auto number = std::get_if<unsigned long long>(&value_))
        return QString::number(double(*number), 'f', 6);
    return toString();
}

QString LogValue::toInteger() const
{
    if (auto number = std::get_if<double>(&value_))
        return QString::number(static_cast<long long>(*number));
    return toString();
}

// Scans once, with i on the percent sign and j looking ahead for the conversion letter. In
// "%{public}ld ms" with 42, j moves from 1 past the mark to 9 and past the "l" to 10, where "d"
// selects toInteger. The scan goes on at 11 and the result is "42 ms".
QString formatLogMessage(const char* utf8Format, std::span<const LogValue> arguments)
{
    const QString format = QString::fromUtf8(utf8Format);
    static const QString publicMark = QStringLiteral("{public}");
    QString out;
    out.reserve(format.size() + 16 * qsizetype(arguments.size()));
    std::size_t next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        // A percent sign at the very end has nothing after it and is kept as text.
        if (c != u'%' || i + 1 >= n) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (format[j] == u'%') {
            out += u'%';
            i = j;
            continue;
        }
        if (QStringView(format).mid(j).startsWith(publicMark))
            j += publicMark.size();
        while (j < n && format[j] == u'l')
            ++j;
        if (j >= n || !QStringView(u"sdiuf").contains(format[j])) {
            out += c; // not a conversion we know: keep the text as it stands
            continue;
        }
        const QChar conversion = format[j];
        if (next < arguments.size()) {
            const LogValue& value = arguments[next];
            if (conversion == u's')
                out += value.toString();
            else if (conversion == u'f')
                out += value.toFixed();
            else
                out += value.toInteger();
        }
        // Counts the conversion even when no argument is left, and such a conversion vanishes from
        // the output. Surplus arguments are ignored.
        ++next;
        i = j;
    }
    return out;
}

// Members are built in the order of their declaration, so name_ must stay declared before
// category_, which takes a pointer into it. QtDebugMsg enables all levels unless logging rules say
// otherwise.
Logger::Logger(const QString& subsystem, const QString& category)
    : name_((subsystem + u'.' + category).toUtf8()),
      category_(std::make_unique<QLoggingCategory>(name_.constData(), QtDebugMsg))
{}

void Logger::log(const char* utf8Format, std::initializer_list<LogValue> arguments) const
{
    write(QtInfoMsg, utf8Format, arguments);
}

void Logger::error(const char* utf8Format, std::initializer_list<LogValue> arguments) const
{
    write(QtWarningMsg, utf8Format, arguments);
}

void Logger::write(QtMsgType type, const char* utf8Format, std::initializer_list<LogValue> arguments) const
{
    // Checked before formatting, so a disabled level costs no string work.
    if (!category_->isEnabled(type))
        return;
    const QString message = formatLogMessage(utf8Format, std::span(arguments.begin(), arguments.size()));
    QMessageLogger logger(nullptr, 0, nullptr, category_->categoryName());
    // The finished message goes in as an argument, never as the format, so percent signs inside it
    // aren't interpreted again.
    if (type == QtWarningMsg)
        logger.warning("%s", qUtf8Printable(message));
    else
        logger.info("%s", qUtf8Printable(message));
}

SignpostInterval& SignpostInterval::operator=(SignpostInterval&& other) noexcept
{
    if (this != &other) {
        // Ends the interval held so far, which logs it, before its fields are overwritten.
        // Emptying the other's pointer then keeps the moved-from object from logging the same
        // interval again.
        end();
        signposter_ = std::exchange(other.signposter_, nullptr);
        name_ = std::move(other.name_);
        id_ = other.id_;
        begin_ = other.begin_;
    }
    return *this;
}

void SignpostInterval::end()
{
    // Clearing the member first makes a second end() do nothing, and the local pointer keeps the
    // signposter alive during the call.
    if (auto signposter = std::exchange(signposter_, nullptr))
        signposter->endInterval(name_, id_, begin_);
}

std::shared_ptr<Signposter> Signposter::make(const QString& subsystem, std::shared_ptr<Clock> clock)
{
    // Private can be named only inside the class and its friends, so others must come through
    // here. That ensures the shared ownership which shared_from_this needs.
    return std::make_shared<Signposter>(Private{}, subsystem, std::move(clock));
}

Signposter::Signposter(Private, const QString& subsystem, std::shared_ptr<Clock> clock)
    : logger_(subsystem, QStringLiteral("PointsOfInterest")),
      clock_(std::move(clock))
{}

std::uint64_t Signposter::makeSignpostID() const
{
    return nextID_++;
}

SignpostInterval Signposter::beginInterval(const QString& name, std::uint64_t id) const
{
    logger_.log("%{public}s begin [%{public}lu]", {name, id});
    // The clock is read after the begin message is written, so the time spent logging it isn't
    // counted.
    return SignpostInterval(shared_from_this(), name, id, clock_->now());
}

void Signposter::endInterval(const QString& name, std::uint64_t id, TimePoint begin) const
{
    const double milliseconds = std::chrono::duration<double, std::milli>(clock_->now() - begin).count();
    // The duration is formatted beforehand because "%f" would give six decimals: 1500 microseconds
    // read "1.500".
    logger_.log("%{public}s end [%{public}lu]: %{public}s ms", {name, id, QString::number(milliseconds, 'f', 3)});
}

namespace {
// Qt's handler is a plain function without a user pointer, so it finds the capture through this
// variable.
LogCapture* activeCapture = nullptr;
}

LogCapture::LogCapture()
{
    Q_ASSERT(!activeCapture);
    activeCapture = this;
    // Installed last, so that the handler finds activeCapture already set. The destructor goes the
    // other way round.
    previous_ = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
    activeCapture = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!activeCapture)
        return;
    // Messages can be logged from any thread, so lines_ is touched only under the mutex.
    QMutexLocker lock(&activeCapture->mutex_);
    activeCapture->lines_.push_back(Line{QString::fromUtf8(context.category ? context.category : ""), type, message});
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&mutex_);
    // The copy is made while the lock is held, so the caller can read it while logging goes on.
    return lines_;
}

QStringList LogCapture::messages(const QString& category) const
{
    QMutexLocker lock(&mutex_);
    QStringList out;
    for (const auto& line : lines_)
        if (line.category == category)
            out << line.message;
    return out;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex_);
    lines_.clear();
}

} // namespace korvane::platform
