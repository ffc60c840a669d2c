/*
 * Loads the embedded ":/Info.json" into a map once and answers lookups by key from it, with a
 * compiled-in fallback for the identifier.
 */
#include "platform/bundle.h"

#include "platform/log.h"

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
    // Malformed JSON gives a null document, whose object is empty, so lookups then find nothing
    // instead of failing.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.object().toVariantMap();
}

} // namespace

Bundle::Bundle(QVariantMap info, QString bundlePath) : info_(std::move(info)), bundlePath_(std::move(bundlePath)) {}

const Bundle& Bundle::main()
{
    static const Bundle bundle(readInfoResource(), QCoreApplication::applicationFilePath());
    return bundle;
}

QString Bundle::string(QStringView key) const
{
    const QVariant value = object(key);
    // toString() alone would turn the number 12 into "12"; the type check makes it an empty
    // string.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString Bundle::bundleIdentifier() const
{
    // Both come from the one build setting; the compiled-in copy covers a bundle made without it.
    const QString identifier = string(bundle_key::bundleIdentifier);
    return identifier.isEmpty() ? defaultLogSubsystem() : identifier;
}

} // namespace korvane::platform
