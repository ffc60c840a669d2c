/*
 * Keeps one table of commands, from which the lookups and the command-line parser all work, so a
 * new row in all() reaches each of them. parse() turns arguments into a pointer to a row, the help
 * text or an error; carrying the command out is left to the caller.
 */
#include "app/StartCommand.h"

#include "app/TrayViewModel.h"
#include "capture/ShortcutName.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace korvane {

const QList<StartCommand>& StartCommand::all()
{
    using Action = TrayViewModel::Action;
    // A shortcut's option is derived from its name, while the window rows below spell theirs out.
    const auto shortcut = [](const platform::NamedShortcut& named, const QString& description) {
        return StartCommand{named.name, ShortcutCommand::option(named.name), description};
    };
    const auto window = [](Action action, const QString& option, const QString& description) {
        return StartCommand{TrayViewModel::rawValue(action), option, description};
    };
    // Static and const, so the row pointers that named(), withOption() and parse() hand out stay
    // valid after they return.
    static const QList<StartCommand> commands{
        shortcut(ShortcutName::translateRegion, u"Select an area of the screen and translate it."_s),
        shortcut(ShortcutName::translateAgain, u"Translate the area selected last time again."_s),
        shortcut(ShortcutName::translateWindow, u"Translate the front window."_s),
        window(Action::recentTranslations, u"recent-translations"_s, u"Show the recent translations."_s),
        window(Action::settings, u"settings"_s, u"Open the settings window."_s),
        window(Action::showWelcome, u"show-welcome"_s, u"Open the welcome guide again."_s),
        StartCommand{TrayViewModel::rawValue(Action::quit), u"quit"_s,
                     u"Quit the running Korvane (nothing happens when none runs)."_s, false},
    };
    return commands;
}

// The match is exact and case-sensitive; an unknown name gives null.
const StartCommand* StartCommand::named(QStringView name)
{
    for (const StartCommand& command : all())
        if (command.name == name)
            return &command;
    return nullptr;
}

// Expects the option without dashes: "settings" finds its row, "--settings" gives null.
const StartCommand* StartCommand::withOption(QStringView option)
{
    for (const StartCommand& command : all())
        if (command.option == option)
            return &command;
    return nullptr;
}

// Has to be the name of a row in all(), or named() would not find it.
QString StartCommand::plainStart()
{
    return TrayViewModel::rawValue(TrayViewModel::Action::settings);
}

std::expected<StartCommand::Parsed, QString> StartCommand::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Translates the text on your screen in place.\n\nEach command goes to the Korvane that is running, or "
        "starts Korvane to carry it out. Started while it runs, without a command, Korvane opens its settings."_s);
    parser.addHelpOption();
    for (const StartCommand& command : all())
        parser.addOption(QCommandLineOption(command.option, command.description));
    // parse() hands errors back, where QCommandLineParser::process() would print them and exit. It
    // takes the first argument to be the program's name.
    if (!parser.parse(arguments))
        return std::unexpected(parser.errorText());
    // Help is looked at first, so it wins over commands given beside it, even two of them.
    if (parser.isSet(u"help"_s))
        return Parsed{nullptr, parser.helpText()};
    Parsed parsed;
    for (const StartCommand& command : all()) {
        if (!parser.isSet(command.option))
            continue;
        // Rows are visited in table order, so "--quit --settings" is refused naming --settings
        // first. One option given twice is met once here and passes.
        if (parsed.command)
            return std::unexpected(u"Give only one command (--%1 or --%2); see korvane --help."_s.arg(
                parsed.command->option, command.option));
        parsed.command = &command;
    }
    return parsed;
}

} // namespace korvane
