#pragma once

// Readable failure messages for QVariant values and maps in GoogleTest assertions.

#include <QDebug>
#include <QVariant>
#include <QVariantMap>

#include <ostream>

inline void PrintTo(const QVariant& value, std::ostream* out)
{
    QString text;
    QDebug(&text).nospace() << value;
    *out << text.toStdString();
}

inline void PrintTo(const QMap<QString, QVariant>& map, std::ostream* out)
{
    QString text;
    QDebug(&text).nospace() << map;
    *out << text.toStdString();
}
