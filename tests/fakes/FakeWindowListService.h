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

    QList<WindowInfo> windows() override
    {
        recorder_.record(QStringLiteral("windows.list"));
        return list;
    }

private:
    EventRecorder& recorder_;
};

} // namespace korvane::testing
