#pragma once

// The desktop's handlers for URLs and folders.

#include <QUrl>

#include <memory>

namespace korvane::platform {

class Workspace
{
public:
    virtual ~Workspace() = default;

    // Opens `url` with the desktop's handler for it. False when no handler is registered for its
    // scheme (or, for a file URL, its file type), when a file URL names nothing, or when the handler
    // could not be started; true means the handler was started. GUI thread; may block briefly.
    virtual bool openUrl(const QUrl& url) = 0;
};

// Looks handlers up with xdg-mime and starts them with xdg-open.
std::shared_ptr<Workspace> makeXdgWorkspace();

} // namespace korvane::platform
