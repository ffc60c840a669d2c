#include "platform/TextRecognizer.h"

#include "platform/LanguageRecognizer.h"
#include "platform/core/Memory.h"
#include "platform/pages/Bullets.h"
#include "platform/pages/Carets.h"
#include "platform/pages/CellGrids.h"
#include "platform/pages/CutLines.h"
#include "platform/pages/GlyphBoxes.h"
#include "platform/pages/LinePieces.h"
#include "platform/pages/Rulers.h"
#include "platform/pages/TextLanguages.h"
#include "platform/pages/TextPatches.h"
#include "platform/pages/TextTiles.h"
#include "platform/pages/Underlines.h"
#include "platform/pages/Walls.h"

#include <QLocale>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <unicode/uloc.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <ranges>
#include <span>
#include <thread>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Debian's Tesseract runs each line's network on an OpenMP team of four threads. We already read
// the pieces of an image on one engine per core, so those teams only oversubscribe the machine
// (and their idle threads spin): a run took several times longer than with one thread. The
// variables that limit OpenMP are read when the runtime loads, before any code of ours runs, so
// the limit is set through the runtime itself: with no level of parallel regions allowed to be
// active, every region runs on the thread that enters it. The setting belongs to the calling
// thread, so every thread that reads sets it. Absent when Tesseract was built without OpenMP; then
// there is nothing to limit.
void keepOpenMPOnThisThread()
{
    using SetLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    thread_local const bool done = [] {
        if (set)
            set(0);
        return true;
    }();
    (void)done;
}

// Tesseract's and Leptonica's own messages ("Warning: guessing pitch as xheight…") are notes on
// the engine's guesses, not on anything the user did: they go nowhere rather than to the terminal.
void silenceEngineMessages(tesseract::TessBaseAPI& engine)
{
    static std::once_flag once;
    std::call_once(once, [] { leptSetStderrHandler([](const char*) {}); });
    engine.SetVariable("debug_file", "/dev/null");
}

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

} // namespace

namespace {

// Each identifier's model name, in order, once each; those Tesseract cannot name are left out.
QStringList modelNames(const QStringList& identifiers)
{
    QStringList names;
    for (const QString& identifier : identifiers) {
        const QString name = tesseractLanguage(identifier);
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

} // namespace

QString tesseractLanguages(const QStringList& identifiers)
{
    return modelNames(identifiers).join(u'+');
}

namespace {

// The script a language is usually written in ("Cyrl" for "sr" and "mk"); empty when unknown.
QString likelyScript(const Language& language)
{
    if (language.script())
        return *language.script();
    const QByteArray tag = language.identifier().toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    char localeID[ULOC_FULLNAME_CAPACITY] = {};
    uloc_forLanguageTag(tag.constData(), localeID, sizeof localeID, nullptr, &status);
    char likely[ULOC_FULLNAME_CAPACITY] = {};
    uloc_addLikelySubtags(localeID, likely, sizeof likely, &status);
    char script[ULOC_SCRIPT_CAPACITY] = {};
    uloc_getScript(likely, script, sizeof script, &status);
    return U_FAILURE(status) ? QString() : QString::fromLatin1(script);
}

} // namespace

bool readsScriptOf(const Language& language)
{
    const QString script = likelyScript(language);
    return script.isEmpty() || script == u"Latn"_s || script == u"Cyrl"_s;
}

std::optional<QString> recognitionModelPackage(const Language& language)
{
    if (likelyScript(language) != u"Cyrl"_s)
        return std::nullopt;
    const QString model = tesseractLanguage(language.identifier());
    if (model.isEmpty())
        return std::nullopt;
    return u"tesseract-ocr-"_s + model;
}

namespace {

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

// A run of words on one line, in pixels of the piece of image read.
struct Piece
{
    QString text;
    QRectF box;
    float confidence = 0;
    bool frame = false; // a frame read as words
};

// Heights in the font's size: capitals and ascenders above the baseline, descenders below it, and
// the line a font sets, ascent and descent with their room above and below the ink.
constexpr double capitalHeight = 0.75;
constexpr double descenderDepth = 0.24;
constexpr double lineAscent = 0.92;
constexpr double lineDescent = 0.30;
constexpr double sideRoom = 0.15;
// How many times the height of the line's taller words one of its words may be: brackets and
// accented capitals reach about 1.2 times a word with an ascender and a descender.
constexpr double tallestWord = 1.6;
// A word read with next to no confidence, and this many times taller than the line's text, is no
// text: the engine's guess at the frame of an empty entry beside its label ("CC", "(Sd"). It tells
// nothing of the line's size: its box and the engine's baseline follow the frame, above and below
// the label. A misread word of running text is as tall as the words around it, and a sign the
// engine is a little surer of (a manual's "_") is text.
constexpr float noText = 0.15f;
constexpr double frameHeight = 1.25;

// One line as read: its words (ink in pixels of the piece of image read) and its baseline.
struct LineRead
{
    ReadLine line;
    bool hasBaseline = false;
    QPoint baselineFrom;
    QPoint baselineTo;
    // Words taller than this hold a stroke of a neighbouring line.
    double tallestOwn = 0;
    // The height of its text's taller words.
    double textHeight = 0;
    // The model of the language it was read with.
    QString model;

    // From pixels of a piece read `scale` times larger than the image to pixels of the image, the
    // piece's top-left corner at `origin`: a box keeps every pixel its ink touched.
    void toImage(QPoint origin, int scale)
    {
        const auto down = [scale](int at) { return at / scale; };
        const auto up = [scale](int at) { return (at + scale - 1) / scale; };
        for (ReadWord& word : line.words) {
            const QRect& box = word.box;
            word.box = QRect(QPoint(down(box.left()), down(box.top())),
                             QPoint(up(box.right() + 1) - 1, up(box.bottom() + 1) - 1))
                           .translated(origin);
            for (Glyph& glyph : word.glyphs)
                glyph.centre = origin.x() + glyph.centre / scale;
        }
        baselineFrom = origin + baselineFrom / scale;
        baselineTo = origin + baselineTo / scale;
        tallestOwn /= scale;
        textHeight /= scale;
        line.fontSize /= scale;
    }

    // The ink of all its words.
    QRect ink() const { return inkOf(line.words); }

    // Whether the word is a frame read as a word, not text.
    bool isFrame(const ReadWord& word) const
    {
        return word.confidence < noText && word.box.height() > frameHeight * textHeight;
    }

    // Its words' mean confidence.
    float confidence() const
    {
        float sum = 0;
        for (const ReadWord& word : line.words)
            sum += word.confidence;
        return line.words.empty() ? 0 : sum / float(line.words.size());
    }

    // Its words' text, one space apart.
    QString text() const
    {
        QStringList texts;
        for (const ReadWord& word : line.words)
            texts << word.text;
        return texts.join(u' ');
    }

    double baselineAt(double x) const
    {
        if (baselineTo.x() == baselineFrom.x())
            return baselineFrom.y();
        return baselineFrom.y()
            + (baselineTo.y() - baselineFrom.y()) * (x - baselineFrom.x()) / double(baselineTo.x() - baselineFrom.x());
    }

    // Whether the word's box reaches past the font's line, above its ascent or below its descent,
    // by more than a pixel of rounding: once the font is known, such ink is a stroke of the line
    // above or below, set touching it (a terminal's "q" over an "l").
    bool reachesPastLine(const QRect& box) const
    {
        if (!hasBaseline || !(line.fontSize > 0))
            return false;
        const double baseline = baselineAt(box.center().x());
        return box.top() < baseline - lineAscent * line.fontSize - 1
            || box.bottom() + 1 > baseline + lineDescent * line.fontSize + 1;
    }

    // The ink of a run of the words: a word box far taller than the line's usual word, or reaching
    // past the font's line, holds a stroke of a neighbouring line that Tesseract took in (the
    // descender of a "p" right above a "y"), so it counts across, not up and down.
    QRect inkOf(std::span<const ReadWord> run) const
    {
        QRect across, upAndDown;
        for (const ReadWord& word : run) {
            across |= word.box;
            if (word.box.height() <= tallestOwn && !reachesPastLine(word.box))
                upAndDown |= word.box;
        }
        if (upAndDown.isEmpty())
            return across;
        return QRect(across.left(), upAndDown.top(), across.width(), upAndDown.height());
    }
};

// The most common of `rows`; of equals, the highest. None for no rows.
std::optional<int> mostCommon(std::vector<int> rows)
{
    std::ranges::sort(rows);
    std::optional<int> best;
    std::ptrdiff_t bestCount = 0;
    for (auto it = rows.begin(); it != rows.end();) {
        const auto end = std::ranges::find_if(it, rows.end(), [&](int row) { return row != *it; });
        if (end - it > bestCount) {
            best = *it;
            bestCount = end - it;
        }
        it = end;
    }
    return best;
}

// Whether the word is made of plain Latin letters and digits (only those in `letters`, unless it is
// empty) and the signs in `also`, with one letter or digit at least.
bool madeOf(const QString& word, QStringView letters, QStringView also = {})
{
    bool any = false;
    for (const QChar c : word) {
        const bool plain = c.unicode() < 0x80 && c.isLetterOrNumber();
        if (!plain && !also.contains(c))
            return false;
        if (plain && !letters.isEmpty() && !letters.contains(c))
            return false;
        any = any || plain;
    }
    return any;
}

// Letters and digits that stand on the baseline: none reaches below it.
const QString standingLetters = u"ABCDEFGHIJKLMNOPRSTUVWXYZabcdefhiklmnorstuvwxz0123456789"_s;

// The row under the feet of the line's words that stand on its baseline (plain letters without
// descenders, and digits): the most common, as a misread letter may reach lower. None when no word
// tells.
std::optional<int> commonFeet(const std::vector<ReadWord>& words)
{
    std::vector<int> feet;
    for (const ReadWord& word : words)
        if (madeOf(word.text, standingLetters, u".!?:"))
            feet.push_back(word.box.bottom() + 1);
    return mostCommon(std::move(feet));
}

// The row the capitals and ascenders of the line's plain words reach: the most common, as a bold
// or accented letter may reach higher. None when no word tells.
std::optional<int> commonTop(const std::vector<ReadWord>& words)
{
    static const QString tall = u"ABCDEFGHIJKLMNOPQRSTUVWXYZbdfhkl0123456789"_s;
    std::vector<int> tops;
    for (const ReadWord& word : words)
        if (madeOf(word.text, {}, u".,;:!?")
            && std::ranges::any_of(word.text, [](QChar c) { return tall.contains(c); }))
            tops.push_back(word.box.top());
    return mostCommon(std::move(tops));
}

// Whether the word holds a letter or a digit: a sign's box is its own ink already, and alone a
// colon's dots or an equals sign's bars would look like marks apart from it.
bool hasLetterOrDigit(const QString& word)
{
    return std::ranges::any_of(word, [](QChar c) { return c.isLetterOrNumber(); });
}

// The glyphs of the word under the iterator, in pixels of the image the engine read, none when
// they do not spell `text`; and in `feet`, the rows under those that stand on the baseline.
std::vector<Glyph> glyphsOf(const tesseract::ResultIterator& word, const QString& text, std::vector<int>& feet)
{
    tesseract::ResultIterator it(word);
    std::vector<Glyph> glyphs;
    qsizetype end = 0;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        const std::unique_ptr<char[]> glyph(it.GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!glyph || !it.BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom))
            return {};
        const QString symbol = QString::fromUtf8(glyph.get());
        end += symbol.size();
        glyphs.push_back({end, (left + right) / 2});
        if (symbol.size() == 1 && standingLetters.contains(symbol.front()))
            feet.push_back(bottom);
    } while (!it.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) && it.Next(tesseract::RIL_SYMBOL));
    if (end != text.size())
        return {};
    return glyphs;
}

