#pragma once

// What every talk with the desktop portal (xdg-desktop-portal) over the session bus shares.

#include <QDBusConnection>
#include <QString>

namespace korvane::platform::portal {

using namespace Qt::StringLiterals;

inline const QString service = u"org.freedesktop.portal.Desktop"_s;
inline const QString path = u"/org/freedesktop/portal/desktop"_s;
inline const QString requestInterface = u"org.freedesktop.portal.Request"_s;
inline const QString sessionInterface = u"org.freedesktop.portal.Session"_s;

// The portal answers a request on an object of its own, whose path the caller can know beforehand
// from its bus name and the token it chose: it listens there before it asks, so no answer is lost.
inline QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return path + u"/request/"_s + sender + u'/' + token;
}

} // namespace korvane::platform::portal
