#pragma once

// What a loopback server received from the analytics client: the events of its batches, in order.

#include "support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace korvane::testing {

inline QList<QJsonObject> receivedEvents(const LoopbackHttpServer& server)
{
    QList<QJsonObject> events;
    for (const auto& request : server.requests())
        for (const auto& event : request.json().value(QStringLiteral("batch")).toArray())
            events << event.toObject();
    return events;
}

inline QStringList receivedNames(const LoopbackHttpServer& server)
{
    QStringList names;
    for (const QJsonObject& event : receivedEvents(server))
        names << event.value(QStringLiteral("event")).toString();
    return names;
}

} // namespace korvane::testing
