#pragma once

// Which languages can be translated into from which, on this machine: a pair counts when its pack is
// installed or can be installed. Every list of target languages is built from here, so that no picker
// offers a language nothing translates into, and each names the sources where only some reach it.

#include "platform/core/Locale.h"
#include "platform/Translation.h"
#include "reading/LanguageChoice.h"
#include "reading/LanguageOption.h"
#include "reading/LanguagePackService.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>
#include <stop_token>

namespace korvane {

// How a pair's pack is asked about.
enum class PackCheck {
    once,         // one question per pair: what is installed now
    untilSettled, // a pack that is not installed is asked about again while it may still be landing
};

// English: the usual language of text on screen.
platform::Language englishLanguage();

// The languages a user is taken to read, most likely first: English, then the preferred source;
// each once.
QList<platform::Language> readLanguages(const platform::Language& preferredSource);

// The reachable pairs among a set of sources and targets.
class LanguageReach
{
public:
    struct Pair
    {
        platform::Language source;
        platform::Language target;
        bool installed = false;

        friend bool operator==(const Pair&, const Pair&) = default;
    };

    // Nothing asked yet: nothing reaches anything.
    LanguageReach() = default;
    // `sources` and `targets` in the order asked; `pairs` the reachable ones among them.
    LanguageReach(QList<platform::Language> sources, QList<platform::Language> targets, QList<Pair> pairs);

    // Asks about every pair from each of `sources` into each language the translator supports (a
    // language is never its own target), all questions at once.
    static QCoro::Task<LanguageReach> from(std::shared_ptr<platform::Translator> translator,
                                           std::shared_ptr<LanguagePackService> packs,
                                           QList<platform::Language> sources, PackCheck check, std::stop_token token);
    // Asks about every pair from each language the translator supports into `target`, but for
    // languages written in a script that is not read from the screen.
    static QCoro::Task<LanguageReach> into(std::shared_ptr<platform::Translator> translator,
                                           std::shared_ptr<LanguagePackService> packs, platform::Language target,
                                           PackCheck check, std::stop_token token);

    // The sources asked about, in order.
    const QList<platform::Language>& sources() const { return sources_; }
    const QList<Pair>& pairs() const { return pairs_; }

    // Languages match by language code, so a region's variant is reached like its language.
    bool reaches(const platform::Language& source, const platform::Language& target) const;
    bool isInstalled(const platform::Language& source, const platform::Language& target) const;
    // The targets some asked source reaches, in the order asked, once each.
    QList<platform::Language> targets() const;
    // The asked sources that reach `target`, in the order asked.
    QList<platform::Language> sourcesOf(const platform::Language& target) const;
    // The sources to name beside `target`: those that reach it when another asked source (not the
    // target's own language) does not; empty when each of them does, or when none does.
    QList<platform::Language> onlyFrom(const platform::Language& target) const;
    // The source of the direction a run into `target` takes: the first asked source that reaches it
    // (English before the preferred source, for the languages a user reads); none when none does.
    std::optional<platform::Language> runSource(const platform::Language& target) const;

    // The reachable targets as a plain picker offers them, by name, each naming its sources when
    // only some reach it.
    QList<LanguageOption> options() const;
    // The targets reachable from `source` as the language bar offers them: installed ones first.
    QList<LanguageChoice> choices(const platform::Language& source) const;

    friend bool operator==(const LanguageReach&, const LanguageReach&) = default;

private:
    const Pair* find(const platform::Language& source, const platform::Language& target) const;

    QList<platform::Language> sources_;
    QList<platform::Language> targets_;
    QList<Pair> pairs_;
};

} // namespace korvane
