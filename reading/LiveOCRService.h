#pragma once

#include "platform/TextRecognizer.h"
#include "reading/OCRService.h"

#include <QThreadPool>

#include <memory>
#include <optional>

namespace korvane {

// Text recognition on the machine's own recogniser, run on a background pool.
class LiveOCRService final : public OCRService
{
public:
    // Larger images are reduced to this many pixels before recognition: a whole 8K display
    // (7680 × 4320). Screen text is often 12 to 16 pixels high, and halved it is too small for the
    // recogniser, so every display's capture is read at its own resolution: the recogniser reads
    // only the parts with ink, in parallel, so a large capture costs what its text costs.
    static constexpr qint64 pixelBudget = 33'177'600;
    static constexpr float minimumConfidence = 0.3f;

    explicit LiveOCRService(std::shared_ptr<platform::TextRecognizer> recognizer,
                            QThreadPool* pool = QThreadPool::globalInstance());

    QCoro::Task<std::expected<QList<TextLine>, OCRError>> recognizeText(QImage image, std::stop_token token) override;
    QCoro::Task<void> warmUp(std::stop_token token) override;
    QCoro::Task<void> relax() override;

    // "de-DE", "en-US", then "es-ES": Spanish reads the accented letters of the languages translated here.
    static const QStringList& recognitionLanguages();
    // Serbian and Macedonian in Cyrillic, read where their models are installed.
    static const QStringList& otherScriptLanguages();
    // French, read again with its own model where a line is found to be French.
    static const QStringList& readAgainLanguages();
    // Text must be at least 8 pixels high, or 1/32 of the height on images up to 256 pixels high.
    static float minimumTextHeightFraction(int imageHeight);
    // 240 × 80, white, "Korvane" in black at 40 px; none when the bitmap cannot be made.
    static std::optional<QImage> warmUpImage();
    // A copy reduced to the pixel budget; none when the image fits or the copy cannot be made.
    static std::optional<QImage> downscaled(const QImage& image);
    // The whole recognition, on the calling thread: every line found, as recognizeText() gives them.
    static std::expected<QList<TextLine>, OCRError> recognizeAll(platform::TextRecognizer& recognizer,
                                                                 const QImage& image, std::stop_token token);
    // The usable lines of recognizeAll(): those with text at the minimum confidence or above.
    static std::expected<QList<TextLine>, OCRError> recognize(platform::TextRecognizer& recognizer, const QImage& image,
                                                              std::stop_token token);

private:
    std::shared_ptr<platform::TextRecognizer> recognizer_;
    QThreadPool* pool_;
};

} // namespace korvane
