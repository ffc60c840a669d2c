/*
 * Keeps typed settings in one INI file, with a single QSettings object that lives as long as its
 * owner. The constructor lets QSettings load the file and then inspects the raw text itself,
 * remembering damage in a flag. Typed readings fetch a QVariant and convert it strictly, giving an
 * empty optional for whatever does not fit. Setters pass values on to QSettings, and sync() saves
 * them, first copying a file that was flagged as damaged. That flag is the only state kept besides
 * the QSettings object.
 */
#include "platform/defaults.h"

#include "platform/bundle.h"
#include "platform/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace korvane::platform {

namespace {

using namespace Qt::StringLiterals;

const Logger& settingsLog()
{
    static const Logger logger(defaultLogSubsystem(), u"Settings"_s);
    return logger;
}

// Separates whole numbers from Bool, Double and text, which the readings convert by rules of their
// own. A Boolean therefore never reads as an integer.
bool isIntegerType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

std::optional<qint64> integerOf(const QVariant& value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

// Gives a result only if nothing is lost: -2.0 becomes -2, while 0.5, infinity and 2^63 give
// nothing. The lower bound -2^63 itself is allowed, as qint64 can hold it. Casting a value outside
// this range would be undefined.
std::optional<qint64> exactInteger(double number)
{
    // 2^63 is exactly representable; every finite double below it in magnitude fits in 64 bits.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(number) || number != std::trunc(number) || number < -limit || number >= limit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Turns infinities and NaN into an absent value, so callers of the readings never have to test for
// them.
std::optional<double> finite(double number)
{
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

std::optional<double> numberFromText(const QString& text)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? finite(number) : std::nullopt;
}

// Lines that QSettings silently drops or misreads: text that is not UTF-8, NUL bytes, a section
// header without its bracket, a line without "=", a value with an unclosed quote (which swallows
// every line after it). Qt itself reports only some of these.
bool looksDamaged(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Converting to QString runs the decoder, so its error state must be asked for afterwards.
    const QString text = decoder(bytes);
    if (decoder.hasError() || text.contains(QChar(u'\0')))
        return true;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']'))
                return true;
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        // An index of 0 means that the line has no key, and -1 that it has no "=" at all.
        if (equals <= 0)
            return true;
        bool quoted = false;
        for (qsizetype i = equals + 1; i < trimmed.size(); ++i) {
            // Skips the character after a backslash, so that \" inside a value does not count as a
            // quote. For k="a" the flag goes on and off again; for k="a it stays on and the file
            // counts as damaged.
            if (trimmed[i] == u'\\')
                ++i;
            else if (trimmed[i] == u'"')
                quoted = !quoted;
        }
        if (quoted)
            return true;
    }
    return false;
}

// Finds a name that is still free. Two backups within the same second share the base name, so the
// later one gets "-2", then "-3".
QString backupPath(const QString& filePath)
{
    const QString base = filePath + u".damaged-"_s
                         + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + u'-' + QString::number(n);
    return candidate;
}

} // namespace

// settings_ has already loaded the file when the body runs, so its status is known. The text check
// adds the damage that QSettings does not report. A file that does not exist leaves the flag
// false, since a first start has nothing to keep.
UserDefaults::UserDefaults(const QString& filePath) : settings_(filePath, QSettings::IniFormat)
{
    QFile file(filePath);
    if (file.exists())
        damaged_ = settings_.status() == QSettings::FormatError
                   || (file.open(QIODevice::ReadOnly) && looksDamaged(file.readAll()));
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
           + Bundle::main().bundleIdentifier() + u"/settings.ini"_s;
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    // Created on the first call and shared from then on, so all callers see each other's changes
    // before they are saved.
    static const auto defaults = std::make_shared<UserDefaults>(standardFilePath());
    return defaults;
}

QVariant UserDefaults::value(QStringView key) const
{
    return settings_.value(key.toString());
}

