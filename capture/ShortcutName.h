#pragma once

// The shortcuts of a run. The named ones are the user's to change (the settings window's recorder
// rows edit them, the onboarding guide shows them); the fixed ones act on the run on screen.
// The region and window shortcuts default to Ctrl+Alt+A and Ctrl+Alt+S; copying is Ctrl+C.

#include "platform/Shortcuts.h"

#include <QString>

namespace korvane {

struct ShortcutName
{
    static inline const platform::NamedShortcut translateRegion{
        QStringLiteral("translateRegion"), platform::KeyCombo{Qt::Key_A, Qt::ControlModifier | Qt::AltModifier}};
    // Unassigned until the user records one.
    static inline const platform::NamedShortcut translateAgain{QStringLiteral("translateAgain"), std::nullopt};
    static inline const platform::NamedShortcut translateWindow{
        QStringLiteral("translateWindow"), platform::KeyCombo{Qt::Key_S, Qt::ControlModifier | Qt::AltModifier}};
};

// Where Korvane cannot take keys itself, the user binds a command in the desktop's keyboard settings
// instead: `korvane --translate-region` asks the running copy for that run (and starts one if none runs).
struct ShortcutCommand
{
    // The option of the named shortcut's command ("translate-region"); empty for any other name.
    static QString option(const QString& shortcutName)
    {
        if (shortcutName == ShortcutName::translateRegion.name)
            return QStringLiteral("translate-region");
        if (shortcutName == ShortcutName::translateAgain.name)
            return QStringLiteral("translate-again");
        if (shortcutName == ShortcutName::translateWindow.name)
            return QStringLiteral("translate-window");
        return {};
    }
    // The named shortcut's option's name, for `option`; empty for an unknown option.
    static QString shortcutName(const QString& option)
    {
        for (const platform::NamedShortcut* named :
             {&ShortcutName::translateRegion, &ShortcutName::translateAgain, &ShortcutName::translateWindow})
            if (ShortcutCommand::option(named->name) == option)
                return named->name;
        return {};
    }
    // The command line to bind: `program` (quoted when it holds a space) and the option.
    static QString commandLine(const QString& program, const QString& shortcutName)
    {
        const QString quoted = program.contains(u' ') ? u'"' + program + u'"' : program;
        return quoted + QStringLiteral(" --") + option(shortcutName);
    }
};

struct FixedShortcut
{
    static inline const platform::KeyCombo escape{Qt::Key_Escape, Qt::NoModifier};
    static inline const platform::KeyCombo copy{Qt::Key_C, Qt::ControlModifier};
    static inline const platform::KeyCombo space{Qt::Key_Space, Qt::NoModifier};
};

} // namespace korvane
