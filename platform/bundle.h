#pragma once

// The application's information values (identifier, versions, the analytics token and host, the
// update feed and its key), fixed at build time in the embedded resource ":/Info.json". Values keep
// their JSON types: a token that is not text stays not text, so callers can refuse it.

#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>

namespace korvane::platform {

namespace bundle_key {
inline constexpr QStringView bundleIdentifier = u"BundleIdentifier";
inline constexpr QStringView shortVersion = u"ShortVersion";
inline constexpr QStringView bundleVersion = u"BundleVersion";
inline constexpr QStringView postHogToken = u"KorvanePostHogToken";
inline constexpr QStringView analyticsHost = u"AnalyticsHost";
inline constexpr QStringView updateFeedURL = u"KorvaneUpdateFeedURL";
inline constexpr QStringView updatePublicKey = u"KorvaneUpdatePublicKey";
} // namespace bundle_key

class Bundle
{
public:
    // A bundle with the given values (tests); `bundlePath` is the executable's path.
    explicit Bundle(QVariantMap info, QString bundlePath = {});

    // The running application's bundle, read once from ":/Info.json".
    static const Bundle& main();

    // The value stored under `key`; invalid when there is none.
    QVariant object(QStringView key) const { return info_.value(key.toString()); }
    // The text stored under `key`; empty when there is none or it is not text.
    QString string(QStringView key) const;

    // The identifier of the build (the same value as platform::defaultLogSubsystem()).
    QString bundleIdentifier() const;
    QString shortVersion() const { return string(bundle_key::shortVersion); }
    QString bundleVersion() const { return string(bundle_key::bundleVersion); }
    QString bundlePath() const { return bundlePath_; }
    const QVariantMap& info() const { return info_; }

private:
    QVariantMap info_;
    QString bundlePath_;
};

} // namespace korvane::platform
