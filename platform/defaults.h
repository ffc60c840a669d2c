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

namespace korvane::platform {

class UserDefaults
{
public:
    // The defaults kept in `filePath` (created on the first save).
    explicit UserDefaults(const QString& filePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // "$XDG_CONFIG_HOME/<bundle id>/settings.ini".
    static QString standardFilePath();
    // The process's one instance on the standard file (main thread).
    static std::shared_ptr<UserDefaults> standard();

    QString filePath() const { return settings_.fileName(); }

    // Whether anything at all is stored under `key`, usable or not.
    bool contains(QStringView key) const;

    // A Boolean, the text "true", "false", "1" or "0", or the number 1 or 0.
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

    // Writes pending changes to the file. A file that could not be read in full is first copied
    // beside itself ("settings.ini.damaged-<time>"), so rewriting it loses nothing the user had.
    // A failure is logged and returned; it never throws.
    std::expected<void, QString> sync();

private:
    QVariant value(QStringView key) const;

    QSettings settings_;
    bool damaged_ = false;
};

} // namespace korvane::platform
