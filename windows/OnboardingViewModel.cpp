/*
 * Holds the state of a paged first-run guide and supplies its view with texts, button titles and
 * actions. The getters compute their strings from the current page and a few flags, while
 * primaryAction, secondaryAction and goBack move between pages through setPage, which stores the
 * page so a later start resumes there. Language choices go through selectTarget and selectSource,
 * which start coroutines that ask which languages can be translated and whether the pair's pack is
 * installed. Those answers arrive late, so they are checked against the current pair before being
 * stored.
 */
#include "windows/OnboardingViewModel.h"

#include "windows/DesktopTexts.h"
#include "capture/ObservedField.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace korvane {

namespace {

AnalyticsEvent::OnboardingStep stepOf(OnboardingViewModel::Page page)
{
    using Page = OnboardingViewModel::Page;
    using Step = AnalyticsEvent::OnboardingStep;
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a page is added. The return after the switch only serves a value outside the enum.
    switch (page) {
    case Page::welcome:
        return Step::welcome;
    case Page::permission:
        return Step::permission;
    case Page::language:
        return Step::language;
    case Page::tryIt:
        return Step::tryIt;
    case Page::done:
        return Step::done;
    }
    return Step::welcome;
}

qint64 rawValue(OnboardingViewModel::Page page)
{
    return qint64(page);
}

} // namespace

std::optional<OnboardingViewModel::Page> OnboardingViewModel::pageFromRawValue(qint64 value)
{
    // The cast below relies on the pages being numbered without gaps from 0 up to pageCount - 1. A
    // stored value of -1 or of pageCount gives nullopt, and the constructor then starts at the
    // welcome page.
    if (value < 0 || value >= pageCount)
        return std::nullopt;
    return Page(value);
}

