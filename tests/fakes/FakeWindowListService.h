#pragma once

#include "capture/WindowListService.h"
#include "fakes/EventRecorder.h"

namespace korvane::testing {

// The windows the test lists, front to back; each listing is recorded.
class FakeWindowListService final : public WindowListService
{
public:
    explicit FakeWindowListService(EventRecorder& recorder) : recorder_(recorder) {}

    QList<WindowInfo> list;
    // False: a session that lists no windows at all.
    bool listsWindows = true;

    QList<WindowInfo> windows() override
    {
        recorder_.record(QStringLiteral("windows.list"));
        return list;
    }
    bool canListWindows() const override { return listsWindows; }

private:
    EventRecorder& recorder_;
};

} // namespace korvane::testing
