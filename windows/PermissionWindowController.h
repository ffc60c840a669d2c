#pragma once

#include "capture/PermissionPresenting.h"

#include <QWidget>

#include <memory>

class QPushButton;

namespace korvane {

class PermissionViewModel;

// The permission window's content: the headline, the explanation, the close button (Esc) and, where
// there is a settings page, the button that opens it (Return, drawn as the default; without it the
// close button is the default). It shares its model, so the
// model lives as long as the view shows it. Fixed texts: it observes nothing.
class PermissionView final : public QWidget
{
    Q_OBJECT

public:
    explicit PermissionView(std::shared_ptr<PermissionViewModel> viewModel, QWidget* parent = nullptr);

    const std::shared_ptr<PermissionViewModel>& viewModel() const { return viewModel_; }

private:
    std::shared_ptr<PermissionViewModel> viewModel_;
};

// The screen-recording permission window: made on the first show and reused for the life of the
// process. Each show puts a new view for the new model into the same window and brings it to the
// front without moving it; only the first show centres it. Closing it from its title bar only hides
// it and tells the model nothing. Main thread.
class PermissionWindowController final : public PermissionPresenting
{
public:
    static constexpr int width = 420;

    PermissionWindowController();
    ~PermissionWindowController() override;
    PermissionWindowController(const PermissionWindowController&) = delete;
    PermissionWindowController& operator=(const PermissionWindowController&) = delete;

    void show(std::shared_ptr<PermissionViewModel> viewModel) override;
    void hide() override;

    // None before the first show.
    QWidget* window() const { return window_.get(); }
    PermissionView* view() const { return view_; }

private:
    std::unique_ptr<QWidget> window_;
    PermissionView* view_ = nullptr;
};

} // namespace korvane
