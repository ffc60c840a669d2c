#pragma once

// On-device translation of language pairs: whether a pair can be translated now, after installing its
// pack, or not at all; sessions that translate a batch of requests; and installing a pair's pack.

#include "platform/core/Locale.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace korvane::platform {

enum class LanguageAvailabilityStatus {
    installed,   // the pair can be translated now
    supported,   // the pair's pack must be installed first
    unsupported, // the pair cannot be translated here
};

struct TranslationRequest
{
    QString sourceText;
    // Comes back on the response to this request, so answers can be matched whatever their order.
    QString clientIdentifier;
    // Pieces of the text that come back as they are (start and length in UTF-16 code units, in
    // order, none overlapping): commands, paths and addresses among the words to translate.
    QList<std::pair<qsizetype, qsizetype>> keptRanges = {};
};

struct TranslationResponse
{
    std::optional<QString> clientIdentifier;
    QString targetText;
};

// What a translator reports when it cannot translate; matched by kind.
struct TranslationError
{
    enum class Kind {
        notInstalled,               // the pair's pack is missing (or was removed meanwhile)
        unsupportedLanguagePairing, // no translation between these two languages
        unsupportedSourceLanguage,
        unsupportedTargetLanguage,
        cancelled, // the caller's token was stopped
        failed,    // anything else; see the description
        // The translator's own programs are missing or do not run: trying again fails the same way
        // until the machine is put right, as the description says.
        unusable,
    };

    Kind kind = Kind::failed;
    QString localizedDescription; // a readable English sentence

    friend bool operator==(const TranslationError&, const TranslationError&) = default;
};

// One pair's translation. Sessions are cheap to make; a session translates one batch at a time.
class TranslationSession
{
public:
    virtual ~TranslationSession() = default;

    virtual Language sourceLanguage() const = 0;
    virtual Language targetLanguage() const = 0;

    // Translates every request in one job; each response carries its request's client identifier.
    // Main thread. Stopping `token` ends the job with `cancelled` and leaves nothing running.
    virtual QCoro::Task<std::expected<QList<TranslationResponse>, TranslationError>> translations(
        QList<TranslationRequest> requests, std::stop_token token) = 0;

    // Installs the pair's pack (may ask the user for authorisation); succeeds at once when it is
    // installed already. Fails when the pair is still not installed afterwards.
    virtual QCoro::Task<std::expected<void, TranslationError>> prepareTranslation(std::stop_token token) = 0;
};

// What this translator can do, in place of asking which platform version runs.
struct TranslatorCapabilities
{
    // Sessions can be made directly for any pair (else they come through the translation task host).
    bool directSessions = true;
    // A missing pack is reported as `notInstalled` (else it shows as some other failure).
    bool reportsNotInstalled = true;
};

class Translator
{
public:
    virtual ~Translator() = default;

    virtual TranslatorCapabilities capabilities() const = 0;
    // Read afresh on every call: a pack installed or removed meanwhile shows at once.
    virtual QCoro::Task<LanguageAvailabilityStatus> status(Language source, Language target) = 0;
    // Every language that some pair can translate from or into, installed or not.
    virtual QCoro::Task<QList<Language>> supportedLanguages() = 0;
    virtual std::shared_ptr<TranslationSession> makeSession(Language source, Language target) = 0;

    // Gives back what an idle translator need not keep: warm pipelines of every direction but the
    // one used last. Main thread.
    virtual void relax() {}
    // Warm pipelines kept for the next job.
    virtual int warmPipelines() const { return 0; }
};

struct ApertiumOptions
{
    // Where installed language pairs leave their mode files; empty means the system's folder.
    QString modesDirectory;
    // The D-Bus address of the package installer's bus; empty means the system bus.
    QString packageKitBusAddress;
    // How long PackageKit may take to answer one request before the installation fails as not
    // answered (its own work is reported later, and may take as long as it needs).
    std::chrono::milliseconds packageKitReplyTimeout{10'000};
    // How long the bus may take to take Korvane as a client, and to answer while PackageKit works,
    // before the installation fails as not answered.
    std::chrono::milliseconds packageKitBusTimeout{10'000};
    // Idle warm pipelines kept for the next job, one per pair at most (each is a dozen processes);
    // the least recently used is ended first.
    int keptPipelines = 2;
};

std::shared_ptr<Translator> makeApertiumTranslator(ApertiumOptions options = {});

// Ends every Apertium process this process still runs, whatever holds their pipelines: for the end
// of the process, so none outlives it. Main thread.
void endApertiumProcesses();

} // namespace korvane::platform
