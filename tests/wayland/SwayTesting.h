#pragma once

// What the tests under a headless sway (tests/wayland/under-sway.sh, under-portal.sh) share: waits,
// the compositor's own screenshot (grim) and output settings (swaymsg), and a full-screen pattern
// shown by another program.

#include "platform/ScreenCapture.h"
#include "support/PatternFixture.h"

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>

#include <functional>
#include <vector>

namespace korvane::testing {

// The whole screen, or the output named `output`, as grim reads it; null when it cannot.
QImage grim(const QString& output = {});

bool swaymsg(const QStringList& arguments);

// korvane_fixture_pattern for the object's life; painted again and again (the same) when asked.
class Pattern final : public PatternProcess
{
public:
    enum class Painting { once, repeatedly };
    explicit Pattern(Painting painting = Painting::once);
};

// The settings of HEADLESS-1 under which the screen is read: at scale 1, at scale 2 (each point two
// pixels wide), turned a quarter, and mirrored and turned three quarters.
struct OutputSetup
{
    const char* what;
    int scale;
    const char* transform;
    QSize pixels; // as shown
};
extern const std::vector<OutputSetup> outputSetups;

// Gives HEADLESS-1 `setup` and waits until Qt and grim see it, showing the pattern.
bool applyOutputSetup(const OutputSetup& setup);
// Back to scale 1 and no turn.
bool resetOutput();

// The areas read on a display of `pixels`: all of it, a part across its four quarters, and an area
// reaching past it.
struct GrabArea
{
    const char* what;
    QRect native;
};
std::vector<GrabArea> grabAreas(QSize pixels);

// That `grabber` reads `native` as grim sees the screen: black outside it, and read between two
// equal screenshots, so that it saw the same screen they did. Adds a failure where not.
void expectReadsAsShown(platform::ScreenGrabber& grabber, QRect native);

} // namespace korvane::testing
