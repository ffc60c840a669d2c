#include "support/QtPrinting.h"
#include "reading/VisionOCRService.h"

#include "support/AsyncTesting.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        const Rect box = found->boxInImagePixels;
        constexpr double slack = 4;
        EXPECT_NEAR(box.minX(), expected.ink.left(), slack) << found->text.toStdString();
        EXPECT_NEAR(box.maxX(), expected.ink.right(), slack) << found->text.toStdString();
        EXPECT_NEAR(box.minY(), expected.ink.top(), slack) << found->text.toStdString();
        EXPECT_NEAR(box.maxY(), expected.ink.bottom(), slack) << found->text.toStdString();
    }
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

    auto warmed = korvane::testing::start([](std::shared_ptr<VisionOCRService> s) -> QCoro::Task<bool> {
        co_await s->warmUp({});
        co_return true;
    }(withoutData));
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
