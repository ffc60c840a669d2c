/*
 * Shows the stages of an update in one reusable window and turns clicks, or the closing of the
 * window, into answers for the update session. Each new stage goes through windowShown() and then
 * present(), which replaces text, bar, buttons and close action together. Stages that need an
 * answer are coroutines waiting on a completion, which a button, the close action or a stop
 * request can finish. Repeated download reports skip present() and change only the detail and the
 * bar.
 */
#include "windows/UpdateWindow.h"

#include "platform/core/PostedCompletion.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace korvane {

using namespace Qt::StringLiterals;

UpdateWindow::UpdateWindow()
{
    setWindowTitle(u"Software Update"_s);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    // Plain text keeps any markup in a passed string from being interpreted.
    title_->setTextFormat(Qt::PlainText);
    detail_ = new QLabel(this);
    detail_->setWordWrap(true);
    detail_->setTextFormat(Qt::PlainText);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    buttons_ = new QHBoxLayout;
    layout->addWidget(title_);
    layout->addWidget(detail_);
    layout->addWidget(progress_);
    layout->addStretch();
    layout->addLayout(buttons_);
}

void UpdateWindow::present(const QString& title, const QString& detail, std::optional<double> progress,
                           std::vector<Button> buttons, std::function<void()> onClose)
{
    title_->setText(title);
    setDetail(detail);
    setProgress(progress);
    // takeAt() hands over the layout item but not its widget, so both are released here. The
    // stretch has no widget. Taking the items out at once also means button() can't find an old
    // button that still awaits its deletion.
    while (QLayoutItem* item = buttons_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    buttons_->addStretch();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(buttons[i].title, this);
        // The last button is the one the window suggests.
        button->setDefault(i + 1 == buttons.size());
        // The queued call is posted to the window, not the button, so it still runs if the button
        // is deleted first.
        connect(button, &QPushButton::clicked, this, std::move(buttons[i].action), Qt::QueuedConnection);
        buttons_->addWidget(button);
    }
    onClose_ = std::move(onClose);
    show();
    raise();
    activateWindow();
}

void UpdateWindow::setDetail(const QString& detail)
{
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
}

void UpdateWindow::setProgress(std::optional<double> progress)
{
    progress_->setVisible(progress.has_value());
    if (progress && *progress < 0) {
        // An empty range is how QProgressBar shows a busy bar, so the branch below must set the
        // range again.
        progress_->setRange(0, 0);
    } else if (progress) {
        progress_->setRange(0, 1000);
        progress_->setValue(int(std::clamp(*progress, 0.0, 1.0) * 1000));
    }
}

void UpdateWindow::withdraw()
{
    // Cleared so that a later close can't run the action of a stage that is over.
    onClose_ = nullptr;
    hide();
}

QString UpdateWindow::titleText() const
{
    return title_->text();
}

QString UpdateWindow::detailText() const
{
    // The label also counts as invisible while the window is hidden, so this is empty after
    // withdraw() whatever the text.
    return detail_->isVisible() ? detail_->text() : QString();
}

QPushButton* UpdateWindow::button(const QString& title) const
{
    for (int i = 0; i < buttons_->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(buttons_->itemAt(i)->widget()); button && button->text() == title)
            return button;
    return nullptr;
}

void UpdateWindow::closeEvent(QCloseEvent* event)
{
    // Emptied before it is queued, so a second close event doesn't run the same action again.
    if (auto action = std::exchange(onClose_, nullptr))
        QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
    QWidget::closeEvent(event);
}

StandardUpdateUserDriver::StandardUpdateUserDriver() = default;

StandardUpdateUserDriver::~StandardUpdateUserDriver()
{
    // The window has no parent, so the driver deletes it; the QPointer is null if it is already
    // gone.
    delete window_;
}

UpdateWindow& StandardUpdateUserDriver::windowShown()
{
    if (!window_)
        window_ = new UpdateWindow;
    // Any newly presented stage ends the in-place progress updates; showDownloadProgress() sets
    // the flag again after its own present().
    showingProgress_ = false;
    return *window_;
}

