#pragma once

#include "services/AnalyticsService.h"
#include "services/LoginItemService.h"
#include "services/PermissionService.h"
#include "services/ScreenAccessTexts.h"
#include "services/SettingsStore.h"
#include "platform/core/Locale.h"
#include "platform/SystemTray.h"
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
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace korvane {

// Everything the five-page first-run guide shows and does: its texts, the current page (saved as it
// changes, each new page reported once per installation), the screen-recording access, the try-it
// run and its success hook, the target and source languages with their pack and its download, and
// the open-at-login choice applied when the guide ends. Main thread only.
//
// The window that shows it owns it; the capture run's success hook holds it weakly. Work that
// resumes after an await (pack status, language list, download) does nothing once it is gone.
class OnboardingViewModel final : public QObject
{
    Q_OBJECT

public:
    enum class Page { welcome = 0, permission = 1, language = 2, tryIt = 3, done = 4 };
    static constexpr int pageCount = 5;
    // The page of a raw value 0 … 4; none for any other.
    static std::optional<Page> pageFromRawValue(qint64 rawValue);

    struct Services
    {
        std::shared_ptr<PermissionService> permission;
        std::shared_ptr<SettingsStore> settings;
        std::shared_ptr<LanguagePackService> languagePacks;
        std::shared_ptr<LoginItemService> loginItems;
        std::shared_ptr<AnalyticsService> analytics; // may be null
        // Lists the languages that can be translated and makes the sessions that download packs.
        std::shared_ptr<platform::Translator> translator;
        // Whether a tray shows Korvane's icon: the last page says where Korvane is found.
        std::function<bool()> hasTray = &platform::SystemTrayWatcher::isAvailable;
    };

    // The user's shortcuts as the guide shows them, read once when the model is made.
    struct Shortcuts
    {
        std::optional<QString> region; // "Ctrl+Alt+A"; none when cleared
        QStringList regionKeys;        // {"Ctrl", "Alt", "A"}
        std::optional<QString> window; // none when cleared
        // Where Korvane cannot take keys itself: the region command to bind in the desktop's keyboard
        // settings ("korvane --translate-region"), shown instead of the keys.
        std::optional<QString> regionCommand = std::nullopt;
        // False where no window is listed: the window shortcut and Space are not shown.
        bool offersWindowPicking = true;
    };

    OnboardingViewModel(Services services, Shortcuts shortcuts, std::function<void()> onTryIt,
                        std::function<void()> onClose, QObject* parent = nullptr);
    ~OnboardingViewModel() override;

    // Fixed texts.
    const QString& analyticsNote() const { return analyticsNote_; }
    const QString& windowTitle() const { return windowTitle_; }
    const QString& backButtonTitle() const { return backButtonTitle_; }
    const QString& shortcutText() const { return shortcutText_; }
    const QStringList& shortcutKeys() const { return shortcutKeys_; }
    const std::optional<QString>& windowShortcutText() const { return windowShortcutText_; }
    const std::optional<QString>& regionCommand() const { return regionCommand_; }
    bool offersWindowPicking() const { return offersWindowPicking_; }
    const QString& permissionPromptTitle() const { return permissionPromptTitle_; }
    const QString& permissionPromptText() const { return permissionPromptText_; }
    // What the pages say about screen access, for this session.
    const ScreenAccessTexts& accessTexts() const { return accessTexts_; }
    // The desktop the pages speak of (its keyboard settings, its autostart).
    const platform::DesktopScreenAccess& desktop() const { return desktop_; }

    // Observed fields.
    Page page() const { return page_; }
    // Always saves the page; notifies and reports only a change.
    void setPage(Page page);
    bool hasAccess() const { return hasAccess_; }
    bool didRequestAccess() const { return didRequestAccess_; }
    const QList<LanguageOption>& languageOptions() const { return languageOptions_; }
    const platform::Language& targetLanguage() const { return targetLanguage_; }
    const platform::Language& sourceLanguage() const { return sourceLanguage_; }
    const std::optional<LanguagePackStatus>& packStatus() const { return packStatus_; }
    bool isDownloadRequested() const { return download_->isRequested(); }
    const std::optional<QString>& downloadError() const { return download_->error(); }
    bool didTranslate() const { return didTranslate_; }
    bool didStartTrying() const { return didStartTrying_; }
    bool opensAtLogin() const { return opensAtLogin_; }
    // Only stored; finish() applies it.
    void setOpensAtLogin(bool value);
    const std::optional<QString>& loginItemError() const { return loginItemError_; }

    // Worked out from the fields when read.
    QString title() const;
    QString body() const;
    QString primaryTitle() const;
    std::optional<QString> secondaryTitle() const;
    std::optional<QString> permissionHint() const;
    QString stepLabel() const;
    // The languages a pack translates into the target (installed or installable); empty until
    // they are known for the current target.
    QList<LanguageOption> sourceOptions() const;
    const QList<platform::Language>& sourcesIntoTarget() const { return sourcesIntoTarget_; }
    QString pairText() const;
    QString packStatusText() const;
    // Only a pack that a known package brings, for the pair shown, while none is being downloaded.
    bool canRequestDownload() const;
    // Said before the status line when English pages cannot be translated into the target.
    std::optional<QString> englishNote() const;

    void primaryAction();
    void secondaryAction();
    void goBack();
    void refreshAccess();
    void requestAccess();
    // The capture run showed a translated result.
    void noteTranslated();
    // "Show Welcome…": back to the first page with a fresh try.
    void restart();
    // The last page's button: applies the login item, completes the guide once, closes the window.
    // When the login item could not be changed the window stays to show why; the next press closes
    // it without trying again.
    void finish();
    // Completes the guide once (saved, and reported with whether the try translated).
    void markCompleted();

    QCoro::Task<void> loadLanguages(std::stop_token token);
    void selectTarget(const QString& id);
    void selectSource(const QString& id);
    // Asks for the current pair's pack; a new pair withdraws the request.
    void requestDownload();
    // Downloads the asked-for pair; its check sets the pack status while that pair is still shown.
    const PackDownload& packDownload() const { return *download_; }
    PackDownload& packDownload() { return *download_; }
    void refreshPackStatus();

    const Services& services() const { return services_; }

Q_SIGNALS:
    void pageChanged();
    void hasAccessChanged();
    void didRequestAccessChanged();
    void languageOptionsChanged();
    void sourceOptionsChanged();
    void targetLanguageChanged();
    void sourceLanguageChanged();
    void packStatusChanged();
    void isDownloadRequestedChanged();
    void downloadErrorChanged();
    void didTranslateChanged();
    void didStartTryingChanged();
    void opensAtLoginChanged();
    void loginItemErrorChanged();
    // After any of the above.
    void changed();

private:
    static QCoro::Task<void> loadingLanguages(QPointer<OnboardingViewModel> model, std::stop_token token);
    // Asks for the current pair's status and stores the answer while the pair is still the same.
    static QCoro::Task<void> queryingPackStatus(QPointer<OnboardingViewModel> model, std::stop_token token);
    // Asks which languages reach the current target and stores them while it is still the same.
    static QCoro::Task<void> loadingSources(QPointer<OnboardingViewModel> model, std::stop_token token);
    // The source of the direction the user's runs into the target take: English, else the
    // preferred source, else the first language that reaches it; none when nothing is known to.
    std::optional<platform::Language> runSource() const;
    // Moves the source to the runs' direction, unless the user picked one for this target.
    void followRunSource();

    // The first option whose language has this minimal identifier.
    std::optional<LanguageOption> optionWithId(const QString& id) const;
    void recordStepIfNew();
    void track(const AnalyticsEvent& event);

    void setHasAccess(bool value);
    void setDidRequestAccess(bool value);
    void setLanguageOptions(QList<LanguageOption> value);
    void setTargetLanguage(platform::Language value);
    void setSourceLanguage(platform::Language value);
    void setPackStatus(std::optional<LanguagePackStatus> value);
    void setDidTranslate(bool value);
    void setDidStartTrying(bool value);
    void setLoginItemError(std::optional<QString> value);

    Services services_;
    platform::DesktopScreenAccess desktop_;
    ScreenAccessTexts accessTexts_;
    std::function<void()> onTryIt_;
    std::function<void()> onClose_;

    QString analyticsNote_;
    QString windowTitle_;
    QString backButtonTitle_;
    QString shortcutText_;
    QStringList shortcutKeys_;
    std::optional<QString> windowShortcutText_;
    std::optional<QString> regionCommand_;
    bool offersWindowPicking_ = true;
    QString permissionPromptTitle_;
    QString permissionPromptText_;

    Page page_ = Page::welcome;
    bool hasAccess_ = false;
    // Asked when the model is made and again when the last page shows: a panel may start later.
    bool hasTray_ = true;
    bool didRequestAccess_ = false;
    QList<LanguageOption> languageOptions_;
    // From the languages the user reads into every language, once loaded.
    std::optional<LanguageReach> reach_;
    // Every language that reaches `sourcesTarget_`, once loaded for it.
    QList<platform::Language> sourcesIntoTarget_;
    std::optional<platform::Language> sourcesTarget_;
    // The user picked the source for the current target.
    bool sourceChosen_ = false;
    platform::Language targetLanguage_;
    platform::Language sourceLanguage_;
    std::optional<LanguagePackStatus> packStatus_;
    bool didTranslate_ = false;
    bool didStartTrying_ = false;
    bool opensAtLogin_ = false;
    std::optional<QString> loginItemError_;
    // A login-item change failed in finish(): the next finish() closes without trying again.
    bool loginItemChangeFailed_ = false;
    // Stops the model's own waits (pack re-checks) when it goes.
    std::stop_source lifetime_;
    PackDownload* download_;
};

} // namespace korvane