// How many of a word's letters a button's side, read as a sign at its end, stands beyond above and
// below, in shares of their height: a bracket or a quote reaches no further than the tallest and
// lowest letters beside it.
constexpr double sideBeyond = 0.25;

// The box of the word's letters when a button's side at one of its ends was read as a bracket or a
// quote ("fe]" for "file" and the frame after it): with the frame's top and bottom edges, that
// glyph spans the whole button, and would make the word as tall. `box` is the word's glyphs' ink.
QRect withoutFrameSide(const QImage& page, const QString& text, const QRect& box)
{
    static const QString signs = u"[](){}|\"'\u201c\u201d\u2018\u2019"_s;
    if (std::ranges::count_if(text, [](QChar c) { return c.isLetterOrNumber(); }) < 2 || box.height() < 2)
        return box;
    // An upright edge, the box's whole height, within its last (or first) height's width.
    const auto sideAt = [&](int x) {
        return ruleAcross(page, QRect(x - 1, box.top(), 2, box.height()), Qt::Vertical, 0.9);
    };
    QRect inner = box;
    if (signs.contains(text.back()))
        for (int x = box.right(); x > std::max(box.left(), box.right() - box.height()); --x)
            if (sideAt(x)) {
                inner.setRight(x - 2);
                break;
            }
    if (signs.contains(text.front()))
        for (int x = box.left() + 1; x < std::min(box.right(), box.left() + box.height()); ++x)
            if (sideAt(x)) {
                inner.setLeft(x + 1);
                break;
            }
    if (inner == box || inner.width() < 2)
        return box;
    const QRect letters = glyphBox(page, inner);
    const int beyond = std::max(2, int(std::ceil(sideBeyond * letters.height())));
    if (letters.top() - box.top() < beyond || box.bottom() - letters.bottom() < beyond)
        return box;
    return letters;
}

// Reads the words of the line under the iterator, each box the ink of its glyphs in `page` (the
// image the engine read), and the size of its font; the iterator is left on the line's last word.
// A line without words gives none.
std::optional<LineRead> readLine(tesseract::ResultIterator& it, const QImage& page)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
        return std::nullopt;
    const QRect lineInk(QPoint(left, top), QPoint(right - 1, bottom - 1));

    LineRead read;
    std::vector<ReadWord>& words = read.line.words;
    // Under each word's letters that stand on the baseline.
    std::vector<std::vector<int>> feet;
    do {
        if (!it.Empty(tesseract::RIL_WORD)) {
            std::unique_ptr<char[]> text(it.GetUTF8Text(tesseract::RIL_WORD));
            int l = 0, t = 0, r = 0, b = 0;
            if (text && it.BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b)) {
                const QString string = QString::fromUtf8(text.get()).trimmed();
                QRect box(QPoint(l, t), QPoint(r - 1, b - 1));
                if (hasLetterOrDigit(string))
                    box = withoutFrameSide(page, string, glyphBox(page, box));
                const float confidence = it.Confidence(tesseract::RIL_WORD) / 100.0f;
                if (!string.isEmpty()) {
                    feet.emplace_back();
                    words.push_back({string, box, confidence, glyphsOf(it, string, feet.back())});
                }
            }
        }
    } while (!it.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && it.Next(tesseract::RIL_WORD));
    if (words.empty())
        return std::nullopt;
    // The upper quartile of the words' heights: a line may hold more short words ("a", "on", "sea")
    // than tall ones. Those the engine is sure enough of tell which others are frames; the others
    // tell how tall the line's own words are.
    const auto upperQuartile = [&](auto counts) {
        std::vector<int> heights;
        for (const ReadWord& word : words)
            if (counts(word))
                heights.push_back(word.box.height());
        if (heights.empty())
            return std::optional<int>();
        const auto quartile = heights.begin() + std::ptrdiff_t(heights.size() * 3 / 4);
        std::ranges::nth_element(heights, quartile);
        return std::optional<int>(*quartile);
    };
    const auto all = [](const ReadWord&) { return true; };
    read.textHeight =
        upperQuartile([](const ReadWord& word) { return word.confidence >= noText; }).value_or(*upperQuartile(all));
    const auto ownHeight = upperQuartile([&](const ReadWord& word) { return !read.isFrame(word); });
    read.tallestOwn = tallestWord * ownHeight.value_or(*upperQuartile(all));
    // The line's size is its text's own, without frames read as words beside it.
    std::vector<ReadWord> text;
    std::vector<int> textFeet;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (read.isFrame(words[i]))
            continue;
        text.push_back(words[i]);
        std::ranges::move(feet[i], std::back_inserter(textFeet));
    }
    const bool holdsFrames = text.size() < words.size();
    if (text.empty())
        text = words;
    const QRect wordsInk = read.inkOf(text);

    // The font's size from the line's baseline and the height of its capitals and ascenders above
    // it (about three quarters of the font's size in common fonts).
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    read.hasBaseline = it.Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2);
    read.baselineFrom = QPoint(x1, y1);
    read.baselineTo = QPoint(x2, y2);
    // The engine fits its baseline to the feet of all the ink: on a line of brackets and bars, which
    // reach below the letters, it comes out a pixel or two low, and each pixel is a twelfth of a
    // terminal's font. Where the words tell, the line stands where its plain words stand. On a line
    // that holds a frame read as words, the engine's baseline is the frame's lower edge; there the
    // letters of any word that stand on the baseline tell.
    auto level = commonFeet(text);
    if (!level && holdsFrames)
        level = mostCommon(std::move(textFeet));
    if (level) {
        read.hasBaseline = true;
        read.baselineFrom = QPoint(wordsInk.left(), *level);
        read.baselineTo = QPoint(wordsInk.right() + 1, *level);
    }
    const int capitalsTop = commonTop(text).value_or(wordsInk.top());
    double& fontSize = read.line.fontSize;
    if (read.hasBaseline) {
        const double ascent = read.baselineAt(wordsInk.center().x()) - capitalsTop;
        if (ascent > 0 && ascent <= wordsInk.height() + 1)
            fontSize = ascent / capitalHeight;
    }
    if (fontSize <= 0)
        fontSize = lineInk.height() / (capitalHeight + descenderDepth);
    return read;
}

