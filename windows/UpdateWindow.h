#pragma once

// The updater's own window: one small top-level window whose content follows the update session
// (checking, a found update, download progress, installing, up to date, an error).

#include "platform/update/Updater.h"

#include <QPointer>
#include <QWidget>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace korvane {

// A title, a detail, an optional progress bar and a row of buttons. A button's action and the
// close action run on a later turn of the event loop, so they may replace the buttons.
class UpdateWindow final : public QWidget
{
public:
    struct Button
    {
        QString title;
        std::function<void()> action;
    };

    UpdateWindow();

    // `progress`: none hides the bar, a value below zero shows it busy, else the share done (0…1).
    // The last button is the suggested one.
    void present(const QString& title, const QString& detail, std::optional<double> progress,
                 std::vector<Button> buttons, std::function<void()> onClose);
    void setDetail(const QString& detail);
    void setProgress(std::optional<double> progress);
    // Hides the window without running its close action.
    void withdraw();

    QString titleText() const;
    QString detailText() const;
    QPushButton* button(const QString& title) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* title_;
    QLabel* detail_;
    QProgressBar* progress_;
    QHBoxLayout* buttons_;
    std::function<void()> onClose_;
};

class StandardUpdateUserDriver final : public platform::UpdateUserDriver
{
public:
    StandardUpdateUserDriver();
    ~StandardUpdateUserDriver() override;

    void showCheckingForUpdates(std::function<void()> cancel) override;
    QCoro::Task<platform::UpdateChoice> showUpdateFound(platform::UpdateItem update, QString installedVersion,
                                                        std::stop_token token) override;
    void showDownloadProgress(qint64 received, qint64 expected, std::function<void()> cancel) override;
    void showInstalling() override;
    QCoro::Task<void> showUpToDate(QString installedVersion, std::stop_token token) override;
    QCoro::Task<void> showUpdateError(platform::UpdateError error, std::stop_token token) override;
    void bringToFront() override;
    void dismiss() override;

    // The window while it exists (tests).
    UpdateWindow* window() const { return window_; }

private:
    UpdateWindow& windowShown();
    QCoro::Task<void> showUntilClosed(QString title, QString detail, std::stop_token token);

    QPointer<UpdateWindow> window_;
    bool showingProgress_ = false;
};

} // namespace korvane
