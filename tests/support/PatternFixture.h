#pragma once

// korvane_fixture_pattern shown by a test on a Wayland compositor, and what its pattern looks like.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace korvane::testing {

// Waits for `arrived`, handling events meanwhile; a minute without it fails.
bool waitForArrival(const std::function<bool()>& arrived);

// The pattern's four quarters, on a screen of that many pixels.
bool showsPattern(const QImage& screen);

// Runs `program` (korvane_fixture_pattern) on Qt's Wayland platform until destroyed.
class PatternProcess
{
public:
    explicit PatternProcess(const QString& program, const QStringList& arguments = {});
    ~PatternProcess();
    PatternProcess(const PatternProcess&) = delete;
    PatternProcess& operator=(const PatternProcess&) = delete;

    // The pattern was painted once.
    bool ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};

} // namespace korvane::testing
