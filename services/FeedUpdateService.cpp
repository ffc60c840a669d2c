/*
 * Decides once, at construction, whether updates are possible, and creates the updater only then.
 * Calls from the application are passed on to the updater, or do nothing without one. The updater
 * calls back as an update is shown, noticed and finished, and those calls drive the pending
 * version and the activation state.
 */
#include "services/FeedUpdateService.h"

namespace korvane {

namespace {

// An entry counts only when it is text.
std::optional<QString> textEntry(const platform::ApplicationInfo& applicationInfo, QStringView key)
{
    const QVariant value = applicationInfo.object(key);
    // The type is checked first because toString() would also turn a number or Boolean into text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

FeedUpdateService::FeedUpdateService(const platform::ApplicationInfo& applicationInfo,
                                     const UpdaterFactory& makeUpdater)
    : isAvailable_(isUpdateFeedConfigured(textEntry(applicationInfo, platform::info_key::updateFeedURL),
                                          textEntry(applicationInfo, platform::info_key::updatePublicKey)))
{
    // Runs in the body, after all members are initialized, because the factory receives this
    // service and may hand it to an updater that calls back.
    if (isAvailable_)
        controller_ = makeUpdater(applicationInfo, *this);
}

// The updater goes first: it calls back into this service.
FeedUpdateService::~FeedUpdateService()
{
    controller_.reset();
}

bool FeedUpdateService::isUpdateFeedConfigured(const std::optional<QString>& feedURL,
                                               const std::optional<QString>& publicKey)
{
    if (!feedURL || !platform::isHttpsAddressWithHost(*feedURL) || !publicKey)
        return false;
    // 32 bytes take 44 Base64 characters, padding included; text that decodes to any other length
    // is refused.
    const auto key = platform::decodeStrictBase64(*publicKey);
    return key && key->size() == 32;
}

bool FeedUpdateService::checksForUpdatesAutomatically() const
{
    return controller_ && controller_->automaticallyChecksForUpdates();
}

void FeedUpdateService::setChecksForUpdatesAutomatically(bool enabled)
{
    if (controller_)
        controller_->setAutomaticallyChecksForUpdates(enabled);
}

void FeedUpdateService::checkForUpdates()
{
    if (controller_)
        controller_->checkForUpdates();
}

void FeedUpdateService::updateWillBeShown(bool byDriver, const platform::UpdateItem& update)
{
    // When the driver shows the update itself, only the activation state changes; otherwise the
    // version is kept as the quiet reminder.
    if (byDriver)
        activationPolicy_ = ActivationPolicy::regular;
    else
        setPendingUpdateVersion(update.displayVersion);
}

void FeedUpdateService::updateReceivedAttention()
{
    setPendingUpdateVersion(std::nullopt);
}

void FeedUpdateService::updateWillFinish()
{
    setPendingUpdateVersion(std::nullopt);
    activationPolicy_ = ActivationPolicy::accessory;
}

void FeedUpdateService::setPendingUpdateVersion(std::optional<QString> version)
{
    // Clearing twice, on attention and again at the finish, signals only once.
    if (pendingUpdateVersion_ == version)
        return;
    // Stored before the signal, so a slot that reads pendingUpdateVersion() sees the new value.
    pendingUpdateVersion_ = std::move(version);
    Q_EMIT pendingUpdateVersionChanged();
}

} // namespace korvane
