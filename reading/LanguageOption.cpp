/*
 * Builds the sorted list of target languages for a picker and the text that names an option's
 * sources when they are limited. Duplicates go before sorting, so input order decides which
 * language stands for an identifier.
 */
#include "reading/LanguageOption.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

// libstdc++ 12's stable_sort uses std::get_temporary_buffer, which C++23 deprecates.
#pragma clang diagnostic ignored "-Wdeprecated-declarations"

namespace korvane {

using namespace Qt::StringLiterals;

QList<platform::Language> firstOfEachMinimalIdentifier(const QList<platform::Language>& languages)
{
    QList<platform::Language> unique;
    QSet<QString> seen;
    for (const platform::Language& language : languages) {
        const QString id = language.minimalIdentifier();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        unique.append(language);
    }
    return unique;
}

QString LanguageOption::sourcesNote() const
{
    if (onlyFrom.isEmpty())
        return {};
    QStringList sources;
    for (const platform::Language& source : onlyFrom)
        sources.append(source.displayName());
    // Two sources, Spanish and French, give "from Spanish or French only".
    return u"from "_s + sources.join(u" or "_s) + u" only"_s;
}

QString LanguageOption::label() const
{
    // The same emptiness test as in sourcesNote(), so a label never ends in empty parentheses.
    return onlyFrom.isEmpty() ? name : name + u" ("_s + sourcesNote() + u')';
}

QList<LanguageOption> LanguageOption::options(const QList<platform::Language>& languages)
{
    QList<LanguageOption> options;
    // onlyFrom stays empty here; LanguageReach::options() fills it in afterwards.
    for (const platform::Language& language : firstOfEachMinimalIdentifier(languages))
        options.append({language, language.displayName()});
    std::ranges::stable_sort(options, platform::LocalizedCaseInsensitiveOrder(), &LanguageOption::name);
    return options;
}

} // namespace korvane
