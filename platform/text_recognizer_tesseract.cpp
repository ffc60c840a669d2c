#include "platform/text_recognizer.h"

#include "platform/line_pieces.h"
#include "platform/memory.h"
#include "platform/text_patches.h"
#include "platform/text_tiles.h"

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
#include <map>
#include <mutex>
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

// One line as read: its words (ink in pixels of the piece of image read) and its baseline.
struct LineRead
{
    ReadLine line;
    bool hasBaseline = false;
    QPoint baselineFrom;
    QPoint baselineTo;
    // Words taller than this hold a stroke of a neighbouring line.
    double tallestOwn = 0;

    double baselineAt(double x) const
    {
        if (baselineTo.x() == baselineFrom.x())
            return baselineFrom.y();
        return baselineFrom.y()
               + (baselineTo.y() - baselineFrom.y()) * (x - baselineFrom.x()) / double(baselineTo.x() - baselineFrom.x());
    }

    // The ink of a run of the words: a word box far taller than the line's usual word holds a
    // stroke of a neighbouring line that Tesseract took in (the descender of a "p" right above a
    // "y"), so it counts across, not up and down.
    QRect inkOf(std::span<const ReadWord> run) const
    {
        QRect across, upAndDown;
        for (const ReadWord& word : run) {
            across |= word.box;
            if (word.box.height() <= tallestOwn)
                upAndDown |= word.box;
        }
        if (upAndDown.isEmpty())
            return across;
        return QRect(across.left(), upAndDown.top(), across.width(), upAndDown.height());
    }
};

// Reads the words of the line under the iterator and the size of its font; the iterator is left
// on the line's last word. A line without words gives none.
std::optional<LineRead> readLine(tesseract::ResultIterator& it)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
        return std::nullopt;
    const QRect lineInk(QPoint(left, top), QPoint(right - 1, bottom - 1));

    LineRead read;
    std::vector<ReadWord>& words = read.line.words;
    do {
        if (!it.Empty(tesseract::RIL_WORD)) {
            std::unique_ptr<char[]> text(it.GetUTF8Text(tesseract::RIL_WORD));
            int l = 0, t = 0, r = 0, b = 0;
            if (text && it.BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b)) {
                const QString string = QString::fromUtf8(text.get()).trimmed();
                if (!string.isEmpty())
                    words.push_back({string, QRect(QPoint(l, t), QPoint(r - 1, b - 1)),
                                     it.Confidence(tesseract::RIL_WORD) / 100.0f});
            }
        }
    } while (!it.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && it.Next(tesseract::RIL_WORD));
    if (words.empty())
        return std::nullopt;

    std::vector<int> heights;
    for (const ReadWord& word : words)
        heights.push_back(word.box.height());
    // The upper quartile: a line may hold more short words ("a", "on", "sea") than tall ones.
    const auto quartile = heights.begin() + std::ptrdiff_t(heights.size() * 3 / 4);
    std::ranges::nth_element(heights, quartile);
    read.tallestOwn = tallestWord * *quartile;
    const QRect wordsInk = read.inkOf(words);

    // The font's size from the line's baseline and the height of its capitals and ascenders above
    // it (about three quarters of the font's size in common fonts).
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    read.hasBaseline = it.Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2);
    read.baselineFrom = QPoint(x1, y1);
    read.baselineTo = QPoint(x2, y2);
    double& fontSize = read.line.fontSize;
    if (read.hasBaseline) {
        const double ascent = read.baselineAt(wordsInk.center().x()) - wordsInk.top();
        if (ascent > 0 && ascent <= wordsInk.height() + 1)
            fontSize = ascent / capitalHeight;
    }
    if (fontSize <= 0)
        fontSize = lineInk.height() / (capitalHeight + descenderDepth);
    return read;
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
                          confidence / float(run.size())});
    }
    // The pieces of one line share its top and bottom, so that they keep their order along it.
    double top = pieces.front().box.top();
    double bottom = pieces.front().box.bottom();
    for (const Piece& piece : pieces) {
        top = std::min(top, piece.box.top());
        bottom = std::max(bottom, piece.box.bottom());
    }
    for (Piece& piece : pieces)
        piece.box = QRectF(piece.box.left(), top, piece.box.width(), bottom - top);
    return pieces;
}

// The initialised engines of a recogniser, shared with the helper threads that read with them.
class EnginePool
{
public:
    EnginePool(TesseractOptions options, int capacity) : options_(std::move(options)), capacity_(capacity) {}

    int capacity() const { return capacity_; }

    // An initialised engine for `languages`: an idle one, else a new one while fewer than the
    // capacity exist (an idle engine of other languages makes room). With none to be had, waits
    // for one when `wait`, else gives a null engine.
    std::expected<Engine, QString> lease(const QString& languages, bool wait)
    {
        Engine dropped;
        {
            std::unique_lock lock(mutex_);
            Pool& pool = pools_[languages];
            const auto available = [&] { return !pool.idle.empty() || made() < capacity_ || otherIdle(languages); };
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
            if (made() >= capacity_) {
                Pool* other = otherIdle(languages);
                dropped = std::move(other->idle.back());
                other->idle.pop_back();
                --other->made;
            }
            ++pool.made;
        }
        dropped.reset();
        return make(languages);
    }

