/*
 * Keeps typed settings in one INI file through QSettings and refuses to write over a file it could
 * not read. reload() classifies the file before QSettings sees it, and that state steers the rest:
 * readings find nothing while there is no QSettings object, and each setter and sync() goes
 * through writable(), which turns down an unreadable file and sets a damaged one aside first.
 * Setters return nothing, so a refused change surfaces at a later sync(). The fingerprint taken
 * after a read or a save lets changedOnDisk() tell outside edits from this object's own; picking
 * those edits up takes a call to reload().
 */
#include "platform/core/SettingsFile.h"

#include "platform/core/ApplicationInfo.h"
#include "platform/core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <limits>
#include <utility>

namespace korvane::platform {

namespace {

using namespace Qt::StringLiterals;

// Where the file notes that an earlier one was set aside unread or read in part.
const QString setAsideKey = u"Recovery/setAside"_s;

const Logger& settingsLog()
{
    static const Logger logger(defaultLogSubsystem(), u"Settings"_s);
    return logger;
}

// Bool is deliberately not in the list: a Boolean set in this process keeps its type, and
// integerValue() then reads it as absent rather than as 1 or 0.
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

// Refuses instead of rounding: 3.0 gives 3, 3.5 gives nothing. The range is half-open because
// -2^63 fits in a qint64 and 2^63 does not. The test must come before the cast, which is undefined
// for a double out of range.
std::optional<qint64> exactInteger(double number)
{
    // 2^63 is exactly representable; every finite double below it in magnitude fits in 64 bits.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(number) || number != std::trunc(number) || number < -limit || number >= limit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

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
    // The decoder does its work while the QString is built, so hasError() has an answer only after
    // this line.
    const QString text = decoder(bytes);
    if (decoder.hasError() || text.contains(QChar(u'\0')))
        return true;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        // Trimming also takes off the carriage return that a CRLF file leaves at the end of each
        // line.
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']'))
                return true;
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        // Covers both a missing "=" (-1) and an empty key before it (0).
        if (equals <= 0)
            return true;
        bool quoted = false;
        for (qsizetype i = equals + 1; i < trimmed.size(); ++i) {
            // An escaped character never opens or closes a quote. In a="x\"y" the first quote
            // opens, the escaped one is skipped and the last closes, so the line passes; a="x ends
            // with the quote open and counts as damage.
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

// The time has a resolution of one second, so a second backup within it would meet a taken name:
// it then gets "-2", the next "-3", and so on until a name is free. QFile::copy() does not
// overwrite, so a taken name would make the copy fail.
QString backupPath(const QString& filePath, const QString& why)
{
    const QString base = filePath + u'.' + why + u'-' + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + u'-' + QString::number(n);
    return candidate;
}

} // namespace

SettingsFile::SettingsFile(const QString& filePath) : path_(filePath)
{
    reload();
}

// Destroying settings_ makes QSettings write what is still pending, but a failure there is not
// reported; only sync() does that.
SettingsFile::~SettingsFile() = default;

SettingsFile::Fingerprint SettingsFile::fingerprint() const
{
    struct stat info{};
    // A missing file yields the default fingerprint with size -1, which differs from that of an
    // empty file, whose size is 0.
    if (::stat(QFile::encodeName(path_).constData(), &info) != 0)
        return {};
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns become 2000000005. The
    // inode reveals a file replaced by another of the same size and time.
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            quint64(info.st_ino)};
}

bool SettingsFile::changedOnDisk() const
{
    return fingerprint() != read_;
}

