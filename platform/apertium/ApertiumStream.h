#pragma once

// Apertium's stream format as a warm pipeline reads and writes it, one NUL-terminated text at a
// time. Each text goes in with a superblank "[k<n>]" before it, which Apertium passes through
// untouched, so every answer names the text it belongs to.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <utility>

namespace korvane::platform::apertium {

// One request: the marker, the text with the stream's special characters escaped, the full stop and
// empty superblank that end a text the way Apertium's own text deformatter ends it (kept apart from
// the last word by one more empty superblank), and the NUL that ends the request. NUL characters and
// noncharacters (U+FFFF and its kin, which the first stage takes as the end of its input) inside the
// text become spaces, so one text is always one request. The `kept` pieces of the text (start and
// length in UTF-16 code units, in order) go in superblanks, which come back as they are.
QByteArray frameRequest(std::uint64_t marker, QStringView text,
                        const QList<std::pair<qsizetype, qsizetype>>& kept = {});

struct Answer
{
    std::optional<std::uint64_t> marker; // none when the answer carried no readable marker
    QString text;
};

// One answer (without its NUL): the marker read and removed, escapes undone, the ending added by
// frameRequest() removed, the runs of spaces that Apertium leaves between words collapsed, and the
// spaces at the start of a line dropped.
Answer parseAnswer(QByteArrayView answer);

// Spanish text with the opening "¿" and "¡" of each question and exclamation that lacks one, at its
// first word: Apertium's Spanish generator drops them when the source language has none.
QString withOpeningMarks(QStringView text);

} // namespace korvane::platform::apertium
