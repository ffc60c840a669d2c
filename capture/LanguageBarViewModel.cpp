/*
 * Keeps the language bar's state and carries a pick through to a new target or an error. A request
 * sets the pending source and target, the changed signal passes that pair to the pack download,
 * and the download's signals bring back its end, its error or the status of the checked pack. An
 * installed pack switches the target and tells the run; any other outcome ends the working state
 * and shows a text. Rebuilding the menu is a separate coroutine that drops its result once the bar
 * is gone, closed or refreshed again.
 */
#include "capture/LanguageBarViewModel.h"

#include "capture/ObservedField.h"
#include "reading/LanguageReach.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace korvane {

// The parameters are moved into members, so later initialisers must read the members: sourceName_
// reads source_, and download_ reads translator_ and languagePacks_. This relies on the header
// declaring those members before the ones that read them.
LanguageBarViewModel::LanguageBarViewModel(SelectionResult selection, platform::Language source,
                                           platform::Language target,
                                           std::shared_ptr<LanguagePackService> languagePacks,
                                           std::shared_ptr<platform::Translator> translator,
                                           std::shared_ptr<AnalyticsService> analytics,
                                           std::function<void(QString)> onDownloadFailed,
                                           std::function<void(platform::Language)> onChooseTarget, QObject* parent)
    : QObject(parent),
      selection_(std::move(selection)),
      source_(std::move(source)),
      sourceName_(source_.displayName()),
      target_(std::move(target)),
      downloadedSectionTitle_(u"Downloaded"_s),
      otherSectionTitle_(u"Download to use"_s),
      languagePacks_(std::move(languagePacks)),
      translator_(std::move(translator)),
      analytics_(std::move(analytics)),
      onDownloadFailed_(std::move(onDownloadFailed)),
      onChooseTarget_(std::move(onChooseTarget)),
      download_(new PackDownload(translator_, languagePacks_, PackDownload::Naming::target, this))
{
    // The menu shows the new pack under "Downloaded" before the run translates into it.
    download_->setAfterPrepared(
        [bar = QPointer(this)](std::stop_token token) { return refreshing(bar, std::move(token)); });
    // This runs after changes of other properties too, so the same pair can be passed to request()
    // repeatedly, and withdraw() can be called with nothing pending.
    connect(this, &LanguageBarViewModel::changed, this, &LanguageBarViewModel::followDownloadPair);
    connect(download_, &PackDownload::pairChanged, this, [this] {
        // The download has ended: the next pick or download button asks again.
        if (!download_->pair()) {
            // The target goes first, because without it there is no pending pair. Clearing the
            // source first would briefly form another pair: with a bar source of German, a pending
            // French to Spanish would become German to Spanish and be requested.
            setDownloadTarget(std::nullopt);
            setDownloadSource(std::nullopt);
        }
    });
    connect(download_, &PackDownload::errorChanged, this, [this] {
        // The signal can also mean that the error was cleared, so only a present text counts as a
        // failure.
        if (const std::optional<QString>& error = download_->error())
            downloadFailed(*error);
    });
    connect(download_, &PackDownload::checked, this, &LanguageBarViewModel::downloadChecked);
}

LanguageBarViewModel::~LanguageBarViewModel()
{
    close();
}

void LanguageBarViewModel::close()
{
    // The stop reaches refreshes through the lifetime token. The download has its own close(), and
    // is still alive when the destructor calls this, as QObject deletes its children only
    // afterwards.
    lifetime_.request_stop();
    download_->close();
}

void LanguageBarViewModel::setTarget(platform::Language value)
{
    assignObserved(*this, target_, std::move(value), &LanguageBarViewModel::targetChanged);
}

void LanguageBarViewModel::setChoices(QList<LanguageChoice> value)
{
    assignObserved(*this, choices_, std::move(value), &LanguageBarViewModel::choicesChanged);
}

void LanguageBarViewModel::setIsWorking(bool value)
{
    assignObserved(*this, isWorking_, value, &LanguageBarViewModel::isWorkingChanged);
}

void LanguageBarViewModel::setDownloadTarget(std::optional<platform::Language> value)
{
    // A new request names its target at once; the end of a pending one leaves the name until the
    // outcome is known.
    if (value) {
        // The pending source must already be set here, or the installing pair would be named with
        // the previous one. Both halves are in place before downloadTargetChanged goes out, so its
        // listeners can already ask for the installing language.
        installingSource_ = downloadSource_.value_or(source_);
        setInstallingTarget(value);
    }
    assignObserved(*this, downloadTarget_, std::move(value), &LanguageBarViewModel::downloadTargetChanged);
}

void LanguageBarViewModel::setInstallingTarget(std::optional<platform::Language> value)
{
    assignObserved(*this, installingTarget_, std::move(value), &LanguageBarViewModel::installingTargetChanged);
}

std::optional<platform::Language> LanguageBarViewModel::installingLanguage() const
{
    if (!installingTarget_)
        return std::nullopt;
    // The installing pair is stored apart from the pending one, which is cleared when the download
    // ends, while the name is still needed for the check that follows.
    return PackDownload::missingLanguage({installingSource_, *installingTarget_}, atHand_,
                                         PackDownload::Naming::target);
}

void LanguageBarViewModel::setLanguagesAtHand(QList<platform::Language> languages)
{
    // The bar keeps a copy for its own naming and gives the same list to the download, so both
    // work out the missing language from the same data. No change signal is emitted here.
    atHand_ = std::move(languages);
    download_->setLanguagesAtHand(atHand_);
}

