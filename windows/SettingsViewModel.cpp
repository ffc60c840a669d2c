/*
 * Keeps the settings window's fields in step with the settings store, the login item and the
 * language packs. A user's change goes through a setter that notifies, saves and, for some fields,
 * reports a usage event; a refresh or a target stored elsewhere goes through those setters with
 * isRefreshing_ raised, which holds the events back. The target and the known reach decide the
 * download source, and a change to either side of that pair clears the pack status and withdraws
 * the download. The coroutines may outlast the model, so they hold it weakly and look again after
 * each wait.
 */
#include "windows/SettingsViewModel.h"

#include "capture/ObservedField.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

QString onOff(bool value)
{
    return value ? u"on"_s : u"off"_s;
}

} // namespace

// The initializers after the moves read the members, since the parameters are already moved from;
// languagePacks_ and translator_ must therefore stay declared before download_. The body fills the
// fields directly instead of through their setters, so loading neither saves nor reports anything.
SettingsViewModel::SettingsViewModel(std::shared_ptr<LanguagePackService> languagePacks,
                                     std::shared_ptr<SettingsStore> settingsStore,
                                     std::shared_ptr<LoginItemService> loginItems,
                                     std::shared_ptr<AnalyticsService> analytics,
                                     std::shared_ptr<UpdateService> updates,
                                     std::shared_ptr<platform::Translator> translator,
                                     const platform::ApplicationInfo& applicationInfo, QObject* parent)
    : QObject(parent),
      versionLabel(versionText(applicationInfo)),
      dismissOptions{{DismissBehavior::clickOutsideOrEsc, u"A click outside it, or Esc"_s},
                     {DismissBehavior::escOnly, u"Esc only"_s}},
      languagePacks_(std::move(languagePacks)),
      settingsStore_(std::move(settingsStore)),
      loginItems_(std::move(loginItems)),
      analytics_(std::move(analytics)),
      updates_(std::move(updates)),
      translator_(std::move(translator)),
      download_(new PackDownload(translator_, languagePacks_, PackDownload::Naming::target, this))
{
    const AppSettings settings = settingsStore_->load();
    preferredSource_ = settings.preferredSourceLanguage;
    targetLanguage_ = settings.targetLanguage;
    // Needs the preferred source and the target, both set just above. No reach is known yet, so
    // this picks a provisional source that the first refresh may replace.
    updateDownloadSource();
    showsTranslationPanel_ = settings.showsTranslationPanel;
    dimOpacity_ = settings.dimOpacity;
    dismissBehavior_ = settings.dismissBehavior;
    sharesUsageStatistics_ = settings.sharesUsageStatistics;
    connect(download_, &PackDownload::pairChanged, this, [this] {
        Q_EMIT isDownloadRequestedChanged();
        Q_EMIT changed();
    });
    connect(download_, &PackDownload::errorChanged, this, [this] {
        Q_EMIT downloadErrorChanged();
        Q_EMIT changed();
    });
    // The row shows the pack status of the pair it names; an answer for another pair is dropped.
    connect(download_, &PackDownload::checked, this, [this](const LanguagePair& pair, LanguagePackStatus status) {
        if (pair == LanguagePair{downloadSource_, targetLanguage_})
            setPackStatus(status);
    });
    checksForUpdatesAutomatically_ = updates_ && updates_->checksForUpdatesAutomatically();
    readLoginItem();
    // A save made by this model can come back here too; it ends in followStoredTarget's
    // comparison, because the field is assigned before it is saved.
    connect(settingsStore_.get(), &SettingsStore::changed, this, [this](AppSettings::Field field) {
        if (field == AppSettings::Field::targetLanguage)
            followStoredTarget();
    });
}

SettingsViewModel::~SettingsViewModel() = default;

QString SettingsViewModel::versionText(const platform::ApplicationInfo& applicationInfo)
{
    // A value that is present but not a string counts as missing: a short version "1.4" with a
    // numeric build gives "Version 1.4 (–)".
    const auto part = [&](QStringView key) {
        const QVariant value = applicationInfo.object(key);
        return value.typeId() == QMetaType::QString ? value.toString() : u"–"_s;
    };
    return u"Version "_s + part(platform::info_key::shortVersion) + u" ("_s + part(platform::info_key::buildVersion)
        + u")"_s;
}