// A list item's round bullet, read as another sign, is written as the bullet it is.
void markBullet(LineRead& read, const QImage& image)
{
    std::vector<ReadWord>& words = read.line.words;
    if (words.size() < 2 || words.front().text.size() != 1 || words.front().text.front().isLetterOrNumber()
        || !read.hasBaseline)
        return;
    // Only the rows of its own line: the engine's box of a lone sign may take in the ones above and
    // below it.
    const QRect band = read.ink();
    const QRect box = words.front().box;
    // The dot may reach past the engine's box of it, but not into the word after it.
    const QRect area(QPoint(box.left(), band.top()), QPoint(words[1].box.left() - 2, band.bottom()));
    if (isBulletDot(image, area, read.baselineAt(box.center().x())))
        words.front().text = u"\u2022"_s;
}

// The line's pieces, cut before the words in `breaks`, each piece's box spanning the whole line
// from ascent to descent. A font's line holds room above its tallest letters and below its
// descenders; the box takes that room, as a line of the page has it, not only the ink.
std::vector<Piece> piecesOf(const LineRead& read, const std::vector<std::size_t>& breaks)
{
    const std::vector<ReadWord>& words = read.line.words;
    const double fontSize = read.line.fontSize;
    std::vector<Piece> pieces;
    std::size_t first = 0;
    for (std::size_t piece = 0; piece <= breaks.size(); ++piece) {
        const std::size_t end = piece < breaks.size() ? breaks[piece] : words.size();
        const std::span<const ReadWord> run(words.data() + first, end - first);
        first = end;
        const QRect ink = read.inkOf(run);
        const bool frame = std::ranges::all_of(run, [&](const ReadWord& word) { return read.isFrame(word); });
        QStringList texts;
        float confidence = 0;
        for (const ReadWord& word : run) {
            texts << word.text;
            confidence += word.confidence;
        }
        double top = ink.top();
        double bottom = ink.bottom() + 1;
        if (read.hasBaseline) {
            const double baseline = read.baselineAt(ink.center().x());
            top = std::min(top, baseline - lineAscent * fontSize);
            bottom = std::max(bottom, baseline + lineDescent * fontSize);
        }
        // Tesseract's boxes hold the ink it kept after thresholding; the faint edges of smoothed
        // glyphs, and a full stop it took for a speck, lie a little beyond.
        const double side = std::max(1.0, sideRoom * fontSize);
        pieces.push_back({texts.join(u' '), QRectF(ink.left() - side, top, ink.width() + 2 * side, bottom - top),
                          confidence / float(run.size()), frame});
    }
    // The pieces of one line share its top and bottom, so that they keep their order along it;
    // those that are no text (an entry's frame beside its label) keep their own, and do not make
    // the label as tall as the frame.
    const bool allFrames = std::ranges::all_of(pieces, &Piece::frame);
    std::optional<QRectF> band;
    for (const Piece& piece : pieces)
        if (!piece.frame || allFrames)
            band = band ? band->united(piece.box) : piece.box;
    for (Piece& piece : pieces)
        if (!piece.frame || allFrames)
            piece.box = QRectF(piece.box.left(), band->top(), piece.box.width(), band->height());
    return pieces;
}

// The initialised engines of a recogniser, shared with the helper threads that read with them. An
// engine holds one language's model: each language has its own engines, up to the capacity each.
class EnginePool
{
public:
    EnginePool(TesseractOptions options, int capacity) : options_(std::move(options)), capacity_(capacity) {}

    int capacity() const { return capacity_; }

    // An initialised engine for `language`: an idle one, else a new one while fewer than the
    // capacity exist. With none to be had, waits for one when `wait`, else gives a null engine.
    std::expected<Engine, QString> lease(const QString& language, bool wait)
    {
        {
            std::unique_lock lock(mutex_);
            Pool& pool = pools_[language];
            const auto available = [&] { return !pool.idle.empty() || pool.made < capacity_; };
            if (!available()) {
                if (!wait)
                    return Engine();
                engineReturned_.wait(lock, available);
            }
            if (!pool.idle.empty()) {
                Engine engine = std::move(pool.idle.back());
                pool.idle.pop_back();
                return engine;
            }
            ++pool.made;
        }
        return make(language);
    }

    void giveBack(const QString& language, Engine engine)
    {
        {
            std::lock_guard lock(mutex_);
            pools_[language].idle.push_back(std::move(engine));
        }
        engineReturned_.notify_all();
    }

    // Makes every engine the capacity allows for `language`, each on its own thread: loading the
    // model is most of the cost. The threads keep the usual priority: a reading that comes
    // meanwhile waits for these very engines, and on a busy machine lowered threads would keep it
    // waiting for minutes.
    void fill(const QString& language)
    {
        int missing = 0;
        {
            std::lock_guard lock(mutex_);
            Pool& pool = pools_[language];
            missing = std::max(0, capacity_ - pool.made);
            pool.made += missing;
        }
        std::vector<std::jthread> makers;
        makers.reserve(std::size_t(missing));
        for (int i = 0; i < missing; ++i) {
            makers.emplace_back([this, language] {
                if (auto engine = make(language))
                    giveBack(language, std::move(*engine));
            });
        }
    }

    // Ends idle engines until at most `keep` of each language are left, busy ones included.
    void shrink(int keep)
    {
        std::vector<Engine> dropped;
        {
            std::lock_guard lock(mutex_);
            for (auto& [language, pool] : pools_) {
                while (pool.made > keep && !pool.idle.empty()) {
                    dropped.push_back(std::move(pool.idle.back()));
                    pool.idle.pop_back();
                    --pool.made;
                }
            }
        }
        // Ended outside the lock: ending an engine frees its models, which takes a moment.
        dropped.clear();
        engineReturned_.notify_all();
    }

    int loaded()
    {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const auto& [language, pool] : pools_)
            count += pool.made;
        return count;
    }

private:
    struct Pool
    {
        std::vector<Engine> idle;
        int made = 0;
    };

    // A new engine, already counted in its pool's `made`; a failure takes it off again.
    std::expected<Engine, QString> make(const QString& language)
    {
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        silenceEngineMessages(*engine);
        const QByteArray path = options_.dataPath.toLocal8Bit();
        const QByteArray name = language.toLatin1();
        if (engine->Init(path.isEmpty() ? nullptr : path.constData(), name.constData(), tesseract::OEM_LSTM_ONLY) == 0)
            return engine;
        {
            std::lock_guard lock(mutex_);
            --pools_[language].made;
        }
        engineReturned_.notify_all();
        const QString where = options_.dataPath.isEmpty() ? u"Tesseract's data folder"_s : options_.dataPath;
        return std::unexpected(u"Tesseract could not load the language data for "_s + language + u" from "_s + where
                               + u'.');
    }

    const TesseractOptions options_;
    const int capacity_;
    std::mutex mutex_;
    std::condition_variable engineReturned_;
    std::map<QString, Pool> pools_;
};

