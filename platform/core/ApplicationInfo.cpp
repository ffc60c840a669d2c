/*
 * Turns the embedded ":/Info.json" into a map once per process and serves typed lookups from it,
 * with a compiled-in fallback for the application's identifier.
 */
#include "platform/core/ApplicationInfo.h"

#include "platform/core/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace korvane::platform {

namespace {

QVariantMap readInfoResource()
{
    QFile file(QStringLiteral(":/Info.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Malformed JSON, or a document that is not an object, ends as an empty map here.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.object().toVariantMap();
}

} // namespace

ApplicationInfo::ApplicationInfo(QVariantMap info, QString executablePath)
    : info_(std::move(info)),
      executablePath_(std::move(executablePath))
{}

const ApplicationInfo& ApplicationInfo::main()
{
    // Built on the first call, which needs the QCoreApplication to exist already for the
    // executable's path.
    static const ApplicationInfo applicationInfo(readInfoResource(), QCoreApplication::applicationFilePath());
    return applicationInfo;
}

QString ApplicationInfo::string(QStringView key) const
{
    const QVariant value = object(key);
    // Without the type check, toString() would pass a JSON true off as the text "true".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString ApplicationInfo::applicationId() const
{
    // Both come from the one build setting; the compiled-in copy covers a build made without it.
    const QString identifier = string(info_key::applicationId);
    return identifier.isEmpty() ? defaultLogSubsystem() : identifier;
}

} // namespace korvane::platform
