/*
 * Reads the text lines of an image through the shared recogniser. The synchronous recognizeAll()
 * reduces the image if needed, performs the request and maps the boxes back to the original's
 * pixels; recognize() then keeps only the usable lines. recognizeText() and warmUp() wrap this
 * work in a job for the thread pool. requestFor() gives both the same settings, so a warm-up
 * prepares what a later read asks for.
 */
#include "reading/LiveOCRService.h"

#include "geometry/Geometry.h"
#include "platform/core/Concurrency.h"
#include "reading/TextBlock.h"

#include <QColorSpace>
#include <QFont>
#include <QPainter>

#include <algorithm>

namespace korvane {

using namespace Qt::StringLiterals;

LiveOCRService::LiveOCRService(std::shared_ptr<platform::TextRecognizer> recognizer, QThreadPool* pool)
    : recognizer_(std::move(recognizer)),
      pool_(pool)
{}

const QStringList& LiveOCRService::recognitionLanguages()
{
    // A function-local static is initialised once, even when several pool threads make the first
    // call together.
    static const QStringList languages{u"de-DE"_s, u"en-US"_s, u"es-ES"_s};
    return languages;
}

const QStringList& LiveOCRService::readAgainLanguages()
{
    static const QStringList languages{u"fr-FR"_s};
    return languages;
}

const QStringList& LiveOCRService::otherScriptLanguages()
{
    static const QStringList languages{u"mk"_s, u"sr-Cyrl"_s, u"ru"_s, u"uk"_s, u"be"_s, u"bg"_s};
    return languages;
}

float LiveOCRService::minimumTextHeightFraction(int imageHeight)
{
    constexpr float cap = 1.0f / 32;
    // warmUp() asks with height 0, before there is an image; the cap answers without a division by
    // zero.
    if (imageHeight == 0)
        return cap;
    // At a height of 1080, 8 / 1080 is about 0.0074 and is used; at 100 it would be 0.08, so the
    // cap of 0.03125 wins, about 3 pixels.
    return std::min(static_cast<float>(8.0 / imageHeight), cap);
}

std::optional<QImage> LiveOCRService::warmUpImage()
{
    QImage image(240, 80, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(QColorSpace::SRgb);
    // A new QImage holds uninitialised pixels, so the fill has to come before the drawing.
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(u"Helvetica"_s);
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The baseline sits 25 pixels above the bottom edge.
    painter.drawText(QPointF(20, image.height() - 25), u"Korvane"_s);
    return image;
}

std::optional<QImage> LiveOCRService::downscaled(const QImage& image)
{
    const auto size = Geometry::fittedPixelSize(image.width(), image.height(), pixelBudget);
    if (!size)
        return std::nullopt;
    QImage reduced = image.scaled(int(size->width), int(size->height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (reduced.isNull())
        return std::nullopt;
    return reduced;
}

namespace {

platform::TextRecognitionRequest requestFor(int imageHeight)
{
    platform::TextRecognitionRequest request;
    request.recognitionLanguages = LiveOCRService::recognitionLanguages();
    request.otherScriptLanguages = LiveOCRService::otherScriptLanguages();
    request.readAgainLanguages = LiveOCRService::readAgainLanguages();
    request.recognitionLevel = platform::RecognitionLevel::accurate;
    request.usesLanguageCorrection = true;
    request.automaticallyDetectsLanguage = true;
    request.minimumTextHeightFraction = LiveOCRService::minimumTextHeightFraction(imageHeight);
    return request;
}

} // namespace

std::expected<QList<TextLine>, OCRError> LiveOCRService::recognizeAll(platform::TextRecognizer& recognizer,
                                                                      const QImage& image, std::stop_token token)
{
    // Without a reduced copy the original is read, also when making the copy failed. The request
    // takes the height of the image actually read, so the minimum text height counts in that
    // image's pixels.
    const std::optional<QImage> reduced = downscaled(image);
    const QImage& processed = reduced ? *reduced : image;
    auto observations = recognizer.perform(requestFor(processed.height()), processed, std::move(token));
    if (!observations)
        return std::unexpected(OCRError::recognitionFailed(observations.error()));

    const double w = processed.width();
    const double h = processed.height();
    // Boxes come back in the given image's pixels; both axes scale by the width ratio.
    const double s = w > 0 ? image.width() / w : 1.0;
    QList<TextLine> lines;
    for (const auto& observation : *observations) {
        const Rect& box = observation.boundingBox;
        // The recogniser's boxes are fractions with the origin at the bottom left, so the top edge
        // becomes 1 - maxY. For an original 15360 × 8640 read at 7680 × 4320, s is 2: a box with x
        // 0.25 to 0.5 and y 0.5 to 0.75 lands at (3840, 2160), sized 3840 × 2160.
        const Rect pixels(box.minX() * w * s, (1 - box.maxY()) * h * s, box.width() * w * s, box.height() * h * s);
        if (observation.topCandidate)
            lines.append(TextLine{observation.topCandidate->string, pixels, observation.topCandidate->confidence,
                                  observation.standsApart});
        else
            lines.append(TextLine{QString(), pixels, 0, false, observation.cutByEdge});
    }
    return lines;
}

std::expected<QList<TextLine>, OCRError> LiveOCRService::recognize(platform::TextRecognizer& recognizer,
                                                                   const QImage& image, std::stop_token token)
{
    auto lines = recognizeAll(recognizer, image, std::move(token));
    if (!lines)
        return lines;
    return TextBlock::usableLines(*lines, minimumConfidence);
}

QCoro::Task<std::expected<QList<TextLine>, OCRError>> LiveOCRService::recognizeText(QImage image, std::stop_token token)
{
    // The job holds the recogniser and the image itself, not `this`, so it needs nothing of the
    // service while it runs.
    auto work = [recognizer = recognizer_, image = std::move(image), token] {
        return recognizeAll(*recognizer, image, token);
    };
    co_return co_await platform::runOffMain(std::move(work), pool_);
}

QCoro::Task<void> LiveOCRService::warmUp(std::stop_token token)
{
    auto work = [recognizer = recognizer_, token] {
        // Every engine loaded now, so that the first run reads at full speed.
        recognizer->prepare(requestFor(0), token);
        // The lines and any error are dropped: the read only exercises the recogniser. Without a
        // sample image the preparation above still counts.
        if (auto image = warmUpImage())
            (void)recognize(*recognizer, *image, token);
    };
    co_await platform::runOffMain(std::move(work), pool_);
}

QCoro::Task<void> LiveOCRService::relax()
{
    co_await platform::runOffMain([recognizer = recognizer_] { recognizer->relax(); }, pool_);
}

} // namespace korvane
