#pragma once

#include "platform/update/Updater.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace korvane::testing {

// Records what the updater shows ("checking", "found 2.0", "download", "installing", "up to date",
// "error", "front", "dismiss"; download progress once per session) and answers a found update with
// `choice`. Windows that wait for a close are closed at once.
class FakeUpdateUserDriver final : public platform::UpdateUserDriver
{
public:
    void showCheckingForUpdates(std::function<void()> cancel) override
    {
        calls << QStringLiteral("checking");
        lastCancel = std::move(cancel);
    }
    QCoro::Task<platform::UpdateChoice> showUpdateFound(platform::UpdateItem update, QString, std::stop_token) override
    {
        calls << QStringLiteral("found ") + update.displayVersion;
        co_return choice;
    }
    void showDownloadProgress(qint64 bytes, qint64, std::function<void()> cancel) override
    {
        received = bytes;
        if (calls.isEmpty() || calls.last() != QStringLiteral("download"))
            calls << QStringLiteral("download");
        lastCancel = std::move(cancel);
    }
    void showInstalling() override { calls << QStringLiteral("installing"); }
    QCoro::Task<void> showUpToDate(QString, std::stop_token) override
    {
        calls << QStringLiteral("up to date");
        co_return;
    }
    QCoro::Task<void> showUpdateError(platform::UpdateError error, std::stop_token) override
    {
        calls << QStringLiteral("error");
        errors.push_back(error);
        co_return;
    }
    void bringToFront() override { calls << QStringLiteral("front"); }
    void dismiss() override { calls << QStringLiteral("dismiss"); }

    platform::UpdateChoice choice = platform::UpdateChoice::install;
    QStringList calls;
    std::vector<platform::UpdateError> errors;
    std::function<void()> lastCancel;
    qint64 received = 0; // the download's bytes so far
};

// Answers as an agent application does (gentle reminders for scheduled updates) and records the
// callbacks ("shown by driver 2.0", "reminder 2.0", "attention", "finish").
class RecordingUpdaterDelegate final : public platform::UpdaterUserDriverDelegate
{
public:
    bool allowsGentleReminders() const override { return true; }
    bool shouldShowScheduledUpdate(bool immediateFocus) override { return immediateFocus; }
    void updateWillBeShown(bool byDriver, const platform::UpdateItem& update) override
    {
        calls << (byDriver ? QStringLiteral("shown by driver ") : QStringLiteral("reminder ")) + update.displayVersion;
    }
    void updateReceivedAttention() override { calls << QStringLiteral("attention"); }
    void updateWillFinish() override { calls << QStringLiteral("finish"); }

    QStringList calls;
};

} // namespace korvane::testing
