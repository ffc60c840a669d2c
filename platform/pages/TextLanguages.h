#pragma once

// Which language each line of a piece of page is in, and which lines to read again with the model
// of their own language. An engine that holds several languages' models at once keeps a word as its
// first model reads it whenever that has a word's shape: Spanish read by the German model comes back
// with umlauts ("experimentaciön"), by the English one without accents. So every line is read by
// one model first, and only lines found to be in another language (their own text, or the tile's
// when a line is too short to tell) are read again, a run of neighbouring lines at a time. Before
// that, lines of another script are found and read again in it (linesOfAnotherScript()). Models are
// named as the engine names them; which model's language a text is in is the caller's to say; the
// caller reads what it is told to, and keeps a new reading where these functions say so.

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <span>
#include <vector>

namespace korvane::platform {

// A line as its first model read it.
struct LineAsRead
{
    QString text;              // its words, one space apart
    QRect ink;                 // in pixels of the image
    QString model;             // the model it was read with
    bool mostlyUnsure = false; // fewer than half of its words read surely
    double confidence = 0;     // its words' mean
};

// The models a reading has, and how a text's language is told.
struct ReadingModels
{
    // The models of every language asked for.
    QStringList models;
    // Of those, the models of another script than the usual one.
    QStringList otherScript;
    // The usual script's model that lines another script's model read unsurely are tried with.
    QString usual;
    // The model of the language `text` is in, when it is one of `models` and the guess is at least
    // `sure` likely; else empty.
    std::function<QString(const QString& text, double sure)> modelOf;
    // Of `models`, those that never read a tile first, only lines found in their language (French):
    // a sentence or so tells that language, a title's or a label's few words do not.
    QStringList readAgainOnly = {};
};

// A run of neighbouring lines to read again with one model.
struct LinesToReadAgain
{
    // Positions in the order of the lines the run was found in: order[from] … order[to - 1].
    std::size_t from = 0;
    std::size_t to = 0;
    // The model to read them with; for lines of another script, empty: scriptModels() names them.
    QString model;
    // Short lines whose own few words alone put them in another language: their new reading is kept
    // only when it is surer than the first.
    bool trial = false;
    // The piece of the tile to read them in.
    QRect part;
    // The rows the run's ink spans, [top, bottom): a line read in `part` whose ink's middle lies
    // outside is a neighbour's, no line of the run.
    int top = 0;
    int bottom = 0;

    bool holds(const QRect& ink) const;
    // Whether the run's new reading in its language, `after` the words' mean confidence (`any`
    // whether it found a line), takes the place of the first, `before`.
    bool keeps(bool any, double before, double after) const;
};

struct LineLanguages
{
    // The model of the language the whole tile's text is in, when it told one.
    QString tileModel;
    // Per line, the model of its language; empty where none was told.
    std::vector<QString> models;
    // The lines top to bottom.
    std::vector<std::size_t> order;
    // What to read again, top to bottom; none when every line was read in its own language.
    std::vector<LinesToReadAgain> runs;
    // Letters of the lines whose language was told, per model (lines on trial left out).
    std::map<QString, qsizetype> letters;
    // Whether any line's language was told (true too when there was nothing to tell).
    bool told = true;
};

// The languages of `lines`, the lines of `tile` (in pixels of the image) in any order, and what of
// them to read again. With fewer than two models, or no lines, nothing is told or read again.
LineLanguages lineLanguages(std::span<const LineAsRead> lines, const QRect& tile, const ReadingModels& reading);

// A tile whose few words told no language is read again, once every tile is read, in the language
// most of the text was found in: that model, when the letters found in each (`letters`) say so
// clearly enough; else empty.
QString mostFoundModel(const std::map<QString, qsizetype>& letters);

// Whether a tile's reading in the text's language, `after` its lines' mean confidence (`any` whether
// it found anything), takes the place of the first, `before`. Either model reads a few words about
// as surely, the wrong one as surely as the right one ("Menu del dia" as "Menú del día"): it does
// unless it is clearly less sure.
bool keepsTileReadAgain(bool any, double before, double after);

// How many letters `text` holds: what a language is told by.
qsizetype lettersIn(const QString& text);

// A line of another script reads as unsure letters of the usual one, and which script a line is in
// cannot be told before it is read: so only the runs of neighbouring lines that one model read
// mostly unsure of are read again, with a model of the other script, and text in the usual script
// costs nothing more.
struct LinesOfAnotherScript
{
    // The lines top to bottom, then left to right; empty when none is to be read again.
    std::vector<std::size_t> order;
    // Each read from halfway to the line above to halfway to the line below, so that neither is read.
    std::vector<LinesToReadAgain> runs;
};

// What of `lines`, the lines of `tile` in any order, to read again with another script's model.
// None when the reading has no other script or every line was read surely enough. A line the usual
// script's model read as code (readsAsCode()), or surely enough on the whole that no other model
// could read it clearly more surely, is not: its shapes are that script's.
LinesOfAnotherScript linesOfAnotherScript(std::span<const LineAsRead> lines, const QRect& tile,
                                          const ReadingModels& reading);

// The models to read lines again with that `model` read mostly unsure of, the first one that can be
// had: for the usual script's model, those of the other script (the line's language is then told
// from what it read); for another script's model, the usual one.
QStringList scriptModels(const ReadingModels& reading, const QString& model);

// A run of lines as one model read them.
struct RunAsRead
{
    QString text;          // its lines' words; empty when it found no line
    QString model;         // the model it was read with
    double confidence = 0; // its words' mean
    bool unsure = false;   // fewer than half of its words read surely
};

// Whether lines read again with another script's model, `again`, take the place of the first
// reading: when that model is surer, and sure of most words or twice as sure on the whole. Russian
// read by the Macedonian model misses letters it has none of (ы, э), but reads well enough for its
// language to be told, and then to be read with its own model. Latin text read by a Cyrillic model
// comes back as look-alikes, often more surely than its own model read it ("-a, --all" as "-а, --ац",
// a small menu's "File Edit" as "Ее ЕЧЕ"): a reading in another script is kept only when it is
// clearly surer and holds letters no Latin letter looks like (lettersOfTheirOwn()), and never for a
// first reading that is code (readsAsCode()).
bool keepsOtherScript(const ReadingModels& reading, const RunAsRead& first, const RunAsRead& again);

// Whether `text`, as a model of the usual script read it, is a command line's words rather than a
// language's: an option ("-a, --all", "'--block-size=M';"), a prompt ("user@vm:~$") or a path
// ("/usr/share/doc") holds at least half of its letters. Read with a misread sign ("userevm:~$",
// "sa, --all"), it still is.
bool readsAsCode(const QString& text);

// How many of `text`'s letters are of another script than Latin and look like no Latin letter: the
// Cyrillic "д", "ж", "ц", "я", not "а", "е", "о", "р", "с", "і", "ј".
qsizetype lettersOfTheirOwn(const QString& text);

} // namespace korvane::platform
