/*
 * Builds a settings model on fakes that a test can steer and inspect. The fixture owns the
 * services and hands them to the model it makes, so a test sets up a fake, drives the model, then
 * reads the same fake for the outcome. Settings go through a real store wrapped in a counter,
 * while language pack answers wait on a manual clock. Asynchronous calls are started through a
 * helper that returns a flag; the test advances the clock and then checks that flag.
 */
#pragma once

#include "windows/SettingsViewModel.h"
#include "services/IniSettingsStore.h"
#include "fakes/FakeAnalyticsService.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "fakes/FakeLanguagePackService.h"
#include "fakes/FakeLoginItemService.h"
#include "fakes/FakeTranslator.h"
#include "support/AsyncTesting.h"

#include <QStringList>

#include <memory>

namespace korvane::testing {

// The real settings store on a settings file of its own, counting its saves.
class CountingSettingsStore final : public SettingsStore
{
public:
    TemporaryDefaults file;
    // Must stay declared after file: members are built in declaration order, and this one takes
    // file.defaults.
    IniSettingsStore store{file.defaults};
    int saves = 0;

    // Passes on the inner store's signal, so listeners on the wrapper also hear of writes made
    // straight to store.
    CountingSettingsStore() { connect(&store, &SettingsStore::changed, this, &SettingsStore::changed); }

    AppSettings load() override { return store.load(); }
    void save(const AppSettings& settings) override
    {
        // Counts calls made through the wrapper; a test that plays another writer saves on the
        // inner store and leaves the count alone.
        ++saves;
        store.save(settings);
    }
};

class FakeUpdateService final : public UpdateService
{
public:
    bool available = true;
    bool automatic = true;
    int checks = 0;

    bool isAvailable() const override { return available; }
    std::optional<QString> pendingUpdateVersion() const override { return std::nullopt; }
    // With available false this reports false even while automatic is still true.
    bool checksForUpdatesAutomatically() const override { return available && automatic; }
    void setChecksForUpdatesAutomatically(bool enabled) override
    {
        if (available)
            automatic = enabled;
    }
    void checkForUpdates() override { ++checks; }
};

// A settings model on fakes, with English ↔ Spanish installed and French to be downloaded.
struct SettingsFixture
{
    // Declared before packs, whose constructor takes it; advancing it releases the pack answers a
    // test waits for.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<FakeLanguagePackService> packs = std::make_shared<FakeLanguagePackService>(clock);
    std::shared_ptr<CountingSettingsStore> store = std::make_shared<CountingSettingsStore>();
    std::shared_ptr<FakeLoginItemService> loginItems = std::make_shared<FakeLoginItemService>();
    std::shared_ptr<FakeAnalyticsService> analytics = std::make_shared<FakeAnalyticsService>();
    std::shared_ptr<FakeUpdateService> updates = std::make_shared<FakeUpdateService>();
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>();
    platform::ApplicationInfo applicationInfo{QVariantMap{{QStringLiteral("ShortVersion"), QStringLiteral("1.4")},
                                                          {QStringLiteral("BundleVersion"), QStringLiteral("27")}}};

    SettingsFixture()
    {
        // Pairs read source>target. French has no entry, so en>fr starts out as not downloaded.
        packs->installed = {QStringLiteral("es>en"), QStringLiteral("en>es")};
        for (const auto* id : {u"en", u"es", u"fr", u"ca"})
            translator->supported << platform::Language::fromIdentifier(id);
    }

    std::shared_ptr<SettingsViewModel> makeModel(bool withUpdates = true)
    {
        auto model = std::make_shared<SettingsViewModel>(packs, store, loginItems, analytics,
                                                         withUpdates ? updates : nullptr, translator, applicationInfo);
        // No desktop in particular, whatever session the tests run in, unless a test names one.
        model->setDesktop({});
        return model;
    }

    // Each event as "name key=value …".
    QStringList events() const
    {
        QStringList described;
        for (const AnalyticsEvent& event : analytics->events) {
            QString line = event.name();
            const AnalyticsProperties properties = event.properties();
            // Properties whose payload is not a string are left out of the line.
            for (auto it = properties.begin(); it != properties.end(); ++it)
                if (const auto* text = std::get_if<QString>(&it.value().payload))
                    line += u' ' + it.key() + u'=' + *text;
            described << line;
        }
        return described;
    }
};

// Runs a task to its end, as far as the event loop and the manual clock take it.
inline std::shared_ptr<bool> run(QCoro::Task<void> task)
{
    auto done = std::make_shared<bool>(false);
    // The task and flag are parameters, not captures: parameters live in the coroutine's frame,
    // while captures would die with this temporary lambda at the first suspension.
    [](QCoro::Task<void> running, std::shared_ptr<bool> finished) -> QCoro::Task<void> {
        co_await running;
        *finished = true;
    }(std::move(task), done);
    // Already true here if the task finished without suspending.
    return done;
}

} // namespace korvane::testing
