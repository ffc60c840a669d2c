// Times the installed application's whole warm run on the dense page shown on screen: from the
// shortcut's capture of the dragged region to the first paint of its translation, and to the moment
// the translation is fully on screen, as the app logs them, against one cold `tesseract`
// command-line run on the same pixels. Then what the app costs besides: its memory (PSS, its own and
// its Apertium pipelines') after warm-up, after 20 runs and after an idle while, and its CPU over
// 30 s of a result left on screen and of the welcome guide left open.
// Usage: korvane_bench_whole <installed korvane program> [runs]
// It needs an X display with a window manager (bench/run whole starts both) and xdotool.

#include "Fixtures.h"

#include "platform/memory.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <QFile>
#include <QHash>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

using namespace korvane::bench;
using namespace Qt::StringLiterals;

namespace {

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

QImage grab(const QRect& rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

bool isWhite(const QImage& pixel)
{
    return !pixel.isNull() && pixel.pixelColor(0, 0) == QColor(Qt::white);
}

// The installed app, started with throwaway folders, its guide already completed and every log
// category on, translating into Spanish.
class App
{
public:
    explicit App(const QString& program, bool completedGuide = true)
    {
        const QDir folders(home_.path());
        const QString config = u"config/" KORVANE_BUNDLE_ID ""_s;
        for (const QString& name : {config, u"run"_s, u"data"_s, u"cache"_s})
            folders.mkpath(name);
        QFile::setPermissions(folders.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(folders.filePath(config + u"/settings.ini"_s));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(completedGuide ? "[General]\nhasCompletedOnboarding=true\ntargetLanguage=es\n"
                                          : "[General]\nsharesUsageStatistics=false\ntargetLanguage=es\n");
        settings.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"HOME"_s, home_.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, folders.filePath(u"config"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, folders.filePath(u"run"_s));
        environment.insert(u"XDG_DATA_HOME"_s, folders.filePath(u"data"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, folders.filePath(u"cache"_s));
        environment.insert(u"QT_LOGGING_RULES"_s, u"com.korvane.*=true"_s);
        environment.remove(u"OMP_THREAD_LIMIT"_s);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, {});
        process_.waitForStarted(20000);
    }

    ~App()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    qint64 pid() const { return process_.processId(); }

    // What the app printed since the last call.
    QString newOutput()
    {
        const QString text = QString::fromUtf8(process_.readAll());
        all_ += text;
        return text;
    }
    const QString& output() const { return all_; }

private:
    QTemporaryDir home_;
    QProcess process_;
    QString all_;
};

struct Timing
{
    double capture = 0;
    double ocr = 0;
    double translation = 0;
    double firstPaint = 0;
    double fullyShown = 0;
};

// The fields of /proc/<pid>/stat after the command's name.
QList<QByteArray> statFields(qint64 pid)
{
    QFile file(u"/proc/%1/stat"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// Seconds of CPU the process has used, user and system.
double cpuSeconds(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 13)
        return 0;
    // utime and stime, the 14th and 15th fields of the whole line.
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Every process started by `pid`, however deep: the Apertium pipelines' stages.
QList<qint64> descendants(qint64 pid)
{
    QHash<qint64, QList<qint64>> children;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        const QList<QByteArray> fields = ok ? statFields(child) : QList<QByteArray>{};
        if (fields.size() > 1)
            children[fields[1].toLongLong()] << child;
    }
    QList<qint64> found;
    QList<qint64> next{pid};
    while (!next.isEmpty()) {
        const QList<qint64> parents = std::exchange(next, {});
        for (const qint64 parent : parents) {
            found << children.value(parent);
            next << children.value(parent);
        }
    }
    return found;
}

struct Footprint
{
    double appMegabytes = 0;
    double pipelinesMegabytes = 0;
    qsizetype pipelineProcesses = 0;
};

Footprint footprint(qint64 pid)
{
    Footprint result;
    result.appMegabytes = double(korvane::platform::proportionalSetSize(pid).value_or(0)) / (1 << 20);
    for (const qint64 child : descendants(pid)) {
        result.pipelinesMegabytes += double(korvane::platform::proportionalSetSize(child).value_or(0)) / (1 << 20);
        ++result.pipelineProcesses;
    }
    return result;
}

void printFootprint(const char* when, const Footprint& f)
{
    std::printf("%-34s %8.0f MB %8.0f MB in %lld processes\n", when, f.appMegabytes, f.pipelinesMegabytes,
                static_cast<long long>(f.pipelineProcesses));
}

// The app's CPU over `seconds`, as a share of one core.
double cpuShare(qint64 pid, int seconds)
{
    const double before = cpuSeconds(pid);
    waitFor([] { return false; }, std::chrono::seconds(seconds));
    return (cpuSeconds(pid) - before) / seconds;
}

// Waits until the app's memory has stopped growing: its warm-up is over.
void waitUntilSettled(qint64 pid)
{
    double last = -1;
    int steady = 0;
    const QDeadlineTimer bound(std::chrono::seconds(60));
    while (steady < 3 && !bound.hasExpired()) {
        waitFor([] { return false; }, std::chrono::seconds(1));
        const double now = footprint(pid).appMegabytes;
        steady = std::abs(now - last) < 2 ? steady + 1 : 0;
        last = now;
    }
}

// One run: the shortcut until the overlay covers the page, a drag over `region`, the app's timing
// line, and Escape until the page shows again.
std::optional<Timing> run(App& app, const QRect& region, QPoint probe, bool leaveShown = false)
{
    const QDeadlineTimer keysTaken(std::chrono::seconds(60));
    bool selecting = false;
    while (!selecting && !keysTaken.hasExpired() && app.isRunning()) {
        if (!xdotool({u"key"_s, u"ctrl+alt+a"_s}))
            return std::nullopt;
        selecting = waitFor([&] { return !isWhite(grab(QRect(probe, QSize(1, 1)))); }, std::chrono::seconds(2));
    }
    if (!selecting)
        return std::nullopt;
    app.newOutput();
    const QPoint from = region.topLeft();
    const QPoint to = region.bottomRight();
    const QPoint middle = (from + to) / 2;
    if (!(xdotool({u"mousemove"_s, QString::number(from.x()), QString::number(from.y())})
          && xdotool({u"mousedown"_s, u"1"_s})
          && xdotool({u"mousemove"_s, QString::number(middle.x()), QString::number(middle.y())})
          && xdotool({u"mousemove"_s, QString::number(to.x()), QString::number(to.y())})
          && xdotool({u"mouseup"_s, u"1"_s})))
        return std::nullopt;

    static const QRegularExpression timingLine(
        u"Timing: capture (\\d+) ms, OCR (\\d+) ms, translation (\\d+) ms, first paint (\\d+) ms"_s);
    static const QRegularExpression shownLine(u"Timing: text fully shown (\\d+) ms"_s);
    QString printed;
    QRegularExpressionMatch match;
    QRegularExpressionMatch shown;
    const bool logged = waitFor(
        [&] {
            printed += app.newOutput();
            match = timingLine.match(printed);
            shown = shownLine.match(printed);
            return (match.hasMatch() && shown.hasMatch()) || !app.isRunning();
        },
        std::chrono::seconds(120));
    if (!logged || !match.hasMatch())
        return std::nullopt;
    const Timing timing{match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble(),
                        match.captured(4).toDouble(), shown.captured(1).toDouble()};
    if (leaveShown)
        return timing;
    // The result stays until it is dismissed; the page must be back before the next run.
    waitFor([] { return false; }, std::chrono::milliseconds(500));
    waitFor(
        [&] {
            xdotool({u"key"_s, u"Escape"_s});
            return waitFor([&] { return isWhite(grab(QRect(probe, QSize(1, 1)))); }, std::chrono::seconds(1));
        },
        std::chrono::seconds(20));
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvane_bench_whole <installed korvane program> [runs]\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    // The page in a window of its own at a known place, as another application would show it.
    const Fixture page = pageOfProse(false);
    const QRect shown(QPoint(40, 40), page.image.size());
    QLabel window;
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setPixmap(QPixmap::fromImage(page.image));
    window.setGeometry(shown);
    window.show();
    if (!waitFor([&] { return grab(shown) == page.image.convertToFormat(grab(shown).format()); },
                 std::chrono::seconds(10))) {
        std::fprintf(stderr, "the page never showed\n");
        return 1;
    }

    App app(program);
    waitUntilSettled(app.pid());
    const Footprint warmedUp = footprint(app.pid());
    // The text without the page's empty foot; the probe is paper the overlay darkens.
    const QRect region = QRect(shown.topLeft() + QPoint(20, 10), QSize(1240, 560));
    const QPoint probe = shown.topLeft() + QPoint(8, 8);
    // The first run starts the warm-up and is not counted.
    if (!run(app, region, probe)) {
        std::fprintf(stderr, "the first run did not finish%s\n%s\n", app.isRunning() ? "" : " (the app ended)",
                     qPrintable(app.output()));
        return 1;
    }
    std::vector<double> capture, ocr, translation, whole, fullyShown;
    for (int i = 0; i < runs; ++i) {
        const auto timing = run(app, region, probe);
        if (!timing) {
            std::fprintf(stderr, "run %d did not finish\n%s\n", i + 1, qPrintable(app.output()));
            return 1;
        }
        capture.push_back(timing->capture);
        ocr.push_back(timing->ocr);
        translation.push_back(timing->translation);
        whole.push_back(timing->firstPaint);
        fullyShown.push_back(timing->fullyShown);
    }
    // Ordinary use: twenty runs in all, the last one's result left on screen with the pointer on it.
    constexpr int ordinaryRuns = 20;
    for (int i = runs + 1; i < ordinaryRuns - 1; ++i) {
        if (!run(app, region, probe)) {
            std::fprintf(stderr, "run %d did not finish\n%s\n", i + 1, qPrintable(app.output()));
            return 1;
        }
    }
    if (!run(app, region, probe, true)) {
        std::fprintf(stderr, "the last run did not finish\n%s\n", qPrintable(app.output()));
        return 1;
    }
    waitFor([] { return false; }, std::chrono::seconds(2));
    const double resultCpu = cpuShare(app.pid(), 30);
    const Footprint afterRuns = footprint(app.pid());
    xdotool({u"key"_s, u"Escape"_s});
    // Past the app's idle while, after which it gives back what it does not need.
    waitFor([] { return false; }, std::chrono::seconds(130));
    const Footprint afterIdle = footprint(app.pid());

    // The command line on the pixels the app captured.
    QTemporaryDir folder;
    const QString file = folder.filePath(u"region.png"_s);
    grab(region).save(file);
    const double cold = coldTesseract(file, runs).milliseconds;
    if (qEnvironmentVariableIsSet("KORVANE_BENCH_SHOW"))
        std::printf("%s\n", qPrintable(app.output()));
    std::printf("whole warm run on the %dx%d page region, median of %d (ms)\n", region.width(), region.height(), runs);
    std::printf("%10s %8s %12s %12s %12s %14s %7s\n", "capture", "OCR", "translation", "first paint", "fully shown",
                "cli cold", "ratio");
    std::printf("%10.0f %8.0f %12.0f %12.0f %12.0f %14.0f %7.2f\n", median(capture), median(ocr), median(translation),
                median(whole), median(fullyShown), cold, median(whole) / cold);

    // The welcome guide, open on its first page in an app of its own.
    App guide(program, false);
    waitUntilSettled(guide.pid());
    const double guideCpu = cpuShare(guide.pid(), 30);

    std::printf("\nmemory (PSS)                        app          Apertium pipelines\n");
    printFootprint("after warm-up", warmedUp);
    printFootprint("after 20 runs, result shown", afterRuns);
    printFootprint("after 130 s idle", afterIdle);
    std::printf("\nCPU over 30 s (share of one core)\n");
    std::printf("%-34s %7.1f %%\n", "a result left on screen", 100 * resultCpu);
    std::printf("%-34s %7.1f %%\n", "the welcome guide left open", 100 * guideCpu);
    return 0;
}
