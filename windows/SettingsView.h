#pragma once

#include "platform/Shortcuts.h"
#include "theme/ViewEnvironment.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace korvane {

class SettingsViewModel;
class SwitchButton;

// The settings window's content: a form of five sections (the application, its shortcuts,
// translation, the overlay, general), 520 pt wide and as tall as its rows. It keeps no state of its
// own: controls act only on the user's clicks, drags and picks, call the model, and are then set
// again from the model, so none writes a value back by itself. While shown it refreshes the model
// and checks the pack again when the target changes; the model runs a requested pack download.
class SettingsView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int width = 520;

    SettingsView(std::shared_ptr<SettingsViewModel> viewModel, std::shared_ptr<platform::GlobalShortcuts> shortcuts,
                 ViewEnvironment environment, QWidget* parent = nullptr);
    ~SettingsView() override;

    const std::shared_ptr<SettingsViewModel>& viewModel() const { return viewModel_; }
    // Refreshes the model on a later turn of the event loop.
    void startRefresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Sets every control and conditional row from the model, without their signals.
    void sync();
    void fillTargetPicker();
    // Widens the target picker to show its chosen entry whole, and its list every entry.
    void fitTargetPicker();
    // Shows, under each shortcut's row, whether another program holds its keys.
    void showTakenShortcuts();

    std::shared_ptr<SettingsViewModel> viewModel_;
    std::shared_ptr<platform::GlobalShortcuts> shortcuts_;
    std::vector<std::pair<platform::NamedShortcut, QLabel*>> shortcutNotes_;

    QComboBox* targetPicker_ = nullptr;
    QLabel* pairLabel_ = nullptr;
    QLabel* packStatus_ = nullptr;
    QPushButton* download_ = nullptr;
    QLabel* downloadError_ = nullptr;
    QLabel* languageNote_ = nullptr;
    SwitchButton* panelSwitch_ = nullptr;
    QSlider* dimSlider_ = nullptr;
    QLabel* dimPercent_ = nullptr;
    QComboBox* dismissPicker_ = nullptr;
    SwitchButton* loginSwitch_ = nullptr;
    QWidget* loginNoteRow_ = nullptr;
    QLabel* loginNote_ = nullptr;
    QLabel* loginError_ = nullptr;
    SwitchButton* statisticsSwitch_ = nullptr;
    QWidget* updateSwitchRow_ = nullptr;
    QWidget* checkNowRow_ = nullptr;
    SwitchButton* updatesSwitch_ = nullptr;
};

} // namespace korvane
