/*
 * Keeps the "open at login" choice as an XDG autostart entry, a .desktop file in one folder. That
 * file is the whole state: registerItem() writes it, unregisterItem() deletes it, and state() and
 * problem() both go through read(), which looks at the disk on each call and caches nothing. An
 * entry that is present but switched off counts as not registered. makeXdgAutostart() settles the
 * folder once; if none is found, the object is still made and its methods deal with the empty
 * path.
 */
#include "platform/LoginItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace korvane::platform {

namespace {

using namespace Qt::StringLiterals;

// Whether the entry's [Desktop Entry] group switches it off.
bool switchedOff(const QByteArray& contents)
{
    // Another header, such as "[Desktop Action New]", ends the main group, so a Hidden=true below
    // it has no effect. One match is enough: nothing sets `off` back to false.
    bool inMainGroup = false;
    bool off = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        // Comment lines need no test of their own: "#Hidden=true" gives the key "#Hidden", which
        // matches neither name.
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            off = true;
    }
    return off;
}

class XdgAutostart final : public LoginItems
{
public:
    XdgAutostart(QString applicationID, QString executablePath, QString folder)
        : applicationID_(std::move(applicationID)),
          executablePath_(std::move(executablePath)),
          folder_(std::move(folder))
    {}

    LoginItemState state() const override { return read().state; }
    QString problem() const override { return read().problem; }

    std::expected<void, QString> registerItem() override
    {
        if (folder_.isEmpty())
            return std::unexpected(u"There is no configuration folder to hold the autostart entry"_s);
        // Done before the folder is made, so a path that cannot be written leaves the disk
        // untouched.
        const auto exec = desktopEntryExecArgument(executablePath_);
        if (!exec)
            return std::unexpected(
                u"The program’s path cannot be written into an autostart entry: %1"_s.arg(executablePath_));
        if (!QDir().mkpath(folder_))
            return std::unexpected(u"Cannot create the folder %1"_s.arg(folder_));
        // The data goes to a temporary file that commit() moves into place. A failed write makes
        // commit() fail, so the result of write() needs no check.
        QSaveFile file(entryPath());
        if (!file.open(QIODevice::WriteOnly))
            return std::unexpected(file.errorString());
        // The entry is replaced whole, which also drops a Hidden=true from it: registering turns a
        // switched-off entry back on.
        const QString entry = u"[Desktop Entry]\n"
                              u"Type=Application\n"
                              u"Name=Korvane\n"
                              u"Exec=%1\n"
                              u"X-GNOME-Autostart-enabled=true\n"_s.arg(*exec);
        file.write(entry.toUtf8());
        if (!file.commit())
            return std::unexpected(file.errorString());
        return {};
    }

    std::expected<void, QString> unregisterItem() override
    {
        if (folder_.isEmpty())
            return {};
        QFile file(entryPath());
        // exists() follows links, so a dangling link looks absent; the isSymLink() test lets it be
        // removed too. With no entry at all there is nothing to do, which counts as success.
        if (!QFileInfo::exists(entryPath()) && !QFileInfo(entryPath()).isSymLink())
            return {};
        if (!file.remove())
            return std::unexpected(file.errorString());
        return {};
    }

    QString folder() const override { return folder_; }

private:
    struct Reading
    {
        LoginItemState state;
        QString problem;
    };

    // Checks from the folder down to the contents and stops at the first obstacle. The problem
    // text is filled only together with notFound.
    Reading read() const
    {
        if (folder_.isEmpty())
            return {LoginItemState::notFound,
                    u"Korvane found no configuration folder for its autostart entry. Set HOME or XDG_CONFIG_HOME "
                    u"to your own folder."_s};
        const QFileInfo folderInfo(folder_);
        // A folder that does not exist yet passes: the entry is then missing too, which gives
        // notRegistered, and registerItem() makes the folder.
        if (folderInfo.exists() && !folderInfo.isDir())
            return {LoginItemState::notFound,
                    u"%1 is a file, so Korvane can’t keep its autostart entry in it. Move the file away to let "
                    u"Korvane open at login."_s.arg(shown(folder_))};
        const QFileInfo info(entryPath());
        if (!info.exists())
            return {LoginItemState::notRegistered, {}};
        if (!info.isFile())
            return {LoginItemState::notFound,
                    u"Korvane’s autostart entry %1 is not a file. Remove it to let Korvane open at login."_s.arg(
                        shown(entryPath()))};
        QFile file(entryPath());
        if (!file.open(QIODevice::ReadOnly))
            return {LoginItemState::notFound,
                    u"Korvane can’t read its autostart entry %1 (%2)."_s.arg(shown(entryPath()), file.errorString())};
        return {switchedOff(file.readAll()) ? LoginItemState::notRegistered : LoginItemState::enabled, {}};
    }

    // A path as the user would type it, the home folder as "~".
    static QString shown(const QString& path)
    {
        const QString home = QDir::homePath();
        if (home != u"/"_s && (path == home || path.startsWith(home + u'/')))
            return u'~' + path.mid(home.size());
        return path;
    }

    QString entryPath() const { return folder_ + u'/' + applicationID_ + u".desktop"_s; }

    QString applicationID_;
    QString executablePath_;
    QString folder_;
};

} // namespace

std::shared_ptr<LoginItems> makeXdgAutostart(QString applicationID, QString executablePath, QString autostartFolder)
{
    // A folder given by the caller wins. If Qt knows no configuration folder either, the path
    // stays empty and read() reports notFound.
    if (autostartFolder.isEmpty()) {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (!config.isEmpty())
            autostartFolder = config + u"/autostart"_s;
    }
    return std::make_shared<XdgAutostart>(std::move(applicationID), std::move(executablePath),
                                          std::move(autostartFolder));
}

// Escapes in two layers, first for the quoted argument, then for the string value around it:
// /opt/a$b becomes "/opt/a\$b" and finally "/opt/a\\$b", and a backslash in the path ends up as
// four. The order matters, since the second layer must also double the backslashes added by the
// first.
std::optional<QString> desktopEntryExecArgument(const QString& path)
{
    QString quoted = u"\""_s;
    for (const QChar c : path) {
        // A line break, for one, would end the Exec line early, so a path with a control character
        // is turned down as a whole.
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    // The Exec value is a string value too, whose own escape is the backslash; and '%' starts a
    // field code.
    return quoted.replace(u'\\', u"\\\\"_s).replace(u'%', u"%%"_s);
}

} // namespace korvane::platform
