/*
 * Checks which recognised lines count as readable text, in two ways. The first test draws images,
 * runs them through Tesseract and then through the filter, and compares how many lines are left.
 * The others skip recognition and feed the filter handwritten lines, so that exact confidences and
 * positions can be set. Their expected lists are compared whole, so order and content matter as
 * well as the number of lines.
 */
#include "support/QtPrinting.h"
#include "reading/TextReadability.h"
#include "reading/LiveOCRService.h"

#include <QFont>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

// Independent grey pixels; the fixed seed gives the same picture on every run, so the recogniser's
// answer does not vary with it.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int grey = int(random.bounded(256));
            image.setPixel(x, y, qRgb(grey, grey, grey));
        }
    return image;
}

// Blotches of colour with grain, as a photograph's surface has.
QImage texture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(2);
    // Six sine waves in random directions make the blotches. The steps stay below 0.2 radians a
    // pixel, so along an axis no wave repeats in less than about 31 pixels.
    double fx[6], fy[6], phase[6];
    for (int i = 0; i < 6; ++i) {
        fx[i] = random.bounded(0.2);
        fy[i] = random.bounded(0.2);
        phase[i] = random.bounded(6.28);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double wave = 0;
            for (int i = 0; i < 6; ++i)
                wave += std::sin(fx[i] * x + fy[i] * y + phase[i]);
            // The waves sum to between -6 and 6, giving 8 to 248, and the grain adds -30 to 29.
            // The total can thus run from -22 to 277 and must be clamped, or a channel would wrap
            // round in qRgb.
            const int g = std::clamp(int(128 + 20 * wave) + int(random.bounded(60)) - 30, 0, 255);
            image.setPixel(x, y, qRgb(std::min(g + 30, 255), g, g / 2));
        }
    return image;
}

