#pragma once

#include <QString>

#include <cstdint>
#include <utility>

namespace korvane {

// What the notch shows of the run on screen.
class NotchStatus
{
public:
    enum class Kind : std::uint8_t { working, error, selecting, pickingWindow, done };

    // Capturing, reading or translating, with the state's progress label.
    static NotchStatus working(QString label) { return NotchStatus(Kind::working, std::move(label)); }
    // A failure, with one line of text.
    static NotchStatus error(QString line) { return NotchStatus(Kind::error, std::move(line)); }
    // A failure shown by its first non-empty line: the notch has room for the title, not the detail.
    // A message without a non-empty line is shown whole.
    static NotchStatus errorFor(const QString& message);
    static NotchStatus selecting() { return NotchStatus(Kind::selecting); }
    static NotchStatus pickingWindow() { return NotchStatus(Kind::pickingWindow); }
    // Translations are shown.
    static NotchStatus done() { return NotchStatus(Kind::done); }

    Kind kind() const { return m_kind; }
    // The label or error line; empty for the other kinds.
    const QString& text() const { return m_text; }

    // Same kind and same text: working and error with the same text differ.
    friend bool operator==(const NotchStatus&, const NotchStatus&) = default;

private:
    explicit NotchStatus(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

} // namespace korvane
