#pragma once

namespace korvane {

// What the menu may ask of the capture run. Main thread.
class CaptureControlling
{
public:
    virtual ~CaptureControlling() = default;

    // Starts a region translation exactly as the region shortcut does.
    virtual void translateRegion() = 0;
};

} // namespace korvane
