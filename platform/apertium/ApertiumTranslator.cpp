/*
 * Translates text through Apertium pipelines and installs missing language packs through
 * PackageKit. The translator, its sessions and the coroutines they start share one Backend, which
 * holds the modes directory, the pool of warm pipelines and the installer. A translation finds the
 * pair's mode file, adapts the text to the alphabet the mode reads, borrows or starts a pipeline
 * and gives it back before returning. An installation starts from the same lookup and succeeds
 * only when the pair is available at the end. Expected failures travel as TranslationError values.
 */
#include "platform/Translation.h"

#include "platform/apertium/ApertiumCatalogue.h"
#include "platform/apertium/ApertiumPipeline.h"
#include "platform/apertium/ApertiumStream.h"
#include "platform/core/Log.h"
#include "platform/desktop/PackageKitInstaller.h"
#include "platform/TextRecognizer.h"

#include <QFileInfo>

#include <unicode/translit.h>

#include <memory>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

struct Backend
{
    explicit Backend(ApertiumOptions options)
        : modesDirectory(options.modesDirectory.isEmpty() ? apertium::systemModesDirectory()
                                                          : std::move(options.modesDirectory)),
          pipelines(options.keptPipelines),
          installer(options.packageKitBusAddress, options.packageKitReplyTimeout, options.packageKitBusTimeout)
    {}

    QString modesDirectory;
    apertium::PipelinePool pipelines;
    PackageKitInstaller installer;
};

// Debian's Serbo-Croatian pairs read the Latin alphabet only, so Serbian in Cyrillic would pass
// through untranslated: it is spelled in Latin letters first, which Serbian maps one to one
// ("Ђорђе" to "Đorđe", "Љубав" to "Ljubav"). Other text is left as it is.
bool readsLatinSerboCroatian(const QString& modePath)
{
    // completeBaseName() drops the directory and the last suffix, so "/modes/hbs-eng.mode" gives
    // "hbs-eng" and matches, while "eng-hbs.mode", which translates the other way, does not.
    return QFileInfo(modePath).completeBaseName().startsWith(u"hbs-"_s);
}

