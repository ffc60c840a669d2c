#pragma once

#include "services/UpdateService.h"
#include "platform/core/ApplicationInfo.h"
#include "platform/update/Updater.h"

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

// Updates through the standard updater, started only when the application information holds a usable feed address
// and signing key; the updater reads both from the application information itself. Scheduled updates wait quietly in
// the menu (gentle reminders) instead of opening a window.
class FeedUpdateService final : public UpdateService, public platform::UpdaterUserDriverDelegate
{
    Q_OBJECT

public:
    // What X11 offers in place of an activation policy: nothing to switch. The updater's window is
    // an ordinary top-level window that raises itself; this records which state the flow is in.
    enum class ActivationPolicy { accessory, regular };

    using UpdaterFactory = std::function<std::unique_ptr<platform::StandardUpdater>(
        const platform::ApplicationInfo&, platform::UpdaterUserDriverDelegate&)>;

    FeedUpdateService(const platform::ApplicationInfo& applicationInfo, const UpdaterFactory& makeUpdater);
    ~FeedUpdateService() override;

    // True when `feedURL` is an absolute https address (scheme written exactly "https") with a
    // host, and `publicKey` is strict standard Base64 of exactly 32 bytes.
    static bool isUpdateFeedConfigured(const std::optional<QString>& feedURL, const std::optional<QString>& publicKey);

    bool isAvailable() const override { return isAvailable_; }
    std::optional<QString> pendingUpdateVersion() const override { return pendingUpdateVersion_; }
    bool checksForUpdatesAutomatically() const override;
    void setChecksForUpdatesAutomatically(bool enabled) override;
    void checkForUpdates() override;

    bool hasController() const { return controller_ != nullptr; }
    ActivationPolicy activationPolicy() const { return activationPolicy_; }

    // The updater's questions and news, on the main thread.
    bool allowsGentleReminders() const override { return true; }
    bool shouldShowScheduledUpdate(bool immediateFocus) override { return immediateFocus; }
    void updateWillBeShown(bool byDriver, const platform::UpdateItem& update) override;
    void updateReceivedAttention() override;
    void updateWillFinish() override;

private:
    void setPendingUpdateVersion(std::optional<QString> version);

    bool isAvailable_ = false;
    std::optional<QString> pendingUpdateVersion_;
    std::unique_ptr<platform::StandardUpdater> controller_;
    ActivationPolicy activationPolicy_ = ActivationPolicy::accessory;
};

} // namespace korvane
