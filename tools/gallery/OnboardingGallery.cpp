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
        {u"onboarding-4-try-it"_s, OnboardingViewModel::Page::tryIt, true, {}},
        {u"onboarding-4-try-it-without-access"_s, OnboardingViewModel::Page::tryIt, false, {}},
        {u"onboarding-5-done"_s, OnboardingViewModel::Page::done, true, {}},
        {u"onboarding-5-done-login-item-failed"_s, OnboardingViewModel::Page::done, true,
         [](OnboardingViewModel& model) { model.finish(); }},
    };
    for (const State& state : states) {
        auto permission = std::make_shared<gallery::StillPermission>();
        permission->access = state.access;
        auto settings = std::make_shared<gallery::StillSettings>();
        settings->stored.onboardingPage = qint64(state.page);
        OnboardingViewModel model(
            {permission, settings, spanishIntoEnglishOnly(), std::make_shared<gallery::StillLoginItems>(), nullptr,
             platform::makeApertiumTranslator()},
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
        QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        view.render(&image);
        save(state.name, image);
    }
}