void StandardUpdateUserDriver::showCheckingForUpdates(std::function<void()> cancel)
{
    windowShown().present(u"Checking for updates…"_s, {}, -1.0, {{u"Cancel"_s, cancel}}, cancel);
}

QCoro::Task<platform::UpdateChoice> StandardUpdateUserDriver::showUpdateFound(platform::UpdateItem update,
                                                                              QString installedVersion,
                                                                              std::stop_token token)
{
    platform::Completion<platform::UpdateChoice> choice;
    // A stop request counts as "later", as does closing the window, so the wait ends without
    // installing.
    platform::CompleteWhenStopped<platform::UpdateChoice> closeOnStop(token, choice, platform::UpdateChoice::later);
    const auto answer = [choice](platform::UpdateChoice chosen) {
        return [choice, chosen] { choice.complete(chosen); };
    };
    windowShown().present(u"A new version of Korvane is available"_s,
                          u"Korvane %1 is available; you have %2. Would you like to install it now?"_s.arg(
                              update.displayVersion, installedVersion),
                          std::nullopt,
                          {{u"Remind Me Later"_s, answer(platform::UpdateChoice::later)},
                           {u"Install Update"_s, answer(platform::UpdateChoice::install)}},
                          answer(platform::UpdateChoice::later));
    co_return co_await choice;
}

void StandardUpdateUserDriver::showDownloadProgress(qint64 received, qint64 expected, std::function<void()> cancel)
{
    // 3,000,000 of 4,000,000 bytes gives 0.75, which setProgress() turns into 750 of 1000. An
    // expected size of zero or less gives the busy bar.
    const double share = expected > 0 ? double(received) / double(expected) : -1.0;
    const QLocale locale;
    const QString detail = u"%1 of %2"_s.arg(locale.formattedDataSize(received), locale.formattedDataSize(expected));
    // Later reports keep the Cancel button and the first report's cancel action, and don't raise
    // the window or reopen one the user has closed.
    if (window_ && showingProgress_) {
        window_->setDetail(detail);
        window_->setProgress(share);
        return;
    }
    windowShown().present(u"Downloading update…"_s, detail, share, {{u"Cancel"_s, cancel}}, cancel);
    showingProgress_ = true;
}

void StandardUpdateUserDriver::showInstalling()
{
    // There is no button and no close action here: closing the window just hides it, and the
    // installation is not told.
    windowShown().present(u"Installing update…"_s, {}, -1.0, {}, nullptr);
}

QCoro::Task<void> StandardUpdateUserDriver::showUntilClosed(QString title, QString detail, std::stop_token token)
{
    // The value carries no meaning; only the completion counts, whether it comes from OK, closing
    // or a stop request.
    platform::Completion<bool> closed;
    platform::CompleteWhenStopped<bool> closeOnStop(token, closed, true);
    const auto close = [closed] { closed.complete(true); };
    windowShown().present(title, detail, std::nullopt, {{u"OK"_s, close}}, close);
    co_await closed;
}

QCoro::Task<void> StandardUpdateUserDriver::showUpToDate(QString installedVersion, std::stop_token token)
{
    co_await showUntilClosed(u"You’re up to date"_s,
                             u"Korvane %1 is the newest version available."_s.arg(installedVersion), token);
}

QCoro::Task<void> StandardUpdateUserDriver::showUpdateError(platform::UpdateError error, std::stop_token token)
{
    co_await showUntilClosed(u"Update Error"_s, error.message, token);
}

void StandardUpdateUserDriver::bringToFront()
{
    if (window_ && window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
    }
}

void StandardUpdateUserDriver::dismiss()
{
    // Without this the next download would write into the hidden window instead of presenting it
    // again.
    showingProgress_ = false;
    if (window_)
        window_->withdraw();
}

} // namespace korvane
