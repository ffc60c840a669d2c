/*
 * Turns a capture state into text, either a log name or an optional progress label, and builds the
 * one state that carries a message.
 */
#include "capture/CaptureState.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace korvane {

CaptureState::CaptureState(Kind kind, QString message) : m_kind(kind), m_message(std::move(message))
{}

// Equality compares the message too, so two errors with different messages are different states.
CaptureState CaptureState::error(QString message)
{
    return CaptureState(Kind::error, std::move(message));
}

QString CaptureState::description() const
{
    switch (m_kind) {
    case Kind::idle:
        return u"idle"_s;
    case Kind::selecting:
        return u"selecting"_s;
    case Kind::capturing:
        return u"capturing"_s;
    case Kind::recognizing:
        return u"recognizing"_s;
    case Kind::translating:
        return u"translating"_s;
    case Kind::showingResult:
        return u"showingResult"_s;
    case Kind::error:
        // Line breaks in the message are kept, so a title with a detail line spans two lines of
        // output.
        return u"error("_s + m_message + u')';
    }
    // A kind added without a case above would land here, which is undefined behaviour in release
    // builds.
    Q_UNREACHABLE();
    return {};
}

std::optional<QString> CaptureState::progressLabel() const
{
    switch (m_kind) {
    case Kind::capturing:
        return u"Capturing…"_s;
    case Kind::recognizing:
        return u"Reading text…"_s;
    case Kind::translating:
        return u"Translating…"_s;
    // Listed one by one instead of under a default, so compilers can warn when a new kind has no
    // case.
    case Kind::idle:
    case Kind::selecting:
    case Kind::showingResult:
    case Kind::error:
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

} // namespace korvane
