#pragma once

// What the tests under a headless sway (tests/wayland/under-sway.sh, under-portal.sh) share: waits,
// the compositor's own screenshot (grim) and output settings (swaymsg), and a full-screen pattern
// shown by another program.

#include <QImage>
#include <QProcess>
#include <QStringList>

#include <functional>

namespace korvane::testing {

// Waits for `arrived`, handling events meanwhile; a minute without it fails.
bool waitFor(const std::function<bool()>& arrived);

// The whole screen as grim reads it; null when it cannot.
QImage grim();

bool swaymsg(const QStringList& arguments);

// Whether `screen` shows the pattern of korvane_fixture_pattern over all of it.
bool showsPattern(const QImage& screen);

// The pattern, shown by korvane_fixture_pattern for the object's life; painted again and again
// (the same) when asked.
class Pattern
{
public:
    enum class Painting { once, repeatedly };
    explicit Pattern(Painting painting = Painting::once);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};

// `screen`'s pixels of `native`, black outside it: what a grab of that area should read.
QImage expectedGrab(const QImage& screen, QRect native);

} // namespace korvane::testing
