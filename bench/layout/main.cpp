// Reads the corpus of real screens (bench/layout/screens: each NAME.png with NAME.truth, the blocks a
// reader should find there, one a line) as a run reads and groups them, and counts against the
// truth: blocks merged across the truth's borders (a toolbar's buttons read as one phrase), truth
// blocks split apart, and word accuracy beside the one-thread `tesseract` command line's; with the
// warm reading's time beside the cold command line's. Then each screen's blocks translated into
// Spanish and painted as a run paints them, counting what the painting does wrong: lines painted over
// one another, frames and rules painted over, text off the image, and lines painted at another size
// than their originals.
// Usage: korvane_bench_layout [--paint folder] [runs] [folder of screens]
// --paint writes each screen with its translations painted over it (NAME.png), and the same with
// the frame lines found in red and the painted lines outlined in blue (NAME-marks.png).

#include "Fixtures.h"
#include "Painting.h"

#include "reading/LiveOCRService.h"
#include "reading/TextBlock.h"
#include "reading/TextReadability.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

using namespace korvane;
using namespace korvane::bench;
using namespace Qt::StringLiterals;

namespace {

// A frame or a rule is at least this many text lines long: shorter straight runs are letters' strokes.
constexpr double frameLengthInLines = 3;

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
    // Read blocks listed after one that holds a later truth block (a column's cells listed before
    // the header of their row, a dish after all the prices): out of reading order.
    qsizetype outOfOrder = 0;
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
    qsizetype latest = -1;
    for (qsizetype r = 0; r < read.size(); ++r) {
        QSet<qsizetype> truths;
        for (const QString& word : wordsOf(read[r]))
            if (const qsizetype owner = ownerOf(word); owner >= 0) {
                truths.insert(owner);
                readBlocksOf[owner].insert(r);
            }
        counted.merges += std::max<qsizetype>(0, truths.size() - 1);
        if (truths.isEmpty())
            continue;
        const qsizetype first = *std::ranges::min_element(truths);
        counted.outOfOrder += first < latest;
        latest = std::max(latest, *std::ranges::max_element(truths));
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
    QStringList arguments = app.arguments().mid(1);
    std::optional<QDir> paintFolder;
    if (const qsizetype at = arguments.indexOf(u"--paint"_s); at >= 0 && at + 1 < arguments.size()) {
        paintFolder = QDir(arguments[at + 1]);
        paintFolder->mkpath(u"."_s);
        arguments.remove(at, 2);
    }
    const int runs = !arguments.isEmpty() ? std::max(1, arguments[0].toInt()) : 3;
    const QDir folder(arguments.size() > 1 ? arguments[1] : QStringLiteral(KORVANE_LAYOUT_SCREENS));
    const QStringList screens = folder.entryList({u"*.truth"_s}, QDir::Files, QDir::Name);
    if (screens.isEmpty()) {
        std::printf("no screens with a truth in %s (bench/layout/capture makes them)\n",
                    qPrintable(folder.absolutePath()));
        return 1;
    }

    auto recognizer = platform::makeTesseractRecognizer();
    recognizer->prepare({LiveOCRService::recognitionLanguages()}, {});
    const bool show = qEnvironmentVariableIsSet("KORVANE_BENCH_SHOW");
    RunTranslation translation;

    std::printf("%-26s %6s %6s %7s %7s %6s %8s %10s %10s %10s %14s %7s %9s %7s %8s %9s\n", "screen", "truth", "read",
                "merges", "splits", "order", "words", "cli words", "1st (ms)", "warm (ms)", "cli cold (ms)", "ratio",
                "overlaps", "frames", "outside", "size err");
    qsizetype truthBlocks = 0, readBlocks = 0, merges = 0, splits = 0, outOfOrder = 0;
    PaintFaults allFaults;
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
        QList<TextLine> recognised;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto lines = LiveOCRService::recognize(*recognizer, image, {});
            recognised = lines.value_or(QList<TextLine>());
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

        // Painted as a run paints: only the lines it finds readable, grouped, translated and fitted.
        const QList<TextLine> readable = TextReadability::readableLines(recognised);
        const Painting painting = paint(image, readable, translation.translate(TextBlock::blocks(readable)));
        const double textHeight = recognised.isEmpty() ? 16 : TextBlock::medianLineHeight(recognised);
        const QList<QRect> frames = frameLines(image, int(std::ceil(frameLengthInLines * textHeight)));
        const PaintFaults faults = faultsOf(painting, frames, image.size());
        if (paintFolder) {
            paintedScreen(image, painting, frames, false).save(paintFolder->filePath(name + u".png"_s));
            paintedScreen(image, painting, frames, true).save(paintFolder->filePath(name + u"-marks.png"_s));
        }

        std::printf(
            "%-26s %6lld %6lld %7lld %7lld %6lld %7.1f%% %9.1f%% %10.1f %10.1f %14.1f %7.2f %9lld %7lld %8lld %9lld\n",
            qPrintable(name), static_cast<long long>(truth.size()), static_cast<long long>(read.size()),
            static_cast<long long>(counted.merges), static_cast<long long>(counted.splits),
            static_cast<long long>(counted.outOfOrder), 100 * wordAccuracy(expected, got),
            100 * wordAccuracy(expected, cli.text), times.front(), warm, cli.milliseconds, warm / cli.milliseconds,
            static_cast<long long>(faults.overlaps), static_cast<long long>(faults.framesCovered),
            static_cast<long long>(faults.outside), static_cast<long long>(faults.sizeErrors));
        if (show) {
            for (const QString& block : std::as_const(read))
                std::printf("    | %s\n", qPrintable(block));
            for (const ResultOverlayViewModel::Block& block : painting.model->blocks())
                std::printf("    > %4.1f %s\n", block.fontSize, qPrintable(block.text.value_or(QString())));
            for (const PaintedLine& line : painting.lines)
                if (line.isWrongSize())
                    std::printf("    ! block %d painted at %.1f over a line of %.1f at (%.0f, %.0f)\n", line.block,
                                line.fontSize, line.originalSize, line.rect.x(), line.rect.y());
        }
        allFaults += faults;
        truthBlocks += truth.size();
        readBlocks += read.size();
        merges += counted.merges;
        splits += counted.splits;
        outOfOrder += counted.outOfOrder;
        allTruth += expected + u'\n';
        allRead += got + u'\n';
        allCli += cli.text + u'\n';
        warmTotal += warm;
        cliTotal += cli.milliseconds;
    }
    std::printf(
        "%-26s %6lld %6lld %7lld %7lld %6lld %7.1f%% %9.1f%% %10s %10.1f %14.1f %7.2f %9lld %7lld %8lld %9lld\n", "all",
        static_cast<long long>(truthBlocks), static_cast<long long>(readBlocks), static_cast<long long>(merges),
        static_cast<long long>(splits), static_cast<long long>(outOfOrder), 100 * wordAccuracy(allTruth, allRead),
        100 * wordAccuracy(allTruth, allCli), "", warmTotal, cliTotal, warmTotal / cliTotal,
        static_cast<long long>(allFaults.overlaps), static_cast<long long>(allFaults.framesCovered),
        static_cast<long long>(allFaults.outside), static_cast<long long>(allFaults.sizeErrors));
    return 0;
}
