/*
 * Checks LiveOCRService against a fake recognizer that gives a canned answer and records the image
 * size, request and thread of each call. The static recognize() is called directly to look at
 * scaling, line filtering and the request's settings. recognizeText() and warmUp() run as
 * coroutines, so their test pumps the event loop until they finish.
 */
#include "support/QtPrinting.h"
#include "reading/LiveOCRService.h"

#include "fakes/FakeTextRecognizer.h"
#include "support/AsyncTesting.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;
using korvane::testing::FakeTextRecognizer;
using platform::RecognizedText;
using platform::TextObservation;

namespace {

TextObservation observation(const QString& text, float confidence, Rect normalisedBox)
{
    return TextObservation{RecognizedText{text, confidence}, normalisedBox};
}

} // namespace

TEST(LiveOCRService, ReducesLargeImagesToThePixelBudgetAndMapsBoxesBack)
{
    struct Case
    {
        int width, height;
        QSize processed;
    };
    // The budget is 7680 x 4320 = 33,177,600 pixels, and both sides shrink by the square root of
    // budget over area, rounded down. One column too many gives a factor of about 0.99993, so 7681
    // x 4320 becomes 7680.5 x 4319.7 and then 7680 x 4319. For 10240 x 5760 the factor is exactly
    // 0.75.
    const Case cases[] = {
        {7680, 4320, {7680, 4320}}, // exactly the budget, a whole 8K display: unchanged
        {7681, 4320, {7680, 4319}}, {10240, 5760, {7680, 4320}}, {5120, 2880, {5120, 2880}}, {1280, 720, {1280, 720}},
    };
    for (const Case& c : cases) {
        FakeTextRecognizer recognizer;
        // The recognizer's box counts y from the bottom edge: 0.5 up plus 0.1 high puts its top at
        // 0.6, which is 1 - 0.6 = 0.4 down from the image's top.
        recognizer.answer = std::vector{observation(u"Line"_s, 0.9f, Rect(0.25, 0.5, 0.5, 0.1))};
        QImage image(c.width, c.height, QImage::Format_Grayscale8);
        image.fill(255);
        const auto lines = LiveOCRService::recognize(recognizer, image, {});
        ASSERT_EQ(recognizer.calls().size(), 1u);
        EXPECT_EQ(recognizer.calls()[0].imageSize, c.processed) << c.width << "x" << c.height;
        ASSERT_TRUE(lines.has_value());
        ASSERT_EQ(lines->size(), 1);
        // Back in the given image's pixels: x 25 %, y from the top 40 %, half wide, a tenth high.
        const Rect box = (*lines)[0].boxInImagePixels;
        EXPECT_NEAR(box.minX(), 0.25 * c.width, 1e-6);
        EXPECT_NEAR(box.minY(), 0.4 * c.height, 1.0);
        EXPECT_NEAR(box.width(), 0.5 * c.width, 1e-6);
        EXPECT_NEAR(box.height(), 0.1 * c.height, 0.2);
    }
}

TEST(LiveOCRService, AsksForTheFixedSettingsAndKeepsOnlyUsableLines)
{
    FakeTextRecognizer recognizer;
    const Rect box(0.1, 0.1, 0.5, 0.2);
    // The confidence limit includes 0.3 and shuts out 0.29. High confidence does not save a line
    // of blanks, and a box without any recognised text is dropped too.
    recognizer.answer = std::vector{
        observation(u"kept"_s, 0.3f, box),  observation(u"unsure"_s, 0.29f, box),   observation(u"   "_s, 0.9f, box),
        TextObservation{std::nullopt, box}, observation(u"also kept"_s, 1.0f, box),
    };
    QImage image(400, 1000, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto lines = LiveOCRService::recognize(recognizer, image, {});
    ASSERT_TRUE(lines.has_value());
    QStringList texts;
    for (const auto& line : *lines)
        texts << line.text;
    EXPECT_EQ(texts, (QStringList{u"kept"_s, u"also kept"_s}));

    const auto request = recognizer.calls().at(0).request;
    EXPECT_EQ(request.recognitionLanguages, (QStringList{u"de-DE"_s, u"en-US"_s, u"es-ES"_s}));
    EXPECT_EQ(request.otherScriptLanguages, (QStringList{u"mk"_s, u"sr-Cyrl"_s, u"ru"_s, u"uk"_s, u"be"_s, u"bg"_s}));
    // Not among the recognition languages, whose models read first.
    EXPECT_EQ(request.readAgainLanguages, QStringList{u"fr-FR"_s});
    EXPECT_EQ(request.recognitionLevel, platform::RecognitionLevel::accurate);
    EXPECT_TRUE(request.usesLanguageCorrection);
    EXPECT_TRUE(request.automaticallyDetectsLanguage);
    // Taken from the image's height of 1000, not its width of 400.
    EXPECT_EQ(request.minimumTextHeightFraction, 0.008f);

    // The values fit eight pixels as a share of the height, capped at 1/32: 8 / 1000 = 0.008, 8 /
    // 256 is just 1/32, and 8 / 100 = 0.08 is cut down to it. A height of 0 gives the cap as well.
    EXPECT_EQ(LiveOCRService::minimumTextHeightFraction(100), 1.0f / 32);
    EXPECT_EQ(LiveOCRService::minimumTextHeightFraction(256), 1.0f / 32);
    EXPECT_EQ(LiveOCRService::minimumTextHeightFraction(1000), 0.008f);
    EXPECT_EQ(LiveOCRService::minimumTextHeightFraction(0), 1.0f / 32);
}

TEST(LiveOCRService, ReportsTheRecognisersFailureAndRunsOffTheMainThread)
{
    auto recognizer = std::make_shared<FakeTextRecognizer>();
    recognizer->answer = std::unexpected(u"engine exploded"_s);
    LiveOCRService service(recognizer);
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    auto result = korvane::testing::start(service.recognizeText(image, {}));
    ASSERT_TRUE(korvane::testing::runUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, std::unexpected(OCRError::recognitionFailed(u"engine exploded"_s)));

    // The warm-up reads its sample and swallows the failure.
    auto warmed = korvane::testing::start([](LiveOCRService& s) -> QCoro::Task<bool> {
        // The service comes in as a parameter because the lambda is a temporary: a capture would
        // be gone once the coroutine resumes after this wait.
        co_await s.warmUp({});
        co_return true;
    }(service));
    ASSERT_TRUE(korvane::testing::runUntil([&] { return warmed->has_value(); }));
    ASSERT_EQ(recognizer->calls().size(), 2u);
    // The first call was recognizeText()'s, so the warm-up's sample is the second.
    EXPECT_EQ(recognizer->calls()[1].imageSize, QSize(240, 80));
    for (const auto& call : recognizer->calls()) {
        // A null thread would also differ from the main one and let the next check pass for
        // nothing.
        ASSERT_NE(call.thread, nullptr);
        EXPECT_NE(call.thread, QCoreApplication::instance()->thread());
    }
}
