#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <expected>

namespace korvane {

// What `korvane --…` asks for: a shortcut's run, or one of the tray menu's windows (or Quit), which
// also need a way in where the desktop shows no tray (stock GNOME). A later start hands its command
// to the copy that runs; the desktop entry lists the window commands as its actions.
struct StartCommand
{
    // The shortcut's name ("translateRegion") or the tray action's ("settings").
    QString name;
    // Its option without the dashes ("translate-region", "settings").
    QString option;
    // One line for --help.
    QString description;
    // Whether it has any sense without a running copy to take it; a start without one that runs
    // only for it (--quit) leaves at once.
    bool startsKorvane = true;

    // Every command, in the order --help lists them.
    static const QList<StartCommand>& all();
    static const StartCommand* named(QStringView name);
    static const StartCommand* withOption(QStringView option);
    // What a later start without a command asks of the running copy: its settings, since that start
    // is how a desktop without a tray lets the user reach Korvane at all.
    static QString plainStart();

    // The command a command line asks for (null for none), or why it cannot be followed.
    // `--help` returns the usage text in `help` instead.
    struct Parsed
    {
        const StartCommand* command = nullptr;
        QString help;
    };
    static std::expected<Parsed, QString> parse(const QStringList& arguments);
};

} // namespace korvane
