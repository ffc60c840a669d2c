#pragma once

// User defaults: one INI file in the XDG config folder, read through strict typed readings.
//
// INI keeps no types (a stored Boolean comes back as the text "true"), and Qt's own conversions are
// lenient ("no" is a true QVariant, "nan" a double). Each reading here accepts only what clearly is
// a value of its type and reports anything else as absent, so the caller's default applies.

#include <QSettings>
#include <QString>
#include <QStringView>

#include <expected>
#include <memory>
#include <optional>
#include <set>

namespace korvane::platform {

class SettingsFile
{
public:
    // How the file read when it was last read.
    enum class FileState {
        readable,   // read in full, or not there at all
        unreadable, // there, but this user may not read it: it is never written over
        damaged,    // read in part only (malformed lines), or too large to be settings at all
    };
    // A settings file holds a few hundred bytes; a larger one than this is not read at all.
    static constexpr qint64 maximumFileBytes = qint64{1024} * 1024;

    // The defaults kept in `filePath` (created on the first save).
    explicit SettingsFile(const QString& filePath);
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // "$XDG_CONFIG_HOME/<application id>/settings.ini".
    static QString standardFilePath();
    // The process's one instance on the standard file (main thread).
    static std::shared_ptr<SettingsFile> standard();

    QString filePath() const { return path_; }

    // Reads the file again when it changed on disk since it was last read or written, by a hand or
    // another program; otherwise what was read first would hold for the life of the process.
    void reload();
    FileState fileState() const { return state_; }
    // Whether entries the user had may be missing: the file could not be read in full, or it was
    // set aside once because it could not be, and the file now in its place was begun afresh. An
    // absent entry then says nothing about the user's choice.
    bool mayHaveLostEntries() const;
    // Whether the file on disk is no longer the one last read or written here.
    bool changedOnDisk() const;
    // Copies the file beside itself ("settings.ini.<why>-<time>") and logs `reason`; returns the
    // copy's path, empty when there is no file or no copy could be made.
    QString keepCopy(const QString& why, const QString& reason);

    // Whether anything at all is stored under `key`, usable or not.
    bool contains(QStringView key) const;

    // A Boolean, the number 1 or 0, or one of the words "true", "yes", "on", "1" and "false", "no",
    // "off", "0" in any letter case. Anything else stored there is logged once as not understood.
    std::optional<bool> boolValue(QStringView key) const;
    // A whole number: integer text, or a finite number without a fraction ("3.0"), within 64 bits.
    std::optional<qint64> integerValue(QStringView key) const;
    // A finite number: "nan", "inf" and anything that is not a number read as absent.
    std::optional<double> doubleValue(QStringView key) const;
    // Text (a list such as "a, b" is not text).
    std::optional<QString> stringValue(QStringView key) const;

    void setBool(QStringView key, bool value);
    void setInteger(QStringView key, qint64 value);
    void setDouble(QStringView key, double value);
    void setString(QStringView key, const QString& value);
    void remove(QStringView key);

    // Writes pending changes to the file. A file that could not be read in full is first kept
    // beside itself ("settings.ini.damaged-<time>"), so rewriting it loses nothing the user had,
    // and the new file notes that ("[Recovery] setAside=<that file's name>"); a file that cannot be
    // read is left alone and nothing is written. A failure is logged and returned; it never throws.
    std::expected<void, QString> sync();

    // Logs, once per key and value, that the value stored under `key` is none of `expected`: for a
    // value only the reader can tell it does not understand.
    void reportNotUnderstood(QStringView key, const QVariant& stored, const QString& expected) const;

private:
    struct Fingerprint
    {
        qint64 size = -1;
        qint64 modified = 0; // nanoseconds
        quint64 inode = 0;
        bool operator==(const Fingerprint&) const = default;
    };

    QVariant value(QStringView key) const;
    // The settings to write to, once a damaged file has been set aside; null while the file cannot be read.
    QSettings* writable();
    Fingerprint fingerprint() const;

    QString path_;
    // Made only once the file has been found fit to read: QSettings reads the whole file at once.
    std::unique_ptr<QSettings> settings_;
    FileState state_ = FileState::readable;
    bool oversized_ = false;
    bool refusedWrite_ = false;
    Fingerprint read_;
    // "key=value" of the values already reported as not understood.
    mutable std::set<QString> reported_;
};

} // namespace korvane::platform
