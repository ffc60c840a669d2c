/*
 * Decides what the notch panel shows (nothing, a run's status or the recent translations), on
 * which display and in which form. Callers drive it through show, clearStatus, showHistory and the
 * pointer methods; a switch of content made there goes through setters that signal real changes
 * and ends in onChange_. placement() then turns the stored state and the connected displays into a
 * form and a display. A status takes precedence: it replaces an open history, and showHistory
 * refuses until it is cleared.
 */
#include "capture/NotchViewModel.h"

#include "capture/ObservedField.h"
#include "reading/LanguageReach.h"

#include <QPointer>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace korvane {

using NotchLayout::Content;
using NotchLayout::Form;
using NotchLayout::Placement;

NotchViewModel::NotchViewModel(std::shared_ptr<TranslationHistoryService> history,
                               std::shared_ptr<SettingsStore> settingsStore,
                               std::shared_ptr<LanguagePackService> languagePacks,
                               std::shared_ptr<AnalyticsService> analytics, std::shared_ptr<platform::Clock> clock,
                               QObject* parent)
    : QObject(parent)
    , historyTitle_(u"Recent Translations"_s)
    , emptyHistoryText_(u"Your translations appear here until Korvane quits."_s)
    , targetLabel_(u"Translate into"_s)
    , history_(std::move(history))
    , settingsStore_(std::move(settingsStore))
    , languagePacks_(std::move(languagePacks))
    , analytics_(std::move(analytics))
    , clock_(std::move(clock))
{
    target_ = settingsStore_->load().targetLanguage;
}

NotchViewModel::~NotchViewModel()
{
    doneTask_.cancel();
}

void NotchViewModel::setContent(Content content)
{
    assignObserved(*this, content_, content, &NotchViewModel::contentChanged);
}

void NotchViewModel::setStatus(std::optional<NotchStatus> status)
{
    assignObserved(*this, status_, std::move(status), &NotchViewModel::statusChanged);
}

void NotchViewModel::setRecords(QList<TranslationRecord> records)
{
    assignObserved(*this, records_, std::move(records), &NotchViewModel::recordsChanged);
}

void NotchViewModel::setTargetOptions(QList<LanguageOption> options)
{
    assignObserved(*this, targetOptions_, std::move(options), &NotchViewModel::targetOptionsChanged);
}

QCoro::Task<void> NotchViewModel::loadTargetOptions(std::shared_ptr<platform::Translator> translator,
                                                    std::stop_token token)
{
    // The wait below can outlast this model, so what it needs from members is read first and the
    // result is stored through the guarded pointer. A stop requested meanwhile drops the result
    // and leaves the earlier options in place.
    QPointer<NotchViewModel> self(this);
    const QList<platform::Language> readers = readLanguages(settingsStore_->load().preferredSourceLanguage);
    const LanguageReach reach =
        co_await LanguageReach::from(std::move(translator), languagePacks_, readers, PackCheck::once, token);
    if (!self || token.stop_requested())
        co_return;
    self->setTargetOptions(reach.options());
}

void NotchViewModel::setTarget(platform::Language target)
{
    assignObserved(*this, target_, std::move(target), &NotchViewModel::targetChanged);
}

void NotchViewModel::setIsChoosingLanguage(bool choosing)
{
    assignObserved(*this, isChoosingLanguage_, choosing, &NotchViewModel::isChoosingLanguageChanged);
}

void NotchViewModel::notifyChange()
{
    if (onChange_)
        onChange_();
}

void NotchViewModel::cancelDoneTimer()
{
    // The handle stays until the next timer replaces it.
    doneTask_.cancel();
}

void NotchViewModel::show(NotchStatus status, std::optional<std::uint32_t> displayID)
{
    // Cancelled first, so a timer left by an earlier done status cannot clear the one shown now.
    cancelDoneTimer();
    if (status.kind() == NotchStatus::Kind::done) {
        doneTask_ = platform::spawnOnMain(
            [self = QPointer(this), clock = clock_](std::stop_token token) -> QCoro::Task<void> {
                co_await clock->sleep(doneDuration, token);
                if (token.stop_requested() || !self)
                    co_return;
                if (self->status_ && self->status_->kind() == NotchStatus::Kind::done)
                    self->clearStatus();
            });
    }
    // The kind is read above because the status is moved from here. onChange_ comes last, when
    // status, display and content agree; the setters' own signals already fire between these
    // steps.
    setStatus(std::move(status));
    statusDisplay_ = displayID;
    setIsChoosingLanguage(false);
    setContent(Content::status);
    notifyChange();
}