// Checks the file in order of cost: stat, file type, size, and only then its contents. QSettings
// gets the path last, because it would read the file without telling all these cases apart.
void SettingsFile::reload()
{
    const FileState before = state_;
    const Fingerprint seen = read_;
    QString problem;
    struct stat info{};
    oversized_ = false;
    if (::stat(QFile::encodeName(path_).constData(), &info) != 0) {
        // Not there, or a part of its path is a file: nothing stored yet. Anything else, such as a
        // folder that may not be searched, hides a file that may well hold the user's choices.
        const int error = errno;
        state_ = error == ENOENT || error == ENOTDIR ? FileState::readable : FileState::unreadable;
        problem = QString::fromLocal8Bit(std::generic_category().message(error).c_str());
    } else if (!S_ISREG(info.st_mode)) {
        // Decided before opening, since opening a pipe could wait for a writer and a folder has no
        // text to read.
        state_ = FileState::unreadable;
        problem = u"it is not a file"_s;
    } else if (info.st_size > maximumFileBytes) {
        // A file of exactly 1048576 bytes is still read; one byte more makes it oversized.
        state_ = FileState::damaged;
        oversized_ = true;
    } else {
        QFile file(path_);
        if (file.open(QIODevice::ReadOnly)) {
            state_ = looksDamaged(file.readAll()) ? FileState::damaged : FileState::readable;
        } else {
            state_ = FileState::unreadable;
            problem = file.errorString();
        }
    }
    read_ = fingerprint();
    // A caller may reload often, so a bad file is logged only when its state or fingerprint
    // differs from the previous read.
    const bool news = state_ != before || read_ != seen;
    if (state_ == FileState::unreadable || oversized_) {
        // Nothing of it is used, and QSettings never gets to read the whole of a huge file.
        settings_.reset();
        if (news && state_ == FileState::unreadable)
            settingsLog().error("Settings file %{public}s could not be read (%{public}s); it is left as it is",
                                {path_, problem});
        else if (news)
            settingsLog().error("Settings file %{public}s is too large to hold settings (%{public}s bytes); it is "
                                "not read",
                                {path_, QString::number(qint64(info.st_size))});
        return;
    }
    // A damaged file that is not oversized gets here too, so the entries QSettings can make out
    // remain available.
    if (!settings_)
        settings_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
    else
        settings_->sync(); // reads the file again once its size or time changed
    // QSettings may object to something looksDamaged() let through; either verdict is enough.
    if (settings_->status() == QSettings::FormatError)
        state_ = FileState::damaged;
}

QString SettingsFile::keepCopy(const QString& why, const QString& reason)
{
    if (!QFileInfo::exists(path_))
        return {};
    QString copy = backupPath(path_, why);
    if (QFile::copy(path_, copy)) {
        settingsLog().error("%{public}s; kept a copy at %{public}s", {reason, copy});
        return copy;
    }
    settingsLog().error("%{public}s, and no copy could be kept", {reason});
    return {};
}

// The gate in front of every change. The backup has to be made before setValue() is called, not
// just before sync(), because QSettings may write pending changes by itself from the event loop.
// Calling this for a damaged file therefore has effects on disk even if no value changes
// afterwards.
QSettings* SettingsFile::writable()
{
    if (state_ == FileState::unreadable) {
        refusedWrite_ = true;
        return nullptr;
    }
    // If the damaged file has been deleted since it was read, there is nothing to keep and no note
    // is stored.
    const bool damaged = state_ == FileState::damaged && QFileInfo::exists(path_);
    QString aside;
    if (damaged) {
        const QString reason = u"Settings file %1 could not be read in full"_s.arg(path_);
        if (oversized_) {
            // Set aside whole rather than copied: QSettings would read all of it before writing.
            aside = backupPath(path_, u"damaged"_s);
            if (QFile::rename(path_, aside))
                settingsLog().error("%{public}s; kept it at %{public}s", {reason, aside});
            else
                settingsLog().error("%{public}s, and it could not be set aside", {reason});
        } else {
            aside = keepCopy(u"damaged"_s, reason);
        }
    }
    // Clearing the state makes the backup happen once per damaged read; later setters pass
    // straight through until reload() finds damage again.
    state_ = FileState::readable;
    oversized_ = false;
    // settings_ is still empty after an oversized file. It is created after the rename so that it
    // starts from the now vacant path.
    if (!settings_)
        settings_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
    // From now on an entry missing here may be one the damaged file held: readers must not take
    // its absence for a first start, at this launch or any later one.
    if (damaged)
        settings_->setValue(setAsideKey, QFileInfo(aside).fileName());
    return settings_.get();
}

bool SettingsFile::mayHaveLostEntries() const
{
    // writable() resets the state to readable, so the stored key is what carries the answer on to
    // later launches.
    return state_ != FileState::readable || contains(setAsideKey);
}

QString SettingsFile::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
        + ApplicationInfo::main().applicationId() + u"/settings.ini"_s;
}

std::shared_ptr<SettingsFile> SettingsFile::standard()
{
    // The file is read when the first caller arrives; later calls return the same object without
    // reading again.
    static const auto defaults = std::make_shared<SettingsFile>(standardFilePath());
    return defaults;
}

QVariant SettingsFile::value(QStringView key) const
{
    // No QSettings object means an invalid QVariant, which the typed readings all turn into an
    // absent value.
    return settings_ ? settings_->value(key.toString()) : QVariant();
}

bool SettingsFile::contains(QStringView key) const
{
    return settings_ && settings_->contains(key.toString());
}