template <typename Change> void SettingsViewModel::save(Change change)
{
    // Loads afresh instead of writing the model's own fields, so settings changed elsewhere since
    // the model was made are kept.
    AppSettings settings = settingsStore_->load();
    change(settings);
    settingsStore_->save(settings);
}

void SettingsViewModel::track(AnalyticsEvent::Setting setting, QString value)
{
    if (analytics_ && !isRefreshing_)
        analytics_->track(AnalyticsEvent::settingChanged(setting, std::move(value)));
}

void SettingsViewModel::setTargetOptions(QList<LanguageOption> value)
{
    assignObserved(*this, targetOptions_, std::move(value), &SettingsViewModel::targetOptionsChanged);
}

void SettingsViewModel::setTargetLanguage(platform::Language value)
{
    // An equal value stops here, which keeps a repeated pick from clearing the pack status or
    // withdrawing a running download.
    if (!assignObserved(*this, targetLanguage_, std::move(value), &SettingsViewModel::targetLanguageChanged))
        return;
    save([this](AppSettings& settings) { settings.targetLanguage = targetLanguage_; });
    track(AnalyticsEvent::Setting::targetLanguage, targetLanguage_.minimalIdentifier());
    // The status and the request are dropped here as well as in updateDownloadSource, which
    // returns early when the source stays the same: going from French to Spanish with English as
    // the source for both still changes the pair.
    setPackStatus(std::nullopt);
    download_->withdraw();
    download_->clearError();
    updateDownloadSource();
}

void SettingsViewModel::followStoredTarget()
{
    const AppSettings settings = settingsStore_->load();
    // Compares minimal identifiers, the same key the picker selects by, so two forms of one
    // language with the same identifier cause no change.
    if (targetLanguage_.minimalIdentifier() == settings.targetLanguage.minimalIdentifier())
        return;
    // The change was reported where it was made: this window sends no event of its own.
    isRefreshing_ = true;
    setTargetLanguage(settings.targetLanguage);
    isRefreshing_ = false;
}

void SettingsViewModel::updateDownloadSource()
{
    platform::Language source;
    if (const auto reaching = reach_.runSource(targetLanguage_)) {
        source = *reaching;
    } else {
        // Until the reach is known, or when nothing reaches the target: the first language read that
        // is not the target's own.
        for (const platform::Language& reader : readLanguages(preferredSource_)) {
            // With German and English read, in that order, and German as the target, English is
            // taken. If every language read is the target's own, the source stays a
            // default-constructed language.
            if (!reader.isSameLanguage(targetLanguage_)) {
                source = reader;
                break;
            }
        }
    }
    if (source == downloadSource_)
        return;
    // Assigned before the withdrawal, so observers that run because of it already read the new
    // pair.
    downloadSource_ = source;
    // A download asked for the old pair is not the row's any more.
    download_->withdraw();
    setPackStatus(std::nullopt);
    Q_EMIT changed();
}

std::optional<QString> SettingsViewModel::languageNote() const
{
    // Without hasReach_ an unfetched reach would look like one that reaches nothing, and the
    // window would wrongly say the target can't be translated into.
    if (!hasReach_ || targetLanguage_.isSameLanguage(englishLanguage()))
        return std::nullopt;
    const QString target = targetLanguage_.displayName();
    if (reach_.sourcesOf(targetLanguage_).isEmpty())
        return u"Korvane can't translate into "_s + target + u" here. Pick another language."_s;
    if (!reach_.reaches(englishLanguage(), targetLanguage_))
        return u"English pages can't be translated into "_s + target + u"; only "_s + downloadSource_.displayName()
            + u" pages are."_s;
    return std::nullopt;
}

void SettingsViewModel::setShowsTranslationPanel(bool value)
{
    if (!assignObserved(*this, showsTranslationPanel_, value, &SettingsViewModel::showsTranslationPanelChanged))
        return;
    save([value](AppSettings& settings) { settings.showsTranslationPanel = value; });
    track(AnalyticsEvent::Setting::translationPanel, onOff(value));
}