// Draws each line in a row of its own, 40 pixels high, on white. The font size is in pixels, so
// the letters do not grow or shrink with the screen's dpi.
QImage page(const QStringList& lines, int pixelSize)
{
    QImage image(900, 60 + 40 * int(lines.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(u"DejaVu Sans"_s); // holds Hebrew and Arabic letters too
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRectF(20, 20 + 40 * i, 860, 40), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    return image;
}

} // namespace

// What the real recogniser makes of things that are not text it reads, and of text beside them.
TEST(TextReadability, NoisePicturesAndUnreadScriptsAreNotTextButScreenTextIs)
{
    const struct
    {
        const char* name;
        QImage image;
        qsizetype readable; // lines left
    } cases[] = {
        {"random noise", noise(400, 300), 0},
        {"a photograph's texture", texture(500, 320), 0},
        {"Hebrew", page({u"שלום עולם, זהו טקסט בעברית לבדיקה"_s, u"הפגישה נדחתה ליום שישי הבא"_s}, 22), 0},
        {"Arabic", page({u"مرحبا بالعالم، هذا نص عربي للاختبار"_s, u"تم تأجيل الاجتماع إلى يوم الجمعة"_s}, 22), 0},
        {"English screen text", page({u"The meeting was moved to Friday."_s, u"Settings OK Cancel 12:30"_s}, 11), 2},
        {"names and code beside text",
         page({u"Zygmunt Wojciechowski, Xiaoyu Zhang"_s, u"kubectl get pods -n kube-system"_s,
               u"Qt6 QCoro libtesseract5 ICU72"_s},
              13),
         3},
    };
    auto recognizer = platform::makeTesseractRecognizer();
    for (const auto& c : cases) {
        const auto lines = LiveOCRService::recognize(*recognizer, c.image, {});
        ASSERT_TRUE(lines.has_value()) << c.name;
        const QList<TextLine> readable = TextReadability::readableLines(*lines);
        // Every recognised line with its confidence, for the failure message: a wrong count alone
        // would not tell which line the filter kept or dropped.
        QStringList texts;
        for (const TextLine& line : *lines)
            texts << u"%1 %2"_s.arg(line.confidence, 0, 'f', 2).arg(line.text);
        EXPECT_EQ(readable.size(), c.readable) << c.name << ":\n" << texts.join(u'\n').toStdString();
    }
}

namespace {

struct ReadableCase
{
    const char* name;
    QList<TextLine> lines;
    QList<TextLine> readable;
};

// Compares whole lists, so a line that is kept must also keep its text, rectangle and confidence.
void expectReadable(std::initializer_list<ReadableCase> cases)
{
    for (const ReadableCase& c : cases)
        EXPECT_EQ(TextReadability::readableLines(c.lines), c.readable) << c.name;
}

} // namespace

TEST(TextReadability, KeepsLinesInOrderAndNeedsOneConfidentWord)
{
    const auto line = [](const QString& text, float confidence) {
        return TextLine{text, Rect(0, 0, 10, 10), confidence};
    };
    // The cases close in on the limits. A line at 0.49 goes even beside confident text, while one
    // at 0.6 stays there. Alone, 0.74 is not confident enough and 0.75 is, but a single sign does
    // not count as a word even at 0.78.
    expectReadable({
        {"nothing", {}, {}},
        {"very low lines go", {line(u"ee nn"_s, 0.49f), line(u"Hello"_s, 0.9f)}, {line(u"Hello"_s, 0.9f)}},
        {"doubtful lines stay beside confident text",
         {line(u"Qt6 ICU72"_s, 0.6f), line(u"Hello"_s, 0.9f)},
         {line(u"Qt6 ICU72"_s, 0.6f), line(u"Hello"_s, 0.9f)}},
        {"only doubtful lines", {line(u"Naya 0070"_s, 0.74f), line(u"xan wy"_s, 0.6f)}, {}},
        {"a confident single sign is no word", {line(u"2"_s, 0.78f), line(u"- ."_s, 0.9f)}, {}},
        {"two digits are", {line(u"42"_s, 0.75f)}, {line(u"42"_s, 0.75f)}},
    });
}

TEST(TextReadability, ADoubtfulLineBetweenTwoLinesOfAParagraphIsOneOfThem)
{
    // A manual's paragraph, lines 13 px apart and 14.6 px high; its third line, of bold words and
    // signs, read with little confidence.
    const auto at = [](const QString& text, float confidence, int row, double width = 480) {
        // Rows overlap slightly, as tight print does: row 1 spans 13 to 27.6 and row 2 begins at
        // 26.
        return TextLine{text, Rect(42, 13.0 * row, width, 14.6), confidence};
    };
    const TextLine first = at(u"Reserved words are words that have a special meaning to the shell."_s, 0.84f, 0);
    const TextLine second = at(u"a command (see SHELL GRAMMAR below), the third word of a case"_s, 0.72f, 1);
    // At 0.49 this line would be dropped by its confidence alone, so what keeps it is its place
    // between rows 1 and 3.
    const TextLine doubtful = at(u"(only, ia 8 valid). or the thle ward of « Far comand (ona and do are"_s, 0.49f, 2);
    const TextLine last = at(u"valid):"_s, 0.82f, 3, 44);
    // Both neighbours are needed, and both must be near. With nothing below, the doubtful line
    // goes; it also goes with neighbours at rows 0 and 5, which leave gaps of 11.4 and 24.4 pixels
    // around it. Position does not rescue noise at 0.2 either. The closing line, 44 pixels wide
    // against 480, still counts as a neighbour.
    expectReadable({
        {"between two of its lines", {first, second, doubtful, last}, {first, second, doubtful, last}},
        {"under a paragraph's last line", {first, second, doubtful}, {first, second}},
        {"between lines far above and below",
         {first, doubtful, at(u"Shell grammar, where commands are described."_s, 0.9f, 5)},
         {first, at(u"Shell grammar, where commands are described."_s, 0.9f, 5)}},
        {"of noise between them",
         {first, at(u"ee"_s, 0.2f, 1), at(u"valid):"_s, 0.82f, 2, 44)},
         {first, at(u"valid):"_s, 0.82f, 2, 44)}},
    });
}