// One image being read: its tiles, which of them are taken, and what each gave.
// A tile's lines of text, and what else it holds: lines cut by the image's edge, rows of ink that
// read as no text.
struct TileRead
{
    std::vector<LineRead> lines;
    std::vector<TextObservation> others;
};

struct Job
{
    // The models of the languages to read, those of another script among them, and how a text's
    // language is told.
    ReadingModels reading;
    // The models a tile may be read with first: the usual ones and those of another script, never
    // one that only reads again the lines found in its language.
    QStringList readFirst;
    // The model each tile is read with first: the language most of the text was found in so far.
    QString first;
    TextRecognitionRequest request;
    std::stop_token token;
    QImage image;
    std::vector<TextTile> tiles;
    std::vector<std::size_t> order; // largest first, so that no engine is left with a big one at the end
    std::vector<std::expected<TileRead, QString>> results;
    std::mutex mutex;
    std::size_t next = 0;
    std::size_t finished = 0;
    std::condition_variable allRead;
    // Under mutex: the letters of the lines found in each language's text.
    std::map<QString, qsizetype> letters;
    // Per tile, under mutex: the model it was read with, and whether its text told no language.
    std::vector<QString> readWith;
    std::vector<char> untold;
    // Under mutex: models of another script that could not be loaded (not installed), not tried again.
    QStringList unavailable;

    bool allTaken()
    {
        std::lock_guard lock(mutex);
        return next == tiles.size();
    }

    QString firstLanguage()
    {
        std::lock_guard lock(mutex);
        return first;
    }
};

// The tile on a border of its own background, `pad` pixels wide. A tile ends halfway between its
// lines and its neighbour's, so the accents of its first line can sit a pixel or two from the edge,
// where Tesseract loses them; a clean border keeps them without taking in the neighbour's strokes.
QImage paddedTile(const QImage& rgb, const QRect& tile, int pad)
{
    // The tile's background: the commonest colour around its edge.
    std::map<QRgb, int> counts;
    for (int x = tile.left(); x <= tile.right(); ++x) {
        ++counts[rgb.pixel(x, tile.top())];
        ++counts[rgb.pixel(x, tile.bottom())];
    }
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        ++counts[rgb.pixel(tile.left(), y)];
        ++counts[rgb.pixel(tile.right(), y)];
    }
    const auto commonest = std::ranges::max_element(counts, {}, &std::pair<const QRgb, int>::second);
    QImage padded(tile.size() + QSize(2 * pad, 2 * pad), QImage::Format_RGB888);
    padded.fill(QColor::fromRgb(commonest->first));
    const qsizetype rowBytes = qsizetype(tile.width()) * 3;
    for (int y = 0; y < tile.height(); ++y)
        std::memcpy(padded.scanLine(y + pad) + qsizetype(pad) * 3,
                    rgb.constScanLine(tile.top() + y) + qsizetype(tile.left()) * 3, std::size_t(rowBytes));
    return padded;
}

// The lines in `part` of the job's image as `engine`, whose model is `model`'s, reads them `scale`
// times larger than they are, in pixels of the whole image. `lines` is about how many it holds;
// `mode` is how the engine looks for them. Rows of ink lower than the smallest text asked for are
// no text, but for `ofText`: a part of a line already read, whose word may stand no taller than
// its small letters ("com-", "on").
std::expected<std::vector<LineRead>, QString> readLines(tesseract::TessBaseAPI& engine, const Job& job,
                                                        const QRect& part, int lines, const QString& model,
                                                        int scale = 1,
                                                        tesseract::PageSegMode mode = tesseract::PSM_SINGLE_BLOCK,
                                                        bool ofText = false)
{
    // Half a line; a part whose rows could not be told apart counts as one tall row.
    const int pad = std::clamp(part.height() / std::max(1, lines) / 2, 4, 16);
    QImage padded = paddedTile(job.image, part, pad);
    if (scale > 1)
        padded = padded.scaled(padded.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    engine.SetPageSegMode(mode);
    engine.SetImage(padded.constBits(), padded.width(), padded.height(), 3, int(padded.bytesPerLine()));
    // Screen text at its native size; without a resolution Tesseract guesses from the image.
    engine.SetSourceResolution(96 * scale);

    tesseract::ETEXT_DESC monitor;
    std::stop_token watched = job.token;
    monitor.cancel_this = &watched;
    monitor.cancel = [](void* stopToken, int) { return static_cast<std::stop_token*>(stopToken)->stop_requested(); };
    const int status = engine.Recognize(&monitor);
    std::vector<LineRead> found;
    if (job.token.stop_requested() || status != 0) {
        engine.Clear();
        if (job.token.stop_requested())
            return std::unexpected(cancelledText());
        return std::unexpected(u"Tesseract could not read the image."_s);
    }
    {
        std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
        const double minimumHeight =
            ofText ? 0 : double(job.request.minimumTextHeightFraction) * job.image.height() * scale;
        do {
            if (!it || it->Empty(tesseract::RIL_TEXTLINE))
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) || bottom - top < minimumHeight)
                continue;
            if (auto line = readLine(*it, padded)) {
                line->toImage(part.topLeft() - QPoint(pad, pad), scale);
                line->model = model;
                markBullet(*line, job.image);
                found.push_back(std::move(*line));
            }
        } while (it && it->Next(tesseract::RIL_TEXTLINE));
    }
    engine.Clear();
    return found;
}

// An engine a thread reads with, and the language of its model.
struct HeldEngine
{
    EnginePool& pool;
    QString language;
    Engine engine;
};

// `part` read again with `language`'s model. An idle engine of that language is borrowed; with none
// idle, the held one is given back while the thread waits, so that no thread waits while holding
// an engine. None when that language's engine cannot be had; the held engine is then kept, or lost
// only when it cannot be had again.
std::optional<std::vector<LineRead>> readAgain(HeldEngine& held, const Job& job, const QString& language,
                                               const QRect& part, int lines, int scale = 1, bool ofText = false)
{
    auto other = held.pool.lease(language, false);
    const bool gaveBack = other && !*other;
    if (gaveBack) {
        held.pool.giveBack(held.language, std::move(held.engine));
        other = held.pool.lease(language, true);
    }
    std::optional<std::vector<LineRead>> read;
    if (other) {
        if (auto lines2 = readLines(**other, job, part, lines, language, scale, tesseract::PSM_SINGLE_BLOCK, ofText))
            read = std::move(*lines2);
        held.pool.giveBack(language, std::move(*other));
    }
    if (gaveBack) {
        if (auto mine = held.pool.lease(held.language, true))
            held.engine = std::move(*mine);
    }
    return read;
}

// The model of the language `text` is in, when it is one of `models` and `languageOf`'s guess is at
// least `sure` likely; else none.
QString modelOf(const LanguageRecognizer& languageOf, const QStringList& models, const QString& text, double sure)
{
    const auto guess = languageOf.topHypothesis(text);
    if (!guess || guess->probability < sure)
        return {};
    const auto code = guess->language.languageCode();
    const QString name = code ? tesseractLanguage(*code) : QString();
    return models.contains(name) ? name : QString();
}

bool mostlyUnsure(std::span<const LineRead> lines);

// The words' mean confidence of the lines at `positions` of `lines`, in that order; 0 for none.
double meanConfidenceOf(const std::vector<LineRead>& lines, std::span<const std::size_t> positions)
{
    double sum = 0;
    qsizetype words = 0;
    for (const std::size_t i : positions) {
        for (const ReadWord& word : lines[i].line.words)
            sum += word.confidence;
        words += qsizetype(lines[i].line.words.size());
    }
    return words > 0 ? sum / double(words) : 0.0;
}

double meanConfidence(std::span<const LineRead> lines);

