#pragma once

// Language recognition: the most likely language of a text, with a probability.

#include "platform/core/Locale.h"

#include <QStringView>

#include <memory>
#include <optional>
#include <string_view>

namespace korvane::platform {

struct LanguageHypothesis
{
    Language language;
    double probability = 0; // 0 … 1
    // How much text the answer rests on: the bytes of letters (and the spaces between words) the
    // recogniser scored; none when it does not say. A few words can make CLD2 sure, and wrong.
    std::optional<int> textBytes;

    friend bool operator==(const LanguageHypothesis&, const LanguageHypothesis&) = default;
};

class LanguageRecognizer
{
public:
    virtual ~LanguageRecognizer() = default;

    // The single most likely language of `text`; none when the text is empty or the recogniser cannot
    // tell (too short, no letters, a language it does not know). Keeps nothing between calls and may
    // be called from any thread.
    virtual std::optional<LanguageHypothesis> topHypothesis(QStringView text) const = 0;
};

// Google's Compact Language Detector 2, full model. With `bestEffort`, CLD2 answers for text it
// would otherwise turn down as a whole (short text, or text holding a word it cannot place, such as
// a word misread by a recogniser), still saying when that answer is unreliable.
std::shared_ptr<LanguageRecognizer> makeCld2LanguageRecognizer(bool bestEffort = false);

namespace cld2 {

// How CLD2's answer becomes a hypothesis, in one place. `code` is CLD2's code of its top language,
// `percent` that language's share of the text's letters and `reliable` CLD2's own verdict.
// The probability is the share; an unreliable answer is halved, so it can at best stand in as a whole
// page's guess (0.5) and is never trusted for a paragraph of its own (0.8). Unknown languages, CLD2's
// script-only and joke languages ("xx-Latn", "zzp") and a share of nothing give none. CLD2's old codes
// become the ones used everywhere else: "zh" is zh-Hans, "iw" he, "jw" jv and "no" nb.
// `textBytes` is the text CLD2 scored, passed on as it is.
std::optional<LanguageHypothesis> hypothesis(std::string_view code, int percent, bool reliable,
                                             std::optional<int> textBytes = std::nullopt);

} // namespace cld2

} // namespace korvane::platform
