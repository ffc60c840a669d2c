// Reads the corpus of real screens (bench/layout/screens: each NAME.png with NAME.truth, the blocks a
// reader should find there, one a line) as a run reads and groups them, and counts against the
// truth: blocks merged across the truth's borders (a toolbar's buttons read as one phrase), truth
// blocks split apart, and word accuracy beside the one-thread `tesseract` command line's; with the
// warm reading's time beside the cold command line's.
// Usage: korvane_bench_layout [runs] [folder of screens]

#include "Fixtures.h"

#include "reading/LiveOCRService.h"
#include "reading/TextBlock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace korvane;
using namespace korvane::bench;
using namespace Qt::StringLiterals;

namespace {

// A text's words as the counts compare them: lower case, without the punctuation around them.
QStringList wordsOf(const QString& text)
{
    QStringList words = bench::wordsOf(text);
    for (QString& word : words)
        word = word.toLower();
    return words;
}

// The truth's blocks: one a line; blank lines and lines starting with "# " say nothing.
QStringList truthOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList blocks;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(u"# "_s))
            blocks << trimmed;
    }
    return blocks;
}

struct Borders
{
    // Read blocks that hold words of more than one truth block: one for each further truth block.
    qsizetype merges = 0;
    // Truth blocks whose words were read in more than one block: one for each further block.
    qsizetype splits = 0;
};

// Which truth block each of a read block's words belongs to, where only one truth block has it: a
// word several blocks share ("the", "MB") tells nothing of where a border runs.
Borders borders(const QStringList& truth, const QStringList& read)
{
    std::map<QString, QSet<qsizetype>> owners;
    for (qsizetype t = 0; t < truth.size(); ++t)
        for (const QString& word : wordsOf(truth[t]))
            owners[word].insert(t);
    const auto ownerOf = [&](const QString& word) -> qsizetype {
        const auto found = owners.find(word);
        return found != owners.end() && found->second.size() == 1 ? *found->second.begin() : -1;
    };
    Borders counted;
    std::map<qsizetype, QSet<qsizetype>> readBlocksOf;
    for (qsizetype r = 0; r < read.size(); ++r) {
        QSet<qsizetype> truths;
        for (const QString& word : wordsOf(read[r]))
            if (const qsizetype owner = ownerOf(word); owner >= 0) {
                truths.insert(owner);
                readBlocksOf[owner].insert(r);
            }
        counted.merges += std::max<qsizetype>(0, truths.size() - 1);
    }
    for (const auto& [truthBlock, blocks] : readBlocksOf)
        counted.splits += std::max<qsizetype>(0, blocks.size() - 1);
    return counted;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QDir folder(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(KORVANE_LAYOUT_SCREENS));
    const QStringList screens = folder.entryList({u"*.truth"_s}, QDir::Files, QDir::Name);
    if (screens.isEmpty()) {
        std::printf("no screens with a truth in %s (bench/layout/capture makes them)\n",
                    qPrintable(folder.absolutePath()));
        return 1;
    }

    auto recognizer = platform::makeTesseractRecognizer();
    recognizer->prepare({LiveOCRService::recognitionLanguages()}, {});
    const bool show = qEnvironmentVariableIsSet("KORVANE_BENCH_SHOW");

    std::printf("%-26s %6s %6s %7s %7s %8s %10s %10s %10s %14s %7s\n", "screen", "truth", "read", "merges", "splits",
                "words", "cli words", "1st (ms)", "warm (ms)", "cli cold (ms)", "ratio");
    qsizetype truthBlocks = 0, readBlocks = 0, merges = 0, splits = 0;
    QString allTruth, allRead, allCli;
    double warmTotal = 0, cliTotal = 0;
    for (const QString& truthFile : screens) {
        const QString name = truthFile.chopped(u".truth"_s.size());
        const QString imagePath = folder.filePath(name + u".png"_s);
        const QImage image(imagePath);
        if (image.isNull()) {
            std::printf("%-26s no image\n", qPrintable(name));
            continue;
        }
        const QStringList truth = truthOf(folder.filePath(truthFile));
        std::vector<double> times;
        QStringList read;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto lines = LiveOCRService::recognize(*recognizer, image, {});
            read.clear();
            if (lines)
                for (const TextBlock& block : TextBlock::blocks(*lines))
                    read << block.text;
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const ColdRead cli = coldTesseract(imagePath, runs, u"eng"_s);
        const Borders counted = borders(truth, read);
        const QString expected = truth.join(u'\n');
        const QString got = read.join(u'\n');
        const double warm = median(times);
        std::printf("%-26s %6lld %6lld %7lld %7lld %7.1f%% %9.1f%% %10.1f %10.1f %14.1f %7.2f\n", qPrintable(name),
                    static_cast<long long>(truth.size()), static_cast<long long>(read.size()),
                    static_cast<long long>(counted.merges), static_cast<long long>(counted.splits),
                    100 * wordAccuracy(expected, got), 100 * wordAccuracy(expected, cli.text), times.front(), warm,
                    cli.milliseconds, warm / cli.milliseconds);
        if (show)
            for (const QString& block : std::as_const(read))
                std::printf("    | %s\n", qPrintable(block));
        truthBlocks += truth.size();
        readBlocks += read.size();
        merges += counted.merges;
        splits += counted.splits;
        allTruth += expected + u'\n';
        allRead += got + u'\n';
        allCli += cli.text + u'\n';
        warmTotal += warm;
        cliTotal += cli.milliseconds;
    }
    std::printf("%-26s %6lld %6lld %7lld %7lld %7.1f%% %9.1f%% %10s %10.1f %14.1f %7.2f\n", "all",
                static_cast<long long>(truthBlocks), static_cast<long long>(readBlocks), static_cast<long long>(merges),
                static_cast<long long>(splits), 100 * wordAccuracy(allTruth, allRead),
                100 * wordAccuracy(allTruth, allCli), "", warmTotal, cliTotal, warmTotal / cliTotal);
    return 0;
}
