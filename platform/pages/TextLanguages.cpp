#include "platform/pages/TextLanguages.h"

#include <algorithm>
#include <utility>

namespace korvane::platform {

using namespace Qt::StringLiterals;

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

// How much surer than the usual script's model another script's model must read a run for its
// reading to be kept. Cyrillic lines read by a Latin model at 0.21 to 0.51 read at 0.39 to 0.53 more
// by a Cyrillic one; Latin lines that a Cyrillic model misread as look-alikes gained up to 0.17,
// prompts and options (which are never read again) up to 0.38.
constexpr double otherScriptLead = 0.2;
// About the most a model's words are sure of on the whole: a line read this much less surely by
// its first model cannot read clearly surer in another (Latin menu items read at 0.81 to 0.85).
constexpr double surest = 0.97;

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
    const auto toldBy = [&](const QString& model, qsizetype letters) {
        return reading.readAgainOnly.contains(model) && letters < lettersToTell ? QString() : model;
    };
    found.tileModel = toldBy(modelOf(all, reliable), lettersIn(all));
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
        const QString guess = letters >= lettersToTry ? toldBy(modelOf(line.text, likely), letters) : QString();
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
    // The other script's lines read mostly unsure; of the usual script's, only those that may be
    // text of another script.
    const auto toTry = [&](const LineAsRead& line) {
        return line.mostlyUnsure
            && (reading.otherScript.contains(line.model)
                || (line.confidence + otherScriptLead < surest && !readsAsCode(line.text)));
    };
    if (reading.otherScript.isEmpty() || std::ranges::none_of(lines, toTry))
        return found;
    std::vector<std::size_t>& order = found.order;
    order.resize(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::sort(order, {}, [&](std::size_t i) { return std::pair(lines[i].ink.top(), lines[i].ink.left()); });
    const auto at = [&](std::size_t k) -> const LineAsRead& { return lines[order[k]]; };
    for (std::size_t from = 0; from < order.size();) {
        const LineAsRead& first = at(from);
        if (!toTry(first)) {
            ++from;
            continue;
        }
        std::size_t to = from + 1;
        while (to < order.size() && toTry(at(to)) && at(to).model == first.model)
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

bool keepsOtherScript(const ReadingModels& reading, const RunAsRead& first, const RunAsRead& again)
{
    const double before = first.confidence;
    const double after = again.confidence;
    if (again.text.isEmpty() || after <= before || (again.unsure && after < 2 * before))
        return false;
    // Back into the usual script: its letters are all another script's look-alikes too.
    if (reading.otherScript.contains(first.model) || !reading.otherScript.contains(again.model))
        return true;
    return after >= before + otherScriptLead && lettersOfTheirOwn(again.text) > 0 && !readsAsCode(first.text);
}

namespace {

// A word of a command line: an option ("-a", "--all", "--block-size=M"), a path ("/usr/share",
// "~/.config", "./configure", "https://…") or a prompt ("user@vm:~$", "root@host:/etc#").
bool isCodeWord(QStringView word)
{
    // The prompt's host and folder, though its "@" was read as another sign ("userevm:~$").
    if ((word.contains(u'@') && word.contains(u':')) || word.contains(u":~") || word.contains(u"~$")
        || word.contains(u"://"))
        return true;
    // The signs before its first letter or digit: quotes and brackets around an option or a path,
    // a misread sign ("*--all", "~-block-size"), a path's first folders ("/", "~/.", "../").
    qsizetype first = 0;
    while (first < word.size() && !word[first].isLetterOrNumber())
        ++first;
    if (first == word.size())
        return false;
    const QStringView signs = word.first(first);
    if (signs.endsWith(u"--"))
        return true;
    if (signs.endsWith(u'-'))
        return word[first].isLetter();
    return signs.contains(u'/');
}

} // namespace

bool readsAsCode(const QString& text)
{
    qsizetype letters = 0, inCode = 0;
    bool any = false;
    for (qsizetype from = 0; from < text.size();) {
        qsizetype to = from;
        while (to < text.size() && !text[to].isSpace())
            ++to;
        const QStringView word = QStringView(text).sliced(from, to - from);
        const qsizetype own = std::ranges::count_if(word, [](QChar c) { return c.isLetter(); });
        letters += own;
        if (!word.isEmpty() && isCodeWord(word)) {
            any = true;
            inCode += own;
        }
        from = to + 1;
    }
    return any && 2 * inCode >= letters;
}

qsizetype lettersOfTheirOwn(const QString& text)
{
    // Cyrillic letters drawn as Latin ones are, or with the same marks.
    static const QString lookAlikes = u"АВЕКМНОРСТУХавекмнорстухІЈЅіјѕЇїЁёҮүҺһӀӏԚԛԜԝ"_s;
    return std::ranges::count_if(text, [](QChar c) {
        const QChar::Script script = c.script();
        return c.isLetter() && script != QChar::Script_Latin && script != QChar::Script_Common
            && script != QChar::Script_Inherited && !lookAlikes.contains(c);
    });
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
