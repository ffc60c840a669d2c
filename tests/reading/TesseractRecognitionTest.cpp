#include "support/QtPrinting.h"
#include "reading/TextBlock.h"
#include "reading/VisionOCRService.h"

#include "support/AsyncTesting.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

struct DrawnLine
{
    QString text;
    QRectF ink; // where the glyphs were painted, in image pixels
};

// A screen-like fixture: a light panel with dark text above a dark panel with light text.
QImage renderTwoPanels(std::vector<DrawnLine>& drawn)
{
    QImage image(760, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 760, 100), QColor(0xf4, 0xf4, 0xf2));
    painter.fillRect(QRect(0, 100, 760, 100), QColor(0x1e, 0x24, 0x2c));
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(26);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const struct
    {
        QString text;
        QPointF baseline;
        QColor color;
    } lines[] = {
        {u"Der Termin wurde verschoben."_s, {24, 60}, QColor(0x20, 0x20, 0x20)},
        {u"Hello world from Korvane"_s, {24, 160}, QColor(0xee, 0xee, 0xee)},
    };
    for (const auto& line : lines) {
        painter.setPen(line.color);
        painter.drawText(line.baseline, line.text);
        drawn.push_back({line.text, metrics.tightBoundingRect(line.text).translated(line.baseline)});
    }
    return image;
}

const TextLine* lineContaining(const QList<TextLine>& lines, const QString& word)
{
    for (const auto& line : lines)
        if (line.text.contains(word))
            return &line;
    return nullptr;
}

} // namespace