// Reads again, with their own language's model, the lines of a tile that `held` read in another
// language's (lineLanguages() says which), a run of neighbouring lines at a time. Returns whether
// the tile's text told a language.
bool readInTheirLanguages(HeldEngine& held, Job& job, const QRect& tile, int scale, std::vector<LineRead>& lines)
{
    std::vector<LineAsRead> asRead;
    asRead.reserve(lines.size());
    for (const LineRead& line : lines)
        asRead.push_back({line.text(), line.ink(), line.model, mostlyUnsure({&line, 1}), line.confidence()});
    const LineLanguages found = lineLanguages(asRead, tile, job.reading);
    {
        std::lock_guard lock(job.mutex);
        for (const auto& [model, letters] : found.letters)
            job.letters[model] += letters;
        // The tiles still to be read start with the language this one is in.
        if (job.readFirst.contains(found.tileModel))
            job.first = found.tileModel;
    }
    if (found.runs.empty())
        return found.told;

    std::vector<LineRead> result;
    std::size_t next = 0;
    for (const LinesToReadAgain& run : found.runs) {
        for (; next < run.from; ++next)
            result.push_back(std::move(lines[found.order[next]]));
        const std::span<const std::size_t> asFirstRead(found.order.data() + run.from, run.to - run.from);
        std::optional<std::vector<LineRead>> again;
        if (!job.token.stop_requested() && held.engine)
            again = readAgain(held, job, run.model, run.part, int(run.to - run.from), scale);
        // Lines of the run only: a neighbour's line that reaches into the part is no line of it.
        if (again)
            std::erase_if(*again, [&](const LineRead& line) { return !run.holds(line.ink()); });
        if (again && run.keeps(!again->empty(), meanConfidenceOf(lines, asFirstRead), meanConfidence(*again))) {
            for (LineRead& line : *again)
                result.push_back(std::move(line));
        } else {
            for (const std::size_t i : asFirstRead)
                result.push_back(std::move(lines[i]));
        }
        next = run.to;
    }
    for (; next < found.order.size(); ++next)
        result.push_back(std::move(lines[found.order[next]]));
    lines = std::move(result);
    return found.told;
}

// A word read with less confidence than this is read again.
constexpr float doubtful = 0.85f;

// Whether `text` is letters only, but for signs at its ends ("again.", "(note)"). A command, a path
// or an address read again alone comes back no surer, and costs by its length.
bool isPlainWord(const QString& text)
{
    qsizetype first = 0, end = text.size();
    while (first < end && !text[first].isLetter())
        ++first;
    while (end > first && !text[end - 1].isLetter())
        --end;
    if (first == end)
        return false;
    for (qsizetype i = first; i < end; ++i)
        if (!text[i].isLetter() && !text[i].isMark())
            return false;
    return true;
}

// Reads again, each on its own and twice as large as its tile was read, the words of `lines` read
// with little confidence, and keeps a reading the engine is sure of. Screen text is at the edge of
// the engine's reach: the same word reads right or wrong with a pixel more or less of blank around
// its piece ("turned" as "tured"), and twice as large it reads surely. Only those words: a whole
// line read twice as large costs twice as much again. Alone, a word loses what its line shows: the
// spaces between words ("in a" in a terminal's font reads "ina") and how tall its small letters
// are (a terminal's "light" reads "Light"), so the line's word breaks and letter case stay.
// Whether `read` is `word` with the hyphen at its end that the first reading lost or took for
// another sign ("com" or "up~" for "com-" and "up-"; as many letters, though one may differ), and
// read with more confidence: the first half of a word broken at the line's end, which the
// paragraph mends only with its hyphen.
bool regainsHyphen(const ReadWord& word, const ReadWord& read)
{
    const auto stem = [](const QString& text) {
        qsizetype end = text.size();
        while (end > 0 && !text[end - 1].isLetter())
            --end;
        return text.first(end);
    };
    return read.text.endsWith(u'-') && !word.text.endsWith(u'-') && read.confidence > word.confidence
        && !stem(read.text).isEmpty() && stem(read.text).size() == stem(word.text).size();
}

void readDoubtfulWordsAgain(HeldEngine& held, const Job& job, const QRect& tile, int tileScale,
                            std::vector<LineRead>& lines)
{
    const int scale = 2 * tileScale;
    for (LineRead& line : lines) {
        std::vector<ReadWord>& words = line.line.words;
        // A line read mostly with little confidence is no text, or text this model does not read:
        // read again, its words would cost much and gain nothing.
        const auto sure =
            std::ranges::count_if(words, [](const ReadWord& word) { return word.confidence >= doubtful; });
        if (2 * std::size_t(sure) < words.size())
            continue;
        const QRect band = line.ink();
        for (std::size_t i = 0; i < words.size(); ++i) {
            ReadWord& word = words[i];
            if (word.confidence >= doubtful || !isPlainWord(word.text))
                continue;
            if (job.token.stop_requested())
                return;
            // From halfway to the word before to halfway to the word after, so that none of their
            // strokes is taken for a letter; at an end of the line, half its height beyond.
            const int left =
                i > 0 ? (words[i - 1].box.right() + 1 + word.box.left()) / 2 : word.box.left() - band.height() / 2;
            const int right = i + 1 < words.size() ? (word.box.right() + 1 + words[i + 1].box.left()) / 2 - 1
                                                   : word.box.right() + band.height() / 2;
            const QRect part = QRect(QPoint(left, band.top() - 2), QPoint(right, band.bottom() + 2)) & tile;
            std::optional<std::vector<LineRead>> again;
            if (line.model != held.language)
                again = readAgain(held, job, line.model, part, 1, scale, true);
            else if (held.engine) {
                if (auto read =
                        readLines(*held.engine, job, part, 1, line.model, scale, tesseract::PSM_SINGLE_BLOCK, true))
                    again = std::move(*read);
            }
            if (!again || again->size() != 1 || again->front().line.words.size() != 1)
                continue;
            const ReadWord& read = again->front().line.words.front();
            const bool lastWord = i + 1 == words.size();
            if ((read.confidence >= doubtful && read.text.compare(word.text, Qt::CaseInsensitive) != 0)
                || (lastWord && regainsHyphen(word, read)))
                word = read;
        }
    }
}

// `box` in pixels of the job's image as a fraction of it, origin bottom-left.
Rect normalised(const Job& job, const QRectF& pixels)
{
    const double width = job.image.width();
    const double height = job.image.height();
    const QRectF box = pixels & QRectF(0, 0, width, height);
    return Rect(box.left() / width, 1.0 - box.bottom() / height, box.width() / width, box.height() / height);
}

// How much taller than the line's other words a bar sign is a drawn rule, not a typed "|".
constexpr double drawnRule = 1.5;

// A table header's separators, a toolbar's dividers: rules the engine read as "|" or "_|", taller
// than the letters beside them. They are no text, and their height is not the line's.
void dropDrawnRules(LineRead& read)
{
    std::vector<ReadWord>& words = read.line.words;
    std::vector<int> heights;
    for (const ReadWord& word : words)
        if (!isBarSign(word.text))
            heights.push_back(word.box.height());
    if (heights.empty())
        return;
    std::ranges::nth_element(heights, heights.begin() + std::ptrdiff_t(heights.size() / 2));
    const int usual = heights[heights.size() / 2];
    std::erase_if(words,
                  [&](const ReadWord& word) { return isBarSign(word.text) && word.box.height() > drawnRule * usual; });
}

// Cuts each line where a frame read as words (an empty entry's) stands further than the font's
// size from its text (the entry's label): the label is a piece of its own, whatever the lines
// around it say, and the frame's piece is left out as unsure.
void cutOffFrames(const std::vector<LineRead>& lines, std::vector<std::vector<std::size_t>>& breaks)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<ReadWord>& words = lines[i].line.words;
        for (std::size_t gap = 0; gap + 1 < words.size(); ++gap) {
            const ReadWord& before = words[gap];
            const ReadWord& after = words[gap + 1];
            if (lines[i].isFrame(before) != lines[i].isFrame(after)
                && after.box.left() - before.box.right() - 1 > lines[i].line.fontSize
                && !std::ranges::binary_search(breaks[i], gap + 1))
                breaks[i].insert(std::ranges::upper_bound(breaks[i], gap + 1), gap + 1);
        }
    }
}

