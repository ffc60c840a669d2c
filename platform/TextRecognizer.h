#pragma once

// On-device text recognition. A request names its languages and options; the recogniser answers
// with one observation per run of text: the top candidate (text and confidence) and a bounding box
// normalised to the image (0 … 1, origin bottom-left). Text on one line separated by a gap much
// wider than a word space (menu items, table cells) comes back as separate observations, and a box
// spans its line's ascent and descent, not only its ink. A row of ink in which no text was found
// comes back as an observation without a candidate, its box the row's ink; so does a line cut
// through by the image's top or bottom edge.

#include "geometry/Geometry.h"
#include "platform/core/Locale.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace korvane::platform {

enum class RecognitionLevel { fast, accurate };

struct TextRecognitionRequest
{
    // BCP 47 identifiers ("de-DE", "en-US"): every language the text may be in. The recogniser
    // reads with one language's model first (the one it found most text in last time, else the
    // user's, else English) and reads again with their own model the lines in another of these.
    QStringList recognitionLanguages;
    // Languages written in another script than those above ("sr-Cyrl", "mk"). A line that the
    // first model reads mostly unsure of is read again with the first of these whose model is
    // installed, and kept when that model reads it surely; lines found to be in one of them are read
    // with its own model from then on. Their models load only when a line needs them, so text in the
    // usual script costs no more, and a model that is not installed is passed over.
    QStringList otherScriptLanguages = {};
    // Languages of the usual script whose models never read an image first ("fr-FR"): only lines
    // found to be in one of them are read again with its model, as French read by the usual models
    // comes back with "é" for "è". Text in the languages above costs nothing more, and a page of
    // one of these does not make the next reading start with its model.
    QStringList readAgainLanguages = {};
    RecognitionLevel recognitionLevel = RecognitionLevel::accurate;
    bool usesLanguageCorrection = true;
    bool automaticallyDetectsLanguage = true;
    // Text lower than this fraction of the image's height is not reported.
    float minimumTextHeightFraction = 1.0f / 32;
};

struct RecognizedText
{
    QString string;       // without a trailing line break
    float confidence = 0; // 0 … 1
};

struct TextObservation
{
    std::optional<RecognizedText> topCandidate; // none: ink in which no text was found
    Rect boundingBox;                           // normalised, origin bottom-left
    // Cut from the rest of its row at a gap that parts items (menu entries, cells, columns): not
    // to be joined to another such piece again, however close.
    bool standsApart = false;
    // Without a candidate: a line the image's top or bottom edge runs through, of which only part
    // of each letter is inside. Left as it is, like ink in which no text was found, but it says
    // nothing of whether the image holds text.
    bool cutByEdge = false;
};

class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;

    // Reads the text lines of `image`. Blocking: call it off the main thread. Safe to call from
    // several threads at once. Fails with a readable description (missing language data, an
    // unusable image, a stopped token).
    virtual std::expected<std::vector<TextObservation>, QString> perform(const TextRecognitionRequest& request,
                                                                         const QImage& image,
                                                                         std::stop_token token) = 0;

    // Makes ready, ahead of the first request, whatever reading the request's languages needs.
    // Blocking; never fails (a later perform reports what is missing).
    virtual void prepare(const TextRecognitionRequest& request, std::stop_token token)
    {
        (void)request;
        (void)token;
    }

    // Gives back what an idle recogniser need not keep: every idle engine but one of each language,
    // and the memory they held. The next reading makes engines again as it needs them. Blocking; off the main thread.
    virtual void relax() {}
    // Initialised engines kept now, busy or idle.
    virtual int loadedEngines() const { return 0; }
};

struct TesseractOptions
{
    // Folder of the *.traineddata files; empty uses Tesseract's own default (or TESSDATA_PREFIX).
    QString dataPath;
    // Initialised engines of each language, made on first use or by prepare() and kept until relax():
    // one reads one piece of an image at a time, and all of them together read the pieces of one
    // image in parallel. 0 gives one per core; a caller waits for an engine rather than running more
    // engines of a language than that at once.
    int engines = 0;
};

std::shared_ptr<TextRecognizer> makeTesseractRecognizer(TesseractOptions options = {});

// Tesseract's model names for BCP 47 language identifiers, as its "-l" option takes them:
// "deu+eng" for "de-DE" and "en-US". Identifiers it cannot name are left out.
QString tesseractLanguages(const QStringList& identifiers);

// Whether text in the script `language` is usually written in can be read: Latin, with the usual
// models, and Cyrillic, with the model of the text's language. Hebrew, Arabic, Devanagari and the
// other scripts have no model here. A language whose script is not known counts as read.
bool readsScriptOf(const Language& language);

// The Debian package of the model that reads `language` where the usual Latin models do not
// ("tesseract-ocr-mkd" for Macedonian); none for a Latin-script language or one not read at all.
std::optional<QString> recognitionModelPackage(const Language& language);

} // namespace korvane::platform
