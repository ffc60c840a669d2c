#pragma once

#include <QMap>
#include <QString>

#include <variant>

namespace korvane {

// The value of one usage-event property: text, a signed 64-bit integer or a Boolean.
struct AnalyticsValue
{
    std::variant<QString, qint64, bool> payload;

    static AnalyticsValue string(QString text) { return {decltype(payload)(std::in_place_index<0>, std::move(text))}; }
    static AnalyticsValue integer(qint64 number) { return {decltype(payload)(std::in_place_index<1>, number)}; }
    static AnalyticsValue boolean(bool flag) { return {decltype(payload)(std::in_place_index<2>, flag)}; }

    friend bool operator==(const AnalyticsValue&, const AnalyticsValue&) = default;
};

using AnalyticsProperties = QMap<QString, AnalyticsValue>;

} // namespace korvane