// The observations of the lines read: each line's pieces, in fractions of the whole image.
std::vector<TextObservation> observationsOf(const Job& job, std::vector<LineRead> lines)
{
    for (LineRead& line : lines)
        dropDrawnRules(line);
    // A grid's cells the engine read as one word are parted before the lines are cut into pieces.
    std::vector<ReadLine> asRead;
    asRead.reserve(lines.size());
    for (const LineRead& line : lines)
        asRead.push_back(line.line);
    splitAcrossColumns(asRead, job.image);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].line.words = std::move(asRead[i].words);
    // Where lines fall apart into pieces is judged with the lines around them, each word as tall
    // as its line's own ink (not the stroke of a neighbour it took in).
    std::vector<ReadLine> words;
    for (const LineRead& line : lines) {
        ReadLine own = line.line;
        const QRect band = line.inkOf(own.words);
        for (ReadWord& word : own.words)
            word.box = QRect(word.box.left(), band.top(), word.box.width(), band.height());
        words.push_back(std::move(own));
    }
    std::vector<TextObservation> observations;
    auto breaks = pieceBreaks(words, job.image);
    cutOffFrames(lines, breaks);
    const auto cells = inRowsOfCells(words);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (Piece& piece : piecesOf(lines[i], breaks[i])) {
            TextObservation observation;
            observation.topCandidate = RecognizedText{withoutTrailingLineBreaks(piece.text), piece.confidence};
            observation.boundingBox = normalised(job, piece.box);
            observation.standsApart = !breaks[i].empty() || cells[i];
            observations.push_back(std::move(observation));
        }
    }
    return observations;
}

// The rows of ink in a tile that no line was read from (a row of marks, a picture, a script no
// model reads, letters the image's edge cut in half), each as an observation without text over the
// row's ink: so it is left as it is and said to be unread, not lost without a word. A row lower
// than the smallest text asked for is no text. Lines left out as cut or no text count as read here.
std::vector<TextObservation> unreadRows(const Job& job, const TextTile& tile, const std::vector<LineRead>& lines,
                                        const std::vector<LineRead>& leftOut)
{
    const double minimumHeight = double(job.request.minimumTextHeightFraction) * job.image.height();
    std::vector<TextObservation> unread;
    for (const QRect& row : tile.rows) {
        if (row.height() < minimumHeight)
            continue;
        // Read when a line's ink and the row share at least half the height of the lower of the two.
        const auto holds = [&](const LineRead& line) {
            const QRect ink = line.ink();
            const int shared = std::min(ink.bottom(), row.bottom()) - std::max(ink.top(), row.top()) + 1;
            return ink.left() <= row.right() && ink.right() >= row.left()
                && 2 * shared >= std::min(ink.height(), row.height());
        };
        const bool read = std::ranges::any_of(lines, holds) || std::ranges::any_of(leftOut, holds);
        if (read)
            continue;
        TextObservation observation;
        observation.boundingBox = normalised(job, row);
        // What is left of letters the edge cut off may read as nothing at all.
        observation.cutByEdge = cutEdge(job.image, row) != CutEdge::none;
        unread.push_back(observation);
    }
    return unread;
}

// Lines the image's top edge cut through, and the numbers of rulers, read at 0.8 at most; whole
// lines of text at 0.85 and more.
constexpr float sureRead = 0.9f;

// Rows of small print are at most this many pixels from the tops of their capitals to the feet
// of their descenders: a 9- or 10-pixel footer, a status bar, a caption.
constexpr int smallPrint = 11;

// The median height of the tile's rows of ink that may be letters, not specks; 0 for none.
int usualRowHeight(const TextTile& tile)
{
    std::vector<int> heights;
    for (const QRect& row : tile.rows)
        if (row.height() >= 6)
            heights.push_back(row.height());
    if (heights.empty())
        return 0;
    const auto middle = heights.begin() + std::ptrdiff_t(heights.size() / 2);
    std::ranges::nth_element(heights, middle);
    return *middle;
}

// How many times larger the tile is read. Small print reads at its own size with confidence about
// 0.5 to 0.75 and words lost ("lrghts" for "All rights"); twice as large it reads surely, as the
// engine's models were made with larger letters. Tiles of ordinary text are read as they are:
// twice as large costs about three times as much.
int scaleToRead(const TextTile& tile)
{
    const int height = usualRowHeight(tile);
    return height > 0 && height <= smallPrint ? 2 : 1;
}

// Whether the line reads as upright bars and nothing else ("Il", "|").
bool isBarsOnly(const LineRead& line)
{
    static const QString bars = u"|Iil1![]"_s;
    return std::ranges::all_of(line.line.words, [](const ReadWord& word) {
        return std::ranges::all_of(word.text, [](QChar c) { return bars.contains(c); });
    });
}

// Whether the tile holds nothing but upright bars, a fifth taller than the words beside them or
// more: the edges of two buttons side by side, a separator between menu items. The engine reads
// them as "Il", "il" or "|" with fair confidence; they are left as they are, as rows without text.
bool isOnlyBars(const Job& job, const TextTile& tile, const std::vector<LineRead>& lines)
{
    if (lines.empty() || tile.rows.size() != 1 || !std::ranges::all_of(lines, isBarsOnly))
        return false;
    // The tallest row beside it that may be words: at least as wide as it is tall.
    const QRect own = tile.rows.front();
    int beside = 0;
    for (const TextTile& other : job.tiles)
        for (const QRect& row : other.rows)
            if (&other != &tile && row.width() >= row.height() && row.top() <= own.bottom()
                && row.bottom() >= own.top())
                beside = std::max(beside, row.height());
    return beside > 0 && 5 * own.height() > 6 * beside;
}

// Whether fewer than half of the words were read surely: no text, or text in a script the model
// does not read (Cyrillic read by a Latin model comes back as "Ao6po pownu y Hawy").
bool mostlyUnsure(std::span<const LineRead> lines)
{
    std::size_t words = 0, sure = 0;
    for (const LineRead& line : lines) {
        words += line.line.words.size();
        sure += std::size_t(
            std::ranges::count_if(line.line.words, [](const ReadWord& word) { return word.confidence >= doubtful; }));
    }
    return 2 * sure < words;
}

// The words' mean confidence; 0 for none.
double meanConfidence(std::span<const LineRead> lines)
{
    double sum = 0;
    std::size_t words = 0;
    for (const LineRead& line : lines) {
        for (const ReadWord& word : line.line.words)
            sum += word.confidence;
        words += line.line.words.size();
    }
    return words > 0 ? sum / double(words) : 0.0;
}

// A line's words that are surely read: below this the line is no text to the reader.
constexpr float readable = 0.5f;

// Whether the word is surely read and holds two letters in a row: a label, not a sign.
bool isSurelyAWord(const ReadWord& word)
{
    if (word.confidence < readable)
        return false;
    int run = 0;
    for (const QChar c : word.text) {
        run = c.isLetter() ? run + 1 : 0;
        if (run >= 2)
            return true;
    }
    return false;
}

