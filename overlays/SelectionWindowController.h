#pragma once

#include "theme/ViewEnvironment.h"
#include "capture/SelectionPresenting.h"
#include "overlays/OverlayPanel.h"
#include "platform/Screens.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

namespace korvane {

// Puts the selection layer of a run on every display: a selection panel that shows the frozen,
// dimmed screen and takes every mouse event over the display, handing it to the display's model,
// and above it the click-through window of the pointer's companion. All selection logic lives in
// the models; this owns the windows, the event plumbing and the cursor. Main thread only.
class SelectionWindowController final : public QObject, public SelectionPresenting
{
    Q_OBJECT

public:
    explicit SelectionWindowController(std::shared_ptr<platform::Screens> screens = platform::makeQtScreens(),
                                       ViewEnvironment environment = ViewEnvironment::system(),
                                       QObject* parent = nullptr);
    ~SelectionWindowController() override;

    void present(ViewModelFactory makeViewModel) override;
    void dismiss() override;

    // For each display in order, its selection panel then its companion's panel.
    QList<OverlayPanel*> panels() const;

private:
    std::shared_ptr<platform::Screens> screens_;
    ViewEnvironment environment_;
    QList<QPointer<OverlayPanel>> panels_;
};

} // namespace korvane
