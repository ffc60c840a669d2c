#include "support/QtPrinting.h"
#include "Fixtures.h"
#include "platform/pages/TextTiles.h"
#include "reading/TextBlock.h"
#include "reading/TextReadability.h"
#include "reading/TranslationPlanner.h"
#include "reading/LiveOCRService.h"

#include "support/AsyncTesting.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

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
    const auto lines = LiveOCRService::recognize(*recognizer, image, {});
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

// A warm-up makes every language's engines; idle, the recogniser keeps one of each, and the next
// reading reads as well and makes engines again as it needs them.
TEST(TesseractRecognition, RelaxingKeepsOneEngineOfEachLanguageAndReadingStillWorks)
{
    std::vector<DrawnLine> drawn;
    const QImage image = renderTwoPanels(drawn);
    const qsizetype languages = LiveOCRService::recognitionLanguages().size();
    auto recognizer = platform::makeTesseractRecognizer({.dataPath = {}, .engines = 3});
    recognizer->prepare({.recognitionLanguages = LiveOCRService::recognitionLanguages()}, {});
    EXPECT_EQ(recognizer->loadedEngines(), 3 * languages);
    recognizer->relax();
    EXPECT_EQ(recognizer->loadedEngines(), languages);
    const auto lines = LiveOCRService::recognize(*recognizer, image, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    EXPECT_NE(lineContaining(*lines, u"Korvane"_s), nullptr);
    EXPECT_LE(recognizer->loadedEngines(), 3 * languages);
}

TEST(TesseractRecognition, AnImageWithoutTextGivesNoLines)
{
    QImage blank(300, 120, QImage::Format_ARGB32); // transparent reads as white paper
    blank.fill(Qt::transparent);
    const auto lines = LiveOCRService::recognize(*platform::makeTesseractRecognizer(), blank, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    EXPECT_TRUE(lines->isEmpty());
}

TEST(TesseractRecognition, BadInputAndMissingLanguageDataFailClearly)
{
    auto recognizer = platform::makeTesseractRecognizer();
    for (const QImage& bad : {QImage(), QImage(0, 10, QImage::Format_RGB32)}) {
        const auto result = LiveOCRService::recognize(*recognizer, bad, {});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, OCRError::Kind::recognitionFailed);
        EXPECT_FALSE(result.error().description.isEmpty());
    }

    QTemporaryDir empty;
    auto withoutData = std::make_shared<LiveOCRService>(platform::makeTesseractRecognizer({empty.path()}));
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
    const auto result = LiveOCRService::recognize(*platform::makeTesseractRecognizer(), image, stop.get_token());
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
    return LiveOCRService::recognize(*platform::makeTesseractRecognizer(), image, {});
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

TEST(TesseractRecognition, LinesSetTouchingKeepTheirOwnHeight)
{
    // A terminal's bitmap font fills its rows: a "q" or "p" hangs down onto the "l" or "k" in the
    // row under it, and the engine's box of that word takes in both rows' letters. A line's box is
    // the font's line, as tall as its neighbours', not reaching over them.
    const int pixels = 14;
    QFont mono(u"DejaVu Sans Mono"_s);
    mono.setPixelSize(pixels);
    const QFontMetricsF metrics(mono);
    const double advance = metrics.horizontalAdvance(u'M');
    // Rows as far apart as an "l" reaches up and a "q" down: the two touch.
    const double pitch =
        std::floor(metrics.tightBoundingRect(u"q"_s).bottom() - metrics.tightBoundingRect(u"l"_s).top());
    const QStringList drawn{u"A character that, when unquoted, separates words."_s,
                            u"One of the following: space tab newline"_s, u"control operator keeps a token"_s};
    // Each row set so that a descender of the row above hangs over one of its ascenders.
    const QList<std::pair<QString, QString>> touching{{u"q"_s, u"l"_s}, {u"p"_s, u"k"_s}};
    QList<double> columns{4};
    for (qsizetype i = 1; i < drawn.size(); ++i)
        columns << columns.last() + double(drawn[i - 1].indexOf(touching[i - 1].first))
                - double(drawn[i].indexOf(touching[i - 1].second));
    QImage image(760, 6 * pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(mono);
    for (qsizetype i = 0; i < drawn.size(); ++i)
        painter.drawText(QPointF(10 + advance * columns[i], 2 * pixels + pitch * double(i)), drawn[i]);
    painter.end();

    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    ASSERT_EQ(lines->size(), drawn.size()) << texts(*lines).join(u" / "_s).toStdString();
    for (qsizetype i = 0; i < lines->size(); ++i) {
        const Rect& box = (*lines)[i].boxInImagePixels;
        EXPECT_NEAR(0.78 * box.height(), pixels, 0.15 * pixels) << (*lines)[i].text.toStdString();
        if (i > 0)
            EXPECT_GE(box.minY(), (*lines)[i - 1].boxInImagePixels.minY() + 0.75 * pitch) << i;
    }
}

TEST(TesseractRecognition, AWordReadWithLittleConfidenceIsReadAgainAndKeepsItsLinesCase)
{
    // One line of screen text each. Read as a piece with a blank margin under it, the first line's
    // "turned" came back as "tured"; the terminal's small "l"s read alone as capitals.
    const struct
    {
        QString family;
        int pixels;
        double left;
        QString text;
    } cases[] = {
        {u"DejaVu Sans"_s, 15, 40,
         u"Now the lighthouse is open on Saturdays. A retired keeper shows groups around and explains how the "
         u"lens was turned by clockwork, how often the oil had to"_s},
        {u"DejaVu Sans Mono"_s, 13, 3,
         u"Last year the council decided to repair the old lighthouse. The work took longer than planned,"_s},
        {u"DejaVu Sans Mono"_s, 13, 3.5,
         u"lens was turned by clockwork, let the lamp light the long lane, look at the list"_s},
    };
    for (const auto& drawn : cases) {
        SCOPED_TRACE(drawn.text.toStdString());
        QImage image(1280, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QColor(0x22, 0x22, 0x22));
        QFont font(drawn.family);
        font.setPixelSize(drawn.pixels);
        painter.setFont(font);
        painter.drawText(QPointF(drawn.left, 25), drawn.text);
        painter.end();

        const auto lines = read(image);
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        EXPECT_EQ(texts(*lines), QStringList{drawn.text});
    }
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

namespace {

// Text in each language read here, with the words whose letters other languages' models misread:
// Spanish read by the German model came back as "cuänto", "experimentaciön" and "Modificarän".
struct LanguageSample
{
    const char* language;
    QString text;
    QStringList words;
    QString foreignLetters; // letters the language does not write
};

const std::vector<LanguageSample>& languageSamples()
{
    static const std::vector<LanguageSample> samples{
        {"Spanish",
         u"¿Cuánto cuesta la experimentación? Modificarán las mayúsculas y la información. Después de la "
         u"reunión, el médico explicó por qué la situación todavía está difícil aquí."_s,
         {u"¿Cuánto"_s, u"experimentación?"_s, u"Modificarán"_s, u"mayúsculas"_s, u"información."_s, u"reunión,"_s,
          u"médico"_s, u"explicó"_s, u"situación"_s, u"está"_s},
         u"äöüÄÖÜß"_s},
        {"German",
         u"Öffnen Sie die Datei, bevor Sie die Übersetzung für den Bericht prüfen. Die Größe der Schrift "
         u"ändert sich später nicht mehr, auch wenn Sie das Fenster schließen."_s,
         {u"Öffnen"_s, u"Übersetzung"_s, u"für"_s, u"prüfen."_s, u"Größe"_s, u"ändert"_s, u"später"_s, u"schließen."_s},
         u"áéíóúñ¿"_s},
        {"English",
         u"The committee reviews the quarterly report before lunch, while the new office manager "
         u"explains why the shipment of keyboards arrived three weeks late."_s,
         {u"committee"_s, u"quarterly"_s, u"lunch,"_s, u"office"_s, u"manager"_s, u"shipment"_s, u"keyboards"_s,
          u"three"_s},
         u"áéíóúñäöüß"_s},
    };
    return samples;
}

QImage sampleOnAPage(const LanguageSample& sample, const QString& family, int pixels, int width)
{
    QImage image(width, 12 * pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    QFont font(family);
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.drawText(QRectF(20, pixels, width - 40, 11 * pixels), Qt::TextWordWrap, sample.text);
    return image;
}

void expectReadInItsOwnLetters(const LanguageSample& sample, const QStringList& read)
{
    for (const QString& word : sample.words)
        EXPECT_TRUE(read.contains(word)) << sample.language << ": " << word.toStdString() << " in "
                                         << read.join(u' ').toStdString();
    for (const QChar letter : sample.foreignLetters)
        EXPECT_FALSE(read.join(u' ').contains(letter))
            << sample.language << ": " << QString(letter).toStdString() << " in " << read.join(u' ').toStdString();
}

} // namespace

// French read by the usual models comes back with "é" for "è" ("trés", "bibliothéque"), which no
// dictionary holds: once a line is found to be French it is read again with the French model. The
// next page, in English, reads as before.
TEST(TesseractRecognition, ReadsFrenchWithTheFrenchModel)
{
    auto recognizer = platform::makeTesseractRecognizer({.dataPath = {}, .engines = 1});
    for (const int pixels : {15, 18}) {
        SCOPED_TRACE(std::to_string(pixels) + " px");
        const auto lines = LiveOCRService::recognize(
            *recognizer,
            prose({u"La bibliothèque est très grande. Il achète un crème brûlée après le déjeuner. Le garçon "
                   u"préfère la forêt où il se promène chaque matin."_s},
                  pixels),
            {});
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        const QStringList words = texts(*lines).join(u' ').split(u' ');
        for (const QString& word : {u"bibliothèque"_s, u"très"_s, u"achète"_s, u"crème"_s, u"après"_s, u"déjeuner."_s,
                                    u"garçon"_s, u"préfère"_s, u"forêt"_s, u"où"_s, u"promène"_s})
            EXPECT_TRUE(words.contains(word)) << word.toStdString() << " in " << words.join(u' ').toStdString();
    }
    // English after the French pages reads with its own letters.
    const auto lines =
        LiveOCRService::recognize(*recognizer, sampleOnAPage(languageSamples()[2], u"DejaVu Sans"_s, 15, 900), {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    expectReadInItsOwnLetters(languageSamples()[2], texts(*lines).join(u' ').split(u' '));
}

// Every language comes back with its own letters, whichever language the recogniser read before
// (it starts with the last one it found) and in whatever font and size.
TEST(TesseractRecognition, EachLanguageReadsWithItsOwnLettersWhateverWasReadBefore)
{
    auto recognizer = platform::makeTesseractRecognizer({.dataPath = {}, .engines = 3});
    const auto& samples = languageSamples();
    const struct
    {
        std::size_t sample;
        const char* family;
        int pixels;
        int width;
    } runs[] = {
        {0, "DejaVu Sans", 15, 900},  {0, "DejaVu Serif", 13, 820},  {1, "DejaVu Sans", 15, 900},
        {2, "DejaVu Serif", 15, 820}, {0, "DejaVu Sans", 18, 1100},  {2, "DejaVu Sans", 13, 900},
        {1, "DejaVu Serif", 18, 820}, {0, "DejaVu Serif", 22, 1100}, {0, "DejaVu Sans", 13, 1100},
    };
    for (const auto& run : runs) {
        const LanguageSample& sample = samples[run.sample];
        SCOPED_TRACE(std::string(sample.language) + " in " + run.family + " " + std::to_string(run.pixels) + " px, "
                     + std::to_string(run.width) + " wide");
        const auto lines = LiveOCRService::recognize(
            *recognizer, sampleOnAPage(sample, QString::fromLatin1(run.family), run.pixels, run.width), {});
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        expectReadInItsOwnLetters(sample, texts(*lines).join(u' ').split(u' '));
    }
}

// One page in three languages, line after line at even spacing so that one piece of the page holds
// all three, read in one piece or several: each paragraph is read with its own language's model,
// and each line once.
TEST(TesseractRecognition, APageInSeveralLanguagesReadsEachParagraphInItsOwn)
{
    const auto& samples = languageSamples();
    QStringList paragraphs;
    for (const LanguageSample& sample : samples)
        paragraphs << sample.text;
    const QImage page = prose({paragraphs.join(u'\n')}, 15, {900, 260});
    for (const int engines : {1, 3}) {
        SCOPED_TRACE(std::to_string(engines) + " engines");
        const auto lines = LiveOCRService::recognize(
            *platform::makeTesseractRecognizer({.dataPath = {}, .engines = engines}), page, {});
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        const QStringList all = texts(*lines).join(u' ').split(u' ');
        // Each paragraph's lines: those that hold one of its words.
        for (const LanguageSample& sample : samples) {
            QStringList read;
            for (const TextLine& line : *lines) {
                const QStringList words = line.text.split(u' ');
                if (std::ranges::any_of(words, [&](const QString& word) { return sample.words.contains(word); }))
                    read << words;
            }
            expectReadInItsOwnLetters(sample, read);
            for (const QString& word : sample.words)
                EXPECT_LE(all.count(word), 1) << word.toStdString() << " in " << all.join(u' ').toStdString();
        }
    }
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

    const auto lines =
        LiveOCRService::recognize(*platform::makeTesseractRecognizer({.dataPath = {}, .engines = 4}), image, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const QString all = texts(*lines).join(u' ');
    for (const QString& word : {u"cafés"_s, u"están"_s, u"habitación"_s, u"está"_s, u"café"_s})
        EXPECT_EQ(all.count(word), paragraphs.join(u' ').count(word))
            << word.toStdString() << " in " << all.toStdString();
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
    const QImage image =
        prose({u"Commas, full stops. Quotes \u201cand\u201d brackets (all of them); dashes \u2013 too."_s,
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

// A terminal's command, an address bar and a sentence, as read from the screen: the command and the
// address are shown as they are, the sentence is translated.
TEST(TesseractRecognition, ACommandAndAnAddressReadFromTheScreenAreLeftAsTheyAre)
{
    QImage image(760, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(QColor(0x22, 0x22, 0x22));
        QFont mono(u"DejaVu Sans Mono"_s);
        mono.setPixelSize(18);
        painter.setFont(mono);
        painter.drawText(QPointF(20, 40), u"tar cfv etc.tar /etc"_s);
        painter.setFont(dejaVu(18));
        painter.drawText(QPointF(20, 120), u"https://example.org/docs/getting-started"_s);
        painter.drawText(QPointF(20, 200), u"The archive holds a copy of every setting."_s);
    }
    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const auto blocks = TextBlock::blocks(*lines);
    ASSERT_EQ(blocks.size(), 3) << texts(*lines).join(u" | "_s).toStdString();
    for (const auto& block : blocks) {
        const bool sentence = block.text.contains(u"archive"_s);
        EXPECT_EQ(TranslationPlanner::isUntranslatable(block.text), !sentence) << block.text.toStdString();
    }
}

TEST(TesseractRecognition, TwoRecognitionsAtOnceReadAsOneAtATime)
{
    // Fewer engines than the two images have pieces, so the readers share and wait for them.
    auto recognizer = platform::makeTesseractRecognizer({.dataPath = {}, .engines = 3});
    const QImage first =
        prose({u"The harbour town wakes slowly in winter. Fishing boats stay tied to the quay until "
               u"the fog lifts, and the bakery opens its shutters long before the first bus arrives."_s,
               u"Most visitors come in summer, when the beaches are crowded."_s},
              15);
    std::vector<DrawnLine> drawn;
    const QImage second = renderTwoPanels(drawn);

    const auto alone = [&](const QImage& image) { return LiveOCRService::recognize(*recognizer, image, {}); };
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

// A whole 8K display with ordinary 14-pixel text: reduced to a 4K budget the text would be 7 pixels
// high and unreadable. A few short lines in its corners and middle keep the reading quick.
TEST(TesseractRecognition, ReadsSmallTextOnAWhole8KDisplay)
{
    QImage screen(7680, 4320, QImage::Format_RGB32);
    screen.fill(QColor(0xfa, 0xfa, 0xf8));
    QPainter painter(&screen);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    const QFontMetricsF metrics(font);
    const struct
    {
        QString text;
        QPointF baseline;
    } lines[] = {
        {u"Settings and preferences"_s, {40, 40}},
        {u"The meeting was moved to Friday"_s, {3800, 2160}},
        {u"Download the latest version"_s, {7300, 4290}},
    };
    for (const auto& line : lines)
        painter.drawText(line.baseline, line.text);
    painter.end();

    const auto read = LiveOCRService::recognize(*platform::makeTesseractRecognizer(), screen, {});
    ASSERT_TRUE(read.has_value()) << read.error().description.toStdString();
    for (const auto& line : lines) {
        const QString lastWord = line.text.section(u' ', -1);
        const TextLine* found = lineContaining(*read, lastWord);
        ASSERT_NE(found, nullptr) << line.text.toStdString();
        EXPECT_EQ(found->text, line.text);
        // In the capture's own pixels.
        const QRectF ink = metrics.tightBoundingRect(line.text).translated(line.baseline);
        EXPECT_NEAR(found->boxInImagePixels.minX(), ink.left(), 6) << line.text.toStdString();
        EXPECT_NEAR(found->boxInImagePixels.midY(), ink.center().y(), 6) << line.text.toStdString();
    }
}

namespace {

const QString harbour = u"The harbour town wakes slowly in winter. Fishing boats stay tied to the quay until the fog "
                        u"lifts, and the bakery on the corner opens its shutters long before the first bus arrives "
                        u"from the valley. Most visitors come in summer, when the beaches are crowded and every room "
                        u"above the shops is let, but the people who live here prefer the quiet months, when the "
                        u"streets belong to them again. Last year the council decided to repair the old lighthouse, "
                        u"and the work took longer than planned, because the stone had to be brought by sea."_s;

// `text` wrapped into rows of at most `columns` characters.
QStringList rowsOf(const QString& text, int columns)
{
    QStringList rows{QString()};
    for (const QString& word : text.split(u' ')) {
        if (!rows.back().isEmpty() && rows.back().size() + 1 + word.size() > columns)
            rows << QString();
        rows.back() += (rows.back().isEmpty() ? QString() : u" "_s) + word;
    }
    return rows;
}

// A terminal's rows, DejaVu Sans Mono 14 px, dark on white, the first row's cell at `origin`.
void drawTerminalRows(QPainter& painter, const QStringList& rows, QPointF origin)
{
    QFont mono(u"DejaVu Sans Mono"_s);
    mono.setPixelSize(14);
    painter.setFont(mono);
    painter.setPen(QColor(0x10, 0x10, 0x10));
    const QFontMetricsF metrics(mono);
    for (qsizetype i = 0; i < rows.size(); ++i)
        painter.drawText(QPointF(origin.x(), origin.y() + metrics.ascent() + double(i) * 17), rows[i]);
}

// How many of the words of `expected` were read, each as often as it was drawn.
int wordsFound(const QStringList& expected, const QList<TextLine>& lines)
{
    QStringList read;
    for (const TextLine& line : lines)
        read << line.text.split(u' ', Qt::SkipEmptyParts);
    int found = 0;
    for (const QString& word : expected.join(u' ').split(u' ', Qt::SkipEmptyParts))
        if (read.removeOne(word))
            ++found;
    return found;
}

Rect unitedBox(const TextBlock& block)
{
    Rect united = block.lines.front().boxInImagePixels;
    for (const TextLine& line : block.lines)
        united = united.united(line.boxInImagePixels);
    return united;
}

} // namespace

TEST(TesseractRecognition, APageBesideAStripIsCutBetweenItsLinesAndReadWhole)
{
    // A selection that takes in more than the window: a strip of something else runs down one side.
    const QStringList rows = rowsOf(harbour + u' ' + harbour, 92);
    const struct
    {
        const char* name;
        QRect strip;
        std::function<void(QPainter&, const QRect&)> paint;
    } strips[] = {
        {"the window's edge and the desktop beside it", QRect(880, 0, 20, 300),
         [](QPainter& p, const QRect& r) {
             p.fillRect(r, QColor(0x2f, 0x34, 0x3f));
             p.fillRect(QRect(r.left(), r.top(), 1, r.height()), QColor(0x55, 0x57, 0x53));
         }},
        {"a scroll bar", QRect(0, 0, 14, 300),
         [](QPainter& p, const QRect& r) {
             p.fillRect(r, QColor(0xd3, 0xd7, 0xcf));
             p.fillRect(QRect(r.right(), r.top(), 1, r.height()), QColor(0x88, 0x8a, 0x85));
             p.fillRect(QRect(r.left() + 2, 40, r.width() - 4, 90), QColor(0x88, 0x8a, 0x85));
         }},
        {"a patterned desktop", QRect(880, 0, 20, 300),
         [](QPainter& p, const QRect& r) {
             for (int y = r.top(); y <= r.bottom(); ++y)
                 for (int x = r.left(); x <= r.right(); ++x)
                     p.fillRect(QRect(x, y, 1, 1),
                                (x / 2 + y / 2) % 2 ? QColor(0x30, 0x30, 0x30) : QColor(0x90, 0x90, 0x90));
         }},
    };
    for (const auto& strip : strips) {
        SCOPED_TRACE(strip.name);
        QImage image(900, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        drawTerminalRows(painter, rows, {20, 6});
        strip.paint(painter, strip.strip);
        painter.end();

        // The text in several tiles, a few lines each; the strip is no part of them (whatever is
        // in it, a scroll bar's thumb, is a piece of its own).
        int textTiles = 0;
        for (const auto& tile : platform::textTiles(image, 4)) {
            if (strip.strip.contains(tile.rect))
                continue;
            ++textTiles;
            EXPECT_FALSE(tile.rect.intersects(strip.strip)) << tile.rect.x() << "," << tile.rect.width();
            EXPECT_LT(tile.rect.height(), image.height() / 2);
        }
        EXPECT_GE(textTiles, 3);
        const auto lines = read(image);
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        const int words = int(rows.join(u' ').split(u' ').size());
        EXPECT_GE(wordsFound(rows, *lines), words - 3) << texts(*lines).join(u'\n').toStdString();
    }
}

TEST(TesseractRecognition, AWindowsFrameAndTitleBarCostNoText)
{
    // A whole terminal window: its border, a title bar with a line under it, and the terminal's
    // text from its first column, two pixels inside the border.
    QImage image(820, 300, QImage::Format_RGB32);
    image.fill(QColor(0x4a, 0x4a, 0x4a));
    QPainter painter(&image);
    QLinearGradient title(0, 1, 0, 23);
    title.setColorAt(0, QColor(0xe8, 0xe8, 0xe7));
    title.setColorAt(1, QColor(0xd0, 0xd0, 0xce));
    painter.fillRect(QRect(1, 1, 818, 22), title);
    painter.setPen(QColor(0x2e, 0x34, 0x36));
    painter.setFont(dejaVu(12));
    painter.drawText(QRect(1, 1, 818, 22), Qt::AlignCenter, u"less notes.txt"_s);
    painter.setPen(QPen(QColor(0x55, 0x57, 0x53), 1.5));
    for (int i = 0; i < 3; ++i)
        painter.drawRect(QRectF(756.5 + i * 20, 7.5, 9, 9));
    painter.fillRect(QRect(1, 23, 818, 1), QColor(0x9a, 0x9a, 0x98));
    painter.fillRect(QRect(1, 24, 818, 275), Qt::white);
    const QStringList rows = rowsOf(harbour, 95);
    drawTerminalRows(painter, rows, {3, 26});
    painter.end();

    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    for (const QString& row : rows) {
        // The row's first words, whole, at the start of a line that begins where the row does.
        const QString start = row.section(u' ', 0, 2);
        const auto found =
            std::ranges::find_if(*lines, [&](const TextLine& line) { return line.text.startsWith(start); });
        ASSERT_NE(found, lines->end()) << start.toStdString() << " in\n" << texts(*lines).join(u'\n').toStdString();
        EXPECT_LT(found->boxInImagePixels.minX(), 6) << found->text.toStdString();
    }
    EXPECT_GE(wordsFound(rows, *lines), int(harbour.split(u' ').size()) - 2);
}

TEST(TesseractRecognition, AWideWindowsTitleIsReadWhole)
{
    // A window as wide as a 4K display: a short bold title in the middle of its bar, the bar's
    // buttons at the right and its lower edge, a line of one pixel, across the whole width.
    QImage image(3840, 120, QImage::Format_RGB32);
    image.fill(QColor(0x2f, 0x34, 0x3f));
    QPainter painter(&image);
    QLinearGradient bar(0, 0, 0, 30);
    bar.setColorAt(0, QColor(0xe8, 0xe8, 0xe7));
    bar.setColorAt(1, QColor(0xd0, 0xd0, 0xce));
    painter.fillRect(QRect(0, 0, 3800, 30), bar);
    painter.setPen(QColor(0x2e, 0x34, 0x36));
    QFont bold = dejaVu(13);
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRect(0, 0, 3800, 30), Qt::AlignCenter, u"Notes from the coast"_s);
    painter.setPen(QPen(QColor(0x55, 0x57, 0x53), 1.5));
    for (int i = 0; i < 3; ++i)
        painter.drawRect(QRectF(3719.5 + i * 24, 9.5, 11, 11));
    painter.fillRect(QRect(0, 30, 3800, 1), QColor(0x9a, 0x9a, 0x98));
    painter.fillRect(QRect(0, 31, 3800, 89), Qt::white);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(dejaVu(15));
    painter.drawText(QPointF(40, 70), u"The harbour town wakes slowly in winter."_s);
    painter.end();

    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const QStringList read = texts(*lines);
    EXPECT_TRUE(read.contains(u"Notes from the coast"_s)) << read.join(u'\n').toStdString();
    EXPECT_TRUE(read.contains(u"The harbour town wakes slowly in winter."_s)) << read.join(u'\n').toStdString();
}

TEST(TesseractRecognition, AJustifiedLineWithDoubleSpacesStaysOnePiece)
{
    // A manual page as a pager shows it, widened spaces and two after each sentence, and a
    // justified paragraph of proportional text in a narrow column.
    const QStringList manual{
        u"The harbour town wakes  slowly in winter.  Fishing boats stay  tied to the"_s,
        u"quay until the fog lifts.  The bakery on the  corner opens its shutters long"_s,
        u"before the first bus  arrives.  Most visitors come in  summer, when  every"_s,
        u"room above the shops is let."_s,
    };
    QImage monospaced(680, 90, QImage::Format_RGB32);
    monospaced.fill(Qt::white);
    QPainter painter(&monospaced);
    drawTerminalRows(painter, manual, {10, 8});
    painter.end();

    QImage proportional(300, 260, QImage::Format_RGB32);
    proportional.fill(Qt::white);
    painter.begin(&proportional);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(dejaVu(15));
    painter.drawText(QRectF(12, 10, 276, 240), Qt::TextWordWrap | Qt::AlignJustify,
                     u"Volunteers cleaned the lamp room, painted the iron railings and rebuilt the narrow "
                     u"staircase, step by step, with timber from a ship that had been broken up in the yard "
                     u"across the bay. Nobody lives at the top."_s);
    painter.end();

    for (const QImage& image : {monospaced, proportional}) {
        const auto lines = read(image);
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        ASSERT_GE(lines->size(), 4);
        // One piece per row: no two lines side by side.
        for (qsizetype i = 0; i < lines->size(); ++i)
            for (qsizetype j = i + 1; j < lines->size(); ++j) {
                const Rect a = (*lines)[i].boxInImagePixels;
                const Rect b = (*lines)[j].boxInImagePixels;
                EXPECT_LT(std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()),
                          0.5 * std::min(a.height(), b.height()))
                    << (*lines)[i].text.toStdString() << " | " << (*lines)[j].text.toStdString();
            }
        // And nothing painted over anything else.
        const auto blocks = TextBlock::blocks(*lines);
        for (qsizetype i = 0; i < blocks.size(); ++i)
            for (qsizetype j = i + 1; j < blocks.size(); ++j)
                EXPECT_FALSE(unitedBox(blocks[i]).intersects(unitedBox(blocks[j])))
                    << blocks[i].text.toStdString() << " | " << blocks[j].text.toStdString();
    }
    EXPECT_GE(wordsFound(manual, *read(monospaced)), int(manual.join(u' ').split(u' ', Qt::SkipEmptyParts).size()) - 1);
}

// Text selected in a browser: white on the highlight's blue (or dark on an unfocused window's
// grey), whole lines and words in the middle of a line. Every selected letter is read, the first
// of a line on the patch's edge too, and a line with a selection inside it reads as one line, in
// order.
TEST(TesseractRecognition, SelectedTextReadsWithAllItsLetters)
{
    // Each line as runs, plain and selected by turns; `selected` says how the first run is.
    struct Line
    {
        QStringList runs;
        bool selected = false;
    };
    const std::vector<Line> page{
        {{u"The harbour town wakes slowly in winter. Fishing boats stay tied to the quay"_s}, false},
        {{u"until the fog lifts, and the bakery on the corner opens its shutters long before"_s}, true},
        {{u"the first bus arrives from the valley. Most visitors come in summer, when the"_s}, true},
        {{u"beaches are crowded and every room above the shops is let, but the people who"_s}, false},
        {{u"live here prefer the quiet months, when "_s, u"the streets belong to them again"_s, u". Last year the"_s},
         false},
        {{u"council decided to repair the old lighthouse. The work took longer than planned."_s}, true},
        {{u"Volunteers "_s, u"cleaned the lamp room"_s, u" and painted the iron railings."_s}, false},
    };
    for (const auto& [patch, ink] : {std::pair{QColor(0x38, 0x75, 0xd7), QColor(Qt::white)},
                                     std::pair{QColor(0xc8, 0xc8, 0xc8), QColor(0x22, 0x22, 0x22)}}) {
        SCOPED_TRACE(patch.name().toStdString());
        QImage image(900, 220, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(dejaVu(16));
        const QFontMetricsF metrics(painter.font());
        QStringList drawn;
        for (std::size_t i = 0; i < page.size(); ++i) {
            const double top = 20 + 24.0 * double(i);
            double x = 24;
            bool selected = page[i].selected;
            for (const QString& run : page[i].runs) {
                const double width = metrics.horizontalAdvance(run);
                if (selected)
                    painter.fillRect(QRectF(x, top, width, 24), patch);
                painter.setPen(selected ? ink : QColor(0x22, 0x22, 0x22));
                painter.drawText(QPointF(x, top + 4 + metrics.ascent()), run);
                x += width;
                selected = !selected;
            }
            drawn << page[i].runs.join(QString());
        }
        painter.end();

        // The highlight's sides run down from one line into the next: they join no lines.
        std::size_t rows = 0;
        for (const auto& tile : platform::textTiles(image, 4))
            rows += tile.rows.size();
        EXPECT_EQ(rows, page.size());
        const auto lines = read(image);
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        EXPECT_EQ(texts(*lines), drawn);
    }
}

TEST(TesseractRecognition, AFewLinesAreSharedAmongTheEngines)
{
    // Five lines in tiles of three would leave all but two engines idle.
    const QImage image = prose({harbour}, 15, {900, 150});
    EXPECT_GE(platform::textTiles(image, 4).size(), 3u);
    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const QStringList words = harbour.split(u' ');
    EXPECT_EQ(wordsFound(words, *lines), int(words.size())) << texts(*lines).join(u'\n').toStdString();
}

namespace {

const QStringList macedonian{u"Добредојдовте во нашата продавница."_s, u"Ќе ви помогнеме да најдете што ви треба."_s,
                             u"Оваа година ѓубрето ќе се собира секој вторник."_s,
                             u"Зачувај ги промените пред да излезеш."_s};
const QStringList serbian{u"Добро дошли у нашу продавницу."_s, u"Ђорђе и Ћирило читају новине сваког јутра."_s,
                          u"Љубав, њежност и џем су на столу."_s, u"Сачувајте измене пре него што изађете."_s};
const QStringList russian{u"Съешь же ещё этих мягких французских булок, да выпей чаю."_s,
                          u"Пожалуйста, сохраните изменения перед выходом из программы."_s};
const QStringList english{u"The meeting has been postponed until next week."_s,
                          u"Please bring all the documents with you."_s};

} // namespace

// Cyrillic read by a Latin model comes back as Latin letters ("Ao6po pownu y Hawy"): each line is
// read with the model of its own language and script, and Latin text around it as before.
TEST(TesseractRecognition, ReadsCyrillicWithTheModelOfItsLanguage)
{
    const struct
    {
        const char* name;
        QStringList lines;
        int pixels;
        bool paragraphs = true; // a blank line between lines, else set as one block of lines
    } cases[] = {
        {"Macedonian", macedonian, 15},
        {"Serbian", serbian, 13},
        {"Serbian", serbian, 16},
        {"English, Serbian and Macedonian", english + serbian.mid(1, 2) + macedonian.mid(1, 2), 15},
        // Read by the Macedonian model first, which has no "ы" or "э", then by its own.
        {"Russian", russian, 15},
        // A short English line under Russian is not taken to be in the language of the line above.
        {"Russian, then English", russian + english.mid(0, 1), 15, false},
    };
    for (const auto& drawn : cases) {
        SCOPED_TRACE(drawn.name + (" at " + std::to_string(drawn.pixels)));
        QImage image = prose(drawn.lines, drawn.pixels);
        if (!drawn.paragraphs) {
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setPen(QColor(0x22, 0x22, 0x22));
            painter.setFont(dejaVu(drawn.pixels));
            for (qsizetype i = 0; i < drawn.lines.size(); ++i)
                painter.drawText(QPointF(16, 16 + drawn.pixels * (1 + 1.6 * double(i))), drawn.lines[i]);
        }
        const auto lines = read(image);
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        EXPECT_EQ(texts(*lines), drawn.lines);
    }
}

// After a page of Cyrillic, the next reading starts with its model: Latin text still reads right.
TEST(TesseractRecognition, LatinTextReadsAsBeforeAfterAPageOfCyrillic)
{
    auto recognizer = platform::makeTesseractRecognizer();
    for (const QStringList& page : {macedonian + serbian, english, english + macedonian}) {
        const auto lines = LiveOCRService::recognize(*recognizer, prose(page, 15, {900, 400}), {});
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        EXPECT_EQ(texts(*lines), page);
    }
}

namespace {

// A terminal's rows in DejaVu Sans Mono, `pixels` high, from the top-left corner; a solid block
// cursor after the last row's text when `cursor`.
QImage terminalRows(const QStringList& rows, int pixels, bool dark, bool cursor = false)
{
    QFont mono(u"DejaVu Sans Mono"_s);
    mono.setPixelSize(pixels);
    const QFontMetricsF metrics(mono);
    const double height = std::ceil(metrics.height());
    QImage image(760, int(height * double(rows.size())) + 8, QImage::Format_RGB32);
    const QColor ink = dark ? QColor(0xee, 0xee, 0xee) : QColor(0x22, 0x22, 0x22);
    image.fill(dark ? QColor(0x30, 0x0a, 0x24) : Qt::white);
    QPainter painter(&image);
    painter.setFont(mono);
    painter.setPen(ink);
    for (qsizetype i = 0; i < rows.size(); ++i)
        painter.drawText(QPointF(4, 4 + double(i) * height + metrics.ascent()), rows[i]);
    if (cursor)
        painter.fillRect(QRectF(4 + metrics.horizontalAdvance(rows.back()), 4 + double(rows.size() - 1) * height,
                                metrics.horizontalAdvance(u'M'), height),
                         ink);
    return image;
}

bool holdsCyrillic(const QString& text)
{
    return std::ranges::any_of(text, [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

} // namespace

// Two paragraphs of a manual in xterm, white on black, each with a word broken at its first line's
// end (a piece of a real screen: its bitmap font, rendered, keeps its hyphens). The engine reads
// "com-" as "com" and "up-" as "up~", unsurely; read again alone, each keeps its hyphen, and the
// paragraph gets the whole word back.
TEST(TesseractRecognition, AWordBrokenAtALinesEndKeepsItsHyphen)
{
    const QImage image(QStringLiteral(KORVANE_TEST_DATA "/broken-words-dark-terminal.png"));
    ASSERT_FALSE(image.isNull());
    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    QStringList blocks;
    for (const TextBlock& block : TextBlock::blocks(*lines))
        blocks << block.text;
    ASSERT_EQ(blocks.size(), 2) << blocks.join(u" / "_s).toStdString();
    EXPECT_TRUE(blocks[0].contains(u"cron command"_s)) << blocks[0].toStdString();
    EXPECT_TRUE(blocks[1].contains(u"upward-"_s)) << blocks[1].toStdString();
}

// A man page's options, a prompt before a block cursor and a small menu bar, read unsurely by the
// Latin model, came back from a Cyrillic one as look-alikes it was surer of ("-а, --ац",
// "изегечт:-5 Ш"). They stay Latin, and no Cyrillic model is even loaded for them.
TEST(TesseractRecognition, CommandLinesAndASmallMenuBarStayLatin)
{
    const QStringList manPage{
        u"       -a, --all"_s, u"              do not ignore entries starting with ."_s, u"       --block-size=SIZE"_s,
        u"              with -l, scale sizes by SIZE when printing them; e.g., '--block-size=M';"_s};
    const struct
    {
        const char* name;
        QImage image;
        QStringList words; // each in some line
    } cases[] = {
        {"a man page at 15 px", terminalRows(manPage, 15, false), {u"--all"_s, u"--block-size=SIZE"_s}},
        {"a man page at 16 px, dark", terminalRows(manPage, 16, true), {u"--all"_s, u"entries"_s}},
        {"a prompt at 13 px", terminalRows({u"user@vm:~$ "_s}, 13, true, true), {u"user@vm:~$"_s}},
        {"a prompt at 17 px", terminalRows({u"user@vm:~$ "_s}, 17, true, true), {u"vm:~$"_s}},
        {"a Tk menu bar", bench::tkMenuBar().image, {u"File"_s, u"Edit"_s, u"View"_s, u"Tools"_s, u"Help"_s}},
    };
    for (const auto& drawn : cases) {
        SCOPED_TRACE(drawn.name);
        auto recognizer = platform::makeTesseractRecognizer({.dataPath = {}, .engines = 1});
        const auto lines = LiveOCRService::recognize(*recognizer, drawn.image, {});
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        const QString all = texts(*lines).join(u" / "_s);
        EXPECT_FALSE(holdsCyrillic(all)) << all.toStdString();
        for (const QString& word : drawn.words)
            EXPECT_TRUE(all.contains(word)) << word.toStdString() << " in " << all.toStdString();
        // The English model's engine, and none of another script.
        EXPECT_EQ(recognizer->loadedEngines(), 1) << all.toStdString();
    }
}

namespace {

// The line read whose text is `text`, or none.
const TextLine* lineReading(const QList<TextLine>& lines, const QString& text)
{
    for (const auto& line : lines)
        if (line.text == text)
            return &line;
    return nullptr;
}

// Whether the line's box lies around the middle of `area`.
bool liesIn(const TextLine& line, const QRect& area)
{
    const Rect& box = line.boxInImagePixels;
    return QRectF(area).contains(QPointF(box.minX() + box.width() / 2, box.minY() + box.height() / 2));
}

} // namespace

// Short labels on a dialog's buttons and in a row of tabs: each side of a button or separator
// between tabs stands taller than the labels beside it, or the buttons' frames and a focused one's
// dotted ring join them all. Each label is read whole, surely and in its place, and the bars are
// no text ("Cancel No Yes" read as "| cot |] ne || ve |", or as nothing at all).
TEST(TesseractRecognition, ShortLabelsOnButtonsAndTabsReadEachInItsPlace)
{
    enum class Look {
        buttonSides,   // buttons whose darker sides show, their tops and bottoms faint
        framedButtons, // buttons framed all round, the last one focused
        tabs,          // tabs with a separator after each
    };
    const struct
    {
        const char* name;
        QStringList labels;
        int width; // of each button or tab
        int gap;   // between two of them
        Look look;
    } cases[] = {
        {"a dialog's buttons", {u"Cancel"_s, u"No"_s, u"Yes"_s}, 85, 4, Look::buttonSides},
        {"a dialog's framed buttons", {u"Cancel"_s, u"No"_s, u"Yes"_s}, 84, 5, Look::framedButtons},
        {"tabs", {u"Home"_s, u"Insert"_s, u"Layout"_s, u"View"_s, u"Help"_s}, 90, 10, Look::tabs},
    };
    for (const auto& drawn : cases) {
        SCOPED_TRACE(drawn.name);
        QImage image(560, 120, QImage::Format_RGB32);
        image.fill(QColor(0xf5, 0xf5, 0xf5));
        QPainter painter(&image);
        painter.setFont(dejaVu(13));
        painter.setPen(QColor(0x2e, 0x34, 0x36));
        painter.drawText(QPointF(20, 32), u"Do you want to save the changes to the document before closing?"_s);
        std::vector<QRect> places;
        int x = drawn.look == Look::tabs ? 10 : 552 - int(drawn.labels.size()) * (drawn.width + drawn.gap);
        for (const QString& label : drawn.labels) {
            const QRect place(x, 70, drawn.width, 34);
            if (drawn.look == Look::framedButtons) {
                QLinearGradient fill(place.topLeft(), place.bottomLeft());
                fill.setColorAt(0, QColor(0xf4, 0xf4, 0xf4));
                fill.setColorAt(1, QColor(0xeb, 0xeb, 0xeb));
                painter.fillRect(place, fill);
                const QColor edge(0xc8, 0xc8, 0xc8);
                painter.fillRect(QRect(place.left(), place.top(), place.width(), 1), edge);
                painter.fillRect(QRect(place.left() + 1, place.top() + 1, place.width() - 2, 1), Qt::white);
                painter.fillRect(QRect(place.left(), place.bottom(), place.width(), 1), QColor(0xb9, 0xb9, 0xb9));
                painter.fillRect(QRect(place.left(), place.top(), 1, place.height()), edge);
                painter.fillRect(QRect(place.right(), place.top(), 1, place.height()), edge);
                if (label == drawn.labels.back()) {
                    // The focus ring: a dot every third pixel, two pixels inside the frame.
                    const QRect ring = place.adjusted(2, 2, -2, -2);
                    const QColor dot(0xb5, 0xb5, 0xb5);
                    for (int i = ring.left(); i <= ring.right(); i += 3)
                        for (const int y : {ring.top(), ring.bottom()})
                            painter.fillRect(QRect(i, y, 1, 1), dot);
                    for (int i = ring.top(); i <= ring.bottom(); i += 3)
                        for (const int side : {ring.left(), ring.right()})
                            painter.fillRect(QRect(side, i, 1, 1), dot);
                }
            } else if (drawn.look == Look::buttonSides) {
                // A light gradient with faint top and bottom edges and darker sides, as GTK draws it.
                QLinearGradient fill(place.topLeft(), place.bottomLeft());
                fill.setColorAt(0, QColor(0xf8, 0xf8, 0xf8));
                fill.setColorAt(1, QColor(0xea, 0xea, 0xea));
                painter.fillRect(place, fill);
                painter.fillRect(QRect(place.left(), place.top(), place.width(), 1), QColor(0xd8, 0xd8, 0xd8));
                painter.fillRect(QRect(place.left(), place.bottom(), place.width(), 1), QColor(0xd0, 0xd0, 0xd0));
                for (const int side : {place.left(), place.right()})
                    painter.fillRect(QRect(side, place.top() + 3, 1, place.height() - 6), QColor(0xb4, 0xb4, 0xb4));
            } else {
                painter.fillRect(QRect(place.right() + drawn.gap / 2, place.top() - 2, 1, place.height() + 4),
                                 QColor(0x90, 0x90, 0x90));
            }
            painter.setPen(QColor(0x2e, 0x34, 0x36));
            painter.drawText(place, Qt::AlignCenter, label);
            places.push_back(place);
            x += drawn.width + drawn.gap;
        }
        painter.end();

        const auto lines = read(image);
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        const QList<TextLine> readable = TextReadability::readableLines(*lines);
        for (std::size_t i = 0; i < places.size(); ++i) {
            const TextLine* line = lineReading(readable, drawn.labels[qsizetype(i)]);
            ASSERT_NE(line, nullptr) << drawn.labels[qsizetype(i)].toStdString() << " in "
                                     << texts(*lines).join(u" / "_s).toStdString();
            EXPECT_GE(line->confidence, TextReadability::confidentText) << line->text.toStdString();
            EXPECT_TRUE(liesIn(*line, places[i])) << line->text.toStdString();
        }
        // The message above, and nothing else: no bar read as a letter.
        EXPECT_EQ(readable.size(), qsizetype(places.size()) + 1) << texts(readable).join(u" / "_s).toStdString();
    }
}

// A notebook's tabs, framed rectangles whose outlines touch, and a table whose heading row is
// framed with a border between its cells, as Tk draws them. The engine's box of a word may take in
// the frames and borders around it, or the height of the whole row: each tab is still read as a
// label of its own, and each line's box is as tall as its text, not its frame, as the font's size
// (and so the size its translation is painted at) is measured from it.
TEST(TesseractRecognition, TabsAndTableCellsAreMeasuredWithoutTheirFrames)
{
    constexpr int pixels = 13;
    QImage image(460, 190, QImage::Format_RGB32);
    image.fill(QColor(0xd9, 0xd9, 0xd9));
    QPainter painter(&image);
    painter.setFont(dejaVu(pixels));
    const QFontMetrics metrics(painter.font());
    const QColor frame(0x9e, 0x9a, 0x91);
    const QColor text(0x1a, 0x1a, 0x1a);

    const QStringList tabs{u"Library"_s, u"Albums"_s, u"People"_s, u"Settings"_s};
    std::vector<QRect> tabPlaces;
    int x = 8;
    for (const QString& tab : tabs) {
        const QRect place(x, 8, metrics.horizontalAdvance(tab) + 12, 24);
        painter.fillRect(place, tab == tabs.front() ? QColor(0xd9, 0xd9, 0xd9) : QColor(0xee, 0xee, 0xee));
        painter.setPen(frame);
        painter.drawRect(place.adjusted(0, 0, -1, 0));
        painter.setPen(text);
        painter.drawText(place, Qt::AlignCenter, tab);
        tabPlaces.push_back(place);
        x = place.right(); // the next tab's outline is drawn over this one's
    }
    painter.fillRect(QRect(4, 32, 452, 1), frame);

    // The table: a framed heading row, its cells parted by borders, and rows 20 px apart.
    const int columns[] = {8, 170, 260, 400};
    painter.fillRect(QRect(8, 60, 392, 22), QColor(0xee, 0xee, 0xee));
    painter.setPen(frame);
    painter.drawRect(QRect(8, 60, 391, 21));
    for (const int column : {columns[1], columns[2]})
        painter.fillRect(QRect(column, 60, 1, 22), frame);
    const QStringList heading{u"Name"_s, u"Size"_s, u"Modified"_s};
    const QList<QStringList> rows{{u"report.pdf"_s, u"350 MB"_s, u"12/03/2024"_s},
                                  {u"photos"_s, u"2 GB"_s, u"11/28/2024"_s},
                                  {u"notes.txt"_s, u"4 KB"_s, u"01/15/2025"_s}};
    painter.setPen(text);
    for (int column = 0; column < 3; ++column) {
        painter.drawText(QRect(columns[column] + 5, 60, 120, 22), Qt::AlignVCenter, heading[column]);
        for (int row = 0; row < int(rows.size()); ++row)
            painter.drawText(QRect(columns[column] + 5, 84 + 20 * row, 120, 20), Qt::AlignVCenter, rows[row][column]);
    }
    painter.end();

    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const QString all = texts(*lines).join(u" / "_s);
    for (std::size_t i = 0; i < tabPlaces.size(); ++i) {
        const TextLine* line = lineReading(*lines, tabs[qsizetype(i)]);
        ASSERT_NE(line, nullptr) << tabs[qsizetype(i)].toStdString() << " in " << all.toStdString();
        EXPECT_TRUE(liesIn(*line, tabPlaces[i])) << line->text.toStdString();
    }
    for (const QString& cell : heading + rows[0] + rows[1])
        EXPECT_NE(lineContaining(*lines, cell.split(u' ').front()), nullptr)
            << cell.toStdString() << " in " << all.toStdString();
    // Every line's box spans the font's line (78 % of it is about the font's size), not a frame
    // or the row above it.
    for (const TextLine& line : *lines)
        EXPECT_NEAR(0.78 * line.boxInImagePixels.height(), pixels, 0.2 * pixels) << line.text.toStdString();
}

// Legible small print, a footer of 9 and 10 pixels, is read word for word and surely enough to
// count as text, not taken for a picture.
TEST(TesseractRecognition, SmallPrintIsReadWordForWord)
{
    const QString footer =
        u"Copyright 2024 The Example Project. All rights reserved. Privacy policy and terms of use apply."_s;
    for (const auto& [family, pixels] :
         {std::pair{u"Nimbus Sans"_s, 9}, std::pair{u"Nimbus Sans"_s, 10}, std::pair{u"DejaVu Sans"_s, 9}}) {
        SCOPED_TRACE(family.toStdString() + " " + std::to_string(pixels));
        QImage image(620, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(family);
        font.setPixelSize(pixels);
        painter.setFont(font);
        painter.setPen(QColor(0x66, 0x66, 0x66));
        painter.drawText(QPointF(10, 18), footer);
        painter.end();

        const auto lines = read(image);
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        const QList<TextLine> readable = TextReadability::readableLines(*lines);
        ASSERT_EQ(readable.size(), 1) << texts(*lines).join(u" / "_s).toStdString();
        EXPECT_EQ(readable.front().text, footer);
        EXPECT_GE(readable.front().confidence, TextReadability::confidentText);
    }
}

// A manual page in a dark terminal window, its title bar and border around it: the heading at the
// top, a dim line and the pager's reverse-video bottom line are read with the rest.
TEST(TesseractRecognition, AManualPagesHeadingAndBottomLineReadInADarkTerminal)
{
    const QImage image = bench::darkManualPage().image;
    const QString dim = u"See also the reference manual for the options"_s;
    const QString bottom = u"Manual page bash(1) line 1 (press h for help or q to quit)"_s;

    const auto lines = read(image);
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const QList<TextLine> readable = TextReadability::readableLines(*lines);
    const QString all = texts(readable).join(u" / "_s);
    for (const QString& expected : {u"BASH(1)"_s, u"General Commands Manual"_s, dim, bottom}) {
        const TextLine* line = lineReading(readable, expected);
        ASSERT_NE(line, nullptr) << expected.toStdString() << " in " << all.toStdString();
        EXPECT_GE(line->confidence, TextReadability::confidentText) << expected.toStdString();
    }
}

// A short title in a piece of its own, the largest of the image, is read first, before any piece has
// told the text's language, and its few words tell none: it is read again in the language the rest
// was found in, whether its pieces are read one after the other or side by side.
TEST(TesseractRecognition, AShortTitleIsReadInTheLanguageOfTheTextUnderIt)
{
    QImage image(900, 260, QImage::Format_RGB32);
    image.fill(QColor(0xfb, 0xf6, 0xec));
    {
        QPainter painter(&image);
        painter.setPen(QColor(0x2b, 0x21, 0x17));
        QFont serif(u"DejaVu Serif"_s);
        serif.setPixelSize(64);
        serif.setBold(true);
        painter.setFont(serif);
        painter.drawText(QPointF(40, 90), u"Menú del día"_s);
        painter.setFont(dejaVu(15));
        painter.drawText(QPointF(40, 200), u"La cocina abre a las ocho y cierra a medianoche todos los días."_s);
        painter.drawText(QPointF(40, 222), u"Los postres de la casa cambian cada semana según la temporada."_s);
    }
    for (const int engines : {1, 2}) {
        SCOPED_TRACE(std::to_string(engines) + " engines");
        const auto lines = LiveOCRService::recognize(
            *platform::makeTesseractRecognizer({.dataPath = {}, .engines = engines}), image, {});
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        EXPECT_TRUE(texts(*lines).contains(u"Menú del día"_s)) << texts(*lines).join(u" | "_s).toStdString();
    }
}