    void giveBack(const QString& languages, Engine engine)
    {
        {
            std::lock_guard lock(mutex_);
            pools_[languages].idle.push_back(std::move(engine));
        }
        engineReturned_.notify_all();
    }

    // Makes every engine the capacity allows, each on its own thread: loading the models is most
    // of the cost. The threads keep the usual priority: a reading that comes meanwhile waits for
    // these very engines, and on a busy machine lowered threads would keep it waiting for minutes.
    void fill(const QString& languages)
    {
        int missing = 0;
        {
            std::lock_guard lock(mutex_);
            missing = capacity_ - made();
            pools_[languages].made += std::max(0, missing);
        }
        std::vector<std::jthread> makers;
        for (int i = 0; i < missing; ++i) {
            makers.emplace_back([this, languages] {
                if (auto engine = make(languages))
                    giveBack(languages, std::move(*engine));
            });
        }
    }

    // Ends idle engines until at most `keep` are left, busy ones included.
    void shrink(int keep)
    {
        std::vector<Engine> dropped;
        {
            std::lock_guard lock(mutex_);
            for (auto& [languages, pool] : pools_) {
                while (made() > keep && !pool.idle.empty()) {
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
        return made();
    }

private:
    struct Pool
    {
        std::vector<Engine> idle;
        int made = 0;
    };

    // A new engine, already counted in its pool's `made`; a failure takes it off again.
    std::expected<Engine, QString> make(const QString& languages)
    {
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        silenceEngineMessages(*engine);
        const QByteArray path = options_.dataPath.toLocal8Bit();
        const QByteArray names = languages.toLatin1();
        if (engine->Init(path.isEmpty() ? nullptr : path.constData(), names.constData(), tesseract::OEM_LSTM_ONLY) == 0)
            return engine;
        {
            std::lock_guard lock(mutex_);
            --pools_[languages].made;
        }
        engineReturned_.notify_all();
        const QString where = options_.dataPath.isEmpty() ? u"Tesseract's data folder"_s : options_.dataPath;
        return std::unexpected(u"Tesseract could not load the language data for "_s + languages + u" from "_s + where
                               + u'.');
    }

    // Under mutex_: engines of every language set together, which the capacity bounds.
    int made() const
    {
        int count = 0;
        for (const auto& [languages, pool] : pools_)
            count += pool.made;
        return count;
    }

    // Under mutex_: a pool of other languages with an idle engine.
    Pool* otherIdle(const QString& languages)
    {
        for (auto& [name, pool] : pools_)
            if (name != languages && !pool.idle.empty())
                return &pool;
        return nullptr;
    }

    const TesseractOptions options_;
    const int capacity_;
    std::mutex mutex_;
    std::condition_variable engineReturned_;
    std::map<QString, Pool> pools_;
};

// One image being read: its tiles, which of them are taken, and what each gave.
struct Job
{
    QString languages;
    TextRecognitionRequest request;
    std::stop_token token;
    QImage image;
    std::vector<TextTile> tiles;
    std::vector<std::size_t> order; // largest first, so that no engine is left with a big one at the end
    std::vector<std::expected<std::vector<TextObservation>, QString>> results;
    std::mutex mutex;
    std::size_t next = 0;
    std::size_t finished = 0;
    std::condition_variable allRead;

    bool allTaken()
    {
        std::lock_guard lock(mutex);
        return next == tiles.size();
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

std::expected<std::vector<TextObservation>, QString> readTile(tesseract::TessBaseAPI& engine, const Job& job,
                                                              const TextTile& textTile)
{
    const QImage& rgb = job.image;
    const QRect& tile = textTile.rect;
    // Half a line; a tile whose rows could not be told apart counts as one tall row.
    const int pad = std::clamp(tile.height() / std::max(1, textTile.lines) / 2, 4, 16);
    const QImage padded = paddedTile(rgb, tile, pad);
    engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    engine.SetImage(padded.constBits(), padded.width(), padded.height(), 3, int(padded.bytesPerLine()));
    // Screen text at its native size; without a resolution Tesseract guesses from the image.
    engine.SetSourceResolution(96);

    tesseract::ETEXT_DESC monitor;
    std::stop_token watched = job.token;
    monitor.cancel_this = &watched;
    monitor.cancel = [](void* stopToken, int) { return static_cast<std::stop_token*>(stopToken)->stop_requested(); };
    const int status = engine.Recognize(&monitor);
    if (job.token.stop_requested())
        return std::unexpected(cancelledText());
    if (status != 0)
        return std::unexpected(u"Tesseract could not read the image."_s);

    std::vector<TextObservation> observations;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it)
        return observations;
    const double width = rgb.width();
    const double height = rgb.height();
    const double minimumHeight = double(job.request.minimumTextHeightFraction) * height;
    std::vector<LineRead> lines;
    do {
        if (it->Empty(tesseract::RIL_TEXTLINE))
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) || bottom - top < minimumHeight)
            continue;
        if (auto line = readLine(*it))
            lines.push_back(std::move(*line));
    } while (it->Next(tesseract::RIL_TEXTLINE));

    // Where lines fall apart into pieces is judged with the tile's other lines, each word as tall
    // as its line's own ink (not the stroke of a neighbour it took in).
    std::vector<ReadLine> words;
    for (const LineRead& line : lines) {
        ReadLine own = line.line;
        const QRect band = line.inkOf(own.words);
        for (ReadWord& word : own.words)
            word.box = QRect(word.box.left(), band.top(), word.box.width(), band.height());
        words.push_back(std::move(own));
    }
    const auto breaks = pieceBreaks(words);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (Piece& piece : piecesOf(lines[i], breaks[i])) {
            // Back into the whole image, and inside it.
            const QRectF box = piece.box.translated(tile.topLeft() - QPoint(pad, pad)) & QRectF(0, 0, width, height);
            TextObservation observation;
            observation.topCandidate = RecognizedText{withoutTrailingLineBreaks(piece.text), piece.confidence};
            observation.boundingBox = Rect(box.left() / width, 1.0 - box.bottom() / height, box.width() / width,
                                           box.height() / height);
            observation.standsApart = !breaks[i].empty();
            observations.push_back(std::move(observation));
        }
    }
    return observations;
}

void readTiles(tesseract::TessBaseAPI& engine, Job& job)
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
        auto result = job.token.stop_requested()
                          ? std::expected<std::vector<TextObservation>, QString>(std::unexpected(cancelledText()))
                          : readTile(engine, job, job.tiles[index]);
        engine.Clear();
        std::lock_guard lock(job.mutex);
        job.results[index] = std::move(result);
        if (++job.finished == job.tiles.size())
            job.allRead.notify_all();
    }
}

