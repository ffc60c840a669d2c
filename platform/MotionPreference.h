#pragma once

// The desktop's wish for less motion: with it on, drawn pictures stop their continuous loops and
// start no repeating animations.

#include <QObject>

#include <memory>

namespace korvane::platform {

class MotionPreference : public QObject
{
    Q_OBJECT

public:
    virtual bool reducesMotion() const = 0;

Q_SIGNALS:
    void reducesMotionChanged();
};

// The desktop's setting through the settings portal: GNOME's "enable-animations" off, or KDE's
// animation speed at zero. False until the portal answers, and where there is no portal.
// Process-wide; main thread only.
std::shared_ptr<MotionPreference> desktopMotionPreference();

// A fixed answer, for pictures rendered offscreen.
std::shared_ptr<MotionPreference> fixedMotionPreference(bool reducesMotion);

} // namespace korvane::platform
