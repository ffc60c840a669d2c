/*
 * Stands in for the app's services with plain structs, so that a picture depends on what its
 * caller sets and not on the machine's state. A caller makes one, changes its fields where the
 * defaults do not suit, and passes it to a view model as the service interface. Answers come from
 * those fields or are constants, except that StillPacks also consults a translator when its
 * catalogue is set.
 */
#pragma once

// The services the gallery's windows stand on, fixed for a picture.

#include "reading/LanguagePackService.h"
#include "services/LoginItemService.h"
#include "services/PermissionService.h"
#include "services/SettingsStore.h"
#include "services/UpdateService.h"
#include "platform/Translation.h"

#include <functional>
#include <utility>

namespace korvane::gallery {

struct StillSettings final : SettingsStore
{
    AppSettings stored;
    AppSettings load() override { return stored; }
    // std::exchange puts the new settings in place before tellChanges runs with the old and the
    // new, so a load() made from there already returns the new ones.
    void save(const AppSettings& settings) override { tellChanges(std::exchange(stored, settings), settings); }
};

struct StillPacks final : LanguagePackService
{
    // Every pair is installed unless told otherwise.
    std::function<LanguagePackStatus(const platform::Language&, const platform::Language&)> answer =
        [](const platform::Language&, const platform::Language&) { return LanguagePackStatus::installed; };
    // When set, a pair this machine's catalogue has no pack for is unsupported, as in the app.
    std::shared_ptr<platform::Translator> catalogue;
    QCoro::Task<LanguagePackStatus> status(platform::Language source, platform::Language target,
                                           std::stop_token) const override
    {
        // The catalogue has the first word: a pair it calls unsupported stays so even where answer
        // says installed.
        if (catalogue
            && co_await catalogue->status(source, target) == platform::LanguageAvailabilityStatus::unsupported)
            co_return LanguagePackStatus::unsupported;
        co_return answer(source, target);
    }
};

struct StillPermission final : PermissionService
{
    bool access = false;
    bool hasScreenRecordingAccess() override { return access; }
    // Asking grants nothing; a picture that needs access sets the field.
    bool requestScreenRecordingAccess() override { return access; }
    bool openScreenRecordingSettings() override { return false; }
};

struct StillLoginItems final : LoginItemService
{
    LoginItemStatus current = LoginItemStatus::disabled;
    LoginItemStatus status() const override { return current; }
    // Turning on and turning off are both refused, and current keeps its value.
    std::expected<void, QString> setEnabled(bool) override { return std::unexpected(QStringLiteral("refused")); }
    bool openLoginItemsSettings() override { return false; }
};

struct StillUpdates final : UpdateService
{
    bool isAvailable() const override { return true; }
    std::optional<QString> pendingUpdateVersion() const override { return std::nullopt; }
    bool checksForUpdatesAutomatically() const override { return true; }
    void setChecksForUpdatesAutomatically(bool) override {}
    void checkForUpdates() override {}
};

} // namespace korvane::gallery
