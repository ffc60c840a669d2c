#pragma once

#include "geometry/SelectionResult.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <cstdint>
#include <expected>
#include <map>
#include <stop_token>

namespace korvane {

struct ScreenCaptureError
{
    enum class Kind {
        captureFailed,    // anything else; the description is the underlying error's
        permissionDenied, // screen-recording access is missing or was refused
        displayNotFound,  // the selection's display is not among those that can be captured
    };

    static ScreenCaptureError captureFailed(QString description)
    {
        return {Kind::captureFailed, std::move(description)};
    }
    // `description`: why, as the session says it, where it says.
    static ScreenCaptureError permissionDenied(QString description = {})
    {
        return {Kind::permissionDenied, std::move(description)};
    }
    static ScreenCaptureError displayNotFound() { return {Kind::displayNotFound, {}}; }

    Kind kind = Kind::captureFailed;
    QString description;

    friend bool operator==(const ScreenCaptureError&, const ScreenCaptureError&) = default;
};

// The frozen screen: one image per display identifier.
using DisplayImages = std::map<std::uint32_t, QImage>;

// Still images of the displays without Korvane's own windows and without the pointer. Keeps no
// state and no image; the caller decides what a stopped token means once the operation returns.
class ScreenCaptureService
{
public:
    virtual ~ScreenCaptureService() = default;

    // Every display at its full pixel resolution, keyed by display identifier; all or nothing.
    virtual QCoro::Task<std::expected<DisplayImages, ScreenCaptureError>> captureAllDisplays(std::stop_token token) = 0;
    // The selected rectangle at its display's backing scale.
    virtual QCoro::Task<std::expected<QImage, ScreenCaptureError>> capture(SelectionResult selection,
                                                                           std::stop_token token) = 0;
};

} // namespace korvane
