// Times the installed application's whole warm run on the dense page shown on screen: from the
// shortcut's capture of the dragged region to the first paint of its translation, and to the moment
// the translation is fully on screen, as the app logs them, against one cold `tesseract`
// command-line run on the same pixels. Then what the app costs besides: its memory (PSS, its own and
// its Apertium pipelines') after warm-up, after 20 runs and after an idle while, and its CPU over
// 30 s of a result left on screen and of the welcome guide left open.
// With --4k, the same for a whole 3840 × 2160 screen dragged over, with the memory at the run's peak.
// Each case starts with the time to read the whole screen in memory through the display backend the
// app would choose, beside the desktop's own way of reading it.
// Usage: korvane_bench_whole [--4k] <installed korvane program> [runs]
// It runs on the X display of $DISPLAY (with a window manager and xdotool) or, without one, on the
// wlroots compositor of $WAYLAND_DISPLAY (with wtype and grim); bench/run whole starts each in turn.

#include "Desktop.h"
#include "Fixtures.h"

#include "platform/DisplayBackend.h"
#include "platform/TextRecognizer.h"
#include "reading/LiveOCRService.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <QFile>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace korvane::bench;
using namespace Qt::StringLiterals;

namespace {

// The session this run drives, made once in main().
Desktop* desktop = nullptr;

QImage grab(const QRect& rect)
{
    return desktop->grab(rect);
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
        const QString config = u"config/" KORVANE_APP_ID ""_s;
        for (const QString& name : {config, u"run"_s, u"data"_s, u"cache"_s})
            folders.mkpath(name);
        QFile::setPermissions(folders.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(folders.filePath(config + u"/settings.ini"_s));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(completedGuide ? "[General]\nhasCompletedOnboarding=true\ntargetLanguage=es\n"
                                          : "[General]\nsharesUsageStatistics=false\ntargetLanguage=es\n");
        settings.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, desktop->qtPlatform());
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
        // A later start reaches this one only once its socket is there.
        const QString socket = folders.filePath(u"run/" KORVANE_APP_ID ".socket"_s);
        waitFor([&] { return QFile::exists(socket) || !isRunning(); }, std::chrono::seconds(60));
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
    // A region selection, asked the way a user asks it in this session.
    bool requestSelection() { return desktop->requestSelection(process_.program(), process_.processEnvironment()); }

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

struct Footprint
{
    double appMegabytes = 0;
    double pipelinesMegabytes = 0;
    qsizetype pipelineProcesses = 0;
};

Footprint footprint(qint64 pid)
{
    Footprint result;
    result.appMegabytes = pssMegabytes({pid});
    const QList<qint64> pipelines = descendants(pid);
    result.pipelinesMegabytes = pssMegabytes(pipelines);
    result.pipelineProcesses = pipelines.size();
    return result;
}

void printFootprint(const char* when, const Footprint& f)
{
    std::printf("%-34s %8.0f MB %8.0f MB in %lld processes\n", when, f.appMegabytes, f.pipelinesMegabytes,
                static_cast<long long>(f.pipelineProcesses));
}

// Each process's CPU over the same `seconds`, as a share of one core.
std::vector<double> cpuShares(const std::vector<qint64>& pids, int seconds)
{
    std::vector<double> before;
    before.reserve(pids.size());
    for (qint64 pid : pids)
        before.push_back(cpuSeconds(pid));
    waitFor([] { return false; }, std::chrono::seconds(seconds));
    std::vector<double> shares;
    shares.reserve(pids.size());
    for (std::size_t i = 0; i < pids.size(); ++i)
        shares.push_back((cpuSeconds(pids[i]) - before[i]) / seconds);
    return shares;
}

double cpuShare(qint64 pid, int seconds)
{
    return cpuShares({pid}, seconds).front();
}

// The compositor the app runs under, when the caller names it (bench/run does under sway): what a
// result left on screen costs the desktop's drawing as well.
std::optional<qint64> compositorPid()
{
    bool ok = false;
    const qint64 pid = qEnvironmentVariableIntValue("KORVANE_BENCH_COMPOSITOR_PID", &ok);
    return ok && pid > 0 ? std::optional(pid) : std::nullopt;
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
// `meanwhile` is called every few milliseconds until the text is fully shown.
std::optional<Timing> run(App& app, const QRect& region, QPoint probe, bool leaveShown = false,
                          const std::function<void()>& meanwhile = {})
{
    const QDeadlineTimer keysTaken(std::chrono::seconds(60));
    bool selecting = false;
    while (!selecting && !keysTaken.hasExpired() && app.isRunning()) {
        if (!app.requestSelection())
            return std::nullopt;
        selecting = waitFor([&] { return !isWhite(grab(QRect(probe, QSize(1, 1)))); }, std::chrono::seconds(5));
    }
    if (!selecting)
        return std::nullopt;
    app.newOutput();
    if (!desktop->drag(region.topLeft(), region.bottomRight()))
        return std::nullopt;

    static const QRegularExpression timingLine(
        u"Timing: capture (\\d+) ms, OCR (\\d+) ms, translation (\\d+) ms, first paint (\\d+) ms"_s);
    static const QRegularExpression shownLine(u"Timing: text fully shown (\\d+) ms"_s);
    QString printed;
    QRegularExpressionMatch match;
    QRegularExpressionMatch shown;
    const bool logged = waitFor(
        [&] {
            if (meanwhile)
                meanwhile();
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
            // A key pressed before the run's window has the keyboard is lost: pressed until it ends.
            desktop->pressEscape();
            return waitFor([&] { return isWhite(grab(QRect(probe, QSize(1, 1)))); }, std::chrono::seconds(1));
        },
        std::chrono::seconds(20));
    return timing;
}

// The largest footprint seen, the app's and its pipelines' each at its own largest.
struct Peak
{
    Footprint most;

    void sample(qint64 pid)
    {
        const Footprint now = footprint(pid);
        most.appMegabytes = std::max(most.appMegabytes, now.appMegabytes);
        if (now.pipelinesMegabytes > most.pipelinesMegabytes) {
            most.pipelinesMegabytes = now.pipelinesMegabytes;
            most.pipelineProcesses = now.pipelineProcesses;
        }
    }
};

// `fixture` at `at` on white in a window of its own over the whole screen, as another application
// would show it (a tiling compositor gives its only window the whole screen anyway); false when it
// never showed.
bool show(QLabel& window, const Fixture& fixture, QPoint at)
{
    const QRect shown(at, fixture.image.size());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QImage content(screen.size(), QImage::Format_RGB32);
    content.fill(Qt::white);
    QPainter(&content).drawImage(at, fixture.image);
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window.setPixmap(QPixmap::fromImage(content));
    window.setGeometry(screen);
    window.show();
    // Within a pointer's worth of pixels: a compositor may draw its pointer into the screen's.
    const QImage expected = fixture.image.convertToFormat(QImage::Format_RGB32);
    return waitFor(
        [&] {
            const QImage shownNow = grab(shown).convertToFormat(QImage::Format_RGB32);
            if (shownNow.size() != expected.size())
                return false;
            qsizetype differing = 0;
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x)
                    differing += shownNow.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
            return differing <= qsizetype{32} * 32;
        },
        std::chrono::seconds(20));
}

// The whole screen read in memory, warm: through the display backend the app would choose here,
// off the GUI thread as the app reads it, and the desktop's own way, each `times` times.
void captureCase(int times)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto backend = korvane::platform::loadDisplayBackend();
    const auto screens = backend->makeScreens();
    const auto grabber = backend->makeScreenGrabber(korvane::platform::systemClock());
    std::vector<double> ours;
    std::atomic_bool done = false;
    bool failed = false;
    std::thread reader([&] {
        // The first is not counted: it sets up the connection.
        for (int i = 0; i <= times && !failed; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto image = grabber->grab(screen);
            const double elapsed = double(timer.nsecsElapsed()) / 1e6;
            failed = !image || image->size() != screen.size();
            if (i > 0)
                ours.push_back(elapsed);
        }
        done = true;
    });
    waitFor([&] { return done.load(); }, std::chrono::minutes(10));
    reader.join();
    std::vector<double> reference;
    for (int i = 0; i <= times; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QImage image = grab(screen);
        if (i > 0 && image.size() == screen.size())
            reference.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("whole-screen capture at %dx%d on %s, in memory, warm, median of %d (ms)\n", screen.width(),
                screen.height(), qPrintable(desktop->name()), times);
    if (failed)
        std::printf("%-34s %9s\n", qPrintable(backend->name() + u" backend's grabber"_s), "failed");
    else
        std::printf("%-34s %9.1f\n", qPrintable(backend->name() + u" backend's grabber"_s), median(ours));
    if (reference.empty())
        std::printf("%-34s %9s\n\n", qPrintable(desktop->referenceCaptureName()), "failed");
    else
        std::printf("%-34s %9.1f\n\n", qPrintable(desktop->referenceCaptureName()), median(reference));
    std::fflush(stdout);
}

int pageCase(const QString& program, int runs)
{
    const Fixture page = pageOfProse(false);
    const QRect shown(QPoint(40, 40), page.image.size());
    QLabel window;
    if (!show(window, page, shown.topLeft())) {
        std::fprintf(stderr, "the page never showed\n");
        return 1;
    }

    App app(program);
    waitUntilSettled(app.pid());
    const Footprint warmedUp = footprint(app.pid());
    // The text without the page's empty foot; the probe is paper the overlay darkens.
    const QRect region = QRect(shown.topLeft() + QPoint(20, 10), QSize(1240, 560));
    const QPoint probe = shown.topLeft() + QPoint(8, 8);
    // The first run is not counted: it may still find engines loading.
    if (!run(app, region, probe)) {
        std::fprintf(stderr, "the first run did not finish%s\n%s\n", app.isRunning() ? "" : " (the app ended)",
                     qPrintable(app.output()));
        return 1;
    }
    waitFor([] { return false; }, std::chrono::seconds(5));
    const Footprint afterFirst = footprint(app.pid());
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
    const std::optional<qint64> compositor = compositorPid();
    const std::vector<double> resultCpu =
        cpuShares(compositor ? std::vector{app.pid(), *compositor} : std::vector{app.pid()}, 30);
    const Footprint afterRuns = footprint(app.pid());
    desktop->pressEscape();
    waitFor([] { return false; }, std::chrono::seconds(5));
    const Footprint dismissed = footprint(app.pid());
    // Past the app's idle while, after which it gives back what it does not need.
    waitFor([] { return false; }, std::chrono::seconds(125));
    const Footprint afterIdle = footprint(app.pid());

    // The command line on the pixels the app captured.
    QTemporaryDir folder;
    const QString file = folder.filePath(u"region.png"_s);
    grab(region).save(file);
    const double cold = coldTesseract(file, runs).milliseconds;
    if (qEnvironmentVariableIsSet("KORVANE_BENCH_SHOW"))
        std::printf("%s\n", qPrintable(app.output()));
    std::printf("whole warm run on the %dx%d page region on %s, median of %d (ms)\n", region.width(), region.height(),
                qPrintable(desktop->name()), runs);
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
    printFootprint("after the first run, dismissed 5 s", afterFirst);
    printFootprint("after 20 runs, result shown", afterRuns);
    printFootprint("after 20 runs, dismissed 5 s", dismissed);
    printFootprint("after 130 s idle", afterIdle);
    std::printf("after 20 runs / after warm-up (app)  %5.2f\n", afterRuns.appMegabytes / warmedUp.appMegabytes);
    std::printf("\nCPU over 30 s on %s (share of one core)\n", qPrintable(desktop->name()));
    std::printf("%-34s %7.1f %%\n", "a result left on screen", 100 * resultCpu.front());
    if (compositor)
        std::printf("%-34s %7.1f %%\n", "  the compositor meanwhile", 100 * resultCpu.back());
    std::printf("%-34s %7.1f %%\n", "the welcome guide left open", 100 * guideCpu);
    return 0;
}

// The whole 4K screen dragged over, on a display of that size: warm time against the command line
// in English on the same pixels, word accuracy of both, and the memory the run takes at its peak and
// gives back after it.
int screenCase(const QString& program, int runs)
{
    const Fixture screen = screen4K();
    if (QGuiApplication::primaryScreen()->geometry().size() != screen.image.size()) {
        std::fprintf(stderr, "the display is not %dx%d\n", screen.image.width(), screen.image.height());
        return 1;
    }
    QLabel window;
    if (!show(window, screen, {0, 0})) {
        std::fprintf(stderr, "the screen never showed\n");
        return 1;
    }

    App app(program);
    waitUntilSettled(app.pid());
    const Footprint warmedUp = footprint(app.pid());
    const QRect region(QPoint(0, 0), screen.image.size());
    const QPoint probe(10, 40);
    if (!run(app, region, probe)) {
        std::fprintf(stderr, "the first run did not finish%s\n%s\n", app.isRunning() ? "" : " (the app ended)",
                     qPrintable(app.output()));
        return 1;
    }
    std::vector<double> ocr, translation, whole, fullyShown;
    for (int i = 0; i < runs; ++i) {
        const auto timing = run(app, region, probe);
        if (!timing) {
            std::fprintf(stderr, "run %d did not finish\n%s\n", i + 1, qPrintable(app.output()));
            return 1;
        }
        ocr.push_back(timing->ocr);
        translation.push_back(timing->translation);
        whole.push_back(timing->firstPaint);
        fullyShown.push_back(timing->fullyShown);
    }
    // One more, its memory sampled all along (not timed: sampling takes the app's memory map lock).
    Peak peak;
    app.newOutput();
    if (!run(app, region, probe, false, [&] { peak.sample(app.pid()); })) {
        std::fprintf(stderr, "the sampled run did not finish\n%s\n", qPrintable(app.output()));
        return 1;
    }
    static const QRegularExpression recognised(u"Recognised (\\d+) lines in (\\d+) blocks"_s);
    const QRegularExpressionMatch counts = recognised.match(app.output());
    waitFor([] { return false; }, std::chrono::seconds(5));
    const Footprint after = footprint(app.pid());

    QTemporaryDir folder;
    const QString file = folder.filePath(u"screen.png"_s);
    const QImage pixels = grab(region);
    pixels.save(file);
    const ColdRead cli = coldTesseract(file, std::min(runs, 3), u"eng"_s);
    // What the app's recogniser reads in the same pixels, read here as the app reads it.
    auto recognizer = korvane::platform::makeTesseractRecognizer();
    const auto lines = korvane::LiveOCRService::recognize(*recognizer, pixels, {});
    QString read;
    if (lines)
        for (const korvane::TextLine& line : *lines)
            read += line.text + u'\n';
    if (qEnvironmentVariableIsSet("KORVANE_BENCH_SHOW"))
        std::printf("%s\n--- ours\n%s\n--- cli\n%s\n", qPrintable(app.output()), qPrintable(read),
                    qPrintable(cli.text));

    std::printf("whole warm run on the %dx%d screen (%s lines in %s blocks) on %s, median of %d (ms)\n", region.width(),
                region.height(), qPrintable(counts.captured(1)), qPrintable(counts.captured(2)),
                qPrintable(desktop->name()), runs);
    std::printf("%8s %12s %12s %12s %14s %7s %10s %10s\n", "OCR", "translation", "first paint", "fully shown",
                "cli eng cold", "ratio", "words", "cli words");
    std::printf("%8.0f %12.0f %12.0f %12.0f %14.0f %7.2f %9.1f%% %9.1f%%\n", median(ocr), median(translation),
                median(whole), median(fullyShown), cli.milliseconds, median(whole) / cli.milliseconds,
                100 * wordAccuracy(screen.text, read), 100 * wordAccuracy(screen.text, cli.text));
    std::printf("\nmemory (PSS)                        app          Apertium pipelines\n");
    printFootprint("after warm-up", warmedUp);
    printFootprint("peak of a 4K run", peak.most);
    printFootprint("5 s after the 4K run", after);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", korvane::bench::onWayland() ? "wayland" : "xcb");
    QApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool screen = arguments.removeAll(u"--4k"_s) > 0;
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: korvane_bench_whole [--4k] <installed korvane program> [runs]\n");
        return 2;
    }
    const QString program = arguments[0];
    const int runs = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 5;
    const auto session = makeDesktop(QString::fromUtf8(KORVANE_POINTER_TOOL));
    if (!session) {
        std::fprintf(stderr, "the compositor's pointer could not be made\n");
        return 1;
    }
    desktop = session.get();
    captureCase(std::max(10, runs));
    return screen ? screenCase(program, runs) : pageCase(program, runs);
}
