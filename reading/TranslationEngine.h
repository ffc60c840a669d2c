#pragma once

#include "platform/core/Locale.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <stop_token>

namespace korvane {

// Every way a translation can fail; the run turns each into its user text.
struct TranslationEngineError
{
    enum class Kind {
        languagesNotInstalled,   // the pair's pack is not on the machine
        unsupportedLanguagePair, // the pair cannot be translated here
        failed,                  // anything else; see `message`
        timedOut,                // the time limit ran out first
        // The translator's programs are missing or broken: no retry helps until the machine is put
        // right; `message` says what to do.
        translatorUnusable,
    };

    static TranslationEngineError languagesNotInstalled(platform::Language source, platform::Language target)
    {
        return {Kind::languagesNotInstalled, std::move(source), std::move(target), {}};
    }
    static TranslationEngineError unsupportedLanguagePair(platform::Language source, platform::Language target)
    {
        return {Kind::unsupportedLanguagePair, std::move(source), std::move(target), {}};
    }
    static TranslationEngineError failed(QString message) { return {Kind::failed, {}, {}, std::move(message)}; }
    static TranslationEngineError timedOut() { return {Kind::timedOut, {}, {}, {}}; }
    static TranslationEngineError translatorUnusable(QString message)
    {
        return {Kind::translatorUnusable, {}, {}, std::move(message)};
    }

    Kind kind = Kind::failed;
    platform::Language source; // languagesNotInstalled and unsupportedLanguagePair only
    platform::Language target; // languagesNotInstalled and unsupportedLanguagePair only
    QString message;           // failed and translatorUnusable only

    // Same case with equal payloads: the factories leave the other case's fields empty.
    friend bool operator==(const TranslationEngineError&, const TranslationEngineError&) = default;
};

class TranslationEngine
{
public:
    virtual ~TranslationEngine() = default;

    // Translates texts that share one source language: exactly one translation per text, in order.
    virtual QCoro::Task<std::expected<QStringList, TranslationEngineError>> translate(
        QStringList texts, std::optional<platform::Language> source, platform::Language target,
        std::stop_token token) = 0;
    // Gets the pair ready so the run's first batch does not pay for starting it. Never reports anything.
    virtual QCoro::Task<void> warmUp(platform::Language source, platform::Language target, std::stop_token token) = 0;
};

} // namespace korvane
