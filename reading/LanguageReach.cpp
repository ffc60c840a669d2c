/*
 * Works out which language pairs can be translated and answers the pickers' questions from the
 * result. from() and into() list the candidate pairs, reachablePairs() asks the pack service about
 * them, and the pairs that are not unsupported end up in pairs_ with their installed flag. The
 * queries then read only sources_, targets_ and pairs_, without asking again, so a pack installed
 * later shows up only in a newly built reach.
 */
#include "reading/LanguageReach.h"

#include "platform/TextRecognizer.h"

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

// libstdc++ 12's stable_sort uses std::get_temporary_buffer, which C++23 deprecates.
#pragma clang diagnostic ignored "-Wdeprecated-declarations"

namespace korvane {

using platform::Language;

namespace {

// Asks about every pair at once and keeps the reachable ones. A stopped token makes the pack service
// answer without its re-check waits, which is what asking once means.
QCoro::Task<QList<LanguageReach::Pair>> reachablePairs(std::shared_ptr<LanguagePackService> packs,
                                                       QList<std::pair<Language, Language>> pairs, PackCheck check,
                                                       std::stop_token token)
{
    std::stop_source answerAtOnce;
    answerAtOnce.request_stop();
    // The caller's token is passed on only for untilSettled; for once, each question gets a token
    // that is already stopped.
    const std::stop_token asking = check == PackCheck::once ? answerAtOnce.get_token() : token;
    // Every check starts before any is awaited: a pack that is not installed is re-checked for a
    // while, and those waits overlap instead of adding up.
    std::vector<QCoro::Task<LanguagePackStatus>> checks;
    checks.reserve(std::size_t(pairs.size()));
    // A QCoro task starts running when it is called, not when it is awaited, so this loop is what
    // puts the questions in flight together.
    for (const auto& [source, target] : pairs)
        checks.push_back(packs->status(source, target, asking));
    QList<LanguageReach::Pair> reachable;
    // checks[i] belongs to pairs[i]. Awaiting by index keeps the result in the order of the pairs,
    // whichever answer arrives first.
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const LanguagePackStatus status = co_await checks[std::size_t(i)];
        // A pair whose pack is missing still counts as reachable, with installed false; only
        // unsupported drops it.
        if (status != LanguagePackStatus::unsupported)
            reachable.append({pairs[i].first, pairs[i].second, status == LanguagePackStatus::installed});
    }
    co_return reachable;
}

} // namespace

Language englishLanguage()
{
    return Language::fromIdentifier(u"en");
}

QList<Language> readLanguages(const Language& preferredSource)
{
    QList<Language> languages{englishLanguage()};
    // A preferred source that the list already covers adds nothing, so the result has one or two
    // entries.
    if (!containsLanguage(languages, preferredSource))
        languages.append(preferredSource);
    return languages;
}

LanguageReach::LanguageReach(QList<Language> sources, QList<Language> targets, QList<Pair> pairs)
    : sources_(std::move(sources)),
      targets_(std::move(targets)),
      pairs_(std::move(pairs))
{}

QCoro::Task<LanguageReach> LanguageReach::from(std::shared_ptr<platform::Translator> translator,
                                               std::shared_ptr<LanguagePackService> packs, QList<Language> sources,
                                               PackCheck check, std::stop_token token)
{
    const QList<Language> languages = firstOfEachMinimalIdentifier(co_await translator->supportedLanguages());
    // The reach returned here has no sources, targets or pairs, so each query on it answers false,
    // none or an empty list.
    if (token.stop_requested())
        co_return LanguageReach();
    QList<std::pair<Language, Language>> pairs;
    // Two sources that are both among 30 supported languages give 2 × 30 − 2 = 58 questions. The
    // pairs hold copies, which leaves sources intact to be moved into the result below.
    for (const Language& source : sources)
        for (const Language& target : languages)
            if (!target.isSameLanguage(source))
                pairs.append({source, target});
    QList<Pair> reachable = co_await reachablePairs(std::move(packs), std::move(pairs), check, token);
    co_return LanguageReach(std::move(sources), languages, std::move(reachable));
}

