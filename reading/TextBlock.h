#pragma once

#include "reading/TextLine.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace korvane {

// One paragraph: its lines in the order they were added (top to bottom) and their joined text.
//
// The static functions turn recognised lines, which arrive in no useful order and often split into
// fragments, into paragraphs in reading order. All geometry is read from the lines' boxes in image
// pixels; text lengths count user-visible characters.
struct TextBlock
{
    QList<TextLine> lines;
    QString text;

    friend bool operator==(const TextBlock&, const TextBlock&) = default;

    // Lines with at least `minimumConfidence` (NaN never passes) and some text besides whitespace
    // and line breaks, in input order and unchanged.
    static QList<TextLine> usableLines(const QList<TextLine>& lines, float minimumConfidence);

    // The whole grouping: merge fragments, put them in reading order (rows top to bottom, each left
    // to right), add each line to the paragraph it continues (a list marker always opens a new
    // one), cut a paragraph before each line that begins a block of its own (a list item, the text
    // under a heading, the line after one that ended short where the next word would still have
    // fitted, a row that carries its own value, as a menu's dishes their prices, a label stacked
    // under another with more room between them than running text leaves), join each paragraph's
    // text.
    static QList<TextBlock> blocks(const QList<TextLine>& lines);

    // Median box height; 0 without lines.
    static double medianLineHeight(const QList<TextLine>& lines);

    // Merges the fragments of one printed row into one line each; a gutter between columns, lined up
    // down the rows around it, is never merged over.
    static QList<TextLine> mergeFragments(const QList<TextLine>& lines);

    // "• item", "1) item", "a) item" and the like.
    static bool startsWithListMarker(const QString& text);
    // A shell prompt before a command: "$" alone, or "user@host:~$" and the like, also with its "@"
    // or its ":" misread ("userGhost:~$", "user@vm3\"$"). A lone "#" or ">" is not taken: headings
    // and quoted replies start with them.
    static bool isPromptWord(QStringView word);
    // A terminal's prompt line: its first word is a prompt, or its first two where the engine parted
    // the host from the folder ("user@host :~$").
    static bool startsWithPrompt(const QString& text);

    // Index of the group the line joins: the accepting group with the smallest vertical gap, the
    // earliest on equal gaps; none when no group accepts it.
    static std::optional<qsizetype> bestBlock(const TextLine& line, const QList<QList<TextLine>>& groups);

    // Whether a group (lines so far, in order) accepts the line as its next one.
    static bool canAppend(const TextLine& line, const QList<TextLine>& group);

    // Whether the line's width per character matches the group's: yes, no, or no answer (too few
    // characters to tell).
    static std::optional<bool> characterWidthMatches(const QList<TextLine>& group, const TextLine& line);

    // The lines' trimmed texts joined by single spaces; a word hyphenated across lines is mended.
    static QString joinedText(const QList<TextLine>& lines);
};

} // namespace korvane