// Accepts typed values as well as text, because a value set in this process keeps its type while
// one read from the file is text. Anything else that is present, such as the number 2 or a list,
// falls through to the report at the end; an absent key is not reported.
std::optional<bool> SettingsFile::boolValue(QStringView key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    if (isIntegerType(stored)) {
        const auto number = integerOf(stored);
        // An empty optional equals neither number, so it is dereferenced only when it holds one.
        if (number == 0 || number == 1)
            return *number == 1;
    } else if (stored.typeId() == QMetaType::QString) {
        // The words a hand editing the file may use.
        const QString text = stored.toString();
        for (QStringView yes : {u"true", u"yes", u"on", u"1"})
            if (text.compare(yes, Qt::CaseInsensitive) == 0)
                return true;
        for (QStringView no : {u"false", u"no", u"off", u"0"})
            if (text.compare(no, Qt::CaseInsensitive) == 0)
                return false;
    }
    if (stored.isValid())
        reportNotUnderstood(key, stored, u"on or off"_s);
    return std::nullopt;
}

void SettingsFile::reportNotUnderstood(QStringView key, const QVariant& stored, const QString& expected) const
{
    const QString text =
        stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(u", "_s) : stored.toString();
    // Every load reads the file afresh: say it once, not at every load.
    if (!reported_.insert(key.toString() + u'=' + text).second)
        return;
    settingsLog().error("Settings file %{public}s: \"%{public}s\" under %{public}s is not understood as %{public}s; "
                        "the default is used",
                        {path_, text, key.toString(), expected});
}

std::optional<qint64> SettingsFile::integerValue(QStringView key) const
{
    const QVariant stored = value(key);
    if (isIntegerType(stored))
        return integerOf(stored);
    if (stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::Float)
        return exactInteger(stored.toDouble());
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        bool ok = false;
        // Tried before the detour through double, which is exact only up to 2^53:
        // "9007199254740993" would come back as 9007199254740992. "3.0" fails here and becomes 3
        // below; "9223372036854775808" overflows here and exactInteger() refuses it too.
        const qint64 number = text.toLongLong(&ok, 10);
        if (ok)
            return number;
        if (const auto real = numberFromText(text))
            return exactInteger(*real);
    }
    return std::nullopt;
}

std::optional<double> SettingsFile::doubleValue(QStringView key) const
{
    const QVariant stored = value(key);
    if (isIntegerType(stored) || stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::Float)
        return finite(stored.toDouble());
    if (stored.typeId() == QMetaType::QString)
        return numberFromText(stored.toString());
    return std::nullopt;
}

std::optional<QString> SettingsFile::stringValue(QStringView key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    return std::nullopt;
}

void SettingsFile::setBool(QStringView key, bool value)
{
    if (QSettings* settings = writable())
        settings->setValue(key.toString(), value);
}

void SettingsFile::setInteger(QStringView key, qint64 value)
{
    if (QSettings* settings = writable())
        settings->setValue(key.toString(), value);
}

void SettingsFile::setDouble(QStringView key, double value)
{
    if (QSettings* settings = writable())
        settings->setValue(key.toString(), value);
}

void SettingsFile::setString(QStringView key, const QString& value)
{
    if (QSettings* settings = writable())
        settings->setValue(key.toString(), value);
}

void SettingsFile::remove(QStringView key)
{
    // QSettings removes the entries below the key as well: removing "a" also drops "a/b".
    if (QSettings* settings = writable())
        settings->remove(key.toString());
}

std::expected<void, QString> SettingsFile::sync()
{
    const QString path = filePath();
    QSettings* settings = writable();
    // The flag recalls a setter that was refused earlier. Its value was never stored, so this save
    // must fail even if a reload has since found the file readable.
    if (!settings || std::exchange(refusedWrite_, false)) {
        const QString message =
            u"Could not save settings to %1: the file cannot be read, so it is left as it is"_s.arg(path);
        settingsLog().error("%{public}s", {message});
        return std::unexpected(message);
    }
    settings->sync();
    // Taken after the write, so that changedOnDisk() does not mistake this save for an outside
    // edit.
    read_ = fingerprint();
    if (settings->status() != QSettings::AccessError)
        return {};
    const QString folder = QFileInfo(path).absolutePath();
    // Only the wording depends on this test: a folder still missing after the attempt to save
    // could not be created.
    const QString reason =
        QFileInfo(folder).isDir() ? u"the file or its folder is not writable"_s : u"its folder cannot be created"_s;
    const QString message = u"Could not save settings to %1: %2"_s.arg(path, reason);
    settingsLog().error("%{public}s", {message});
    return std::unexpected(message);
}

} // namespace korvane::platform