QCoro::Task<LanguageReach> LanguageReach::into(std::shared_ptr<platform::Translator> translator,
                                               std::shared_ptr<LanguagePackService> packs, Language target,
                                               PackCheck check, std::stop_token token)
{
    const QList<Language> languages = firstOfEachMinimalIdentifier(co_await translator->supportedLanguages());
    if (token.stop_requested())
        co_return LanguageReach();
    QList<std::pair<Language, Language>> pairs;
    // Text in a script the recogniser has no model for is never read, so nothing translates from it.
    for (const Language& source : languages)
        if (!source.isSameLanguage(target) && platform::readsScriptOf(source))
            pairs.append({source, target});
    QList<Pair> reachable = co_await reachablePairs(std::move(packs), std::move(pairs), check, token);
    // The target is listed even when no pair reaches it; targets() leaves it out then, because it
    // checks pairs_.
    co_return LanguageReach(languages, {target}, std::move(reachable));
}

const LanguageReach::Pair* LanguageReach::find(const Language& source, const Language& target) const
{
    // The first match in pairs_ answers when several share both language codes. The pointer refers
    // into pairs_, so it must not outlive this object or a change to that list.
    const auto pair = std::ranges::find_if(
        pairs_, [&](const Pair& p) { return p.source.isSameLanguage(source) && p.target.isSameLanguage(target); });
    return pair == pairs_.end() ? nullptr : &*pair;
}

bool LanguageReach::reaches(const Language& source, const Language& target) const
{
    return find(source, target) != nullptr;
}

bool LanguageReach::isInstalled(const Language& source, const Language& target) const
{
    const Pair* pair = find(source, target);
    return pair && pair->installed;
}

QList<Language> LanguageReach::targets() const
{
    QList<Language> reached;
    // Walks targets_ and not pairs_, so a target reached from two sources is not added twice and
    // the asked order holds.
    for (const Language& target : targets_)
        if (std::ranges::any_of(pairs_, [&](const Pair& p) { return p.target.isSameLanguage(target); }))
            reached.append(target);
    return reached;
}

QList<Language> LanguageReach::sourcesOf(const Language& target) const
{
    QList<Language> reaching;
    for (const Language& source : sources_)
        if (reaches(source, target))
            reaching.append(source);
    return reaching;
}

// With English and Spanish asked and only Spanish reaching French, French gives Spanish. Spanish
// reached from English gives an empty list, since the one source missing is Spanish itself.
QList<Language> LanguageReach::onlyFrom(const Language& target) const
{
    const QList<Language> reaching = sourcesOf(target);
    // Without this, a target that nothing reaches would give the same empty list only by way of
    // the check below.
    if (reaching.isEmpty())
        return {};
    // A language is never translated into itself, so it is no missing source of its own.
    const bool everyOther = std::ranges::all_of(sources_, [&](const Language& source) {
        return source.isSameLanguage(target) || containsLanguage(reaching, source);
    });
    return everyOther ? QList<Language>() : reaching;
}

std::optional<Language> LanguageReach::runSource(const Language& target) const
{
    const QList<Language> reaching = sourcesOf(target);
    if (reaching.isEmpty())
        return std::nullopt;
    // sources_ is in order of preference, so the first entry wins even when its pack is missing
    // and a later source's is installed.
    return reaching.first();
}

QList<LanguageOption> LanguageReach::options() const
{
    QList<LanguageOption> options;
    for (const LanguageOption& option : LanguageOption::options(targets())) {
        options.append(option);
        // Set on the copy just appended, since the loop's option is const. Sorting is already done
        // and goes by name, so the note does not affect the order.
        options.last().onlyFrom = onlyFrom(option.language);
    }
    return options;
}

QList<LanguageChoice> LanguageReach::choices(const Language& source) const
{
    QList<Language> offered;
    QSet<QString> downloaded;
    for (const Language& target : targets_) {
        if (!reaches(source, target))
            continue;
        offered.append(target);
        // Keyed by minimal identifier because LanguageChoice::choices() looks each language up by
        // it.
        if (isInstalled(source, target))
            downloaded.insert(target.minimalIdentifier());
    }
    return LanguageChoice::choices(offered, downloaded, source);
}

} // namespace korvane