TEST(TesseractRecognition, ReadsRenderedScreenTextWithItsBoxes)
{
    std::vector<DrawnLine> drawn;
    const QImage image = renderTwoPanels(drawn);
    auto recognizer = platform::makeTesseractRecognizer();
    const auto lines = VisionOCRService::recognize(*recognizer, image, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();

    for (const auto& expected : drawn) {
        const TextLine* found = nullptr;
        for (const auto& word : expected.text.split(u' '))
            if (!found)
                found = lineContaining(*lines, word);
        ASSERT_NE(found, nullptr) << "no line of " << expected.text.toStdString();
        // Every word, not just one: the whole line was read.
        for (const auto& word : expected.text.split(u' '))
            EXPECT_TRUE(found->text.contains(QString(word).remove(u'.'))) << found->text.toStdString();
        EXPECT_FALSE(found->text.endsWith(u'\n'));
        EXPECT_GE(found->confidence, 0.3f);
        // Around the ink, a little wider, and as tall as the font's line.
        const Rect box = found->boxInImagePixels;
        constexpr double slack = 6;
        EXPECT_NEAR(box.minX(), expected.ink.left(), slack) << found->text.toStdString();
        EXPECT_NEAR(box.maxX(), expected.ink.right(), slack) << found->text.toStdString();
        EXPECT_LE(box.minY(), expected.ink.top()) << found->text.toStdString();
        EXPECT_GE(box.maxY(), expected.ink.bottom()) << found->text.toStdString();
    }
}

// Idle, the recogniser keeps one engine of those a warm-up made; the next reading reads as well and
// makes engines again as it needs them.
TEST(TesseractRecognition, RelaxingKeepsOneEngineAndReadingStillWorks)
{
    std::vector<DrawnLine> drawn;
    const QImage image = renderTwoPanels(drawn);
    auto recognizer = platform::makeTesseractRecognizer({.engines = 3});
    recognizer->prepare({.recognitionLanguages = VisionOCRService::recognitionLanguages()}, {});
    EXPECT_EQ(recognizer->loadedEngines(), 3);
    recognizer->relax();
    EXPECT_EQ(recognizer->loadedEngines(), 1);
    const auto lines = VisionOCRService::recognize(*recognizer, image, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    EXPECT_NE(lineContaining(*lines, u"Korvane"_s), nullptr);
    EXPECT_LE(recognizer->loadedEngines(), 3);
}

TEST(TesseractRecognition, AnImageWithoutTextGivesNoLines)
{
    QImage blank(300, 120, QImage::Format_ARGB32); // transparent reads as white paper
    blank.fill(Qt::transparent);
    const auto lines = VisionOCRService::recognize(*platform::makeTesseractRecognizer(), blank, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    EXPECT_TRUE(lines->isEmpty());
}

TEST(TesseractRecognition, BadInputAndMissingLanguageDataFailClearly)
{
    auto recognizer = platform::makeTesseractRecognizer();
    for (const QImage& bad : {QImage(), QImage(0, 10, QImage::Format_RGB32)}) {
        const auto result = VisionOCRService::recognize(*recognizer, bad, {});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, OCRError::Kind::recognitionFailed);
        EXPECT_FALSE(result.error().description.isEmpty());
    }

    QTemporaryDir empty;
    auto withoutData = std::make_shared<VisionOCRService>(platform::makeTesseractRecognizer({empty.path()}));
    QImage image(100, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    auto result = korvane::testing::start(withoutData->recognizeText(image, {}));
    ASSERT_TRUE(korvane::testing::runUntil([&] { return result->has_value(); }));
    ASSERT_FALSE(result->value().has_value());
    EXPECT_TRUE(result->value().error().description.contains(u"language data"_s))
        << result->value().error().description.toStdString();

    auto warmed = korvane::testing::start(withoutData->warmUp({}));
    ASSERT_TRUE(korvane::testing::runUntil([&] { return warmed->has_value(); }));
}

TEST(TesseractRecognition, AStoppedTokenEndsRecognition)
{
    std::vector<DrawnLine> drawn;
    const QImage image = renderTwoPanels(drawn);
    std::stop_source stop;
    stop.request_stop();
    const auto result = VisionOCRService::recognize(*platform::makeTesseractRecognizer(), image, stop.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, OCRError::Kind::recognitionFailed);
}

namespace {

QFont dejaVu(int pixels)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixels);
    return font;
}

std::expected<QList<TextLine>, OCRError> read(const QImage& image)
{
    return VisionOCRService::recognize(*platform::makeTesseractRecognizer(), image, {});
}

QStringList texts(const QList<TextLine>& lines)
{
    QStringList result;
    for (const auto& line : lines)
        result << line.text;
    return result;
}

// Paragraphs wrapped into `width`, one below the other, on white.
QImage prose(const QStringList& paragraphs, int pixels, QSize size = {900, 300})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(dejaVu(pixels));
    QRectF box(20, 16, size.width() - 40, size.height() - 32);
    for (const auto& paragraph : paragraphs) {
        const QRectF used = painter.boundingRect(box, Qt::TextWordWrap, paragraph);
        painter.drawText(box, Qt::TextWordWrap, paragraph);
        box.setTop(box.top() + used.height() + pixels);
    }
    return image;
}

} // namespace

TEST(TesseractRecognition, SeparatePiecesOfOneRowAreSeparateLines)
{
    // A menu bar: items 16 px apart, further than a word space.
    QImage image(700, 40, QImage::Format_RGB32);
    image.fill(QColor(0xf6, 0xf5, 0xf4));
    QPainter painter(&image);
    painter.setPen(QColor(0x2e, 0x34, 0x36));
    painter.setFont(dejaVu(14));
    const QStringList items{u"File"_s, u"Edit"_s, u"Search"_s, u"View"_s, u"Document"_s, u"Help"_s};
    double x = 10;
    for (const auto& item : items) {
        painter.drawText(QPointF(x + 8, 26), item);
        x += QFontMetricsF(painter.font()).horizontalAdvance(item) + 16;
    }
    // And a sentence, whose word spaces do not split it.
    painter.drawText(QPointF(420, 26), u"Open a recent file"_s);
    painter.end();

    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    EXPECT_EQ(texts(*lines), items + QStringList{u"Open a recent file"_s});
    // Each item's box holds that item only: a patch over "File" leaves "Edit" alone.
    for (qsizetype i = 1; i < std::min<qsizetype>(lines->size(), items.size()); ++i)
        EXPECT_LE((*lines)[i - 1].boxInImagePixels.maxX(), (*lines)[i].boxInImagePixels.minX());
}

