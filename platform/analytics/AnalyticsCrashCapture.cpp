/*
 * Writes a small text report when the process dies of a fatal signal or an uncaught exception, and
 * turns such a text back into event properties. install sets the path and hooks both handlers but
 * leaves writing off, so setWritingEnabled must follow each install before a crash leaves a
 * report. Both handlers go through writeReport, which works from the fixed path buffer, the flags
 * and stack memory. Work that allocates, such as demangling and splitting frame lines, waits for
 * exceptionProperties. The line format ties the two halves together, so change the writer and the
 * parser as one.
 */
#include "platform/analytics/AnalyticsCrashCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantList>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <typeinfo>
#include <unistd.h>

namespace korvane::platform::crash_capture {

using namespace Qt::StringLiterals;

namespace {

// Everything the handlers touch is set up beforehand; in a handler only async-signal-safe calls
// run (open, write, close, sigaction, raise, and backtrace after it was warmed up).

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int fatalSignalCount = int(std::size(fatalSignals));
constexpr int maximumFrames = 64;
constexpr const char* reportHeader = "korvane-crash-report 1\n";

// A fixed buffer lets a handler open the path without allocating; it is empty until install has
// accepted a path.
char reportPath[4096];
volatile std::sig_atomic_t writingEnabled = 0;
std::atomic<bool> reportStarted{false};
// Entry i belongs to fatalSignals[i]; onFatalSignal finds the action to restore by that index.
struct sigaction previousActions[fatalSignalCount];
std::terminate_handler previousTerminate = nullptr;
bool installed = false;

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// write may take only part of the text or be interrupted, so the loop goes on from where it
// stopped. Another error, or a write of nothing, ends it and leaves the report short.
void writeText(int fd, const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= std::size_t(written);
    }
}

// Fills the buffer from its end because the last digit comes out first: -15 stores 5, then 1, then
// the minus sign. Negating as unsigned also works for the smallest int, whose 11 characters and
// terminator fit in 16.
void writeNumber(int fd, int number)
{
    char digits[16];
    char* end = digits + sizeof digits;
    char* at = end;
    *--at = '\0';
    unsigned value = number < 0 ? 0u - unsigned(number) : unsigned(number);
    do {
        *--at = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (number < 0)
        *--at = '-';
    writeText(fd, at);
}

// One report per process: the first crash wins, also when two threads crash at once.
void writeReport(const char* kind, const char* type, int signal)
{
    // Testing writingEnabled first keeps a crash while writing is off from using up the one
    // report. An uncaught exception usually ends in abort, whose SIGABRT then finds reportStarted
    // set and cannot overwrite the exception's report.
    if (!writingEnabled || reportStarted.exchange(true))
        return;
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeText(fd, reportHeader);
    writeText(fd, "kind ");
    writeText(fd, kind);
    writeText(fd, "\ntype ");
    writeText(fd, type);
    writeText(fd, "\nsignal ");
    writeNumber(fd, signal);
    // Frames go last, since the parser takes each line after this marker as a frame.
    writeText(fd, "\nframes\n");
    void* frames[maximumFrames];
    const int count = ::backtrace(frames, maximumFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void onFatalSignal(int signal, siginfo_t*, void*)
{
    writeReport("signal", signalName(signal), signal);
    // Hand the signal on: it is blocked while this runs, so it arrives once this returns, at the
    // handler that was there before (the default one ends the process).
    for (int i = 0; i < fatalSignalCount; ++i)
        if (fatalSignals[i] == signal)
            ::sigaction(signal, &previousActions[i], nullptr);
    ::raise(signal);
}

void onTerminate()
{
    // Null when terminate was called with no exception being handled. The name is written mangled,
    // because demangling allocates.
    const std::type_info* type = abi::__cxa_current_exception_type();
    writeReport("exception", type ? type->name() : "unknown", 0);
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

QString demangled(const QString& name)
{
    int status = 0;
    // The result comes from malloc, hence free as the deleter. "St13runtime_error" becomes
    // "std::runtime_error"; a name that cannot be demangled is returned unchanged.
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name.toUtf8().constData(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? QString::fromUtf8(readable.get()) : name;
}

// "module(function+0x1f) [0x55d0c3a1b2c4]", "module(+0x1f) [0x…]" or "[0x…]", innermost first.
QVariantMap frameFromSymbolLine(const QString& line)
{
    // Group 1 is the module, 2 the text in parentheses with its offset, 3 the address. For a bare
    // "[0x1f]" the first two are empty and only the address is set.
    static const QRegularExpression pattern(uR"(^(.*?)(?:\((.*)\))?\s*\[(0x[0-9a-fA-F]+)\]$)"_s);
    QVariantMap frame{{u"platform"_s, u"custom"_s}, {u"lang"_s, u"native"_s}};
    const auto match = pattern.match(line);
    if (!match.hasMatch()) {
        frame.insert(u"function"_s, line);
        return frame;
    }
    if (!match.captured(1).isEmpty())
        frame.insert(u"filename"_s, match.captured(1));
    if (!match.captured(2).isEmpty())
        frame.insert(u"function"_s, match.captured(2));
    frame.insert(u"instruction_addr"_s, match.captured(3));
    return frame;
}

} // namespace

void install(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Off before the path changes, which keeps a handler from opening a half-copied one.
    writingEnabled = 0;
    // The terminating zero needs a byte too, so the longest path taken is 4095 bytes.
    if (encoded.size() >= qsizetype(sizeof reportPath))
        return;
    std::memcpy(reportPath, encoded.constData(), std::size_t(encoded.size()) + 1);
    // Hooking again would save our own handlers as the previous ones, and a crash would be handed
    // back to itself without end.
    if (installed)
        return;
    installed = true;

    // backtrace() loads its unwinder on first use, which allocates: do that now, not in a handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    // A stack overflow leaves no stack to run the handler on.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    // SA_ONSTACK puts the handler on the stack set above. SA_NODEFER stays unset, so the signal is
    // blocked while its handler runs, as onFatalSignal needs.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < fatalSignalCount; ++i)
        ::sigaction(fatalSignals[i], &action, &previousActions[i]);
    previousTerminate = std::set_terminate(onTerminate);
}

void setWritingEnabled(bool enabled)
{
    writingEnabled = enabled && reportPath[0] != '\0' ? 1 : 0;
}

std::optional<QVariantMap> exceptionProperties(const QByteArray& report)
{
    if (!report.startsWith(reportHeader))
        return std::nullopt;
    QString kind;
    QString type;
    int signal = 0;
    QVariantList frames;
    bool inFrames = false;
    for (const QString& line : QString::fromUtf8(report).split(u'\n', Qt::SkipEmptyParts).mid(1)) {
        if (inFrames)
            frames.prepend(frameFromSymbolLine(line)); // outermost first
        else if (line == u"frames")
            inFrames = true;
        else if (line.startsWith(u"kind "))
            kind = line.mid(5);
        else if (line.startsWith(u"type "))
            type = line.mid(5);
        else if (line.startsWith(u"signal "))
            signal = line.mid(7).toInt();
    }
    // A report cut off before its kind line was complete gives nothing; one cut off later still
    // gives an event with what was written.
    if (kind != u"signal" && kind != u"exception")
        return std::nullopt;

    QVariantMap mechanism{{u"handled"_s, false}, {u"synthetic"_s, false}};
    QVariantMap exception;
    // With type SIGSEGV and signal 11, the event has type "SIGSEGV", value "Fatal signal SIGSEGV"
    // and 11 as the number in the mechanism's meta data.
    if (kind == u"signal") {
        mechanism.insert(u"type"_s, u"signal_handler"_s);
        mechanism.insert(u"meta"_s, QVariantMap{{u"signal"_s, QVariantMap{{u"number"_s, signal}, {u"name"_s, type}}}});
        exception.insert(u"type"_s, type);
        exception.insert(u"value"_s, u"Fatal signal %1"_s.arg(type));
    } else {
        mechanism.insert(u"type"_s, u"uncaught_exception"_s);
        exception.insert(u"type"_s, demangled(type));
        exception.insert(u"value"_s, u"Uncaught exception"_s);
    }
    exception.insert(u"mechanism"_s, mechanism);
    exception.insert(u"stacktrace"_s, QVariantMap{{u"type"_s, u"raw"_s}, {u"frames"_s, frames}});
    return QVariantMap{{u"$exception_level"_s, u"fatal"_s}, {u"$exception_list"_s, QVariantList{exception}}};
}

} // namespace korvane::platform::crash_capture
