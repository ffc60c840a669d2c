/*
 * Joins the language's display name to the trimmed error description; a blank description falls
 * back to a general retry hint.
 */
#include "reading/PackDownloadFailure.h"

using namespace Qt::StringLiterals;

namespace korvane {

QString packDownloadFailureText(const platform::Language& target, const platform::TranslationError& error)
{
    const QString why = error.localizedDescription.trimmed();
    return target.displayName() + u" was not downloaded. "_s + (why.isEmpty() ? u"You can try again."_s : why);
}

} // namespace korvane