// Several initialisers read services_ or accessTexts_, and members are initialised in the order
// the class declares them, so those two must stay declared ahead of their readers. Only
// shortcuts.window is moved out of shortcuts here; the body still reads its other members.
OnboardingViewModel::OnboardingViewModel(Services services, Shortcuts shortcuts, std::function<void()> onTryIt,
                                         std::function<void()> onClose, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      desktop_(services_.permission->desktopScreenAccess()),
      accessTexts_(ScreenAccessTexts::forRoute(ScreenAccessRoute::of(*services_.permission))),
      onTryIt_(std::move(onTryIt)),
      onClose_(std::move(onClose))
      // Only what this copy does: one without a statistics key, or with them switched off, sends none.
      ,
      analyticsNote_(services_.analytics && services_.analytics->isActive()
                         ? u"Korvane shares anonymous usage statistics, never your text or screen. Change it in "
                           u"Settings."_s
                         : u"Korvane sends no usage statistics, and never your text or screen."_s),
      windowTitle_(u"Welcome to Korvane"_s),
      backButtonTitle_(u"Back"_s),
      shortcutText_(shortcuts.region.value_or(u"your shortcut (set one in Settings)"_s))
      // In words: no symbol for "a shortcut" is drawn by every font.
      ,
      shortcutKeys_(shortcuts.region ? shortcuts.regionKeys : QStringList{u"Shortcut"_s}),
      windowShortcutText_(std::move(shortcuts.window)),
      permissionPromptTitle_(accessTexts_.promptTitle),
      permissionPromptText_(accessTexts_.promptText),
      // The guide downloads the language picked under "From" to read in the user's own: that is the
      // language whose pack a failure names, not the target every other pair shares.
      download_(new PackDownload(services_.translator, services_.languagePacks, PackDownload::Naming::source, this))
{
    // Each change is announced twice: by its own signal and by the general changed(). The texts
    // computed in packStatusText depend on the download, so listeners of either signal must hear
    // of it.
    connect(download_, &PackDownload::pairChanged, this, [this] {
        Q_EMIT isDownloadRequestedChanged();
        Q_EMIT changed();
    });
    connect(download_, &PackDownload::errorChanged, this, [this] {
        Q_EMIT downloadErrorChanged();
        Q_EMIT changed();
    });
    // An answer for a pair that is no longer chosen is dropped.
    connect(download_, &PackDownload::checked, this, [this](const LanguagePair& pair, LanguagePackStatus status) {
        if (pair == LanguagePair{sourceLanguage_, targetLanguage_})
            setPackStatus(status);
    });

    // A display string without key names (an unusual one) still gets its caps.
    if (shortcuts.region && shortcutKeys_.isEmpty())
        shortcutKeys_ = QStringList{*shortcuts.region};
    // Keys that never reach Korvane are not offered: the desktop runs the command it is given.
    if (shortcuts.regionCommand) {
        // A command takes precedence over a shortcut the app would receive itself: the text set by
        // the initialiser is replaced, the key caps shrink to one generic cap, and the window
        // shortcut is dropped.
        regionCommand_ = shortcuts.regionCommand;
        shortcutText_ = DesktopTexts::keysForCommand(desktop_, *regionCommand_);
        shortcutKeys_ = QStringList{u"Shortcut"_s};
        windowShortcutText_.reset();
    }
    offersWindowPicking_ = shortcuts.offersWindowPicking;
    if (!offersWindowPicking_)
        windowShortcutText_.reset();

    hasAccess_ = services_.permission->hasScreenRecordingAccess();
    // Without a function to ask, a tray is assumed to exist. With one, its answer counts, and
    // setPage asks again on reaching the last page.
    hasTray_ = !services_.hasTray || services_.hasTray();
    const AppSettings settings = services_.settings->load();
    targetLanguage_ = settings.targetLanguage;
    sourceLanguage_ = settings.preferredSourceLanguage;
    // Until the guide has been completed once, the choice starts switched on even if the login
    // item is disabled. Afterwards it mirrors the system: disabled gives false, any other status
    // true. Nothing is changed in the system before finish().
    opensAtLogin_ = services_.loginItems->status() != LoginItemStatus::disabled || !settings.hasCompletedOnboarding;

    // Through the setter, so the page is saved back (and reported when it is not the first).
    setPage(pageFromRawValue(settings.onboardingPage).value_or(Page::welcome));
    // setPage records a step only if the page changed, so starting on the page that page_ already
    // held would go unrecorded without this call. If setPage did record it, the furthest step
    // stored makes this a no-op.
    recordStepIfNew();
}

OnboardingViewModel::~OnboardingViewModel()
{
    // Destroying a stop source does not request a stop, so it has to be done explicitly. It tells
    // pack checks still running with this token that their model is going away.
    lifetime_.request_stop();
}

void OnboardingViewModel::setPage(Page page)
{
    // The tray is asked before the page changes because body() on the last page depends on
    // hasTray_, and listeners may read it as soon as pageChanged is emitted.
    if (page == Page::done && services_.hasTray)
        hasTray_ = services_.hasTray();
    // The page is written back even when it did not change, which replaces an out-of-range stored
    // value. recordStepIfNew loads and saves its own copy of the settings, so it must run after
    // this save; run between the load and the save, its furthest step would be overwritten by the
    // older copy.
    const bool isNew = assignObserved(*this, page_, page, &OnboardingViewModel::pageChanged);
    AppSettings settings = services_.settings->load();
    settings.onboardingPage = rawValue(page_);
    services_.settings->save(settings);
    if (isNew)
        recordStepIfNew();
}

void OnboardingViewModel::recordStepIfNew()
{
    if (!services_.analytics || !services_.analytics->isActive())
        return;
    AppSettings settings = services_.settings->load();
    // The stored number is a high-water mark, so going back and forth counts a step once. With 2
    // stored, returning to page 1 and then to 2 sends nothing, and reaching 3 stores 3 and sends
    // one event. While statistics are inactive the mark does not move.
    if (settings.furthestOnboardingStepRecorded >= rawValue(page_))
        return;
    settings.furthestOnboardingStepRecorded = rawValue(page_);
    services_.settings->save(settings);
    services_.analytics->track(AnalyticsEvent::onboardingStep(stepOf(page_)));
}

void OnboardingViewModel::track(const AnalyticsEvent& event)
{
    // The analytics service is optional, so callers can report events without testing for it.
    if (services_.analytics)
        services_.analytics->track(event);
}

void OnboardingViewModel::setHasAccess(bool value)
{
    assignObserved(*this, hasAccess_, value, &OnboardingViewModel::hasAccessChanged);
}

void OnboardingViewModel::setDidRequestAccess(bool value)
{
    assignObserved(*this, didRequestAccess_, value, &OnboardingViewModel::didRequestAccessChanged);
}

void OnboardingViewModel::setLanguageOptions(QList<LanguageOption> value)
{
    assignObserved(*this, languageOptions_, std::move(value), &OnboardingViewModel::languageOptionsChanged);
}

void OnboardingViewModel::setTargetLanguage(platform::Language value)
{
    // A download asked for the old pair is no longer wanted.
    if (assignObserved(*this, targetLanguage_, std::move(value), &OnboardingViewModel::targetLanguageChanged))
        download_->withdraw();
}

void OnboardingViewModel::setSourceLanguage(platform::Language value)
{
    if (assignObserved(*this, sourceLanguage_, std::move(value), &OnboardingViewModel::sourceLanguageChanged))
        download_->withdraw();
}

void OnboardingViewModel::setPackStatus(std::optional<LanguagePackStatus> value)
{
    assignObserved(*this, packStatus_, value, &OnboardingViewModel::packStatusChanged);
}

void OnboardingViewModel::setDidTranslate(bool value)
{
    assignObserved(*this, didTranslate_, value, &OnboardingViewModel::didTranslateChanged);
}

void OnboardingViewModel::setDidStartTrying(bool value)
{
    assignObserved(*this, didStartTrying_, value, &OnboardingViewModel::didStartTryingChanged);
}

void OnboardingViewModel::setOpensAtLogin(bool value)
{
    assignObserved(*this, opensAtLogin_, value, &OnboardingViewModel::opensAtLoginChanged);
}

void OnboardingViewModel::setLoginItemError(std::optional<QString> value)
{
    assignObserved(*this, loginItemError_, std::move(value), &OnboardingViewModel::loginItemErrorChanged);
}

QString OnboardingViewModel::title() const
{
    switch (page_) {
    case Page::welcome:
        return u"Translate anything on your screen"_s;
    case Page::permission:
        return hasAccess_ ? accessTexts_.grantedTitle : accessTexts_.refusedTitle;
    case Page::language:
        return u"Translate into which language?"_s;
    case Page::tryIt:
        return u"Try it on this menu"_s;
    case Page::done:
        return u"You're all set"_s;
    }
    return {};
}

QString OnboardingViewModel::body() const
{
    switch (page_) {
    case Page::welcome:
        return u"Press "_s + shortcutText_
            + u" and drag over any text: a website, a PDF, a menu, a game. The translation appears right on top "
              u"of it, and nothing leaves your computer."_s;
    case Page::permission:
        return hasAccess_ ? accessTexts_.grantedBody : accessTexts_.refusedBody;
    case Page::language:
        return u"We picked your computer's language. Korvane works out what you're reading by itself."_s;
    case Page::tryIt:
        return u"Press "_s + shortcutText_
            + u", then drag over the dishes. Hold the eye at the selection's corner to see the original. Esc "
              u"closes the translation."_s;
    case Page::done:
        return DesktopTexts::doneBody(desktop_, hasTray_);
    }
    return {};
}

QString OnboardingViewModel::primaryTitle() const
{
    switch (page_) {
    case Page::welcome:
        return u"Get Started"_s;
    case Page::permission:
        // These conditions must stay in step with the permission case of primaryAction, or the
        // button would say one thing and do another. Access or nothing to request means moving on,
        // an earlier request means opening the settings if there is a title for that, and
        // otherwise the access is requested.
        if (hasAccess_)
            return u"Continue"_s;
        if (didRequestAccess_ && !accessTexts_.openSettingsAfterRequestTitle.isEmpty())
            return accessTexts_.openSettingsAfterRequestTitle;
        // Where nothing can be asked the page only explains, and moves on.
        return accessTexts_.requestButtonTitle.isEmpty() ? u"Continue"_s : accessTexts_.requestButtonTitle;
    case Page::language:
        return u"Continue"_s;
    case Page::tryIt:
        // Either flag turns the button into "Continue": a user whose attempt has started can move
        // on without a finished translation.
        return !didTranslate_ && !didStartTrying_ ? u"Try It Now"_s : u"Continue"_s;
    case Page::done:
        return u"Start Using Korvane"_s;
    }
    return {};
}

std::optional<QString> OnboardingViewModel::secondaryTitle() const
{
    // An empty result means the page has no secondary button. On the try-it page "Skip" leads to
    // the last page and "Try Again" starts another attempt, the same split that secondaryAction
    // makes on didStartTrying_.
    switch (page_) {
    case Page::permission:
        if (hasAccess_ || accessTexts_.requestButtonTitle.isEmpty())
            return std::nullopt;
        return u"Later"_s;
    case Page::tryIt:
        if (didTranslate_)
            return std::nullopt;
        return didStartTrying_ ? u"Try Again"_s : u"Skip"_s;
    case Page::welcome:
    case Page::language:
    case Page::done:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> OnboardingViewModel::permissionHint() const
{
    if (page_ != Page::permission || hasAccess_)
        return std::nullopt;
    return didRequestAccess_ ? accessTexts_.hintAfterRequest : accessTexts_.hintBeforeRequest;
}

QString OnboardingViewModel::stepLabel() const
{
    // Raw values count from 0 and the label from 1, so raw value 1 reads as step 2.
    return u"Step %1 of %2"_s.arg(rawValue(page_) + 1).arg(pageCount);
}

QList<LanguageOption> OnboardingViewModel::sourceOptions() const
{
    // The stored sources belong to the target they were loaded for. After a switch of target the
    // list is empty until loadingSources has answered for the new one, so no source of the old
    // target is offered.
    if (!sourcesTarget_ || !sourcesTarget_->isSameLanguage(targetLanguage_))
        return {};
    return LanguageOption::options(sourcesIntoTarget_);
}

QString OnboardingViewModel::pairText() const
{
    return sourceLanguage_.displayName() + u" → "_s + targetLanguage_.displayName();
}

std::optional<QString> OnboardingViewModel::englishNote() const
{
    const platform::Language english = englishLanguage();
    // No note is given while the reach is still unknown, when the target is English itself, or
    // when English does reach the target.
    if (!reach_ || targetLanguage_.isSameLanguage(english) || reach_->reaches(english, targetLanguage_))
        return std::nullopt;
    const QString target = targetLanguage_.displayName();
    const bool sourcesKnown = sourcesTarget_ && sourcesTarget_->isSameLanguage(targetLanguage_);
    // Saying that nothing translates into the target needs both lookups to agree, and the second
    // must have been made for this very target. Until then one of the milder sentences below is
    // used.
    if (reach_->sourcesOf(targetLanguage_).isEmpty() && sourcesKnown && sourcesIntoTarget_.isEmpty())
        return u"Korvane can't translate into "_s + target + u" here. Pick another language."_s;
    // The chosen source is not among the known ones, so the sentence must not promise that its
    // pages can be translated.
    if (sourcesKnown && !sourcesIntoTarget_.contains(sourceLanguage_))
        return u"English pages can't be translated into "_s + target + u"."_s;
    return u"English pages can't be translated into "_s + target + u"; "_s + sourceLanguage_.displayName()
        + u" pages can."_s;
}

QString OnboardingViewModel::packStatusText() const
{
    // The order sets the priority: a running download hides an earlier error, and an error hides
    // the pack's status.
    if (isDownloadRequested())
        return u"Downloading "_s + pairText() + u" from Debian…"_s;
    if (const std::optional<QString>& error = downloadError())
        return *error;
    const std::optional<QString> note = englishNote();
    const auto withNote = [&](const QString& text) { return note ? *note + u' ' + text : text; };
    if (packStatus_ == LanguagePackStatus::installed) {
        // "From now on" only of a direction English pages take, or when they need none.
        const bool forEnglishPages =
            sourceLanguage_.isSameLanguage(englishLanguage()) || targetLanguage_.isSameLanguage(englishLanguage());
        return withNote(pairText() + (forEnglishPages ? u" works offline from now on."_s : u" works offline."_s));
    }
    if (packStatus_ == LanguagePackStatus::unsupported) {
        // This compares against the opening words of a sentence built in englishNote. Rewording it
        // there without changing it here would show two sentences that both say the target is out
        // of reach.
        if (note && note->startsWith(u"Korvane can't translate into"_s))
            return *note;
        return withNote(u"Korvane can't translate "_s + pairText() + u" yet. Pick another language."_s);
    }
    // Reached for any remaining status, including none at all while the answer is still awaited.
    return withNote(u"The system asks you to confirm. Skip it, and Korvane asks when it first meets a new language."_s);
}

bool OnboardingViewModel::canRequestDownload() const
{
    return packStatus_ == LanguagePackStatus::notInstalled && !isDownloadRequested();
}

std::optional<platform::Language> OnboardingViewModel::runSource() const
{
    // The reach loaded with the target list decides first. Failing that, the first source offered
    // for the current target is taken, which is nothing while those sources are not loaded.
    if (reach_) {
        if (const auto source = reach_->runSource(targetLanguage_))
            return source;
    }
    const QList<LanguageOption> sources = sourceOptions();
    if (!sources.isEmpty())
        return sources.first().language;
    return std::nullopt;
}

void OnboardingViewModel::followRunSource()
{
    // A source the user picked stays until selectTarget clears the flag. Without this check, a
    // later loadLanguages would replace the pick.
    if (sourceChosen_)
        return;
    if (const auto source = runSource()) {
        setSourceLanguage(*source);
        return;
    }
    // Nothing known to reach the target: at least never a language into itself.
    if (sourceLanguage_.isSameLanguage(targetLanguage_)) {
        // Takes the first language the user reads that differs from the target. If there is none,
        // the source stays as it is.
        for (const platform::Language& reader : readLanguages(services_.settings->load().preferredSourceLanguage)) {
            if (!reader.isSameLanguage(targetLanguage_)) {
                setSourceLanguage(reader);
                return;
            }
        }
    }
}

void OnboardingViewModel::primaryAction()
{
    switch (page_) {
    case Page::welcome:
        setPage(Page::permission);
        return;
    case Page::permission:
        // The branches follow the same order as primaryTitle. Where nothing can be requested the
        // guide moves on without access.
        if (hasAccess_ || accessTexts_.requestButtonTitle.isEmpty())
            setPage(Page::language);
        else if (didRequestAccess_ && !accessTexts_.openSettingsAfterRequestTitle.isEmpty())
            services_.permission->openScreenRecordingSettings();
        else
            requestAccess();
        return;
    case Page::language:
        setPage(Page::tryIt);
        return;
    case Page::tryIt:
        if (!didTranslate_ && !didStartTrying_) {
            // The flag is set before the callback runs, so anything the callback triggers already
            // finds the attempt started. From then on the next press goes to the last page.
            setDidStartTrying(true);
            if (onTryIt_)
                onTryIt_();
        } else {
            setPage(Page::done);
        }
        return;
    case Page::done:
        finish();
        return;
    }
}

void OnboardingViewModel::secondaryAction()
{
    switch (page_) {
    case Page::permission:
        setPage(Page::language);
        return;
    case Page::tryIt:
        // After a start without a translation this repeats the attempt. Before any start it skips
        // to the last page, leaving didTranslate_ false for the completion event.
        if (!didTranslate_ && didStartTrying_) {
            if (onTryIt_)
                onTryIt_();
        } else {
            setPage(Page::done);
        }
        return;
    case Page::welcome:
    case Page::language:
    case Page::done:
        return;
    }
}

void OnboardingViewModel::goBack()
{
    switch (page_) {
    case Page::permission:
        setPage(Page::welcome);
        break;
    case Page::language:
        setPage(Page::permission);
        break;
    case Page::tryIt:
        setPage(Page::language);
        break;
    case Page::welcome:
    case Page::done:
        return;
    }
    // The access may have changed while another page was shown, so it is read again after each
    // step back. The welcome and last pages return earlier and do not get here.
    refreshAccess();
}

void OnboardingViewModel::refreshAccess()
{
    setHasAccess(services_.permission->hasScreenRecordingAccess());
}

void OnboardingViewModel::requestAccess()
{
    // Set whatever the request returns. After a refusal the button then offers the system
    // settings, if there is a title for that, and the hint switches to the one for after a
    // request.
    setDidRequestAccess(true);
    setHasAccess(services_.permission->requestScreenRecordingAccess());
}

void OnboardingViewModel::noteTranslated()
{
    // Counts only the first translation made on the try-it page. One made on another page neither
    // sets the flag nor moves the guide.
    if (page_ != Page::tryIt || didTranslate_)
        return;
    setDidTranslate(true);
    setPage(Page::done);
}

void OnboardingViewModel::restart()
{
    // Both flags are cleared so the try-it page begins afresh; with didTranslate_ still set,
    // noteTranslated would ignore the next translation.
    setDidTranslate(false);
    setDidStartTrying(false);
    setPage(Page::welcome);
}

void OnboardingViewModel::finish()
{
    bool failedNow = false;
    // After a failed change the next press skips this block and goes straight on to closing, so an
    // autostart entry that cannot be changed does not keep the user in the guide.
    if (!loginItemChangeFailed_) {
        const LoginItemStatus status = services_.loginItems->status();
        // An item awaiting approval counts as on. With that status and the choice switched on, the
        // two agree and setEnabled is not called again.
        const bool isOn = status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
        if (opensAtLogin_ != isOn) {
            if (services_.loginItems->setEnabled(opensAtLogin_)) {
                track(AnalyticsEvent::settingChanged(AnalyticsEvent::Setting::launchAtLogin,
                                                     opensAtLogin_ ? u"on"_s : u"off"_s));
            } else {
                loginItemChangeFailed_ = true;
                failedNow = true;
                setLoginItemError(u"Korvane couldn't change its autostart entry. You can do it in Settings."_s);
            }
        }
    }
    // Runs even after a failed login item change, so the guide counts as completed although its
    // window stays open for the error.
    markCompleted();
    // A failed change stays on screen until the user has seen it and presses again.
    if (failedNow)
        return;
    if (onClose_)
        onClose_();
}

void OnboardingViewModel::markCompleted()
{
    AppSettings settings = services_.settings->load();
    // The stored flag makes completion a one-time event: finishing a restarted guide saves and
    // reports nothing.
    if (settings.hasCompletedOnboarding)
        return;
    settings.hasCompletedOnboarding = true;
    services_.settings->save(settings);
    track(AnalyticsEvent::onboardingCompleted(didTranslate_));
}

QCoro::Task<void> OnboardingViewModel::loadLanguages(std::stop_token token)
{
    // The coroutine gets a QPointer and works through it alone, because the model may be destroyed
    // while it is suspended. After every co_await the pointer and the token must be tested again
    // before the model is touched.
    return loadingLanguages(QPointer(this), std::move(token));
}

QCoro::Task<void> OnboardingViewModel::loadingLanguages(QPointer<OnboardingViewModel> model, std::stop_token token)
{
    if (!model || token.stop_requested())
        co_return;
    // The target list is loaded once, while the sources and the pack status below are looked up on
    // every call.
    if (model->languageOptions_.isEmpty()) {
        // Only targets a language the user reads reaches through an installed or installable pack.
        const QList<platform::Language> readers =
            readLanguages(model->services_.settings->load().preferredSourceLanguage);
        const LanguageReach reach = co_await LanguageReach::from(
            model->services_.translator, model->services_.languagePacks, readers, PackCheck::once, token);
        if (!model || token.stop_requested())
            co_return;
        // Tested a second time because another call may have filled the list while this one was
        // suspended. The first answer stays.
        if (model->languageOptions_.isEmpty()) {
            model->reach_ = reach;
            model->setLanguageOptions(reach.options());
        }
    }
    // The order matters: runSource may fall back on the sources loaded here, and the pack query
    // reads the pair that followRunSource settles.
    co_await loadingSources(model, token);
    if (!model || token.stop_requested())
        co_return;
    // The download row names the direction the user's runs take.
    model->followRunSource();
    co_await queryingPackStatus(model, token);
}

QCoro::Task<void> OnboardingViewModel::loadingSources(QPointer<OnboardingViewModel> model, std::stop_token token)
{
    if (!model)
        co_return;
    const platform::Language target = model->targetLanguage_;
    const LanguageReach into = co_await LanguageReach::into(model->services_.translator, model->services_.languagePacks,
                                                            target, PackCheck::once, token);
    // If the user chose another target during the wait, this answer belongs to the old one and is
    // dropped.
    if (!model || token.stop_requested() || model->targetLanguage_ != target)
        co_return;
    const QList<platform::Language> sources = into.sourcesOf(target);
    // An unchanged answer emits nothing, so repeated calls do not make listeners rebuild the list.
    if (model->sourcesTarget_ == target && model->sourcesIntoTarget_ == sources)
        co_return;
    // Both fields are set before the signals go out, since sourceOptions() compares sourcesTarget_
    // with the current target and would return an empty list in between.
    model->sourcesIntoTarget_ = sources;
    model->sourcesTarget_ = target;
    Q_EMIT model->sourceOptionsChanged();
    Q_EMIT model->changed();
}

QCoro::Task<void> OnboardingViewModel::queryingPackStatus(QPointer<OnboardingViewModel> model, std::stop_token token)
{
    if (!model)
        co_return;
    // The pair is copied before the wait so that the answer can be compared with what is chosen
    // afterwards. The local shared pointer keeps the service alive even if the model is destroyed
    // meanwhile.
    const platform::Language source = model->sourceLanguage_;
    const platform::Language target = model->targetLanguage_;
    const std::shared_ptr<LanguagePackService> packs = model->services_.languagePacks;
    // The model's own lifetime ends the re-checks; the caller's token only drops the answer.
    const LanguagePackStatus status = co_await packs->status(source, target, model->lifetime_.get_token());
    if (!model || token.stop_requested() || model->lifetime_.stop_requested())
        co_return;
    // An answer for a pair that is no longer chosen is dropped.
    if (model->sourceLanguage_ == source && model->targetLanguage_ == target)
        model->setPackStatus(status);
}

void OnboardingViewModel::refreshPackStatus()
{
    // Clearing the status first makes canRequestDownload() false until the new answer is in, so
    // the old pair's status cannot start a download. The empty token passed below never requests a
    // stop; the model's lifetime token and the pair comparison decide instead.
    setPackStatus(std::nullopt);
    download_->clearError();
    // Not kept: it ends by itself, and stores only an answer for the pair shown.
    queryingPackStatus(QPointer(this), {});
}

std::optional<LanguageOption> OnboardingViewModel::optionWithId(const QString& id) const
{
    for (const LanguageOption& option : languageOptions_) {
        if (option.language.minimalIdentifier() == id)
            return option;
    }
    return std::nullopt;
}

void OnboardingViewModel::selectTarget(const QString& id)
{
    const std::optional<LanguageOption> option = optionWithId(id);
    // An unknown id and the language already chosen both end here, so nothing is saved or reported
    // and a running download is not withdrawn.
    if (!option || option->language == targetLanguage_)
        return;
    setTargetLanguage(option->language);
    AppSettings settings = services_.settings->load();
    settings.targetLanguage = option->language;
    services_.settings->save(settings);
    track(
        AnalyticsEvent::settingChanged(AnalyticsEvent::Setting::targetLanguage, option->language.minimalIdentifier()));
    // A new target takes the runs' direction again, whatever source was picked for the old one.
    sourceChosen_ = false;
    // The source has to be settled before refreshPackStatus, which queries the pair as it stands
    // at that moment. In the other order a changed source would cause the answer to be dropped.
    followRunSource();
    refreshPackStatus();
    // Not kept: it ends by itself, and stores only the sources of the target shown.
    loadingSources(QPointer(this), lifetime_.get_token());
}

void OnboardingViewModel::selectSource(const QString& id)
{
    // Only a language the "From" list offers: one that reaches the target.
    std::optional<LanguageOption> option;
    for (const LanguageOption& source : sourceOptions()) {
        if (source.id() == id) {
            option = source;
            break;
        }
    }
    if (!option || option->language == sourceLanguage_)
        return;
    // Set before the pack is queried, and only for a real change, so that followRunSource leaves
    // this source alone from now on.
    sourceChosen_ = true;
    setSourceLanguage(option->language);
    refreshPackStatus();
}

void OnboardingViewModel::requestDownload()
{
    // Only a pack that can be installed: not one that is there, unsupported, or not known yet.
    if (!canRequestDownload())
        return;
    // Reported after the guard, so a press that starts nothing is not counted.
    track(AnalyticsEvent::featureUsed(AnalyticsEvent::Feature::languageDownload));
    // The outcome comes back through the signals connected in the constructor: the requested pair,
    // an error, or a checked status that is stored if the pair is still chosen.
    download_->request({sourceLanguage_, targetLanguage_});
}

} // namespace korvane
