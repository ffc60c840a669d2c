#pragma once

// The update feed: an RSS 2.0 channel whose items announce releases in the common appcast form,
//
//   <item>
//     <sparkle:version>210</sparkle:version>                   compared with the installed version
//     <sparkle:shortVersionString>2.1</sparkle:shortVersionString>   shown to the user
//     <enclosure url="https://…/Korvane-2.1.tar.xz" length="…" sparkle:edSignature="…"/>
//   </item>
//
// The versions may also stand as attributes of the enclosure. Existing appcast tools write this
// namespace, so the feed can be made with them.

#include "platform/update/Updater.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <vector>

namespace korvane::platform {

inline constexpr QStringView appcastNamespace = u"http://www.andymatuschak.org/xml-namespaces/sparkle";

// One item of the feed as written, before its values are checked.
struct FeedEntry
{
    QString version;
    QString displayVersion;
    QString url;
    QString length;
    QString signature;
};

// The items of a feed; an error when the text is not well-formed XML or not an RSS channel.
std::expected<std::vector<FeedEntry>, UpdateError> parseUpdateFeed(const QByteArray& xml);

// The newest entry whose version is above `installedVersion`, checked: none when there is no such
// entry, an error when that entry lacks a usable address, length or signature. Entries at or below
// the installed version are never looked at further.
UpdateCheckResult newestUpdate(const std::vector<FeedEntry>& entries, const QString& installedVersion);

} // namespace korvane::platform