TEST(TesseractRecognition, ALineBoxSpansTheFontsAscentAndDescent)
{
    // Translations are fitted at 78 % of the line height: that must give back about the size of
    // the original, at the sizes of screen text and whatever letters the line holds.
    for (const int pixels : {13, 15, 20, 28}) {
        QImage image(700, 4 * pixels, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        const QFont font = dejaVu(pixels);
        painter.setFont(font);
        const double baseline = 2.5 * pixels;
        painter.drawText(QPointF(20, baseline), u"Keep your settings with you"_s);
        painter.end();

        const auto lines = read(image);
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        ASSERT_EQ(lines->size(), 1) << pixels;
        const Rect box = lines->front().boxInImagePixels;
        const QFontMetricsF metrics(font);
        EXPECT_LE(box.minY(), baseline - metrics.capHeight()) << pixels;
        EXPECT_GE(box.maxY(), baseline + 0.8 * metrics.descent()) << pixels;
        EXPECT_NEAR(0.78 * box.height(), pixels, 0.15 * pixels) << pixels;
    }
}

TEST(TesseractRecognition, AStrokeOfTheLineAboveDoesNotStretchALinesBox)
{
    // The last line of a paragraph over the first of the next, as prose is set: the "p" of
    // "prefer" hangs right above the "y" of "year", and Tesseract gives "year" a box that reaches it.
    const int pixels = 15;
    QImage image(1280, 90, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(dejaVu(pixels));
    const double lineSpacing = QFontMetricsF(painter.font()).lineSpacing();
    const QStringList drawn{u"here prefer the quiet months, when the streets belong to them again."_s,
                            u"Last year the council decided to repair the old lighthouse. The work took longer "
                            u"than planned, because the stone had to be brought by sea and the weather"_s};
    const double firstBaseline = 30;
    painter.drawText(QPointF(40, firstBaseline), drawn[0]);
    painter.drawText(QPointF(40, firstBaseline + lineSpacing + 10), drawn[1]);
    painter.end();

    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    ASSERT_EQ(texts(*lines), drawn);
    for (const TextLine& line : *lines)
        EXPECT_NEAR(0.78 * line.boxInImagePixels.height(), pixels, 0.15 * pixels) << line.text.toStdString();
    EXPECT_LE((*lines)[0].boxInImagePixels.maxY(), (*lines)[1].boxInImagePixels.minY() + 2);
}

TEST(TesseractRecognition, ReadsAccentedSpanishLetters)
{
    const auto lines = read(prose({u"Menú del día: elija una opción. Sólo las mayúsculas y los acentos se "
                                   u"conservan; ¿dónde está la señora García? ¡Hasta mañana!"_s},
                                  15));
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const QString all = texts(*lines).join(u' ');
    for (const QString& word : {u"Menú"_s, u"día"_s, u"opción"_s, u"Sólo"_s, u"mayúsculas"_s, u"¿dónde"_s, u"está"_s,
                               u"señora"_s, u"mañana"_s})
        EXPECT_TRUE(all.contains(word)) << word.toStdString() << " in " << all.toStdString();
}

TEST(TesseractRecognition, ReadsTheAccentsOfEveryLineOfADensePage)
{
    // Read in pieces on several engines, the first line of each piece lies a pixel or two below
    // its edge: accents there must be read as well as anywhere else.
    QStringList paragraphs;
    for (int i = 0; i < 4; ++i)
        paragraphs << u"Los cafés están llenos en verano, cuando las playas se llenan y cada habitación encima de "
                      u"los cafés está alquilada; en invierno la gente del pueblo prefiere los meses tranquilos, "
                      u"cuando las calles vuelven a ser suyas y el café se sirve sin prisa."_s;
    QImage image(1280, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(dejaVu(15));
    QRectF box(40, 24, 1200, 360);
    for (const auto& paragraph : paragraphs) {
        const QRectF used = painter.boundingRect(box, Qt::TextWordWrap, paragraph);
        painter.drawText(box, Qt::TextWordWrap, paragraph);
        box.setTop(box.top() + used.height() + 10);
    }
    painter.end();

    const auto lines = VisionOCRService::recognize(
        *platform::makeTesseractRecognizer({.dataPath = {}, .engines = 4}), image, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const QString all = texts(*lines).join(u' ');
    for (const QString& word : {u"cafés"_s, u"están"_s, u"habitación"_s, u"está"_s, u"café"_s})
        EXPECT_EQ(all.count(word), paragraphs.join(u' ').count(word)) << word.toStdString() << " in " << all.toStdString();
}

TEST(TesseractRecognition, TextInsideAFrameIsReadWithoutTheFrame)
{
    // A card's outline, solid or dashed, around a heading and a line of text.
    for (const Qt::PenStyle outline : {Qt::SolidLine, Qt::DashLine}) {
        SCOPED_TRACE(outline == Qt::SolidLine ? "solid" : "dashed");
        QImage image(640, 160, QImage::Format_RGB32);
        image.fill(QColor(0xfa, 0xf6, 0xec));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x6a, 0x9c, 0xf0), 1.5, outline));
        painter.drawRoundedRect(QRectF(8.5, 8.5, 622, 142), 12, 12);
        painter.setPen(QColor(0x2b, 0x21, 0x17));
        painter.setFont(dejaVu(18));
        painter.drawText(QPointF(40, 60), u"Casa Marisol y su cocina de temporada"_s);
        painter.setFont(dejaVu(15));
        painter.drawText(QPointF(40, 105), u"Sopa de ajo con huevo poché y pan"_s);
        painter.end();

        const auto lines = read(image);
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        EXPECT_EQ(texts(*lines),
                  (QStringList{u"Casa Marisol y su cocina de temporada"_s, u"Sopa de ajo con huevo poché y pan"_s}));
    }
}

TEST(TesseractRecognition, AParagraphsPatchCoversAllOfItsInk)
{
    const QImage image = prose({u"Commas, full stops. Quotes \u201cand\u201d brackets (all of them); dashes \u2013 too."_s,
                                u"Every glyph, small or large, ends inside the patch painted over it."_s},
                               15, {620, 200});
    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const auto blocks = TextBlock::blocks(*lines);
    ASSERT_FALSE(blocks.isEmpty());
    QList<QRectF> patches;
    for (const auto& block : blocks) {
        Rect united = block.lines.front().boxInImagePixels;
        for (const auto& line : block.lines)
            united = united.united(line.boxInImagePixels);
        patches << QRectF(united.minX(), united.minY(), united.width(), united.height());
    }
    int outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 250)
                continue; // paper
            bool covered = false;
            for (const auto& patch : patches)
                covered = covered || patch.contains(QPointF(x + 0.5, y + 0.5));
            outside += !covered;
        }
    EXPECT_EQ(outside, 0);
}

