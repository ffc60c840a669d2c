/*
 * Keeps one content value, idle, status or history, and works out the panel's display and form
 * from it on request. A status displaces an open history, while opening the history is refused as
 * long as a status shows; clearing the one or closing the other falls back to idle. Methods that
 * switch the content update their fields first and run the change callback afterwards, so a
 * placement asked for inside it sees the new content and display. Hover events and pointer polls
 * share the flags that decide when the history closes.
 */
#include "capture/StatusPanelViewModel.h"

#include "capture/ObservedField.h"
#include "reading/LanguageReach.h"

#include <QPointer>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace korvane {

using StatusPanelLayout::Content;
using StatusPanelLayout::Form;
using StatusPanelLayout::Placement;

StatusPanelViewModel::StatusPanelViewModel(std::shared_ptr<TranslationHistoryService> history,
                                           std::shared_ptr<SettingsStore> settingsStore,
                                           std::shared_ptr<LanguagePackService> languagePacks,
                                           std::shared_ptr<AnalyticsService> analytics,
                                           std::shared_ptr<platform::Clock> clock, QObject* parent)
    : QObject(parent),
      historyTitle_(u"Recent Translations"_s),
      emptyHistoryText_(u"Your translations appear here until Korvane quits."_s),
      targetLabel_(u"Translate into"_s),
      history_(std::move(history)),
      settingsStore_(std::move(settingsStore)),
      languagePacks_(std::move(languagePacks)),
      analytics_(std::move(analytics)),
      clock_(std::move(clock))
{
    // Set here and not in the initialiser list: target_ is declared before settingsStore_, and
    // members are initialised in declaration order, so the store pointer would not be set yet.
    target_ = settingsStore_->load().targetLanguage;
}

StatusPanelViewModel::~StatusPanelViewModel()
{
    doneTask_.cancel();
}

void StatusPanelViewModel::setContent(Content content)
{
    assignObserved(*this, content_, content, &StatusPanelViewModel::contentChanged);
}

void StatusPanelViewModel::setStatus(std::optional<StatusPanelStatus> status)
{
    assignObserved(*this, status_, std::move(status), &StatusPanelViewModel::statusChanged);
}

void StatusPanelViewModel::setRecords(QList<TranslationRecord> records)
{
    assignObserved(*this, records_, std::move(records), &StatusPanelViewModel::recordsChanged);
}

void StatusPanelViewModel::setTargetOptions(QList<LanguageOption> options)
{
    assignObserved(*this, targetOptions_, std::move(options), &StatusPanelViewModel::targetOptionsChanged);
}

QCoro::Task<void> StatusPanelViewModel::loadTargetOptions(std::shared_ptr<platform::Translator> translator,
                                                          std::stop_token token)
{
    // The object can be destroyed while the coroutine is suspended. The pointer turns null then,
    // so it is checked before any member is touched after the await.
    QPointer<StatusPanelViewModel> self(this);
    const QList<platform::Language> readers = readLanguages(settingsStore_->load().preferredSourceLanguage);
    const LanguageReach reach =
        co_await LanguageReach::from(std::move(translator), languagePacks_, readers, PackCheck::once, token);
    if (!self || token.stop_requested())
        co_return;
    self->setTargetOptions(reach.options());
}

void StatusPanelViewModel::setTarget(platform::Language target)
{
    assignObserved(*this, target_, std::move(target), &StatusPanelViewModel::targetChanged);
}

void StatusPanelViewModel::setIsChoosingLanguage(bool choosing)
{
    assignObserved(*this, isChoosingLanguage_, choosing, &StatusPanelViewModel::isChoosingLanguageChanged);
}

void StatusPanelViewModel::notifyChange()
{
    if (onChange_)
        onChange_();
}

void StatusPanelViewModel::cancelDoneTimer()
{
    // The handle stays until the next timer replaces it.
    doneTask_.cancel();
}

void StatusPanelViewModel::show(StatusPanelStatus status, std::optional<std::uint32_t> displayID)
{
    // Needed even when one done follows another: with the first at 0 ms and the second at 1000 ms,
    // the first timer would clear the second status at 1400 ms instead of 2400 ms.
    cancelDoneTimer();
    if (status.kind() == StatusPanelStatus::Kind::done) {
        doneTask_ =
            platform::spawnOnMain([self = QPointer(this), clock = clock_](std::stop_token token) -> QCoro::Task<void> {
                co_await clock->sleep(doneDuration, token);
                if (token.stop_requested() || !self)
                    co_return;
                // Reached after the last stop check, so the cancel inside clearStatus comes too
                // late to interrupt this task.
                if (self->status_ && self->status_->kind() == StatusPanelStatus::Kind::done)
                    self->clearStatus();
            });
    }
    setStatus(std::move(status));
    statusDisplay_ = displayID;
    setIsChoosingLanguage(false);
    setContent(Content::status);
    notifyChange();
}

