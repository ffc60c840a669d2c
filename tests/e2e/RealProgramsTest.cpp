// Real programs' windows on the Xvfb display scripts/test starts, opened as the layout corpus
// photographs them (bench/layout/capture --show): a Tk toolbar over a notebook, a GTK list of three
// columns, and tar's manual page in xterm. The installed app translates the whole window into
// Spanish; each cell is then read back inside its own rectangle, found in the program's own picture
// before the run: a button, a column of a row or a line reads its own translation there, numbers,
// sizes and options stay as they are, the frames between the cells keep their colour, and Escape
// brings the window back as it was.

#include "e2e/InstalledApp.h"
#include "reading/LiveOCRService.h"
#include "support/AsyncTesting.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ranges>
#include <span>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {
namespace {

// One cell: the start of its text as the recogniser reads it before the run, and the Spanish words
// it reads as after it (one of them for a word, two for words), or none when it stays as it is.
struct Cell
{
    QString english;
    QStringList spanish;
};

struct Screen
{
    const char* name;
    std::vector<Cell> cells;
    // How many frame lines the gaps between the cells of a row hold at least.
    int frames;
};

void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.name;
}

// Only letters and digits, lower case: the recogniser's spacing and dashes vary between readings.
QString letters(const QString& text)
{
    QString kept;
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            kept += c.toLower();
    return kept;
}

// Whether `text` holds `key` (starting no later than at `within`, when given), allowing one letter
// of a long key misread: the recogniser reads "-c, --create" in xterm's bold font now and then as
// "—c, —treate", and "-A" as "-fA". Both in letters().
bool resembles(const QString& text, const QString& key, qsizetype within = -1)
{
    const qsizetype last = within < 0 ? text.size() - key.size() : within;
    for (qsizetype at = 0; at <= last && at + key.size() <= text.size(); ++at) {
        qsizetype misread = 0;
        for (qsizetype i = 0; i < key.size(); ++i)
            misread += text[at + i] == key[i] ? 0 : 1;
        if (misread == 0 || (misread == 1 && key.size() >= 6))
            return true;
    }
    return false;
}

// A program of the layout corpus, open on the test's display until the test ends.
class ShownProgram
{
public:
    explicit ShownProgram(const QString& screen)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The program's throwaway home goes with the test's folder, however the script ends.
        environment.insert(u"TMPDIR"_s, folder_.path());
        process_->setProcessEnvironment(environment);
        process_->start(QStringLiteral(KORVANE_LAYOUT_CAPTURE), {u"--show"_s, screen});
        QByteArray output;
        testing::runUntil(
            [&] {
                output += process_->readAllStandardOutput();
                return output.contains('\n') || process_->state() == QProcess::NotRunning;
            },
            90s);
        const QList<QByteArray> fields = output.trimmed().split(' ');
        if (fields.size() == 2 && fields[0] == "ready")
            window_ = QString::fromLatin1(fields[1]);
    }
    const QString& window() const { return window_; }

private:
    QTemporaryDir folder_;
    Program process_;
    QString window_;
};

// The recogniser's words of `area` of `image`, lower case, however unsure: set in a margin of its
// corner's colour (text that touches an image's edge reads badly) and read at twice its size,
// as small text reads better larger.
QString readCell(platform::TextRecognizer& recognizer, const QImage& image, QRect area)
{
    const QImage cell = image.copy(area);
    QImage padded(cell.size() + QSize(48, 48), QImage::Format_RGB32);
    padded.fill(cell.pixelColor(0, 0));
    QPainter(&padded).drawImage(24, 24, cell);
    // Grey on white stretched to black on white: a list's pale bold header reads no better than
    // nothing at its own contrast, before the run or after.
    QImage grey = padded.convertToFormat(QImage::Format_Grayscale8);
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (const uchar value : std::span(grey.constScanLine(y), std::size_t(grey.width()))) {
            darkest = std::min<int>(darkest, value);
            lightest = std::max<int>(lightest, value);
        }
    if (lightest > darkest)
        for (int y = 0; y < grey.height(); ++y)
            for (uchar& value : std::span(grey.scanLine(y), std::size_t(grey.width())))
                value = uchar((value - darkest) * 255 / (lightest - darkest));
    const auto lines = LiveOCRService::recognizeAll(
        recognizer, grey.scaled(grey.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), {});
    QStringList texts;
    for (const TextLine& line : lines.value_or(QList<TextLine>()))
        texts << line.text;
    return texts.join(u' ').toLower();
}

