#pragma once

#include "services/AnalyticsService.h"
#include "geometry/SelectionResult.h"
#include "platform/core/Locale.h"
#include "platform/Translation.h"
#include "reading/LanguageChoice.h"
#include "reading/LanguagePackService.h"
#include "reading/PackDownload.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace korvane {

// The language bar beside a shown result: names the source language, shows the target, and offers
// the other targets split into those whose pack is installed and those to download first. Handles a
// pick (switch, or download), hands a pending download to its pack download, which downloads it,
// rebuilds the menu and checks the pack again, and tells the run. Main thread only.
//
// Once the bar is hidden or replaced, close() stops its refresh and download; nothing they would
// still do happens, so a late completion can never switch the target of a later run.
class LanguageBarViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(korvane::platform::Language target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QList<korvane::LanguageChoice> choices READ choices WRITE setChoices NOTIFY choicesChanged)
    Q_PROPERTY(bool isWorking READ isWorking WRITE setIsWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(std::optional<korvane::platform::Language> downloadTarget READ downloadTarget WRITE setDownloadTarget
                   NOTIFY downloadTargetChanged)
    Q_PROPERTY(std::optional<korvane::platform::Language> downloadSource READ downloadSource WRITE setDownloadSource
                   NOTIFY downloadSourceChanged)
    Q_PROPERTY(std::optional<QString> errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged)
    Q_PROPERTY(std::optional<korvane::platform::Language> installingTarget READ installingTarget NOTIFY
                   installingTargetChanged)

public:
    // `translator` lists the supported languages;
    // `analytics` may be null.
    LanguageBarViewModel(SelectionResult selection, platform::Language source, platform::Language target,
                         std::shared_ptr<LanguagePackService> languagePacks,
                         std::shared_ptr<platform::Translator> translator, std::shared_ptr<AnalyticsService> analytics,
                         std::function<void(QString)> onDownloadFailed,
                         std::function<void(platform::Language)> onChooseTarget, QObject* parent = nullptr);
    ~LanguageBarViewModel() override;

    // The run's selection; the window places the bar by it.
    const SelectionResult& selection() const { return selection_; }
    const platform::Language& source() const { return source_; }
    const QString& sourceName() const { return sourceName_; }
    const QString& downloadedSectionTitle() const { return downloadedSectionTitle_; }
    const QString& otherSectionTitle() const { return otherSectionTitle_; }

    const platform::Language& target() const { return target_; }
    void setTarget(platform::Language value);
    // Downloaded first, then the rest, each by name.
    const QList<LanguageChoice>& choices() const { return choices_; }
    void setChoices(QList<LanguageChoice> value);
    // A download, or a retranslation started from the bar, is under way.
    bool isWorking() const { return isWorking_; }
    void setIsWorking(bool value);
    // The pending download's pair; a source of none means `source`. A pending pair that changes is a
    // new request: the download for the old pair no longer counts.
    const std::optional<platform::Language>& downloadTarget() const { return downloadTarget_; }
    void setDownloadTarget(std::optional<platform::Language> value);
    const std::optional<platform::Language>& downloadSource() const { return downloadSource_; }
    void setDownloadSource(std::optional<platform::Language> value);
    // The target whose pack is being installed, from the request until its outcome: while the pack
    // downloads and then while it is checked. The bar names it, as the desktop shows nothing of the
    // download itself.
    const std::optional<platform::Language>& installingTarget() const { return installingTarget_; }
    // The language the installing pack brings, which the bar names: of French → Spanish with Spanish
    // at hand, French.
    std::optional<platform::Language> installingLanguage() const;
    // The languages whose packs are at hand already (English and the preferred source), for naming
    // the one a download brings.
    void setLanguagesAtHand(QList<platform::Language> languages);
    // The pair to prepare while a download is pending, else none.
    std::optional<LanguagePair> downloadPair() const;
    // The last failed download's text.
    const std::optional<QString>& errorText() const { return errorText_; }
    void setErrorText(std::optional<QString> value);

    // The choices under each section title, in order.
    QList<LanguageChoice> downloadedChoices() const;
    QList<LanguageChoice> otherChoices() const;

    // Rebuilds the choices from the supported languages and the pack of each pair from `source`.
    QCoro::Task<void> refresh(std::stop_token token);
    // A pick from the menu: switches to a downloaded language, or asks for its pack.
    void select(const LanguageChoice& choice);
    // Asks for the pack of `source` (none: the bar's source) into the current target, as the side
    // panel's download button does for the pair that was missing.
    void beginDownload(std::optional<platform::Language> source);
    // Working while `working` or while a download is pending.
    void setWorking(bool working);
    // Downloads the pending pair; the bar follows its ending.
    const PackDownload& packDownload() const { return *download_; }
    PackDownload& packDownload() { return *download_; }

    // The bar is hidden or replaced: stops its tasks; from now on nothing of theirs takes effect.
    void close();
    bool isClosed() const { return lifetime_.stop_requested(); }

Q_SIGNALS:
    void targetChanged();
    void choicesChanged();
    void isWorkingChanged();
    void downloadTargetChanged();
    void downloadSourceChanged();
    void errorTextChanged();
    void installingTargetChanged();
    // After any of the above.
    void changed();

private:
    static QCoro::Task<void> refreshing(QPointer<LanguageBarViewModel> bar, std::stop_token token);
    void requestDownload(std::optional<platform::Language> source, platform::Language target);
    // Hands the pending pair, or none, to the pack download.
    void followDownloadPair();
    void downloadChecked(const LanguagePair& pair, LanguagePackStatus status);
    void downloadFailed(const QString& text);
    void setInstallingTarget(std::optional<platform::Language> value);

    SelectionResult selection_;
    platform::Language source_;
    QString sourceName_;
    platform::Language target_;
    QList<LanguageChoice> choices_;
    bool isWorking_ = false;
    std::optional<platform::Language> downloadTarget_;
    std::optional<platform::Language> downloadSource_;
    std::optional<QString> errorText_;
    std::optional<platform::Language> installingTarget_;
    // The source of the installing pair.
    platform::Language installingSource_;
    QList<platform::Language> atHand_;
    QString downloadedSectionTitle_;
    QString otherSectionTitle_;
    std::shared_ptr<LanguagePackService> languagePacks_;
    std::shared_ptr<platform::Translator> translator_;
    std::shared_ptr<AnalyticsService> analytics_;
    std::function<void(QString)> onDownloadFailed_;
    std::function<void(platform::Language)> onChooseTarget_;

    // Counts refreshes, so an older list never replaces a newer one.
    quint64 refreshes_ = 0;
    std::stop_source lifetime_;
    PackDownload* download_;
};

} // namespace korvane
