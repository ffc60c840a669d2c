#pragma once

#include "platform/Workspace.h"

#include <QList>
#include <QSet>

namespace korvane::testing {

// Accepts the URLs the test lists and records every one it was asked to open.
class FakeWorkspace final : public platform::Workspace
{
public:
    QSet<QUrl> accepted;
    QList<QUrl> asked;

    bool openUrl(const QUrl& url) override
    {
        asked.append(url);
        return accepted.contains(url);
    }
};

} // namespace korvane::testing
