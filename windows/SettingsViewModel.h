#pragma once

#include "services/AnalyticsService.h"
#include "services/AppSettings.h"
#include "services/LoginItemService.h"
#include "services/SettingsStore.h"
#include "services/UpdateService.h"
#include "platform/core/ApplicationInfo.h"
#include "platform/core/Locale.h"
#include "platform/DesktopScreenAccess.h"
#include "platform/Translation.h"
#include "reading/LanguageOption.h"
#include "reading/LanguageReach.h"
#include "reading/LanguagePackService.h"
#include "reading/PackDownload.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace korvane {

// The settings window's model: every text of the window, a mirror of the settings the window
// changes, and the states of the language pack, the login item and the updater. Each change the
// user makes is written at once as a whole settings record (load, change the one field, save) and
// reported to the usage statistics; the statistics switch goes to the analytics service at once and
// the update switch lives in the update service. Main thread only.
//
// Observed fields notify only when their value changes; a field's own follow-up (saving) may run
// on an equal value all the same (the dimming).
class SettingsViewModel final : public QObject
{
    Q_OBJECT

public:
    struct DismissOption
    {
        DismissBehavior behavior;
        QString title;
    };

    // `analytics` and `updates` may be null. `translator` lists the languages the picker offers;
    // `applicationInfo` gives the version.
    SettingsViewModel(std::shared_ptr<LanguagePackService> languagePacks, std::shared_ptr<SettingsStore> settingsStore,
                      std::shared_ptr<LoginItemService> loginItems, std::shared_ptr<AnalyticsService> analytics,
                      std::shared_ptr<UpdateService> updates, std::shared_ptr<platform::Translator> translator,
                      const platform::ApplicationInfo& applicationInfo, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    // "Version <short version> (<build>)", each part "–" when the application information lacks it.
    static QString versionText(const platform::ApplicationInfo& applicationInfo);

    // What the session offers the shortcut rows, set once by the shell before a view shows: whether
    // a run can pick a window, and the program that the commands to bind in the desktop's keyboard
    // settings run (where Korvane cannot take keys itself).
    void setShortcutSession(bool offersWindowPicking, QString commandProgram)
    {
        offersWindowPicking_ = offersWindowPicking;
        commandProgram_ = std::move(commandProgram);
    }
    bool offersWindowPicking() const { return offersWindowPicking_; }
    const QString& commandProgram() const { return commandProgram_; }
    // The desktop whose keyboard settings and autostart the window speaks of: this session's unless
    // set.
    void setDesktop(platform::DesktopScreenAccess desktop) { desktop_ = std::move(desktop); }
    const platform::DesktopScreenAccess& desktop() const { return desktop_; }

    // Fixed texts.
    const QString windowTitle = QStringLiteral("Korvane Settings");
    const QString appName = QStringLiteral("Korvane");
    const QString versionLabel;
    const QString creditText = QStringLiteral("Made with care by the Korvane team.");
    const QString shortcutsHeading = QStringLiteral("Shortcuts");
    const QString translateRegionLabel = QStringLiteral("Translate Region:");
    const QString translateAgainLabel = QStringLiteral("Translate Same Region Again:");
    const QString translateWindowLabel = QStringLiteral("Translate Front Window:");
    const QString languagesHeading = QStringLiteral("Translation");
    const QString targetLanguageLabel = QStringLiteral("Translate into");
    const QString translationPanelLabel = QStringLiteral("Show translation panel");
    const QString translationPanelHelp =
        QStringLiteral("Also lists every translation with its original beside the selection.");
    const QString overlayHeading = QStringLiteral("Overlay");
    const QString dimLabel = QStringLiteral("Screen dimming");
    const QString dismissLabel = QStringLiteral("Close a translation with");
    const QList<DismissOption> dismissOptions;
    const QString usageStatisticsLabel = QStringLiteral("Share anonymous usage statistics");
    const QString usageStatisticsHelp = QStringLiteral(
        "Counts such as how often Korvane translates and which languages. Never your text, your screen or your "
        "windows.");
    // In place of the help where this build has no statistics service.
    const QString usageStatisticsUnavailableHelp =
        QStringLiteral("This build of Korvane has no statistics service: it sends no usage statistics.");
    const QString automaticUpdatesLabel = QStringLiteral("Check for updates automatically");
    const QString automaticUpdatesHelp = QStringLiteral(
        "Once a day Korvane looks on its download server for a newer version. Nothing from your screen is sent "
        "with it.");
    const QString checkForUpdatesTitle = QStringLiteral("Check Now");
    const QString generalHeading = QStringLiteral("General");
    const QString launchAtLoginLabel = QStringLiteral("Open Korvane at login");
    const QString openLoginItemsTitle = QStringLiteral("Open Autostart Folder…");

    // The source of the direction the runs into the target take, and of the offered pack download:
    // English when a pack translates it into the target, else the preferred source when one does;
    // never the target's own language.
    const platform::Language& downloadSource() const { return downloadSource_; }
    // Said under the language row when English pages cannot be translated into the target.
    std::optional<QString> languageNote() const;

    // Observed fields.
    const QList<LanguageOption>& targetOptions() const { return targetOptions_; }
    void setTargetOptions(QList<LanguageOption> value);
    const platform::Language& targetLanguage() const { return targetLanguage_; }
    void setTargetLanguage(platform::Language value);
    // None while a check is under way.
    const std::optional<LanguagePackStatus>& packStatus() const { return packStatus_; }
    bool isDownloadRequested() const { return download_->isRequested(); }
    const std::optional<QString>& downloadError() const { return download_->error(); }
    bool showsTranslationPanel() const { return showsTranslationPanel_; }
    void setShowsTranslationPanel(bool value);
    double dimOpacity() const { return dimOpacity_; }
    void setDimOpacity(double value);
    DismissBehavior dismissBehavior() const { return dismissBehavior_; }
    void setDismissBehavior(DismissBehavior value);
    bool sharesUsageStatistics() const { return sharesUsageStatistics_; }
    void setSharesUsageStatistics(bool value);
    bool checksForUpdatesAutomatically() const { return checksForUpdatesAutomatically_; }
    void setChecksForUpdatesAutomatically(bool value);
    LoginItemStatus loginItemStatus() const { return loginItemStatus_; }
    // While the status is unavailable: what is wrong with the autostart entry and where.
    const QString& loginItemProblem() const { return loginItemProblem_; }
    const std::optional<QString>& loginItemError() const { return loginItemError_; }

    // The services the view calls directly.
    const std::shared_ptr<UpdateService>& updates() const { return updates_; }
    const std::shared_ptr<LoginItemService>& loginItems() const { return loginItems_; }

    // The picker's selection: the target's minimal identifier.
    QString selectedTargetID() const { return targetLanguage_.minimalIdentifier(); }
    // The visible option with this minimal identifier becomes the target; none: nothing happens.
    void selectTarget(const QString& id);
    // The offered languages, and the target last by its display name when they lack it.
    QList<LanguageOption> visibleTargetOptions() const;
    // The download row's status line.
    QString packStatusText() const;
    // The dimming as a whole percentage: "22%".
    QString dimPercentText() const;
    // Whether the update rows show: an update service with an updater.
    bool offersUpdates() const { return updates_ && updates_->isAvailable(); }
    // Whether the statistics switch can do anything: an analytics service this build can send
    // with. Otherwise the switch shows off and cannot be changed, whatever the stored choice.
    bool offersUsageStatistics() const { return analytics_ && analytics_->isAvailable(); }

    // Asks for the pack of `downloadSource` into the target: only while it is not installed and no
    // download is asked for. A new target or source withdraws the request.
    void requestDownload();
    // Downloads the asked-for pair; its check sets the pack status while that pair is still shown.
    const PackDownload& packDownload() const { return *download_; }
    PackDownload& packDownload() { return *download_; }
    // Copies the stored settings and the system's states into the model; sends no usage event.
    QCoro::Task<void> refresh(std::stop_token token);
    // The pack status of `downloadSource` to the target; an answer for a target changed meanwhile
    // is dropped.
    QCoro::Task<void> refreshPackStatus(std::stop_token token);
    // Turns opening at login on or off, then shows the state the system reports, whether or not the
    // change worked.
    void setLaunchAtLogin(bool enabled);

Q_SIGNALS:
    void targetOptionsChanged();
    void targetLanguageChanged();
    void packStatusChanged();
    void isDownloadRequestedChanged();
    void downloadErrorChanged();
    void showsTranslationPanelChanged();
    void dimOpacityChanged();
    void dismissBehaviorChanged();
    void sharesUsageStatisticsChanged();
    void checksForUpdatesAutomaticallyChanged();
    void loginItemStatusChanged();
    void loginItemErrorChanged();
    // After any of the above.
    void changed();

private:
    static QCoro::Task<void> refreshing(QPointer<SettingsViewModel> model, std::stop_token token);
    static QCoro::Task<void> checkingPack(QPointer<SettingsViewModel> model, std::stop_token token);

    void setPackStatus(std::optional<LanguagePackStatus> value);
    // Follows the target and the known reach; a new source drops the pack status of the old pair.
    void updateDownloadSource();
    // A target saved elsewhere (the language bar, the guide, the recent translations' picker) shows
    // here at once, as a refresh would show it.
    void followStoredTarget();
    // Reads the status and, when unavailable, its reason; tells observers of the status when
    // either changed.
    void readLoginItem();
    void setLoginItemError(std::optional<QString> value);
    // Load, change one field, save.
    template <typename Change> void save(Change change);
    void track(AnalyticsEvent::Setting setting, QString value);

    std::shared_ptr<LanguagePackService> languagePacks_;
    std::shared_ptr<SettingsStore> settingsStore_;
    std::shared_ptr<LoginItemService> loginItems_;
    std::shared_ptr<AnalyticsService> analytics_;
    std::shared_ptr<UpdateService> updates_;
    std::shared_ptr<platform::Translator> translator_;

    platform::Language preferredSource_;
    platform::Language downloadSource_;
    // From the languages the user reads into every language; none asked until the first refresh.
    LanguageReach reach_;
    bool hasReach_ = false;
    QList<LanguageOption> targetOptions_;
    platform::Language targetLanguage_;
    std::optional<LanguagePackStatus> packStatus_;
    // The stored settings the window changes, as loaded when the model is made.
    bool showsTranslationPanel_{};
    double dimOpacity_{};
    DismissBehavior dismissBehavior_{};
    bool sharesUsageStatistics_{};
    bool checksForUpdatesAutomatically_ = false;
    LoginItemStatus loginItemStatus_ = LoginItemStatus::unavailable;
    QString loginItemProblem_;
    std::optional<QString> loginItemError_;
    // Only within the synchronous part of refresh(): changes made there send no events.
    bool isRefreshing_ = false;
    bool offersWindowPicking_ = true;
    QString commandProgram_ = QStringLiteral("korvane");
    platform::DesktopScreenAccess desktop_ = platform::describeSessionDesktop();
    PackDownload* download_;
};

} // namespace korvane