// Falls back to the text as given when ICU cannot supply the transliterator, so the job goes on
// with its original letters.
QString serbianInLatin(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Transliterator> toLatin(
        icu::Transliterator::createInstance("Serbian-Latin/BGN", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !toLatin)
        return text;
    icu::UnicodeString converted(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    toLatin->transliterate(converted);
    // The length is read after the conversion because it can grow: "Љубав" has 5 code units and
    // "Ljubav" 6. QString copies them, since converted and its buffer end with this function.
    return QString(reinterpret_cast<const QChar*>(converted.getBuffer()), converted.length());
}

TranslationError cancelled(const QString& description)
{
    return {TranslationError::Kind::cancelled, description};
}

// Parameters are taken by value because they then live in the coroutine frame and outlast each
// co_await, even if the caller's own objects are gone.
QCoro::Task<std::expected<QList<TranslationResponse>, TranslationError>> translate(std::shared_ptr<Backend> backend,
                                                                                   Language source, Language target,
                                                                                   QList<TranslationRequest> requests,
                                                                                   std::stop_token token)
{
    if (token.stop_requested())
        co_return std::unexpected(cancelled(u"The translation was cancelled."_s));
    // Looked up before the empty-list check, so a pair without a mode reports its error even when
    // there is nothing to translate.
    const auto modePath = apertium::installedModePath(backend->modesDirectory, source, target);
    if (!modePath)
        co_return std::unexpected(modePath.error());
    if (requests.isEmpty())
        co_return QList<TranslationResponse>{};
    if (readsLatinSerboCroatian(*modePath))
        for (TranslationRequest& request : requests)
            request.sourceText = serbianInLatin(request.sourceText);

    // A null result means the pool has no pipeline to lend for this mode, so a new one is started
    // and later handed to the pool like a borrowed one.
    auto pipeline = backend->pipelines.take(*modePath);
    if (!pipeline) {
        auto started = co_await apertium::Pipeline::start(*modePath);
        if (!started.pipeline)
            co_return std::unexpected(started.failure);
        pipeline = std::move(started.pipeline);
    }
    // requests is spent here and must not be read afterwards. A failure travels in responses too,
    // so the pipeline is given back before either outcome is returned.
    auto responses = co_await pipeline->translate(std::move(requests), token);
    // Kept warm for the next job unless the job ended it.
    backend->pipelines.giveBack(std::move(pipeline));
    if (responses && target.languageCode() == u"es"_s)
        for (TranslationResponse& response : *responses)
            response.targetText = apertium::withOpeningMarks(response.targetText);
    co_return responses;
}

QCoro::Task<std::expected<void, TranslationError>> installing(std::shared_ptr<Backend> backend, Language source,
                                                              Language target, std::stop_token token)
{
    if (token.stop_requested())
        co_return std::unexpected(cancelled(u"The installation was cancelled."_s));
    const auto modePath = apertium::installedModePath(backend->modesDirectory, source, target);
    // A pair that is already installed succeeds without contacting the installer.
    if (modePath)
        co_return {};
    // Only a missing pack can be cured by installing; other lookup errors go back unchanged.
    if (modePath.error().kind != TranslationError::Kind::notInstalled)
        co_return std::unexpected(modePath.error());

    // front() needs a non-empty list, so this line relies on notInstalled being reported only for
    // pairs that have a direction. With several directions, the first one's package is used.
    const QString package = apertium::directionsFor(source, target).front().package;
    // Text in a language the pack translates from is read from the screen first: where the usual
    // models cannot read its script, its own model comes with the pack.
    QStringList models;
    for (const Language& read : apertium::languagesReadBy(package))
        if (const auto model = recognitionModelPackage(read); model && !models.contains(*model))
            models << *model;
    const auto installed = co_await backend->installer.install(package, models, token);
    if (!installed)
        co_return std::unexpected(installed.error());
    // The pair is ready only once its mode is there, whatever the installer said.
    if (apertium::availability(backend->modesDirectory, source, target) != LanguageAvailabilityStatus::installed) {
        co_return std::unexpected(TranslationError{
            TranslationError::Kind::failed,
            u"%1 was installed, but its pair is still missing from %2. Reinstall it with “sudo apt install "
            u"--reinstall %1”."_s.arg(package, backend->modesDirectory)});
    }
    co_return {};
}

const Logger& languagesLog()
{
    static const Logger logger(defaultLogSubsystem(), u"Languages"_s);
    return logger;
}

// Installs the pair's pack; a failure is logged, since the windows only show it.
QCoro::Task<std::expected<void, TranslationError>> prepare(std::shared_ptr<Backend> backend, Language source,
                                                           Language target, std::stop_token token)
{
    // source and target are copied, not moved, because the log entry below still needs them.
    auto prepared = co_await installing(std::move(backend), source, target, std::move(token));
    if (!prepared && prepared.error().kind != TranslationError::Kind::cancelled)
        languagesLog().error(
            "The %{public}s → %{public}s language pack was not installed: %{public}s",
            {source.minimalIdentifier(), target.minimalIdentifier(), prepared.error().localizedDescription});
    co_return prepared;
}

// A language pair bound to the shared Backend. Holding a shared_ptr keeps the pipelines and the
// installer alive even after the translator that made the session is gone.
class ApertiumSession final : public TranslationSession
{
public:
    ApertiumSession(std::shared_ptr<Backend> backend, Language source, Language target)
        : backend_(std::move(backend)),
          source_(std::move(source)),
          target_(std::move(target))
    {}

    Language sourceLanguage() const override { return source_; }
    Language targetLanguage() const override { return target_; }

    QCoro::Task<std::expected<QList<TranslationResponse>, TranslationError>> translations(
        QList<TranslationRequest> requests, std::stop_token token) override
    {
        // This method is not a coroutine itself: it copies the members into the task's parameters,
        // so the task does not depend on the session staying alive.
        return translate(backend_, source_, target_, std::move(requests), std::move(token));
    }

    QCoro::Task<std::expected<void, TranslationError>> prepareTranslation(std::stop_token token) override
    {
        return prepare(backend_, source_, target_, std::move(token));
    }

private:
    std::shared_ptr<Backend> backend_;
    Language source_;
    Language target_;
};

class ApertiumTranslator final : public Translator
{
public:
    explicit ApertiumTranslator(ApertiumOptions options) : backend_(std::make_shared<Backend>(std::move(options))) {}

    TranslatorCapabilities capabilities() const override
    {
        return {.directSessions = true, .reportsNotInstalled = true};
    }

    QCoro::Task<LanguageAvailabilityStatus> status(Language source, Language target) override
    {
        co_return apertium::availability(backend_->modesDirectory, source, target);
    }

    QCoro::Task<QList<Language>> supportedLanguages() override { co_return apertium::supportedLanguages(); }

    std::shared_ptr<TranslationSession> makeSession(Language source, Language target) override
    {
        return std::make_shared<ApertiumSession>(backend_, std::move(source), std::move(target));
    }

    void relax() override { backend_->pipelines.keepOnlyLatest(); }
    int warmPipelines() const override { return int(backend_->pipelines.idleCount()); }

private:
    std::shared_ptr<Backend> backend_;
};

} // namespace

std::shared_ptr<Translator> makeApertiumTranslator(ApertiumOptions options)
{
    return std::make_shared<ApertiumTranslator>(std::move(options));
}

void endApertiumProcesses()
{
    // endAll() is static, so no translator or Backend is needed at hand.
    apertium::Pipeline::endAll();
}

} // namespace korvane::platform