// Sends no usage event. A refresh passes through here too, so it writes the record again even when
// the dimming is unchanged.
void SettingsViewModel::setDimOpacity(double value)
{
    // Saved on every assignment, an equal value too.
    assignObserved(*this, dimOpacity_, value, &SettingsViewModel::dimOpacityChanged);
    save([value](AppSettings& settings) { settings.dimOpacity = value; });
}

void SettingsViewModel::setDismissBehavior(DismissBehavior value)
{
    if (!assignObserved(*this, dismissBehavior_, value, &SettingsViewModel::dismissBehaviorChanged))
        return;
    save([value](AppSettings& settings) { settings.dismissBehavior = value; });
    track(AnalyticsEvent::Setting::dismiss, rawValue(value));
}

void SettingsViewModel::setSharesUsageStatistics(bool value)
{
    // The choice is stored even without an analytics service; with one, the service is switched at
    // once and no setting event is sent.
    if (!assignObserved(*this, sharesUsageStatistics_, value, &SettingsViewModel::sharesUsageStatisticsChanged))
        return;
    save([value](AppSettings& settings) { settings.sharesUsageStatistics = value; });
    if (analytics_)
        analytics_->setEnabled(value);
}

// This choice goes to the update service and not into the settings record, so without that service
// it lasts only as long as the model.
void SettingsViewModel::setChecksForUpdatesAutomatically(bool value)
{
    if (!assignObserved(*this, checksForUpdatesAutomatically_, value,
                        &SettingsViewModel::checksForUpdatesAutomaticallyChanged))
        return;
    if (updates_)
        updates_->setChecksForUpdatesAutomatically(value);
}

void SettingsViewModel::setPackStatus(std::optional<LanguagePackStatus> value)
{
    assignObserved(*this, packStatus_, value, &SettingsViewModel::packStatusChanged);
}

void SettingsViewModel::readLoginItem()
{
    const LoginItemStatus status = loginItems_->status();
    QString problem = status == LoginItemStatus::unavailable ? loginItems_->unavailableReason() : QString();
    const bool problemChanged = problem != loginItemProblem_;
    // Stored before the status is assigned, so observers told of a new status read the reason that
    // belongs to it.
    loginItemProblem_ = std::move(problem);
    // A changed status notifies by itself. The signals below cover a status that stays unavailable
    // while its reason changes, so observers hear of either change once.
    if (!assignObserved(*this, loginItemStatus_, status, &SettingsViewModel::loginItemStatusChanged)
        && problemChanged) {
        Q_EMIT loginItemStatusChanged();
        Q_EMIT changed();
    }
}

void SettingsViewModel::setLoginItemError(std::optional<QString> value)
{
    assignObserved(*this, loginItemError_, std::move(value), &SettingsViewModel::loginItemErrorChanged);
}

void SettingsViewModel::selectTarget(const QString& id)
{
    // Searches the visible list, not targetOptions_, so the entry added for a target outside the
    // offered languages can be matched too.
    for (const LanguageOption& option : visibleTargetOptions()) {
        if (option.id() == id) {
            setTargetLanguage(option.language);
            return;
        }
    }
}

QList<LanguageOption> SettingsViewModel::visibleTargetOptions() const
{
    const QString target = targetLanguage_.minimalIdentifier();
    for (const LanguageOption& option : targetOptions_)
        if (option.id() == target)
            return targetOptions_;
    // The target is added to a copy, leaving the fetched list as it was. Before the languages are
    // fetched, this makes the target the picker's only entry.
    QList<LanguageOption> options = targetOptions_;
    options.append({targetLanguage_, targetLanguage_.displayName()});
    return options;
}

QString SettingsViewModel::packStatusText() const
{
    // Comes first because the stored status is still notInstalled while a download is asked for.
    if (isDownloadRequested())
        return u"Downloading…"_s;
    if (!packStatus_)
        return u"Checking…"_s;
    switch (*packStatus_) {
    case LanguagePackStatus::installed:
        return u"Downloaded — works offline"_s;
    case LanguagePackStatus::notInstalled:
        return u"Not downloaded"_s;
    case LanguagePackStatus::unsupported:
        return u"Not supported"_s;
    }
    return {};
}

