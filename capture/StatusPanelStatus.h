#pragma once

#include <QString>

#include <cstdint>
#include <utility>

namespace korvane {

// What the status panel shows of the run on screen.
class StatusPanelStatus
{
public:
    enum class Kind : std::uint8_t { working, error, selecting, pickingWindow, done };

    // Capturing, reading or translating, with the state's progress label.
    static StatusPanelStatus working(QString label) { return StatusPanelStatus(Kind::working, std::move(label)); }
    // A failure, with one line of text.
    static StatusPanelStatus error(QString line) { return StatusPanelStatus(Kind::error, std::move(line)); }
    // A failure shown by its first non-empty line: the status panel has room for the title, not the detail.
    // A message without a non-empty line is shown whole.
    static StatusPanelStatus errorFor(const QString& message);
    static StatusPanelStatus selecting() { return StatusPanelStatus(Kind::selecting); }
    static StatusPanelStatus pickingWindow() { return StatusPanelStatus(Kind::pickingWindow); }
    // Translations are shown.
    static StatusPanelStatus done() { return StatusPanelStatus(Kind::done); }

    Kind kind() const { return m_kind; }
    // The label or error line; empty for the other kinds.
    const QString& text() const { return m_text; }

    // Same kind and same text: working and error with the same text differ.
    friend bool operator==(const StatusPanelStatus&, const StatusPanelStatus&) = default;

private:
    explicit StatusPanelStatus(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

} // namespace korvane