class TesseractRecognizer final : public TextRecognizer
{
public:
    explicit TesseractRecognizer(TesseractOptions options)
    {
        const int capacity = options.engines > 0 ? options.engines : std::max(1, QThread::idealThreadCount());
        engines_ = std::make_shared<EnginePool>(std::move(options), capacity);
        helpers_.setMaxThreadCount(capacity);
    }

    ~TesseractRecognizer() override { helpers_.waitForDone(); }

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

        auto job = std::make_shared<Job>();
        job->languages = languages;
        job->request = request;
        job->token = token;
        job->image = withPatchesAsPage(packedRGB(image));
        if (job->image.isNull())
            return std::unexpected(u"The image could not be converted for recognition."_s);
        job->tiles = textTiles(job->image, engines_->capacity());
        job->results.resize(job->tiles.size());
        for (std::size_t i = 0; i < job->tiles.size(); ++i)
            job->order.push_back(i);
        const auto area = [&](std::size_t i) {
            return qint64(job->tiles[i].rect.width()) * job->tiles[i].rect.height();
        };
        std::ranges::sort(job->order, [&](std::size_t a, std::size_t b) {
            return area(a) != area(b) ? area(a) > area(b) : a < b;
        });

        // This thread reads too, so it needs an engine (waiting for one when all are busy); helpers
        // join in with engines that are free or can still be made, and otherwise leave it to us.
        auto engine = engines_->lease(languages, true);
        if (!engine)
            return std::unexpected(engine.error());
        const int helpers = std::min(int(job->tiles.size()) - 1, engines_->capacity() - 1);
        for (int i = 0; i < helpers; ++i) {
            helpers_.start([engines = engines_, job] {
                // A helper that starts late finds the work done and takes no engine.
                if (job->allTaken())
                    return;
                auto helperEngine = engines->lease(job->languages, false);
                if (!helperEngine || !*helperEngine)
                    return;
                readTiles(**helperEngine, *job);
                engines->giveBack(job->languages, std::move(*helperEngine));
            });
        }
        readTiles(**engine, *job);
        engines_->giveBack(languages, std::move(*engine));
        {
            std::unique_lock lock(job->mutex);
            job->allRead.wait(lock, [&] { return job->finished == job->tiles.size(); });
        }

        if (token.stop_requested())
            return std::unexpected(cancelledText());
        std::vector<TextObservation> observations;
        for (auto& result : job->results) {
            if (!result)
                return std::unexpected(result.error());
            for (auto& observation : *result)
                observations.push_back(std::move(observation));
        }
        return observations;
    }

    void prepare(const TextRecognitionRequest& request, std::stop_token token) override
    {
        const QString languages = tesseractLanguages(request.recognitionLanguages);
        if (!languages.isEmpty() && !token.stop_requested())
            engines_->fill(languages);
    }

    void relax() override
    {
        // One engine stays, so a run after a pause starts reading at once while others are made.
        engines_->shrink(1);
        releaseFreeMemory();
    }

    int loadedEngines() const override { return engines_->loaded(); }

private:
    std::shared_ptr<EnginePool> engines_;
    QThreadPool helpers_;
};

} // namespace

std::shared_ptr<TextRecognizer> makeTesseractRecognizer(TesseractOptions options)
{
    return std::make_shared<TesseractRecognizer>(std::move(options));
}

} // namespace korvane::platform
