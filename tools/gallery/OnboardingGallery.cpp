// The onboarding guide's pages, as the gallery renders them.

#include "OnboardingGallery.h"

#include "windows/OnboardingView.h"
#include "windows/OnboardingViewModel.h"
#include "theme/ApplicationWindow.h"
#include "theme/FrameClock.h"

#include <QCoreApplication>

#include <memory>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

class Permission final : public PermissionService
{
public:
    bool access = true;
    bool hasScreenRecordingAccess() override { return access; }
    bool requestScreenRecordingAccess() override { return access; }
    bool openScreenRecordingSettings() override { return false; }
};

class Settings final : public SettingsStore
{
public:
    AppSettings stored;
    AppSettings load() override { return stored; }
    void save(const AppSettings& settings) override { stored = settings; }
};

class Packs final : public LanguagePackService
{
public:
    QCoro::Task<LanguagePackStatus> status(platform::Language source, platform::Language target,
                                           std::stop_token) const override
    {
        co_return source.minimalIdentifier() == u"es"_s && target.minimalIdentifier() == u"en"_s
            ? LanguagePackStatus::installed
            : LanguagePackStatus::notInstalled;
    }
};

class LoginItems final : public LoginItemService
{
public:
    LoginItemStatus status() const override { return LoginItemStatus::disabled; }
    std::expected<void, QString> setEnabled(bool) override { return std::unexpected(u"refused"_s); }
    bool openLoginItemsSettings() override { return false; }
};

class Translator final : public platform::Translator
{
public:
    platform::TranslatorCapabilities capabilities() const override { return {}; }
    QCoro::Task<platform::LanguageAvailabilityStatus> status(platform::Language, platform::Language) override
    {
        co_return platform::LanguageAvailabilityStatus::installed;
    }
    QCoro::Task<QList<platform::Language>> supportedLanguages() override
    {
        QList<platform::Language> languages;
        for (const char16_t* id : {u"en", u"es", u"ca", u"fr", u"it", u"pt", u"gl", u"eu", u"eo"})
            languages.append(platform::Language::fromIdentifier(id));
        co_return languages;
    }
    std::shared_ptr<platform::TranslationSession> makeSession(platform::Language, platform::Language) override
    {
        return nullptr;
    }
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
    };
    const QList<State> states{
        {u"onboarding-1-welcome"_s, OnboardingViewModel::Page::welcome, true, {}},
        {u"onboarding-2-permission-granted"_s, OnboardingViewModel::Page::permission, true, {}},
        {u"onboarding-2-permission-waiting"_s, OnboardingViewModel::Page::permission, false,
         [](OnboardingViewModel& model) { model.requestAccess(); }},
        {u"onboarding-3-language"_s, OnboardingViewModel::Page::language, true, {}},
        {u"onboarding-4-try-it"_s, OnboardingViewModel::Page::tryIt, true, {}},
        {u"onboarding-4-try-it-without-access"_s, OnboardingViewModel::Page::tryIt, false, {}},
        {u"onboarding-5-done"_s, OnboardingViewModel::Page::done, true, {}},
        {u"onboarding-5-done-login-item-failed"_s, OnboardingViewModel::Page::done, true,
         [](OnboardingViewModel& model) { model.finish(); }},
    };
    for (const State& state : states) {
        auto permission = std::make_shared<Permission>();
        permission->access = state.access;
        auto settings = std::make_shared<Settings>();
        settings->stored.onboardingPage = qint64(state.page);
        OnboardingViewModel model({permission, settings, std::make_shared<Packs>(), std::make_shared<LoginItems>(),
                                   nullptr, std::make_shared<Translator>()},
                                  {u"Ctrl+Alt+A"_s, {u"Ctrl"_s, u"Alt"_s, u"A"_s}, u"Ctrl+Alt+S"_s}, [] {}, [] {});
        if (state.prepare)
            state.prepare(model);
        // Mid-loop for every picture.
        const auto clock = std::make_shared<ManualFrameClock>(800'000'003.0);
        OnboardingView view(&model, {clock, platform::fixedMotionPreference(false)}, platform::systemClock());
        view.setAttribute(Qt::WA_DontShowOnScreen);
        applyDarkAppearance(&view);
        view.show();
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        clock->run(1.2);
        QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        view.render(&image);
        save(state.name, image);
    }
}
