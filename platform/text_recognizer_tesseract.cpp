#include "platform/text_recognizer.h"

#include <QPainter>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <unicode/uloc.h>

#include <map>
#include <mutex>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Tesseract names its models by three-letter language codes ("deu", "eng").
QString tesseractLanguage(const QString& identifier)
{
    const QByteArray tag = identifier.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    char localeID[ULOC_FULLNAME_CAPACITY] = {};
    uloc_forLanguageTag(tag.constData(), localeID, sizeof localeID, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    return QString::fromLatin1(uloc_getISO3Language(localeID));
}

QString tesseractLanguages(const QStringList& identifiers)
{
    QStringList names;
    for (const QString& identifier : identifiers) {
        const QString name = tesseractLanguage(identifier);
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names.join(u'+');
}

// Packed 8-bit RGB rows, as Tesseract reads them. Transparent parts read as white paper.
QImage packedRGB(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage opaque(image.size(), QImage::Format_RGB888);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    return opaque;
}

QString cancelledText()
{
    return u"Text recognition was cancelled."_s;
}

QString withoutTrailingLineBreaks(QString text)
{
    while (!text.isEmpty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.chop(1);
    return text;
}

class TesseractRecognizer final : public TextRecognizer
{
public:
    explicit TesseractRecognizer(TesseractOptions options) : options_(std::move(options)) {}

    std::expected<std::vector<TextObservation>, QString> perform(const TextRecognitionRequest& request,
                                                                 const QImage& image,
                                                                 std::stop_token token) override
    {
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            return std::unexpected(u"The image to read is empty."_s);
        const QString languages = tesseractLanguages(request.recognitionLanguages);
        if (languages.isEmpty())
            return std::unexpected(u"No recognition language was given."_s);

        if (token.stop_requested())
            return std::unexpected(cancelledText());
        auto engine = lease(languages);
        if (!engine)
            return std::unexpected(engine.error());
        auto result = recognize(**engine, request, image, token);
        (*engine)->Clear();
        giveBack(languages, std::move(*engine));
        return result;
    }

private:
    std::expected<Engine, QString> lease(const QString& languages)
    {
        {
            std::lock_guard lock(mutex_);
            auto& idle = idle_[languages];
            if (!idle.empty()) {
                Engine engine = std::move(idle.back());
                idle.pop_back();
                return engine;
            }
        }
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        const QByteArray path = options_.dataPath.toLocal8Bit();
        const QByteArray names = languages.toLatin1();
        if (engine->Init(path.isEmpty() ? nullptr : path.constData(), names.constData(), tesseract::OEM_LSTM_ONLY) != 0) {
            const QString where = options_.dataPath.isEmpty() ? u"Tesseract's data folder"_s : options_.dataPath;
            return std::unexpected(u"Tesseract could not load the language data for "_s + languages + u" from "_s
                                   + where + u'.');
        }
        return engine;
    }

    void giveBack(const QString& languages, Engine engine)
    {
        std::lock_guard lock(mutex_);
        auto& idle = idle_[languages];
        if (int(idle.size()) < options_.keptEngines)
            idle.push_back(std::move(engine));
    }

    static std::expected<std::vector<TextObservation>, QString> recognize(tesseract::TessBaseAPI& engine,
                                                                          const TextRecognitionRequest& request,
                                                                          const QImage& image,
                                                                          const std::stop_token& token)
    {
        const QImage rgb = packedRGB(image);
        if (rgb.isNull())
            return std::unexpected(u"The image could not be converted for recognition."_s);
        const int width = rgb.width();
        const int height = rgb.height();
        engine.SetPageSegMode(tesseract::PSM_AUTO);
        engine.SetImage(rgb.constBits(), width, height, 3, int(rgb.bytesPerLine()));
        // Screen text at its native size; without a resolution Tesseract guesses from the image.
        engine.SetSourceResolution(96);

        tesseract::ETEXT_DESC monitor;
        std::stop_token watched = token;
        monitor.cancel_this = &watched;
        monitor.cancel = [](void* stopToken, int) { return static_cast<std::stop_token*>(stopToken)->stop_requested(); };
        const int status = engine.Recognize(&monitor);
        if (token.stop_requested())
            return std::unexpected(cancelledText());
        if (status != 0)
            return std::unexpected(u"Tesseract could not read the image."_s);

        std::vector<TextObservation> observations;
        std::unique_ptr<tesseract::ResultIterator> lines(engine.GetIterator());
        if (!lines)
            return observations;
        const double minimumHeight = double(request.minimumTextHeightFraction) * height;
        do {
            if (lines->Empty(tesseract::RIL_TEXTLINE))
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!lines->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                continue;
            if (bottom - top < minimumHeight)
                continue;
            TextObservation observation;
            std::unique_ptr<char[]> text(lines->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (text) {
                observation.topCandidate = RecognizedText{withoutTrailingLineBreaks(QString::fromUtf8(text.get())),
                                                          lines->Confidence(tesseract::RIL_TEXTLINE) / 100.0f};
            }
            observation.boundingBox = Rect(double(left) / width, 1.0 - double(bottom) / height,
                                           double(right - left) / width, double(bottom - top) / height);
            observations.push_back(std::move(observation));
        } while (lines->Next(tesseract::RIL_TEXTLINE));
        return observations;
    }

    TesseractOptions options_;
    std::mutex mutex_;
    std::map<QString, std::vector<Engine>> idle_;
};

} // namespace

std::shared_ptr<TextRecognizer> makeTesseractRecognizer(TesseractOptions options)
{
    return std::make_shared<TesseractRecognizer>(std::move(options));
}

} // namespace korvane::platform
