// The onboarding guide's pages, as the gallery renders them.

#include "OnboardingGallery.h"
#include "Scenery.h"
#include "Stills.h"

#include "windows/OnboardingView.h"
#include "windows/OnboardingViewModel.h"
#include "theme/ApplicationWindow.h"
#include "theme/FrameClock.h"
#include "platform/Translation.h"

#include <memory>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

// Only the try-it page's pair is on the machine.
std::shared_ptr<gallery::StillPacks> spanishIntoEnglishOnly()
{
    auto packs = std::make_shared<gallery::StillPacks>();
    packs->catalogue = platform::makeApertiumTranslator();
    packs->answer = [](const platform::Language& source, const platform::Language& target) {
        return source.minimalIdentifier() == u"es"_s && target.minimalIdentifier() == u"en"_s
            ? LanguagePackStatus::installed
            : LanguagePackStatus::notInstalled;
    };
    return packs;
}

// A pack installation that the installer refuses, with its reason.
class RefusedInstallation final : public platform::TranslationSession
{
public:
    RefusedInstallation(platform::Language source, platform::Language target)
        : source_(std::move(source)),
          target_(std::move(target))
    {}
    platform::Language sourceLanguage() const override { return source_; }
    platform::Language targetLanguage() const override { return target_; }
    QCoro::Task<std::expected<QList<platform::TranslationResponse>, platform::TranslationError>> translations(
        QList<platform::TranslationRequest>, std::stop_token) override
    {
        co_return std::unexpected(platform::TranslationError{platform::TranslationError::Kind::failed, {}});
    }
    QCoro::Task<std::expected<void, platform::TranslationError>> prepareTranslation(std::stop_token) override
    {
        co_return std::unexpected(platform::TranslationError{
            platform::TranslationError::Kind::failed,
            u"The system did not authorise the installation. Try again, or install the language with “sudo apt "
            u"install apertium-eng-cat”."_s});
    }

private:
    platform::Language source_;
    platform::Language target_;
};

} // namespace

void renderOnboardingPages(const std::function<void(const QString&, const QImage&)>& save)
{
    struct State
    {
        QString name;
        OnboardingViewModel::Page page;
        bool access;
        std::function<void(OnboardingViewModel&)> prepare;
        // Seconds the picture runs once shown (mid-loop for every picture, springs settled), and what
        // changes then, shown that long after.
        double seconds = 1.2;
        std::function<void(OnboardingViewModel&, gallery::StillPermission&)> change = {};
        double secondsAfterChange = 0;
        // The target stored by an earlier run, when there is one.
        QString target = {};
        // Whether a tray shows Korvane's icon, as the done page's picture has it.
        bool tray = true;
    };
    // The theme's spring a third of the way.
    constexpr double springing = 0.05;
    const QList<State> states{
        {u"onboarding-1-welcome"_s, OnboardingViewModel::Page::welcome, true, {}},
        {u"onboarding-2-permission-granted"_s, OnboardingViewModel::Page::permission, true, {}},
        {u"onboarding-2-permission-waiting"_s, OnboardingViewModel::Page::permission, false,
         [](OnboardingViewModel& model) { model.requestAccess(); }},
        {u"onboarding-2-permission-turning-on"_s, OnboardingViewModel::Page::permission, false,
         [](OnboardingViewModel& model) { model.requestAccess(); }, 1.2,
         [](OnboardingViewModel& model, gallery::StillPermission& permission) {
             permission.access = true;
             model.refreshAccess();
         },
         springing},
        {u"onboarding-3-language"_s, OnboardingViewModel::Page::language, true, {}},
        {u"onboarding-3-language-ready-arriving"_s, OnboardingViewModel::Page::language, true, {}, springing},
        // Catalan read into English: the pack is not here, and the line under the row says what a
        // download does.
        {u"onboarding-3-language-from-catalan"_s,
         OnboardingViewModel::Page::language,
         true,
         {},
         1.2,
         [](OnboardingViewModel& model, gallery::StillPermission&) { model.selectSource(u"ca"_s); },
         1.2},
        {u"onboarding-3-language-download-failed"_s,
         OnboardingViewModel::Page::language,
         true,
         {},
         1.2,
         [](OnboardingViewModel& model, gallery::StillPermission&) {
             model.selectSource(u"ca"_s);
             gallery::settle();
             // The refusal is handed over at once: the picture installs nothing.
             model.requestDownload();
             model.packDownload().perform(
                 std::make_shared<RefusedInstallation>(model.sourceLanguage(), model.targetLanguage()), {});
         },
         1.2},
        // The guide reopened at the language page with a target English pages do not reach: two
        // lines under the row from the start.
        {u"onboarding-3-language-reopened-into-french"_s,
         OnboardingViewModel::Page::language,
         true,
         {},
         1.2,
         {},
         0,
         u"fr"_s},
        {u"onboarding-4-try-it"_s, OnboardingViewModel::Page::tryIt, true, {}},
        {u"onboarding-4-try-it-without-access"_s, OnboardingViewModel::Page::tryIt, false, {}},
        {u"onboarding-5-done"_s, OnboardingViewModel::Page::done, true, {}},
        {u"onboarding-5-done-without-tray"_s, OnboardingViewModel::Page::done, true, {}, 1.2, {}, 0, {}, false},
        {u"onboarding-5-done-login-item-failed"_s, OnboardingViewModel::Page::done, true,
         [](OnboardingViewModel& model) { model.finish(); }},
    };
    for (const State& state : states) {
        auto permission = std::make_shared<gallery::StillPermission>();
        permission->access = state.access;
        auto settings = std::make_shared<gallery::StillSettings>();
        settings->stored.onboardingPage = qint64(state.page);
        if (!state.target.isEmpty())
            settings->stored.targetLanguage = platform::Language::fromIdentifier(state.target);
        OnboardingViewModel model(
            {permission, settings, spanishIntoEnglishOnly(), std::make_shared<gallery::StillLoginItems>(), nullptr,
             platform::makeApertiumTranslator(), [tray = state.tray] { return tray; }},
            {u"Ctrl+Alt+A"_s, {u"Ctrl"_s, u"Alt"_s, u"A"_s}, u"Ctrl+Alt+S"_s}, [] {}, [] {});
        if (state.prepare)
            state.prepare(model);
        const auto clock = std::make_shared<ManualFrameClock>(800'000'003.0);
        OnboardingView view(&model, {clock, platform::fixedMotionPreference(false)}, platform::systemClock());
        view.setAttribute(Qt::WA_DontShowOnScreen);
        applyDarkAppearance(&view);
        view.show();
        gallery::settle();
        clock->run(state.seconds);
        if (state.change) {
            state.change(model, *permission);
            clock->run(state.secondsAfterChange);
        }
        // What the changes asked of the layout, as the event loop would have done meanwhile.
        gallery::settle();
        QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        view.render(&image);
        save(state.name, image);
    }
}