void NotchViewModel::clearStatus()
{
    cancelDoneTimer();
    setStatus(std::nullopt);
    if (content_ == Content::status)
        setContent(Content::idle);
    notifyChange();
}

bool NotchViewModel::showHistory(std::optional<std::uint32_t> displayID)
{
    if (content_ == Content::status)
        return false;
    // Counted when opening from idle, so refreshing a history already on screen adds no second
    // use.
    if (content_ == Content::idle && analytics_)
        analytics_->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::recentTranslations));
    setRecords(history_->records());
    setTarget(settingsStore_->load().targetLanguage);
    setIsChoosingLanguage(false);
    historyDisplay_ = displayID;
    // Opened under the pointer, the history closes once the pointer leaves. Opened from elsewhere,
    // it stays until the pointer has entered, since pointerHover then sets this flag.
    closesWhenPointerLeaves_ = isHovering_;
    awaySince_.reset();
    setContent(Content::history);
    notifyChange();
    return true;
}

void NotchViewModel::close()
{
    // Done before the check, so the language choice ends even while a status is showing; the
    // status itself is left to clearStatus.
    setIsChoosingLanguage(false);
    if (content_ != Content::history)
        return;
    setContent(Content::idle);
    notifyChange();
}

void NotchViewModel::selectTarget(const platform::Language& language)
{
    // Compared before setTarget overwrites target_, so picking the current language again is not
    // counted as a change.
    if (language.minimalIdentifier() != target_.minimalIdentifier() && analytics_)
        analytics_->track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageChanged));
    setTarget(language);
    // Stored even when unchanged: the record is written whole, as it stands now.
    AppSettings settings = settingsStore_->load();
    settings.targetLanguage = language;
    settingsStore_->save(settings);
    setIsChoosingLanguage(false);
}

Placement NotchViewModel::placement(std::span<const std::uint32_t> displays,
                                    std::optional<std::uint32_t> notchDisplay,
                                    std::optional<std::uint32_t> mainDisplay) const
{
    const auto connected = [displays](std::optional<std::uint32_t> display) {
        return display && std::ranges::find(displays, *display) != displays.end();
    };
    switch (content_) {
    case Content::idle:
        // Only a housing keeps the idle panel where the pointer can reach it.
        if (connected(notchDisplay))
            return {Form::compact, notchDisplay};
        return Placement::hidden();
    case Content::status: {
        // With displays 1 and 2 connected, a status meant for display 3 and main display 1, the
        // status lands on 1: compact if 1 is also the notch display, expanded otherwise.
        const std::optional<std::uint32_t> display = connected(statusDisplay_) ? statusDisplay_
                                                     : connected(mainDisplay) ? mainDisplay
                                                                              : std::nullopt;
        if (!display)
            return Placement::hidden();
        return {notchDisplay && display == notchDisplay ? Form::compact : Form::expanded, display};
    }
    case Content::history:
        // The notch display is tried before the main one here, unlike for a status, which falls
        // straight back to the main display.
        for (const auto& display : {historyDisplay_, notchDisplay, mainDisplay}) {
            if (connected(display))
                return {Form::expanded, display};
        }
        return Placement::hidden();
    }
    return Placement::hidden();
}

bool NotchViewModel::pointerHover(bool hovering, std::optional<std::uint32_t> displayID)
{
    isHovering_ = hovering;
    // True tells the caller that the pointer left a history that closes on leaving. The closing
    // itself waits until pointerMoved has seen the pointer away long enough.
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

void NotchViewModel::pointerMoved(bool inside, platform::TimePoint now)
{
    if (content_ != Content::history || !closesWhenPointerLeaves_) {
        awaySince_.reset();
        return;
    }
    isHovering_ = inside;
    if (inside) {
        awaySince_.reset();
        return;
    }
    // The first sample outside stores its own time, so the time away starts at zero, and later
    // samples keep that start. Coming back inside resets it, so short trips out do not add up.
    const platform::TimePoint away = awaySince_.value_or(now);
    awaySince_ = away;
    if (now - away >= awayDuration) {
        awaySince_.reset();
        close();
    }
}

} // namespace korvane
