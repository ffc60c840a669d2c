#pragma once

#include "platform/core/Concurrency.h"
#include "platform/core/Locale.h"
#include "platform/Translation.h"
#include "reading/LanguagePackService.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace korvane {

// A language pair whose pack is downloaded: its source and target.
struct LanguagePair
{
    platform::Language source;
    platform::Language target;

    friend bool operator==(const LanguagePair&, const LanguagePair&) = default;
};

// The language-pack download of one window's model (the language bar, the settings window, the
// welcome guide). The model owns it and asks for a pair; on a later turn of the event loop it
// prepares that pair through a session of the translator, once per request, and ends in one of
// three ways:
// - stopped (the request was withdrawn or replaced, or the model went): quietly, nothing is told;
// - failed: `error` says which language was not downloaded and why, the request is cleared, and the
//   pair's pack status is checked;
// - prepared: the request is cleared, the owner's step after a download runs, and the pair's pack
//   status is checked.
// Each ending that is not a stop tells `checked()` with the pair and its status. Main thread only.
class PackDownload final : public QObject
{
    Q_OBJECT

public:
    // Which language of the pair a failure names: the target, or the source where the window
    // downloads a language picked to be read in the user's own.
    enum class Naming { target, source };
    // Runs after a download prepared, before its check; stopped with the download.
    using Step = std::function<QCoro::Task<void>(std::stop_token token)>;

    PackDownload(std::shared_ptr<platform::Translator> translator, std::shared_ptr<LanguagePackService> packs,
                 Naming naming, QObject* parent = nullptr);
    ~PackDownload() override;

    // The pair asked for, from the request until its download ends; none otherwise.
    const std::optional<LanguagePair>& pair() const { return pair_; }
    bool isRequested() const { return pair_.has_value(); }
    // The last failed download's text, until the next request or clearError().
    const std::optional<QString>& error() const { return error_; }
    // The pack status of the last ended download's pair, once checked; none from the next request.
    const std::optional<LanguagePackStatus>& status() const { return status_; }
    // Whether a download is under way: from its start on a later turn of the event loop until its
    // preparation has ended. The check that follows does not hold up the next request.
    bool isRunning() const { return running_; }

    // The languages some installed pack translates already (English and the preferred source): a
    // failure names the pair's other language, the one the pack brings.
    void setLanguagesAtHand(QList<platform::Language> languages) { atHand_ = std::move(languages); }
    // The language of `pair` that its pack brings: the one not at hand; when both or neither are,
    // the one `naming` says.
    static platform::Language missingLanguage(const LanguagePair& pair, const QList<platform::Language>& atHand,
                                              Naming naming);

    // Asks for `pair`'s pack; the same pair again while it is asked for changes nothing. A request
    // stops the download or check still under way for an earlier one; it starts once that has ended.
    void request(LanguagePair pair);
    // No pack is wanted any more: a download under way is stopped and ends quietly.
    void withdraw();
    void clearError();
    void setAfterPrepared(Step step) { afterPrepared_ = std::move(step); }
    // Stops everything for good: from now on nothing of it takes effect.
    void close();
    bool isClosed() const { return lifetime_.stop_requested(); }

    // The download itself: prepares the asked-for pair through `session` and ends as described
    // above. The object runs it with a session of its own; a session handed over for a request
    // that was already attempted, or with none pending, changes nothing.
    QCoro::Task<void> perform(std::shared_ptr<platform::TranslationSession> session, std::stop_token token);

Q_SIGNALS:
    void pairChanged();
    void errorChanged();
    void statusChanged();
    void runningChanged();
    // After any of the above.
    void changed();
    // A download that was not stopped has ended and its pair's pack status is known.
    void checked(korvane::LanguagePair pair, korvane::LanguagePackStatus status);

private:
    static QCoro::Task<void> performing(QPointer<PackDownload> self,
                                        std::shared_ptr<platform::TranslationSession> session, std::stop_token token,
                                        quint64 attempt);
    void startIfDue();
    // The preparation of `attempt` has ended: the next request may start.
    void preparationEnded(quint64 attempt);
    void setPair(std::optional<LanguagePair> value);
    void setError(std::optional<QString> value);
    void setStatus(std::optional<LanguagePackStatus> value);
    void setRunning(bool value);

    std::shared_ptr<platform::Translator> translator_;
    std::shared_ptr<LanguagePackService> packs_;
    Naming naming_;
    QList<platform::Language> atHand_;
    Step afterPrepared_;
    std::optional<LanguagePair> pair_;
    std::optional<QString> error_;
    std::optional<LanguagePackStatus> status_;
    // Counts requests and withdrawals: a download that resumes after a newer one began drops its end.
    quint64 request_ = 0;
    // The request whose download was attempted: one attempt per request.
    std::optional<quint64> attempted_;
    // Set while a request waits for its own download to start.
    bool due_ = false;
    bool running_ = false;
    // Counts the downloads this object started; 0 stands for one run from outside.
    quint64 attempts_ = 0;
    // Stops the download started last (and the check after it).
    std::stop_source attempt_;
    platform::TaskHandle current_;
    std::stop_source lifetime_;
};

} // namespace korvane
