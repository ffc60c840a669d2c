#pragma once

// Which language each line of a piece of page is in, and which lines to read again with the model
// of their own language. An engine that holds several languages' models at once keeps a word as its
// first model reads it whenever that has a word's shape: Spanish read by the German model comes back
// with umlauts ("experimentaciön"), by the English one without accents. So every line is read by
// one model first, and only lines found to be in another language (their own text, or the tile's
// when a line is too short to tell) are read again, a run of neighbouring lines at a time. Models
// are named as the engine names them; which model's language a text is in is the caller's to say.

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
};

// The models a reading has, and how a text's language is told.
struct ReadingModels
{
    // The models of every language asked for.
    QStringList models;
    // Of those, the models of another script than the usual one.
    QStringList otherScript;
    // The model of the language `text` is in, when it is one of `models` and the guess is at least
    // `sure` likely; else empty.
    std::function<QString(const QString& text, double sure)> modelOf;
};

// A run of neighbouring lines to read again with one model.
struct LinesToReadAgain
{
    // Positions in LineLanguages::order: the run is order[from] … order[to - 1].
    std::size_t from = 0;
    std::size_t to = 0;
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
    // Whether the run's new reading, `after` the words' mean confidence (`any` whether it found a
    // line), takes the place of the first, `before`.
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

qsizetype lettersIn(const QString& text);

} // namespace korvane::platform
