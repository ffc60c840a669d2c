#pragma once

// The shortcuts of a run. The named ones are the user's to change (the settings window's recorder
// rows edit them, the onboarding guide shows them); the fixed ones act on the run on screen.
// The region and window shortcuts default to Ctrl+Alt+A and Ctrl+Alt+S; copying is Ctrl+C.

#include "platform/Shortcuts.h"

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

struct FixedShortcut
{
    static inline const platform::KeyCombo escape{Qt::Key_Escape, Qt::NoModifier};
    static inline const platform::KeyCombo copy{Qt::Key_C, Qt::ControlModifier};
    static inline const platform::KeyCombo space{Qt::Key_Space, Qt::NoModifier};
};

} // namespace korvane