bool UserDefaults::contains(QStringView key) const
{
    return settings_.contains(key.toString());
}

// The words are matched exactly, including case: "true" and "1" are accepted, while "True" and
// "yes" read as absent. The typed branches serve values set in this process, which have not become
// text by passing through the file.
std::optional<bool> UserDefaults::boolValue(QStringView key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    if (isIntegerType(stored)) {
        // A failed conversion leaves the optional empty; it then matches neither number and is not
        // dereferenced.
        const auto number = integerOf(stored);
        if (number == 0 || number == 1)
            return *number == 1;
        return std::nullopt;
    }
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        if (text == u"true" || text == u"1")
            return true;
        if (text == u"false" || text == u"0")
            return false;
    }
    return std::nullopt;
}

// Whole-number text is parsed directly, since a double cannot hold every integer above 2^53. Only
// text that fails this goes through double: "1e3" gives 1000, "2.5" gives nothing.
std::optional<qint64> UserDefaults::integerValue(QStringView key) const
{
    const QVariant stored = value(key);
    if (isIntegerType(stored))
        return integerOf(stored);
    if (stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::Float)
        return exactInteger(stored.toDouble());
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        bool ok = false;
        const qint64 number = text.toLongLong(&ok, 10);
        if (ok)
            return number;
        if (const auto real = numberFromText(text))
            return exactInteger(*real);
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(QStringView key) const
{
    const QVariant stored = value(key);
    // Integers are accepted as well, so a value stored with setInteger() can be read as a double;
    // a very large one is rounded to the nearest double.
    if (isIntegerType(stored) || stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::Float)
        return finite(stored.toDouble());
    if (stored.typeId() == QMetaType::QString)
        return numberFromText(stored.toString());
    return std::nullopt;
}

// QSettings splits an unquoted value with commas into a list, which has another type and so reads
// as absent. Numbers in the file arrive as text and are returned as written.
std::optional<QString> UserDefaults::stringValue(QStringView key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    return std::nullopt;
}

void UserDefaults::setBool(QStringView key, bool value)
{
    settings_.setValue(key.toString(), value);
}

void UserDefaults::setInteger(QStringView key, qint64 value)
{
    settings_.setValue(key.toString(), value);
}

void UserDefaults::setDouble(QStringView key, double value)
{
    settings_.setValue(key.toString(), value);
}

void UserDefaults::setString(QStringView key, const QString& value)
{
    settings_.setValue(key.toString(), value);
}

void UserDefaults::remove(QStringView key)
{
    // Entries below the key go too: removing "a" also removes "a/b".
    settings_.remove(key.toString());
}

// The order matters: settings_.sync() may rewrite the file without the lines QSettings could not
// take in, so the copy is made before it. A copy that fails is logged but does not stop the save.
std::expected<void, QString> UserDefaults::sync()
{
    const QString path = filePath();
    if (damaged_ && QFileInfo::exists(path)) {
        const QString copy = backupPath(path);
        if (QFile::copy(path, copy))
            settingsLog().error("Settings file %{public}s could not be read in full; kept a copy at %{public}s",
                                {path, copy});
        else
            settingsLog().error("Settings file %{public}s could not be read in full, and no copy could be kept",
                                {path});
    }
    // Cleared whether or not the copy worked, so one object tries it at a single sync() and later
    // saves go straight to QSettings.
    damaged_ = false;
    settings_.sync();
    // Only an access error counts as a failed save; a format error from loading does not.
    if (settings_.status() != QSettings::AccessError)
        return {};
    const QString folder = QFileInfo(path).absolutePath();
    // Picks the wording by whether the folder exists once the save has been tried.
    const QString reason = QFileInfo(folder).isDir() ? u"the file or its folder is not writable"_s
                                                     : u"its folder cannot be created"_s;
    const QString message = u"Could not save settings to %1: %2"_s.arg(path, reason);
    settingsLog().error("%{public}s", {message});
    return std::unexpected(message);
}

} // namespace korvane::platform
