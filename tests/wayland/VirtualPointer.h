#pragma once

// The compositor's pointer (and, where the tool has one, keyboard), moved by the test through a
// virtual device: korvane_fixture_pointer on wlroots, korvane_fixture_kwin_input on KWin. Both take
// the same commands on standard input and answer each once the compositor has it.

#include "e2e/InstalledApp.h"

#include <QPoint>
#include <QSize>
#include <QString>

namespace korvane::testing {

class VirtualPointer
{
public:
    explicit VirtualPointer(const QString& tool);
    bool ready() const { return ready_; }
    bool command(const QString& line);
    // A left-button drag from `from` to `to` on a layout of `layout`, through points between them.
    bool drag(QPoint from, QPoint to, QSize layout);

private:
    bool answered();

    e2e::Program process_;
    bool ready_ = false;
};

} // namespace korvane::testing