// Reads again, with a model of the other script, the runs of neighbouring lines that their model
// read mostly unsure of (linesOfAnotherScript() says which), and keeps a reading that model is sure
// of. A model that is not installed is not tried again in this job.
void readInTheirScript(HeldEngine& held, Job& job, const QRect& tile, int scale, std::vector<LineRead>& lines)
{
    std::vector<LineAsRead> asRead;
    asRead.reserve(lines.size());
    for (const LineRead& line : lines)
        asRead.push_back({line.text(), line.ink(), line.model, mostlyUnsure({&line, 1}), line.confidence()});
    const LinesOfAnotherScript found = linesOfAnotherScript(asRead, tile, job.reading);
    if (found.order.empty())
        return;
    std::vector<LineRead> result;
    std::size_t next = 0;
    for (const LinesToReadAgain& run : found.runs) {
        for (; next < run.from; ++next)
            result.push_back(std::move(lines[found.order[next]]));
        const std::span<const std::size_t> asFirstRead(found.order.data() + run.from, run.to - run.from);
        std::optional<std::vector<LineRead>> better;
        if (!job.token.stop_requested() && held.engine) {
            QStringList models = scriptModels(job.reading, lines[asFirstRead.front()].model);
            {
                std::lock_guard lock(job.mutex);
                models.removeIf([&](const QString& other) { return job.unavailable.contains(other); });
            }
            for (const QString& model : models) {
                auto again = readAgain(held, job, model, run.part, int(run.to - run.from), scale);
                if (!again) {
                    if (job.token.stop_requested())
                        break;
                    std::lock_guard lock(job.mutex);
                    job.unavailable.append(model);
                    continue;
                }
                std::erase_if(*again, [&](const LineRead& line) { return !run.holds(line.ink()); });
                QStringList firstText, againText;
                for (const std::size_t i : asFirstRead)
                    firstText << lines[i].text();
                for (const LineRead& line : *again)
                    againText << line.text();
                const RunAsRead first{firstText.join(u'\n'), lines[asFirstRead.front()].model,
                                      meanConfidenceOf(lines, asFirstRead), false};
                const RunAsRead second{againText.join(u'\n'), model, meanConfidence(*again), mostlyUnsure(*again)};
                if (keepsOtherScript(job.reading, first, second))
                    better = std::move(again);
                // The first model of the script that could be had tells: the line's language, found
                // from what it read, picks the model it is read with in the end.
                break;
            }
        }
        if (better) {
            for (LineRead& line : *better)
                result.push_back(std::move(line));
        } else {
            for (const std::size_t i : asFirstRead)
                result.push_back(std::move(lines[i]));
        }
        next = run.to;
    }
    for (; next < found.order.size(); ++next)
        result.push_back(std::move(lines[found.order[next]]));
    lines = std::move(result);
}

// `untold`, when given, is set when the tile's text told no language of its own.
std::expected<TileRead, QString> readTile(HeldEngine& held, Job& job, const TextTile& tile, bool* untold = nullptr)
{
    const int scale = scaleToRead(tile);
    auto lines = readLines(*held.engine, job, tile.rect, tile.lines, held.language, scale);
    if (!lines)
        return std::unexpected(lines.error());
    // A lone short label (a button's "Yes", a heading's "NAME" on a dark page) in a small piece of
    // image is sometimes found no line at all when the engine looks for a block of them, or only
    // strokes it is unsure of; looked for as one line, it reads. Only such rows are read again.
    // One row tall enough for letters: a button's lower edge below its label is no row of text.
    const bool oneRowOfText = std::ranges::count_if(tile.rows, [](const QRect& row) { return row.height() >= 6; }) == 1;
    const auto readsAsText = [](const LineRead& line) {
        return std::ranges::any_of(line.line.words, [](const ReadWord& word) { return word.confidence >= readable; });
    };
    if (oneRowOfText && std::ranges::none_of(*lines, readsAsText) && !job.token.stop_requested()) {
        auto asLine = readLines(*held.engine, job, tile.rect, 1, held.language, scale, tesseract::PSM_SINGLE_LINE);
        if (asLine && meanConfidence(*asLine) > meanConfidence(*lines))
            lines = std::move(asLine);
    }
    // Labels side by side in one piece with what surrounds them (buttons' frames, a focused
    // button's dotted ring) may read as nothing at all, whole or as a line; each label apart then
    // reads. Only pieces with a word surely read are kept: the others are the frames' sides, icons.
    if (oneRowOfText && std::ranges::none_of(*lines, readsAsText) && !job.token.stop_requested()) {
        std::vector<LineRead> apart;
        // Parted where the middle of the row is blank, and read there: the frames' tops and
        // bottoms join it all.
        const auto row = std::ranges::max_element(tile.rows, {}, &QRect::height);
        const int gap = std::max(6, row->height() / 3);
        const QRect middle(tile.rect.left(), row->top() + row->height() / 4, tile.rect.width(), row->height() / 2);
        for (const QRect& inMiddle : inkPieces(job.image, middle, gap)) {
            // A little above and below, for accents and descenders, but not out to the frame.
            const int room = row->height() / 8;
            const QRect piece = inMiddle.adjusted(0, -room, 0, room) & *row;
            auto read = readLines(*held.engine, job, piece, 1, held.language, scale, tesseract::PSM_SINGLE_LINE);
            if (!read)
                continue;
            for (LineRead& line : *read)
                if (std::ranges::any_of(line.line.words, isSurelyAWord))
                    apart.push_back(std::move(line));
        }
        if (meanConfidence(apart) > meanConfidence(*lines))
            *lines = std::move(apart);
    }
    if (isOnlyBars(job, tile, *lines))
        lines->clear();
    // A line the selection's edge runs through reads as nonsense: it is left as it is, and not
    // read again in another language or larger. One whose top the edge touches and that the
    // engine is sure of is a line of capitals selected tightly, whole.
    std::vector<LineRead> cut, notText;
    for (auto it = lines->begin(); it != lines->end();) {
        const CutEdge edge = cutEdge(job.image, it->ink());
        if (edge == CutEdge::bottom || (edge == CutEdge::top && it->confidence() < sureRead)) {
            cut.push_back(std::move(*it));
            it = lines->erase(it);
        } else if (it->confidence() < sureRead && liesOnRuler(job.image, it->ink())) {
            // The numbers of a ruler are no text to translate. A line read surely is not looked
            // at: the test reads the line's rows across the whole image.
            notText.push_back(std::move(*it));
            it = lines->erase(it);
        } else {
            ++it;
        }
    }
    readInTheirScript(held, job, tile.rect, scale, *lines);
    const bool told = readInTheirLanguages(held, job, tile.rect, scale, *lines);
    if (untold)
        *untold = !told && !lines->empty();
    readDoubtfulWordsAgain(held, job, tile.rect, scale, *lines);
    if (job.token.stop_requested())
        return std::unexpected(cancelledText());
    TileRead read;
    std::vector<TextObservation>& observations = read.others;
    for (const LineRead& line : cut) {
        TextObservation observation;
        observation.boundingBox = normalised(job, line.ink());
        observation.cutByEdge = true;
        observations.push_back(observation);
    }
    for (const LineRead& line : notText) {
        TextObservation observation;
        observation.boundingBox = normalised(job, line.ink());
        observations.push_back(observation);
    }
    cut.insert(cut.end(), std::make_move_iterator(notText.begin()), std::make_move_iterator(notText.end()));
    for (TextObservation& row : unreadRows(job, tile, *lines, cut))
        observations.push_back(std::move(row));
    read.lines = std::move(*lines);
    return read;
}

// Reads the job's tiles until none is left. A thread that loses its engine (the model could not be
// loaded again) ends the tiles no one has taken with the error.
void readTiles(HeldEngine& held, Job& job)
{
    keepOpenMPOnThisThread();
    for (;;) {
        std::size_t index = 0;
        {
            std::lock_guard lock(job.mutex);
            if (job.next == job.tiles.size())
                return;
            index = job.order[job.next++];
        }
        // The language found so far, when an engine of it is idle.
        const QString first = job.firstLanguage();
        if (first != held.language) {
            if (auto other = held.pool.lease(first, false); other && *other) {
                held.pool.giveBack(held.language, std::move(held.engine));
                held.engine = std::move(*other);
                held.language = first;
            }
        }
        const QString readWith = held.language;
        bool untold = false;
        auto result = job.token.stop_requested() ? std::expected<TileRead, QString>(std::unexpected(cancelledText()))
                                                 : readTile(held, job, job.tiles[index], &untold);
        std::lock_guard lock(job.mutex);
        job.results[index] = std::move(result);
        job.readWith[index] = readWith;
        job.untold[index] = static_cast<char>(untold);
        ++job.finished;
        if (!held.engine) {
            const QString lost = u"Tesseract could not load the language data for "_s + held.language + u'.';
            for (; job.next < job.tiles.size(); ++job.next, ++job.finished)
                job.results[job.order[job.next]] = std::unexpected(lost);
        }
        if (job.finished == job.tiles.size())
            job.allRead.notify_all();
        if (!held.engine)
            return;
    }
}