QString SettingsViewModel::dimPercentText() const
{
    // Rounds before the cast, which would cut off the fraction: 0.29 * 100 is slightly under 29 in
    // floating point and would show as 28%.
    return QString::number(static_cast<long long>(std::round(dimOpacity_ * 100))) + u'%';
}

void SettingsViewModel::requestDownload()
{
    // An empty status differs from notInstalled, so a request during a check is refused as well.
    // Only a request that passes is counted as a use of the feature.
    if (packStatus_ != LanguagePackStatus::notInstalled || isDownloadRequested())
        return;
    if (analytics_)
        analytics_->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageDownload));
    download_->request({downloadSource_, targetLanguage_});
}

QCoro::Task<void> SettingsViewModel::refresh(std::stop_token token)
{
    // The work is in a static coroutine because its frame keeps a copy of the QPointer, which
    // turns null when the model is destroyed; a member coroutine would keep a bare this.
    return refreshing(this, std::move(token));
}

QCoro::Task<void> SettingsViewModel::refreshing(QPointer<SettingsViewModel> model, std::stop_token token)
{
    if (!model || token.stop_requested())
        co_return;
    const AppSettings settings = model->settingsStore_->load();
    // Nothing in here waits, so no change of the user's falls into the time without events.
    model->isRefreshing_ = true;
    if (model->targetLanguage_.minimalIdentifier() != settings.targetLanguage.minimalIdentifier())
        model->setTargetLanguage(settings.targetLanguage);
    model->setShowsTranslationPanel(settings.showsTranslationPanel);
    model->setDimOpacity(settings.dimOpacity);
    model->setDismissBehavior(settings.dismissBehavior);
    model->isRefreshing_ = false;
    model->readLoginItem();

    // The languages are fetched once per model: only those a language the user reads reaches.
    if (model->targetOptions_.isEmpty()) {
        const LanguageReach reach = co_await LanguageReach::from(
            model->translator_, model->languagePacks_, readLanguages(model->preferredSource_), PackCheck::once, token);
        // The model may have been destroyed or the refresh stopped during the wait, so nothing of
        // the model is read before this test.
        if (!model || token.stop_requested())
            co_return;
        // Tested again because two refreshes can wait at the same time: the first to finish fills
        // the list and the other drops its answer. An empty result leaves the list empty, so the
        // next refresh asks again.
        if (model->targetOptions_.isEmpty()) {
            model->reach_ = reach;
            model->hasReach_ = true;
            // Runs once the reach is in place and before the options are announced, so their
            // observers find the source that goes with them. The pack check below then asks about
            // this source.
            model->updateDownloadSource();
            model->setTargetOptions(reach.options());
        }
    }
    co_await checkingPack(model, token);
}

QCoro::Task<void> SettingsViewModel::refreshPackStatus(std::stop_token token)
{
    return checkingPack(this, std::move(token));
}

QCoro::Task<void> SettingsViewModel::checkingPack(QPointer<SettingsViewModel> model, std::stop_token token)
{
    if (!model || token.stop_requested())
        co_return;
    // The pair is copied so that the answer can be compared with what the model shows after the
    // wait. The shared pointer keeps the service alive for the call even if the model goes away.
    const platform::Language target = model->targetLanguage_;
    const platform::Language source = model->downloadSource_;
    const std::shared_ptr<LanguagePackService> packs = model->languagePacks_;
    const LanguagePackStatus status = co_await packs->status(source, target, token);
    // A stopped check answers notInstalled whatever the truth is: it is not shown.
    if (!model || token.stop_requested() || model->targetLanguage_ != target || model->downloadSource_ != source)
        co_return;
    model->setPackStatus(status);
}

void SettingsViewModel::setLaunchAtLogin(bool enabled)
{
    // Clears the message of an earlier attempt first, so one that succeeds leaves no error behind.
    setLoginItemError(std::nullopt);
    if (!loginItems_->setEnabled(enabled))
        setLoginItemError(enabled ? u"Korvane could not be added to Autostart."_s
                                  : u"Korvane could not be removed from Autostart."_s);
    readLoginItem();
    track(AnalyticsEvent::Setting::launchAtLogin, onOff(enabled));
}

} // namespace korvane