TEST(TesseractRecognition, TwoRecognitionsAtOnceReadAsOneAtATime)
{
    // Fewer engines than the two images have pieces, so the readers share and wait for them.
    auto recognizer = platform::makeTesseractRecognizer({.dataPath = {}, .engines = 3});
    const QImage first = prose({u"The harbour town wakes slowly in winter. Fishing boats stay tied to the quay until "
                                u"the fog lifts, and the bakery opens its shutters long before the first bus arrives."_s,
                                u"Most visitors come in summer, when the beaches are crowded."_s},
                               15);
    std::vector<DrawnLine> drawn;
    const QImage second = renderTwoPanels(drawn);

    const auto alone = [&](const QImage& image) { return VisionOCRService::recognize(*recognizer, image, {}); };
    const auto firstAlone = alone(first);
    const auto secondAlone = alone(second);
    ASSERT_TRUE(firstAlone && secondAlone);
    ASSERT_GE(firstAlone->size(), 3);

    for (int round = 0; round < 2; ++round) {
        std::expected<QList<TextLine>, OCRError> a, b;
        {
            std::jthread one([&] { a = alone(first); });
            std::jthread two([&] { b = alone(second); });
        }
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *firstAlone);
        EXPECT_EQ(*b, *secondAlone);
    }
}
