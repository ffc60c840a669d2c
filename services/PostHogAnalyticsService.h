#pragma once

#include "services/AnalyticsService.h"
#include "platform/analytics/AnalyticsClient.h"
#include "platform/core/ApplicationInfo.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace korvane {

// Usage statistics through the analytics client. Without a valid project token in the application information it
// never touches the client; otherwise it sets the client up on the first switch-on and opts it in
// and out with the switch. Exception reports leave with user folders masked, their messages
// replaced by a kind word and without a trail of steps.
class PostHogAnalyticsService final : public AnalyticsService
{
public:
    // The vendor's prefix of project tokens, compared exactly.
    static constexpr QStringView projectTokenPrefix = u"phc_";
    // Where events go unless the application information names another host ("AnalyticsHost").
    static QUrl defaultIngestionHost();

    PostHogAnalyticsService(const platform::ApplicationInfo& applicationInfo, bool enabled,
                            std::shared_ptr<platform::AnalyticsClient> client = platform::sharedAnalyticsClient());

    void track(const AnalyticsEvent& event) override;
    void setEnabled(bool enabled) override;
    bool isAvailable() const override { return token_.has_value(); }
    bool isActive() const override { return isEnabled_ && isSetUp_; }

    const std::optional<QString>& token() const { return token_; }
    bool isSetUp() const { return isSetUp_; }
    bool isEnabled() const { return isEnabled_; }

    // The client's before-send hook: scrubs exception reports, passes every other event unchanged.
    // Never drops an event.
    static platform::OutgoingAnalyticsEvent scrubBeforeSend(platform::OutgoingAnalyticsEvent event);

private:
    void setUp();

    std::shared_ptr<platform::AnalyticsClient> client_;
    QUrl host_;
    std::optional<QString> token_;
    bool isSetUp_ = false;
    bool isEnabled_ = false;
};

// The properties of an outgoing event with exception reports scrubbed: for "$exception" only, every
// value has its user folders masked, each "$exception_list" entry gets the kind word ("Crash" for a
// fatal level, else "Error") and "$exception_steps" is removed. Any other event is returned as is.
QVariantMap scrubExceptionProperties(const QString& event, const QVariantMap& properties);

// `value` with the user's folder names masked in every text, at any depth of lists and
// dictionaries: "/Users/<name>" → "/Users/~", "/home/<name>" → "/home/~", and the user's own home
// folder, wherever it lies, → "~".
QVariant scrubUserPaths(const QVariant& value);

// One "$exception_list" entry with its message replaced by `kind` and the crash-info message of its
// signal (mechanism → meta → signal) removed.
QVariantMap scrubExceptionEntry(QVariantMap entry, const QString& kind);

} // namespace korvane