// A frame line: `length` pixels from `start` on in steps of `step`, all of one colour that stands out
// from the pixels on both sides of them (`side` away).
bool isFrameLine(const QImage& image, QPoint start, QPoint step, int length, QPoint side)
{
    const QRect inside = image.rect().adjusted(1, 1, -1, -1);
    if (!inside.contains(start) || !inside.contains(start + step * (length - 1)))
        return false;
    const QColor line = image.pixelColor(start);
    for (QPoint at = start; at != start + step * length; at += step) {
        const QColor here = image.pixelColor(at);
        if (!near(here, line, 4) || near(here, image.pixelColor(at - side), 24)
            || near(here, image.pixelColor(at + side), 24))
            return false;
    }
    return true;
}

// The room of each line's `boxes` in `image`: the box widened until a frame line, halfway to a
// neighbour in its row, or a line height where it has none (taller by a quarter of a line each
// way), so that text painted across the border of two cells shows in both. `frames` gets the frame
// lines between neighbours, one point of each.
std::vector<QRect> rooms(const QImage& image, const std::vector<QRect>& boxes, std::vector<QPoint>& frames)
{
    const auto sameRow = [](QRect a, QRect b) {
        return std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) > std::min(a.height(), b.height()) / 2;
    };
    const auto column = [&](const QRect& box, int x) {
        return isFrameLine(image, {x, box.top()}, {0, 1}, box.height(), {1, 0});
    };
    const auto row = [&](const QRect& box, int y) {
        return isFrameLine(image, {box.left(), y}, {1, 0}, box.width(), {0, 1});
    };
    std::vector<QRect> found;
    for (const QRect& box : boxes) {
        int left = std::max(0, box.left() - box.height());
        int right = std::min(image.width() - 1, box.right() + box.height());
        for (const QRect& other : boxes) {
            if (other == box || !sameRow(box, other))
                continue;
            if (other.left() > box.right()) {
                right = std::min(right, (box.right() + other.left()) / 2);
                for (int x = box.right() + 1; x < other.left(); ++x)
                    if (column(box, x))
                        frames.emplace_back(x, box.center().y());
            } else if (other.right() < box.left()) {
                left = std::max(left, (other.right() + box.left()) / 2 + 1);
            }
        }
        const int margin = std::max(2, box.height() / 4);
        int top = std::max(0, box.top() - margin);
        int bottom = std::min(image.height() - 1, box.bottom() + margin);
        for (int x = box.left() - 1; x >= left; --x)
            if (column(box, x))
                left = x + 1;
        for (int x = box.right() + 1; x <= right; ++x)
            if (column(box, x))
                right = x - 1;
        for (int y = box.top() - 1; y >= top; --y)
            if (row(box, y))
                top = y + 1;
        for (int y = box.bottom() + 1; y <= bottom; ++y)
            if (row(box, y))
                bottom = y - 1;
        found.emplace_back(QPoint(left, top), QPoint(right, bottom));
    }
    return found;
}

class RealPrograms : public ::testing::TestWithParam<Screen>
{};

