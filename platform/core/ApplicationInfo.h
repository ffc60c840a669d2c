#pragma once

// The application's information values (identifier, versions, the analytics token and host, the
// update feed and its key), fixed at build time in the embedded resource ":/Info.json". Values keep
// their JSON types: a token that is not text stays not text, so callers can refuse it.

#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>

namespace korvane::platform {

namespace info_key {
inline constexpr QStringView applicationId = u"BundleIdentifier";
inline constexpr QStringView shortVersion = u"ShortVersion";
inline constexpr QStringView buildVersion = u"BundleVersion";
inline constexpr QStringView postHogToken = u"KorvanePostHogToken";
inline constexpr QStringView analyticsHost = u"AnalyticsHost";
inline constexpr QStringView updateFeedURL = u"KorvaneUpdateFeedURL";
inline constexpr QStringView updatePublicKey = u"KorvaneUpdatePublicKey";
} // namespace info_key

class ApplicationInfo
{
public:
    // Application information with the given values (tests); `executablePath` is the executable's path.
    explicit ApplicationInfo(QVariantMap info, QString executablePath = {});

    // The running application's applicationInfo, read once from ":/Info.json".
    static const ApplicationInfo& main();

    // The value stored under `key`; invalid when there is none.
    QVariant object(QStringView key) const { return info_.value(key.toString()); }
    // The text stored under `key`; empty when there is none or it is not text.
    QString string(QStringView key) const;

    // The identifier of the build (the same value as platform::defaultLogSubsystem()).
    QString applicationId() const;
    QString shortVersion() const { return string(info_key::shortVersion); }
    QString buildVersion() const { return string(info_key::buildVersion); }
    QString executablePath() const { return executablePath_; }
    const QVariantMap& info() const { return info_; }

private:
    QVariantMap info_;
    QString executablePath_;
};

} // namespace korvane::platform
