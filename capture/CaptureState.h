#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace korvane {

// The state of the one capture run on screen. Every state but idle means a run is on screen, which
// is what makes new requests wait.
class CaptureState
{
public:
    enum class Kind : std::uint8_t { idle, selecting, capturing, recognizing, translating, showingResult, error };

    // Idle, the state the coordinator starts in.
    CaptureState() = default;

    static CaptureState idle() { return CaptureState(Kind::idle); }
    static CaptureState selecting() { return CaptureState(Kind::selecting); }
    static CaptureState capturing() { return CaptureState(Kind::capturing); }
    static CaptureState recognizing() { return CaptureState(Kind::recognizing); }
    static CaptureState translating() { return CaptureState(Kind::translating); }
    static CaptureState showingResult() { return CaptureState(Kind::showingResult); }
    // A failure that stays on screen. The message's first line is its title, any further lines its detail.
    static CaptureState error(QString message);

    Kind kind() const { return m_kind; }
    // The failure's message; empty in every other state.
    const QString& message() const { return m_message; }

    // The state as log lines name it: the case name, or "error(" + the message unchanged + ")".
    QString description() const;

    // The text the side panel and the status panel show while the run works; none outside capturing,
    // recognizing and translating.
    std::optional<QString> progressLabel() const;

    friend bool operator==(const CaptureState&, const CaptureState&) = default;

private:
    explicit CaptureState(Kind kind, QString message = {});

    Kind m_kind = Kind::idle;
    QString m_message;
};

} // namespace korvane