void LanguageBarViewModel::setDownloadSource(std::optional<platform::Language> value)
{
    assignObserved(*this, downloadSource_, std::move(value), &LanguageBarViewModel::downloadSourceChanged);
}

std::optional<LanguagePair> LanguageBarViewModel::downloadPair() const
{
    if (!downloadTarget_)
        return std::nullopt;
    return LanguagePair{downloadSource_.value_or(source_), *downloadTarget_};
}

void LanguageBarViewModel::setErrorText(std::optional<QString> value)
{
    assignObserved(*this, errorText_, std::move(value), &LanguageBarViewModel::errorTextChanged);
}

QList<LanguageChoice> LanguageBarViewModel::downloadedChoices() const
{
    QList<LanguageChoice> downloaded;
    for (const LanguageChoice& choice : choices_)
        if (choice.isDownloaded)
            downloaded.append(choice);
    return downloaded;
}

QList<LanguageChoice> LanguageBarViewModel::otherChoices() const
{
    QList<LanguageChoice> others;
    for (const LanguageChoice& choice : choices_)
        if (!choice.isDownloaded)
            others.append(choice);
    return others;
}

QCoro::Task<void> LanguageBarViewModel::refresh(std::stop_token token)
{
    return refreshing(this, std::move(token));
}

QCoro::Task<void> LanguageBarViewModel::refreshing(QPointer<LanguageBarViewModel> bar, std::stop_token token)
{
    // The bar is held through a QPointer rather than this, since it may be destroyed before the
    // coroutine starts or while it is suspended.
    if (!bar || bar->isClosed() || token.stop_requested())
        co_return;
    // Taking a new number outdates every earlier refresh: if number 1 is still waiting when number
    // 2 starts, number 1 finds the counter at 2 and drops its list, even if it finishes last.
    const quint64 generation = ++bar->refreshes_;
    const platform::Language source = bar->source_;
    const std::shared_ptr<LanguagePackService> packs = bar->languagePacks_;
    const std::shared_ptr<platform::Translator> translator = bar->translator_;
    const platform::EitherStop stop(token, bar->lifetime_.get_token());
    // The pointer is tested first, as the counter can only be read while the bar exists. A stop
    // from the caller or from close() also ends the refresh.
    const auto stillMine = [&] { return bar && !stop.stopped() && bar->refreshes_ == generation; };

    // A language no pair from the source reaches has no pack to download: it is not offered. A pack
    // that was just installed may take a moment to show, so each is asked about until it settles.
    const LanguageReach reach =
        co_await LanguageReach::from(translator, packs, {source}, PackCheck::untilSettled, stop.token());
    if (!stillMine())
        co_return;
    bar->setChoices(reach.choices(source));
}

void LanguageBarViewModel::select(const LanguageChoice& choice)
{
    if (isWorking_)
        return;
    // Only a downloaded current target makes the pick a no-op. If its pack is missing, picking it
    // again goes on to request the download.
    if (choice.isDownloaded && choice.language.isSameLanguage(target_))
        return;
    setErrorText(std::nullopt);
    if (!choice.isDownloaded) {
        requestDownload(downloadSource_, choice.language);
        return;
    }
    setTarget(choice.language);
    // The callback is copied to a local, so the function object outlives the call even if the run
    // replaces the bar during it. The target is already switched when the run hears of it.
    if (const auto chooseTarget = onChooseTarget_)
        chooseTarget(choice.language);
}

void LanguageBarViewModel::beginDownload(std::optional<platform::Language> source)
{
    if (isWorking_)
        return;
    setErrorText(std::nullopt);
    requestDownload(std::move(source), target_);
}

void LanguageBarViewModel::requestDownload(std::optional<platform::Language> source, platform::Language target)
{
    setIsWorking(true);
    // The source first: the download starts once the target is set.
    setDownloadSource(std::move(source));
    setDownloadTarget(std::move(target));
    // This counts requests, whatever becomes of the download.
    if (analytics_)
        analytics_->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageDownload));
}

void LanguageBarViewModel::setWorking(bool working)
{
    // A run that reports false while a download is pending leaves the flag up; otherwise select()
    // and beginDownload() would accept a second request on top of the first.
    setIsWorking(working || downloadTarget_.has_value());
}

void LanguageBarViewModel::followDownloadPair()
{
    if (const std::optional<LanguagePair> pair = downloadPair())
        download_->request(*pair);
    else
        download_->withdraw();
}

void LanguageBarViewModel::downloadChecked(const LanguagePair& pair, LanguagePackStatus status)
{
    // A failed download has told the run already.
    if (isClosed() || download_->error())
        return;
    if (status != LanguagePackStatus::installed) {
        downloadFailed(PackDownload::missingLanguage(pair, atHand_, PackDownload::Naming::target).displayName()
                       + u" is not downloaded yet. Try again once the download has finished."_s);
        return;
    }
    // Still working: the run's retranslation ends it.
    setTarget(pair.target);
    // The target is switched before the installing name goes, and the run is told last, when the
    // bar already shows the new state.
    setInstallingTarget(std::nullopt);
    if (const auto chooseTarget = onChooseTarget_)
        chooseTarget(pair.target);
}

void LanguageBarViewModel::downloadFailed(const QString& text)
{
    setInstallingTarget(std::nullopt);
    // The flag is written directly, because setWorking(false) would keep it up while a download
    // target is still pending.
    setIsWorking(false);
    setErrorText(text);
    // The local hides the method of the same name, so this calls the run's callback and does not
    // recurse. An empty callback is skipped.
    if (const auto downloadFailed = onDownloadFailed_)
        downloadFailed(text);
}

} // namespace korvane