class TesseractRecognizer final : public TextRecognizer
{
public:
    explicit TesseractRecognizer(TesseractOptions options)
    {
        const int capacity = options.engines > 0 ? options.engines : std::max(1, QThread::idealThreadCount());
        engines_ = std::make_shared<EnginePool>(std::move(options), capacity);
        // A line misread by a model of another language holds words CLD2 cannot place ("sefiora"
        // for "señora"), for which it would turn down the whole text.
        languageOf_ = makeCld2LanguageRecognizer(true);
        helpers_.setMaxThreadCount(capacity);
    }

    ~TesseractRecognizer() override { helpers_.waitForDone(); }

    std::expected<std::vector<TextObservation>, QString> perform(const TextRecognitionRequest& request,
                                                                 const QImage& image, std::stop_token token) override
    {
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            return std::unexpected(u"The image to read is empty."_s);
        const QStringList usual = modelNames(request.recognitionLanguages);
        if (usual.isEmpty())
            return std::unexpected(u"No recognition language was given."_s);
        if (token.stop_requested())
            return std::unexpected(cancelledText());

        auto job = std::make_shared<Job>();
        ReadingModels& reading = job->reading;
        reading.models =
            modelNames(request.recognitionLanguages + request.readAgainLanguages + request.otherScriptLanguages);
        for (const QString& model : modelNames(request.otherScriptLanguages))
            if (!usual.contains(model))
                reading.otherScript << model;
        reading.modelOf = [languageOf = languageOf_, models = reading.models](const QString& text, double sure) {
            return modelOf(*languageOf, models, text, sure);
        };
        reading.usual = firstLanguage(usual);
        job->readFirst = modelNames(request.recognitionLanguages + request.otherScriptLanguages);
        for (const QString& model : modelNames(request.readAgainLanguages))
            if (!job->readFirst.contains(model))
                reading.readAgainOnly << model;
        job->first = firstLanguage(job->readFirst);
        job->request = request;
        job->token = token;
        job->image = withoutCarets(withoutUnderlines(withPatchesAsPage(packedRGB(image))));
        if (job->image.isNull())
            return std::unexpected(u"The image could not be converted for recognition."_s);
        job->tiles = textTiles(job->image, engines_->capacity());
        job->results.resize(job->tiles.size());
        job->readWith.resize(job->tiles.size());
        job->untold.resize(job->tiles.size());
        for (std::size_t i = 0; i < job->tiles.size(); ++i)
            job->order.push_back(i);
        const auto area = [&](std::size_t i) {
            return qint64(job->tiles[i].rect.width()) * job->tiles[i].rect.height();
        };
        std::ranges::sort(job->order,
                          [&](std::size_t a, std::size_t b) { return area(a) != area(b) ? area(a) > area(b) : a < b; });

        // This thread reads too, so it needs an engine (waiting for one when all are busy); helpers
        // join in with engines that are free or can still be made, and otherwise leave it to us.
        auto engine = engines_->lease(job->first, true);
        // Text of another script was found last time, but its model is gone: the usual one reads.
        if (!engine && job->first != job->reading.usual) {
            job->first = job->reading.usual;
            engine = engines_->lease(job->first, true);
        }
        if (!engine)
            return std::unexpected(engine.error());
        const int helpers = std::min(int(job->tiles.size()) - 1, engines_->capacity() - 1);
        for (int i = 0; i < helpers; ++i) {
            helpers_.start([engines = engines_, job] {
                // A helper that starts late finds the work done and takes no engine.
                if (job->allTaken())
                    return;
                const QString first = job->firstLanguage();
                auto helperEngine = engines->lease(first, false);
                if (!helperEngine || !*helperEngine)
                    return;
                HeldEngine held{*engines, first, std::move(*helperEngine)};
                readTiles(held, *job);
                if (held.engine)
                    engines->giveBack(held.language, std::move(held.engine));
            });
        }
        HeldEngine held{*engines_, job->first, std::move(*engine)};
        readTiles(held, *job);
        if (held.engine)
            engines_->giveBack(held.language, std::move(held.engine));
        {
            std::unique_lock lock(job->mutex);
            job->allRead.wait(lock, [&] { return job->finished == job->tiles.size(); });
        }

        if (token.stop_requested())
            return std::unexpected(cancelledText());
        readUntoldTilesAgain(*job);
        if (token.stop_requested())
            return std::unexpected(cancelledText());
        learn(*job);
        // Where lines fall apart into cells and columns is judged on the whole image: a list's
        // rows may lie in several tiles.
        std::vector<LineRead> lines;
        std::vector<TextObservation> others;
        for (auto& result : job->results) {
            if (!result)
                return std::unexpected(result.error());
            std::ranges::move(result->lines, std::back_inserter(lines));
            std::ranges::move(result->others, std::back_inserter(others));
        }
        std::vector<TextObservation> observations = observationsOf(*job, lines);
        std::ranges::move(others, std::back_inserter(observations));
        return observations;
    }

    // Every language's engines, the one read first before the others, so that no run waits for a
    // model to load.
    void prepare(const TextRecognitionRequest& request, std::stop_token token) override
    {
        const QStringList languages = modelNames(request.recognitionLanguages);
        if (languages.isEmpty())
            return;
        const QString first = firstLanguage(languages);
        engines_->fill(first);
        for (const QString& language : languages)
            if (language != first && !token.stop_requested())
                engines_->fill(language);
    }

    void relax() override
    {
        // One engine of each language stays, so a run after a pause starts reading at once while
        // others are made.
        engines_->shrink(1);
        releaseFreeMemory();
    }

    int loadedEngines() const override { return engines_->loaded(); }

private:
    // The model to read with first: the language most text was found in last time, else the
    // user's own language, else English, else the first asked for.
    QString firstLanguage(const QStringList& languages) const
    {
        {
            std::lock_guard lock(mutex_);
            if (languages.contains(lastFound_))
                return lastFound_;
        }
        QString own = tesseractLanguage(QLocale::system().bcp47Name());
        if (languages.contains(own))
            return own;
        if (languages.contains(u"eng"_s))
            return u"eng"_s;
        return languages.front();
    }

    // A tile whose few words tell no language (a title alone on its row: "Casa Marisol · Menú del
    // día") is read in the model its thread held, which, while the tiles are read side by side
    // before any has found the text's language, is not that of the text around it ("Ment del
    // dia"). Once every tile is read, such a tile is read again in the language most of the text
    // was found in.
    void readUntoldTilesAgain(Job& job)
    {
        QString most;
        {
            std::lock_guard lock(job.mutex);
            most = mostFoundModel(job.letters);
        }
        if (most.isEmpty())
            return;
        const auto confidence = [](const TileRead& read) { return double(meanConfidence(read.lines)); };
        std::optional<HeldEngine> held;
        for (std::size_t i = 0; i < job.tiles.size() && !job.token.stop_requested(); ++i) {
            if (!job.untold[i] || job.readWith[i] == most || !job.results[i])
                continue;
            if (!held) {
                auto engine = engines_->lease(most, true);
                if (!engine || !*engine)
                    return;
                held.emplace(HeldEngine{*engines_, most, std::move(*engine)});
            }
            auto again = readTile(*held, job, job.tiles[i]);
            if (again && keepsTileReadAgain(!again->lines.empty(), confidence(*job.results[i]), confidence(*again)))
                job.results[i] = std::move(*again);
            if (!held->engine)
                return;
        }
        if (held && held->engine)
            engines_->giveBack(held->language, std::move(held->engine));
    }

    // Keeps the language most of the job's text was in, of those read first, when it holds enough
    // text to say so: a menu bar's few words do not change it, nor a page of French.
    void learn(Job& job)
    {
        std::scoped_lock lock(job.mutex, mutex_);
        std::map<QString, qsizetype> letters = job.letters;
        std::erase_if(letters, [&](const auto& found) { return !job.readFirst.contains(found.first); });
        if (QString most = mostFoundModel(letters); !most.isEmpty())
            lastFound_ = std::move(most);
    }

    std::shared_ptr<EnginePool> engines_;
    std::shared_ptr<const LanguageRecognizer> languageOf_;
    QThreadPool helpers_;
    mutable std::mutex mutex_;
    QString lastFound_;
};

} // namespace

std::shared_ptr<TextRecognizer> makeTesseractRecognizer(TesseractOptions options)
{
    return std::make_shared<TesseractRecognizer>(std::move(options));
}

} // namespace korvane::platform