void StatusPanelViewModel::clearStatus()
{
    cancelDoneTimer();
    setStatus(std::nullopt);
    if (content_ == Content::status)
        setContent(Content::idle);
    notifyChange();
}

bool StatusPanelViewModel::showHistory(std::optional<std::uint32_t> displayID)
{
    if (content_ == Content::status)
        return false;
    // Counted only when opening from idle; refreshing or moving an open history is not another
    // use.
    if (content_ == Content::idle && analytics_)
        analytics_->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::recentTranslations));
    setRecords(history_->records());
    setTarget(settingsStore_->load().targetLanguage);
    setIsChoosingLanguage(false);
    historyDisplay_ = displayID;
    // A history opened with the pointer elsewhere stays open until the pointer has entered it
    // once; otherwise the first polls would close it before it could be reached.
    closesWhenPointerLeaves_ = isHovering_;
    awaySince_.reset();
    setContent(Content::history);
    notifyChange();
    return true;
}

void StatusPanelViewModel::close()
{
    setIsChoosingLanguage(false);
    if (content_ != Content::history)
        return;
    setContent(Content::idle);
    notifyChange();
}

void StatusPanelViewModel::selectTarget(const platform::Language& language)
{
    // Compared by minimal identifier, so two spellings of one language do not count as a change.
    if (language.minimalIdentifier() != target_.minimalIdentifier() && analytics_)
        analytics_->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageChanged));
    setTarget(language);
    // Stored even when unchanged: the record is written whole, as it stands now.
    AppSettings settings = settingsStore_->load();
    settings.targetLanguage = language;
    settingsStore_->save(settings);
    setIsChoosingLanguage(false);
}

Placement StatusPanelViewModel::placement(std::span<const std::uint32_t> displays,
                                          std::optional<std::uint32_t> statusPanelDisplay,
                                          std::optional<std::uint32_t> mainDisplay) const
{
    // An absent display counts as not connected, as does one remembered from before it was
    // unplugged.
    const auto connected = [displays](std::optional<std::uint32_t> display) {
        return display && std::ranges::find(displays, *display) != displays.end();
    };
    switch (content_) {
    case Content::idle:
        // Only a cut-out keeps the idle panel where the pointer can reach it.
        if (connected(statusPanelDisplay))
            return {Form::compact, statusPanelDisplay};
        return Placement::hidden();
    case Content::status: {
        // With displays 1 and 2 connected, main display 2 and a status meant for display 3, the
        // status goes to display 2.
        const std::optional<std::uint32_t> display = connected(statusDisplay_) ? statusDisplay_
            : connected(mainDisplay)                                           ? mainDisplay
                                                                               : std::nullopt;
        if (!display)
            return Placement::hidden();
        return {statusPanelDisplay && display == statusPanelDisplay ? Form::compact : Form::expanded, display};
    }
    case Content::history:
        // First connected display wins: where the history was opened, then the cut-out display,
        // then the main one. The form is expanded even on the cut-out display.
        for (const auto& display : {historyDisplay_, statusPanelDisplay, mainDisplay}) {
            if (connected(display))
                return {Form::expanded, display};
        }
        return Placement::hidden();
    }
    return Placement::hidden();
}

bool StatusPanelViewModel::pointerHover(bool hovering, std::optional<std::uint32_t> displayID)
{
    isHovering_ = hovering;
    if (!hovering)
        return content_ == Content::history && closesWhenPointerLeaves_;
    awaySince_.reset();
    switch (content_) {
    case Content::idle:
        // Resting on the idle panel opens the history, which then closes when the pointer leaves.
        showHistory(displayID);
        closesWhenPointerLeaves_ = true;
        break;
    case Content::status:
        break;
    case Content::history:
        closesWhenPointerLeaves_ = true;
        break;
    }
    return false;
}

void StatusPanelViewModel::pointerMoved(bool inside, platform::TimePoint now)
{
    // Dropping the time here keeps an earlier absence from counting towards a history opened
    // later.
    if (content_ != Content::history || !closesWhenPointerLeaves_) {
        awaySince_.reset();
        return;
    }
    isHovering_ = inside;
    if (inside) {
        awaySince_.reset();
        return;
    }
    // The first poll outside fixes the start and later ones keep it. With polls outside at 0, 200,
    // 400 and 600 ms, the history closes at 600, the first to reach 500; one poll inside starts
    // the count again.
    const platform::TimePoint away = awaySince_.value_or(now);
    awaySince_ = away;
    if (now - away >= awayDuration) {
        awaySince_.reset();
        close();
    }
}

} // namespace korvane
