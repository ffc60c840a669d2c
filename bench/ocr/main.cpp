// Times text recognition warm (engines loaded, as in a run after the warm-up), through the same
// service the application reads with, against one cold `tesseract` command-line run on the same
// image, and scores both by word accuracy against the text that was drawn.
// Usage: korvane_bench_ocr [runs] [folder to keep the images in]

#include "Fixtures.h"

#include "platform/core/Memory.h"
#include "platform/pages/TextTiles.h"
#include "reading/TextBlock.h"
#include "reading/LiveOCRService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string_view>
#include <thread>

#include <sys/resource.h>
#include <vector>

using namespace korvane;
using namespace korvane::bench;
using namespace Qt::StringLiterals;

namespace {

// CPU time of this process so far, every thread's: what a reading costs the machine, which a busy
// machine does not change as much as the time it takes.
double processCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    // As the application allocates.
    platform::returnLargeBlocksWhenFreed();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 2 && argv[1] == std::string_view("--read")) {
        // What the service reads in one image, with the boxes and the pieces it was cut into: for
        // looking at a case by hand.
        const QImage image(QString::fromLocal8Bit(argv[2]));
        for (const platform::TextTile& tile : platform::textTiles(image, QThread::idealThreadCount()))
            std::printf("tile %d,%d %dx%d, %d lines\n", tile.rect.x(), tile.rect.y(), tile.rect.width(),
                        tile.rect.height(), tile.lines);
        // Every line found, the unusable ones and rows without text ("-") included.
        const auto lines = LiveOCRService::recognizeAll(*platform::makeTesseractRecognizer(), image, {});
        if (!lines)
            return std::printf("%s\n", qPrintable(lines.error().description)), 1;
        for (const TextLine& line : *lines) {
            const Rect& b = line.boxInImagePixels;
            std::printf("%7.1f %7.1f %7.1f %7.1f %4.2f %s\n", b.minX(), b.minY(), b.width(), b.height(),
                        double(line.confidence), qPrintable(line.text.isEmpty() ? u"-"_s : line.text));
        }
        for (const TextBlock& block :
             TextBlock::blocks(TextBlock::usableLines(*lines, LiveOCRService::minimumConfidence)))
            std::printf("block of %lld: %s\n", static_cast<long long>(block.lines.size()), qPrintable(block.text));
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir temporary;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    QDir().mkpath(folder);
    const QString languages = tesseractLanguages();

    auto recognizer = platform::makeTesseractRecognizer();
    auto service = std::make_shared<LiveOCRService>(recognizer);
    // As the application's warm-up does: every engine loaded before the first run.
    {
        QElapsedTimer timer;
        timer.start();
        recognizer->prepare({LiveOCRService::recognitionLanguages()}, {});
        std::printf("engines loaded (%s) in %.0f ms\n", qPrintable(languages), double(timer.nsecsElapsed()) / 1e6);
    }

    std::printf("%-30s %6s %10s %10s %10s %14s %7s %10s %10s\n", "image", "lines", "1st (ms)", "warm (ms)", "cpu (ms)",
                "cli cold (ms)", "ratio", "words", "cli words");
    // The command line reads each image in the language its text is in, as anyone would (English
    // unless named here). The app reads with one language's model first and learns the language it
    // found: "1st" is the first run after an image in another language, "warm" the median of the runs.
    const std::map<QString, QString> textLanguage{{u"spanish"_s, u"spa"_s}, {u"spanish accents"_s, u"spa"_s},
                                                  {u"german"_s, u"deu"_s},  {u"french"_s, u"fra"_s},
                                                  {u"serbian"_s, u"srp"_s}, {u"macedonian"_s, u"mkd"_s}};
    for (const Fixture& fixture :
         {pageOfProse(false), pageOfProse(true), menuBar(),        tkMenuBar(),     twoColumns(),
          spanish(),          spanishAccents(),  german(),         french(),        terminalWithStrip(),
          framedTerminal(),   browserPage(),     selectedText(),   justifiedPage(), commandsAndAddress(),
          headingAndList(),   buttonRow(),       darkManualPage(), serbian(),       macedonian()}) {
        std::vector<double> warm;
        std::vector<double> cpu;
        qsizetype lines = 0;
        QString read;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            const double cpuBefore = processCpuMilliseconds();
            timer.start();
            const auto result = LiveOCRService::recognize(*recognizer, fixture.image, {});
            warm.push_back(double(timer.nsecsElapsed()) / 1e6);
            cpu.push_back(processCpuMilliseconds() - cpuBefore);
            lines = result ? result->size() : -1;
            read.clear();
            if (result)
                for (const TextLine& line : *result)
                    read += line.text + u'\n';
        }

        const QString file = QDir(folder).filePath(QString(fixture.name).replace(u' ', u'-') + u".png"_s);
        fixture.image.save(file);
        const auto language = textLanguage.find(fixture.name);
        const QString cliLanguage = language == textLanguage.end() ? u"eng"_s : language->second;
        const ColdRead cli = coldTesseract(file, runs, cliLanguage);
        const double first = warm.front();
        const double w = median(warm);
        const double c = cli.milliseconds;
        std::printf("%-30s %6lld %10.1f %10.1f %10.1f %14.1f %7.2f %9.1f%% %9.1f%%\n",
                    qPrintable(fixture.name + u" ("_s + cliLanguage + u')'), static_cast<long long>(lines), first, w,
                    median(cpu), c, w / c, 100 * wordAccuracy(fixture.text, read),
                    100 * wordAccuracy(fixture.text, cli.text));
        if (qEnvironmentVariableIsSet("KORVANE_BENCH_SHOW"))
            std::printf("%s\n", qPrintable(read));
    }
    // The page again while every other core is busy: the warm reading must not be slower than one
    // engine reading the whole page on one core.
    {
        const Fixture page = pageOfProse(false);
        const auto timed = [&](platform::TextRecognizer& reader) {
            std::vector<double> times;
            for (int i = 0; i < runs; ++i) {
                QElapsedTimer timer;
                timer.start();
                (void)LiveOCRService::recognize(reader, page.image, {});
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            return median(times);
        };
        auto single = platform::makeTesseractRecognizer({.dataPath = {}, .engines = 1});
        single->prepare({LiveOCRService::recognitionLanguages()}, {});
        std::atomic<bool> busy = true;
        std::vector<std::jthread> spinners;
        const int others = std::max(1, QThread::idealThreadCount() - 1);
        spinners.reserve(std::size_t(others));
        for (int i = 0; i < others; ++i)
            spinners.emplace_back([&busy] {
                volatile std::uint64_t sink = 0;
                while (busy.load(std::memory_order_relaxed))
                    sink = sink + 1;
            });
        const double ours = timed(*recognizer);
        const double one = timed(*single);
        busy = false;
        spinners.clear();
        std::printf("\npage with %d other cores busy: warm %.1f ms, one engine on one core %.1f ms, ratio %.2f\n",
                    others, ours, one, ours / one);
    }
    return 0;
}