TEST_P(RealPrograms, EachCellReadsItsOwnTranslationInItsOwnRectangle)
{
    const Screen& screen = GetParam();
    InstalledApp app;
    if (!app.skipReason().isEmpty())
        GTEST_SKIP() << app.skipReason().toStdString();
    ASSERT_TRUE(app.writeSettings("[General]\ntargetLanguage=es\n"));

    const ShownProgram program(QString::fromLatin1(screen.name));
    ASSERT_FALSE(program.window().isEmpty()) << "the program never showed";
    const QRect client = windowGeometry(program.window());
    ASSERT_FALSE(client.isEmpty());
    const QImage before = grab(client);

    // Each cell's rectangle: the room of its line before the run.
    const auto recognizer = platform::makeTesseractRecognizer();
    const auto lines = LiveOCRService::recognize(
        *recognizer, before.scaled(before.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), {});
    ASSERT_TRUE(lines.has_value());
    std::vector<QRect> boxes;
    for (const Cell& cell : screen.cells) {
        const auto line = std::ranges::find_if(
            *lines, [&](const TextLine& found) { return resembles(letters(found.text), letters(cell.english), 2); });
        ASSERT_NE(line, lines->end()) << "no line reads as " << cell.english.toStdString();
        const Rect& box = line->boxInImagePixels;
        boxes.emplace_back(QPoint(int(box.minX() / 2), int(box.minY() / 2)),
                           QPoint(int(box.maxX() / 2), int(box.maxY() / 2)));
    }
    std::vector<QPoint> frames;
    const std::vector<QRect> cells = rooms(before, boxes, frames);
    // What a cell that stays as it is reads: its own picture, as the recogniser reads it ("2 GB"
    // alone reads as "gb").
    QStringList kept;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        kept << letters(readCell(*recognizer, before, cells[i]));
        ASSERT_TRUE(!screen.cells[i].spanish.isEmpty() || !kept.back().isEmpty())
            << screen.cells[i].english.toStdString();
    }
    EXPECT_GE(int(frames.size()), screen.frames);

    ASSERT_TRUE(app.start());
    const QPoint probe = client.topLeft() + QPoint(2, 2);
    ASSERT_TRUE(app.openSelection(probe, before.pixelColor(2, 2))) << "the selection overlay never came up";
    ASSERT_TRUE(drag(client.topLeft(), client.bottomRight()));

    // Every cell as it reads now, and what is wrong with it; the check repeats until nothing is, as
    // the translation is painted once the app has read and translated the whole window.
    QStringList faults;
    const auto check = [&] {
        faults.clear();
        const QImage now = grab(client);
        for (const QPoint& frame : frames)
            if (!near(now.pixelColor(frame), before.pixelColor(frame), 8))
                faults << u"the frame at %1,%2 was painted over"_s.arg(frame.x()).arg(frame.y());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = screen.cells[i];
            const QString text = readCell(*recognizer, now, cells[i]);
            const int needed = cell.english.contains(u' ') ? 2 : 1;
            // A kept cell reads as before (or as its own words, where the reading before took in
            // the edge of the line under it), but for a stray mark or two of a longer translation
            // beside it, never its neighbour's words.
            const auto reads = [&](const QString& as) {
                return resembles(letters(text), as) && letters(text).size() <= as.size() + 2;
            };
            const bool right = cell.spanish.isEmpty()
                ? reads(kept[int(i)]) || reads(letters(cell.english))
                : countWords(text, cell.spanish) >= needed && !letters(text).contains(letters(cell.english));
            if (!right)
                faults << u"\"%1\" reads \"%2\" (before: \"%3\")"_s.arg(cell.english, text, kept[int(i)]);
        }
        return faults.isEmpty();
    };
    EXPECT_TRUE(testing::runUntil(check, 200s)) << faults.join(u"; "_s).toStdString();

    ASSERT_TRUE(xdotool({u"key"_s, u"Escape"_s}));
    const bool restored = testing::runUntil(
        [&] {
            // The drag ended over the window, where the pointer could light up a button.
            xdotool({u"mousemove"_s, u"0"_s, u"0"_s});
            return differingShare(grab(client), before) < 0.001;
        },
        60s);
    EXPECT_TRUE(restored) << "the window never came back as it was";
    EXPECT_TRUE(app.isRunning()) << "the application ended by itself";
}

// Each Spanish word is one the translation gives for the cell, or the part of it the recogniser reads
// surely: without accents, which it reads now and then as other marks, and "Tarea" as "rea".
INSTANTIATE_TEST_SUITE_P(
    Screens, RealPrograms,
    ::testing::Values(Screen{"tk-toolbar",
                             {{u"Open"_s, {u"abierto"_s, u"abrir"_s}},
                              {u"Save"_s, {u"salva"_s, u"guardar"_s}},
                              {u"Print"_s, {u"huella"_s, u"imprimir"_s}},
                              {u"Undo"_s, {u"deshace"_s}},
                              {u"Share"_s, {u"acci"_s, u"compartir"_s}},
                              {u"Library"_s, {u"biblioteca"_s}},
                              {u"Albums"_s, {u"lbumes"_s}},
                              {u"People"_s, {u"personas"_s}},
                              {u"Your music"_s, {u"biblioteca"_s, u"vac"_s, u"sica"_s}}},
                             8},
                      Screen{"zenity-list",
                             {{u"Task"_s, {u"rea"_s}},
                              {u"Description"_s, {u"descripci"_s}},
                              {u"Size"_s, {u"medid"_s, u"tama"_s}},
                              {u"Backup"_s, {u"copia"_s, u"seguridad"_s}},
                              {u"Copy the home"_s, {u"carpeta"_s, u"casa"_s, u"servidor"_s}},
                              {u"2 GB"_s, {}},
                              {u"Remove old"_s, {u"saca"_s, u"registro"_s, u"viejo"_s}},
                              {u"350 MB"_s, {}},
                              {u"Update"_s, {u"actualizaci"_s}},
                              {u"Install the"_s, {u"instalar"_s, u"actualizaciones"_s, u"seguridad"_s}},
                              {u"120 MB"_s, {}},
                              {u"Index"_s, {u"ndice"_s}},
                              {u"Rebuild the"_s, {u"reconstruir"_s, u"ndice"_s, u"squeda"_s}},
                              {u"40 MB"_s, {}}},
                             2},
                      Screen{"xterm-man-tar",
                             {{u"-A, --catenate, --concatenate"_s, {}},
                              {u"Append archive"_s, {u"anexa"_s, u"archivo"_s, u"final"_s, u"otro"_s}},
                              {u"-c, --create"_s, {}},
                              {u"Create a new"_s, {u"crear"_s, u"archivo"_s, u"nuevo"_s}},
                              {u"-d, --diff, --compare"_s, {}},
                              {u"Find differences"_s, {u"encuentra"_s, u"diferencias"_s, u"archivo"_s}}},
                             0}));

} // namespace
} // namespace korvane::e2e
