#pragma once

#include "reading/TextLine.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

#include <expected>
#include <stop_token>

namespace korvane {

// The only failure text recognition reports.
struct OCRError
{
    enum class Kind { recognitionFailed };

    static OCRError recognitionFailed(QString description) { return {Kind::recognitionFailed, std::move(description)}; }

    Kind kind = Kind::recognitionFailed;
    QString description; // the recogniser's own account of what went wrong

    friend bool operator==(const OCRError&, const OCRError&) = default;
};

class OCRService
{
public:
    virtual ~OCRService() = default;

    // Every text line found in `image`, boxes in pixels of `image` at its full size, origin top-left.
    // Those that could not be read are among them, for the caller to leave as they are and report: a
    // line too unsure to be text keeps its low confidence; a row of ink in which no text was found
    // comes back with no text and confidence 0.
    virtual QCoro::Task<std::expected<QList<TextLine>, OCRError>> recognizeText(QImage image,
                                                                                std::stop_token token) = 0;
    // Reads a small sample so the first real recognition does not pay the recogniser's start-up.
    // Never reports anything.
    virtual QCoro::Task<void> warmUp(std::stop_token token) = 0;
    // Gives back what an idle recogniser need not keep (a later warm-up makes it ready again).
    virtual QCoro::Task<void> relax() { co_return; }
};

} // namespace korvane
