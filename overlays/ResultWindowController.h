#pragma once

#include "theme/ViewEnvironment.h"
#include "capture/ResultOverlayPresenting.h"
#include "platform/Screens.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace korvane {

class OverlayPanel;

// Owns the result overlay's window: one click-through panel over the selection's display, one
// level above its selection panel, so clicks on the translation reach the selection panel below.
// Main thread only.
class ResultWindowController final : public QObject, public ResultOverlayPresenting
{
    Q_OBJECT

public:
    explicit ResultWindowController(std::shared_ptr<platform::Screens> screens = platform::makeQtScreens(),
                                    ViewEnvironment environment = ViewEnvironment::system(), QObject* parent = nullptr);
    ~ResultWindowController() override;

    void show(std::shared_ptr<ResultOverlayViewModel> viewModel) override;
    void hide() override;

    OverlayPanel* panel() const { return panel_; }

private:
    std::shared_ptr<platform::Screens> screens_;
    ViewEnvironment environment_;
    QPointer<OverlayPanel> panel_;
};

} // namespace korvane
