#pragma once

#include "platform/analytics/AnalyticsClient.h"

#include <QStringList>

#include <optional>

namespace korvane::testing {

// Records every call in order ("setup", "isOptedOut", "optIn", "optOut", "capture <event>").
class FakeAnalyticsClient final : public platform::AnalyticsClient
{
public:
    struct Captured
    {
        QString event;
        QVariantMap properties;
    };

    void setup(platform::AnalyticsConfiguration given) override
    {
        calls << QStringLiteral("setup");
        configuration = std::move(given);
    }
    void capture(const QString& event, const QVariantMap& properties) override
    {
        calls << QStringLiteral("capture ") + event;
        captured.push_back({event, properties});
    }
    bool isOptedOut() const override
    {
        calls << QStringLiteral("isOptedOut");
        return optedOut;
    }
    void optIn() override
    {
        calls << QStringLiteral("optIn");
        optedOut = false;
    }
    void optOut() override
    {
        calls << QStringLiteral("optOut");
        optedOut = true;
    }

    mutable QStringList calls;
    bool optedOut = false;
    std::optional<platform::AnalyticsConfiguration> configuration;
    std::vector<Captured> captured;
};

} // namespace korvane::testing
