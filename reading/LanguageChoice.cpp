#include "reading/LanguageChoice.h"

#include "reading/LanguageOption.h"

#include <algorithm>

// libstdc++ 12's stable_sort uses std::get_temporary_buffer, which C++23 deprecates.
#pragma clang diagnostic ignored "-Wdeprecated-declarations"

namespace korvane {

QList<LanguageChoice> LanguageChoice::choices(const QList<platform::Language>& languages,
                                              const QSet<QString>& downloaded, const platform::Language& source)
{
    // The source's language goes before the duplicates do, so en-GB cannot stand in for a dropped en.
    QList<platform::Language> targets;
    std::ranges::copy_if(languages, std::back_inserter(targets),
                         [&](const platform::Language& language) { return !language.isSameLanguage(source); });
    QList<LanguageChoice> choices;
    for (const platform::Language& language : firstOfEachMinimalIdentifier(targets))
        choices.append({language, language.displayName(), downloaded.contains(language.minimalIdentifier())});
    const platform::LocalizedCaseInsensitiveOrder byName;
    std::ranges::stable_sort(choices, [&](const LanguageChoice& a, const LanguageChoice& b) {
        if (a.isDownloaded != b.isDownloaded)
            return a.isDownloaded;
        return byName(a.name, b.name);
    });
    return choices;
}

} // namespace korvane
