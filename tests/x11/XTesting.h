#pragma once

// Helpers for the tests that run against the Xvfb display scripts/test starts.

#include <QColor>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

namespace korvane::testing {

// The scale factor this executable runs Qt at.
double testScaleFactor();

// Windows of korvane_fixture_windows, shown until this object goes.
class FixtureWindows
{
public:
    struct Window
    {
        xcb_window_t id = 0;
        QRect client; // root pixels where the window manager put the client area
    };

    // `arguments` as korvane_fixture_windows takes them. Fails the test (and returns false from
    // isReady) when the program does not say it is ready.
    explicit FixtureWindows(const QStringList& arguments);
    ~FixtureWindows();

    bool isReady() const { return ready_; }
    Window operator[](const QString& name) const { return windows_.value(name); }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    QMap<QString, Window> windows_;
    bool ready_ = false;
};

// Splits the one Xvfb screen into two RandR monitors for as long as it lives ("left" and the primary
// "right", each given as xrandr --setmonitor takes a geometry), and puts the automatic one back
// afterwards.
class TwoMonitors
{
public:
    TwoMonitors(const QString& left, const QString& right);
    ~TwoMonitors();
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Runs a program to its end; its standard output, or none when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments);

// The root-pixel frame the window manager keeps around `client`: its ancestor just below the root,
// border included.
QRect windowManagerFrame(xcb_window_t client);

// The whole root window as it is on screen now, in root pixels; a null image when it cannot be read.
QImage grabRoot();

// Whether every pixel of `rect` in `image` has `color`.
bool allPixels(const QImage& image, const QRect& rect, QColor color);
// How many pixels of `image` have `color`.
qsizetype countPixels(const QImage& image, QColor color);

} // namespace korvane::testing
