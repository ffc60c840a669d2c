#include "platform/pages/TextLanguages.h"

#include <algorithm>
#include <utility>

namespace korvane::platform {

namespace {

// A line says which language it is in when it has this many letters; a shorter one (a menu item,
// a label, a paragraph's last few words) is taken to be in its tile's language. CLD2 takes "versión
// final del documento" for English.
constexpr qsizetype lettersToTell = 40;
// Fewer letters than this say nothing of a language at all.
constexpr qsizetype lettersToTry = 12;
// CLD2's reliable answers only (an unreliable one is at most half likely).
constexpr double reliable = 0.51;
// How likely a short line's own language must be to be tried.
constexpr double likely = 0.8;

// The text's language, for the tiles read with another model, when this many letters were found in it.
constexpr qsizetype enoughToTell = 40;
// How much less sure a tile's reading in the text's language may be and still be kept.
constexpr double rereadSlack = 0.05;

} // namespace

qsizetype lettersIn(const QString& text)
{
    return std::ranges::count_if(text, [](QChar c) { return c.isLetter(); });
}

bool LinesToReadAgain::holds(const QRect& ink) const
{
    const int y = ink.center().y();
    return y >= top && y < bottom;
}

bool LinesToReadAgain::keeps(bool any, double before, double after) const
{
    return any && (!trial || after > before);
}

LineLanguages lineLanguages(std::span<const LineAsRead> lines, const QRect& tile, const ReadingModels& reading)
{
    LineLanguages found;
    if (reading.models.size() < 2 || lines.empty())
        return found;
    const auto modelOf = [&](const QString& text, double sure) {
        return reading.modelOf ? reading.modelOf(text, sure) : QString();
    };
    QString all;
    for (const LineAsRead& line : lines)
        all += line.text + u'\n';
    found.tileModel = modelOf(all, reliable);
    std::vector<std::size_t>& order = found.order;
    order.resize(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::sort(order, {}, [&](std::size_t i) { return std::pair(lines[i].ink.top(), i); });

    // A line too short to tell goes with the line above it, whose paragraph it most likely ends,
    // else with the tile. CLD2 is often sure, and wrong, about a few words ("versión final del
    // documento" is English to it), so a short line it places in another language than that is
    // only tried in that language's model, and the reading with the higher confidence is kept.
    std::vector<QString>& language = found.models;
    language.resize(lines.size());
    std::vector<char> trial(lines.size(), false);
    QString above;
    for (const std::size_t i : order) {
        const LineAsRead& line = lines[i];
        const qsizetype letters = lettersIn(line.text);
        const QString guess = letters >= lettersToTry ? modelOf(line.text, likely) : QString();
        const QString own = letters >= lettersToTell ? guess : QString();
        language[i] = !own.isEmpty() ? own : !above.isEmpty() ? above : found.tileModel;
        // A line its model read surely is in that model's script, whatever its neighbours are in.
        if (own.isEmpty() && !language[i].isEmpty()
            && reading.otherScript.contains(language[i]) != reading.otherScript.contains(line.model)
            && !line.mostlyUnsure)
            language[i].clear();
        if (own.isEmpty() && !guess.isEmpty() && guess != line.model
            && (language[i].isEmpty() || language[i] == line.model)) {
            language[i] = guess;
            trial[i] = true;
        }
        above = own;
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!language[i].isEmpty() && !trial[i])
            found.letters[language[i]] += lettersIn(lines[i].text);
    found.told = std::ranges::any_of(language, [](const QString& model) { return !model.isEmpty(); });

    const auto readAgain = [&](std::size_t i) { return !language[i].isEmpty() && language[i] != lines[i].model; };
    for (std::size_t from = 0; from < order.size();) {
        const std::size_t i = order[from];
        if (!readAgain(i)) {
            ++from;
            continue;
        }
        std::size_t to = from + 1;
        while (to < order.size() && language[order[to]] == language[i] && trial[order[to]] == trial[i])
            ++to;
        LinesToReadAgain run;
        run.from = from;
        run.to = to;
        run.model = language[i];
        run.trial = trial[i];
        // The run with the lines right above and below it, across the tile: in tight lines, the
        // dots of an umlaut reach down between the descenders of the line above, so no cut between
        // two lines keeps both whole. What is read of the neighbours is left out (holds()).
        run.top = tile.bottom() + 1;
        run.bottom = tile.top();
        for (std::size_t k = from; k < to; ++k) {
            run.top = std::min(run.top, lines[order[k]].ink.top());
            run.bottom = std::max(run.bottom, lines[order[k]].ink.bottom() + 1);
        }
        // A short line on trial is read alone, from halfway to its neighbours, as it costs only
        // its own reading: a reading that lost something reads with less confidence, and is left.
        int top = tile.top(), bottom = tile.bottom() + 1;
        if (from > 0) {
            const QRect& ink = lines[order[from - 1]].ink;
            top = std::min(run.trial ? (ink.bottom() + 1 + run.top) / 2 : ink.top(), run.top);
        }
        if (to < order.size()) {
            const QRect& ink = lines[order[to]].ink;
            bottom = std::max(run.trial ? (ink.top() + run.bottom) / 2 : ink.bottom() + 1, run.bottom);
        }
        run.part = QRect(QPoint(tile.left(), std::max(tile.top(), top)),
                         QPoint(tile.right(), std::min(tile.bottom() + 1, bottom) - 1));
        found.runs.push_back(std::move(run));
        from = to;
    }
    return found;
}

LinesOfAnotherScript linesOfAnotherScript(std::span<const LineAsRead> lines, const QRect& tile,
                                          const ReadingModels& reading)
{
    LinesOfAnotherScript found;
    if (reading.otherScript.isEmpty() || std::ranges::none_of(lines, &LineAsRead::mostlyUnsure))
        return found;
    std::vector<std::size_t>& order = found.order;
    order.resize(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::sort(order, {}, [&](std::size_t i) { return std::pair(lines[i].ink.top(), lines[i].ink.left()); });
    const auto at = [&](std::size_t k) -> const LineAsRead& { return lines[order[k]]; };
    for (std::size_t from = 0; from < order.size();) {
        const LineAsRead& first = at(from);
        if (!first.mostlyUnsure) {
            ++from;
            continue;
        }
        std::size_t to = from + 1;
        while (to < order.size() && at(to).mostlyUnsure && at(to).model == first.model)
            ++to;
        LinesToReadAgain run;
        run.from = from;
        run.to = to;
        run.top = tile.bottom() + 1;
        run.bottom = tile.top();
        for (std::size_t k = from; k < to; ++k) {
            run.top = std::min(run.top, at(k).ink.top());
            run.bottom = std::max(run.bottom, at(k).ink.bottom() + 1);
        }
        const int top = from > 0 ? (at(from - 1).ink.bottom() + 1 + run.top) / 2 : tile.top();
        const int bottom = to < order.size() ? (at(to).ink.top() + run.bottom) / 2 : tile.bottom() + 1;
        run.part = QRect(QPoint(tile.left(), std::max(tile.top(), std::min(top, run.top))),
                         QPoint(tile.right(), std::min(tile.bottom() + 1, std::max(bottom, run.bottom)) - 1));
        found.runs.push_back(std::move(run));
        from = to;
    }
    return found;
}

QStringList scriptModels(const ReadingModels& reading, const QString& model)
{
    return reading.otherScript.contains(model) ? QStringList{reading.usual} : reading.otherScript;
}

bool keepsOtherScript(bool any, bool unsure, double before, double after)
{
    return any && after > before && (!unsure || after >= 2 * before);
}

QString mostFoundModel(const std::map<QString, qsizetype>& letters)
{
    const auto most = std::ranges::max_element(letters, {}, &std::pair<const QString, qsizetype>::second);
    if (most == letters.end() || most->second < enoughToTell)
        return {};
    return most->first;
}

bool keepsTileReadAgain(bool any, double before, double after)
{
    return any && after >= before - rereadSlack;
}

} // namespace korvane::platform
