#pragma once

#include "capture/StatusPanelLayout.h"
#include "capture/StatusPanelStatus.h"
#include "capture/TranslationHistoryService.h"
#include "capture/TranslationRecord.h"
#include "platform/core/Concurrency.h"
#include "platform/core/Locale.h"
#include "platform/Translation.h"
#include "reading/LanguageOption.h"
#include "reading/LanguagePackService.h"
#include "services/AnalyticsService.h"
#include "services/SettingsStore.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>

namespace korvane {

// What the status panel at the top of the screen shows: the run's status, or the recent
// translations with the target-language picker; on which display and in which form; when the
// "Translated" status clears itself; and when the history closes as the pointer leaves it.
// Draws nothing and touches no window. Observed fields notify only when their value changes.
// Main thread only.
class StatusPanelViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(korvane::StatusPanelLayout::Content content READ content NOTIFY contentChanged)
    Q_PROPERTY(std::optional<korvane::StatusPanelStatus> status READ status NOTIFY statusChanged)
    Q_PROPERTY(QList<korvane::TranslationRecord> records READ records NOTIFY recordsChanged)
    Q_PROPERTY(QList<korvane::LanguageOption> targetOptions READ targetOptions WRITE setTargetOptions NOTIFY
                   targetOptionsChanged)
    Q_PROPERTY(korvane::platform::Language target READ target NOTIFY targetChanged)
    Q_PROPERTY(
        bool isChoosingLanguage READ isChoosingLanguage WRITE setIsChoosingLanguage NOTIFY isChoosingLanguageChanged)

public:
    // How long "Translated" stays before the panel clears it.
    static constexpr platform::Duration doneDuration = std::chrono::milliseconds(1400);
    // How long the pointer must have been away from an open history before polling closes it.
    static constexpr platform::Duration awayDuration = std::chrono::milliseconds(500);

    // Reads the stored target language once, now.
    StatusPanelViewModel(std::shared_ptr<TranslationHistoryService> history,
                         std::shared_ptr<SettingsStore> settingsStore,
                         std::shared_ptr<LanguagePackService> languagePacks,
                         std::shared_ptr<AnalyticsService> analytics, std::shared_ptr<platform::Clock> clock,
                         QObject* parent = nullptr);
    ~StatusPanelViewModel() override;

    StatusPanelLayout::Content content() const { return content_; }
    const std::optional<StatusPanelStatus>& status() const { return status_; }
    const QList<TranslationRecord>& records() const { return records_; }
    const QList<LanguageOption>& targetOptions() const { return targetOptions_; }
    const platform::Language& target() const { return target_; }
    bool isChoosingLanguage() const { return isChoosingLanguage_; }
    const QString& historyTitle() const { return historyTitle_; }
    const QString& emptyHistoryText() const { return emptyHistoryText_; }
    const QString& targetLabel() const { return targetLabel_; }

    // Filled by the history view with the languages the translator offers.
    void setTargetOptions(QList<LanguageOption> options);
    // Fills the options with the languages an installed or installable pack translates into from a
    // language the user reads, each asked about afresh.
    QCoro::Task<void> loadTargetOptions(std::shared_ptr<platform::Translator> translator, std::stop_token token);
    // The picker's language list is open.
    void setIsChoosingLanguage(bool choosing);

    // Called after every change that can move or resize the panel.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    std::optional<std::uint32_t> statusDisplay() const { return statusDisplay_; }
    std::optional<std::uint32_t> historyDisplay() const { return historyDisplay_; }
    bool isHovering() const { return isHovering_; }
    bool closesWhenPointerLeaves() const { return closesWhenPointerLeaves_; }

    // Shows `status` on `displayID` (none: the main display), replacing an open history; "done"
    // clears itself after doneDuration unless another status comes first.
    void show(StatusPanelStatus status, std::optional<std::uint32_t> displayID);
    // Drops the status; an open history stays.
    void clearStatus();
    // Opens (or refreshes and moves) the recent translations; false, changing nothing, while a
    // status shows.
    bool showHistory(std::optional<std::uint32_t> displayID);
    // Closes the language list and the history; a status is not closed here.
    void close();
    // Shows `language` as chosen and stores it as the target of the next run.
    void selectTarget(const platform::Language& language);

    // Where and in which form the panel is wanted, given the connected displays, the display with
    // a camera cut-out and the main display. Changes nothing.
    StatusPanelLayout::Placement placement(std::span<const std::uint32_t> displays,
                                           std::optional<std::uint32_t> statusPanelDisplay,
                                           std::optional<std::uint32_t> mainDisplay) const;
    // The panel's hover flag changed; `displayID` is where the panel is. True when the caller is to
    // start its close timer.
    bool pointerHover(bool hovering, std::optional<std::uint32_t> displayID);
    // A poll of the pointer: whether it is inside the panel's hover zone, at `now`.
    void pointerMoved(bool inside, platform::TimePoint now);

Q_SIGNALS:
    void contentChanged();
    void statusChanged();
    void recordsChanged();
    void targetOptionsChanged();
    void targetChanged();
    void isChoosingLanguageChanged();
    // After any observed field changed.
    void changed();

private:
    void setContent(StatusPanelLayout::Content content);
    void setStatus(std::optional<StatusPanelStatus> status);
    void setRecords(QList<TranslationRecord> records);
    void setTarget(platform::Language target);
    void notifyChange();
    void cancelDoneTimer();

    StatusPanelLayout::Content content_ = StatusPanelLayout::Content::idle;
    std::optional<StatusPanelStatus> status_;
    QList<TranslationRecord> records_;
    QList<LanguageOption> targetOptions_;
    platform::Language target_;
    bool isChoosingLanguage_ = false;
    const QString historyTitle_;
    const QString emptyHistoryText_;
    const QString targetLabel_;
    std::function<void()> onChange_;
    std::optional<std::uint32_t> statusDisplay_;
    std::optional<std::uint32_t> historyDisplay_;
    bool isHovering_ = false;
    bool closesWhenPointerLeaves_ = false;
    std::optional<platform::TimePoint> awaySince_;
    platform::TaskHandle doneTask_;
    std::shared_ptr<TranslationHistoryService> history_;
    std::shared_ptr<SettingsStore> settingsStore_;
    std::shared_ptr<LanguagePackService> languagePacks_;
    std::shared_ptr<AnalyticsService> analytics_;
    std::shared_ptr<platform::Clock> clock_;
};

} // namespace korvane
