#include "windows/SettingsTesting.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

platform::Language language(QStringView id)
{
    return platform::Language::fromIdentifier(id);
}

} // namespace

// Each change is saved as a whole record through the store, reported only through the analytics
// service, and a value equal to the current one does nothing, but for the dimming, which is saved
// on every assignment.
TEST(SettingsViewModel, EachSetterSavesReportsAndActsOnce)
{
    struct Row
    {
        const char* name;
        std::function<void(SettingsViewModel&)> change;
        int saves;
        QStringList events;
        std::function<bool(const AppSettings&, SettingsFixture&)> effect;
    };
    const Row rows[] = {
        {"target",
         [](auto& m) { m.setTargetLanguage(language(u"fr")); },
         1,
         {u"setting_changed setting=target_language value=fr"_s},
         [](const AppSettings& s, auto&) { return s.targetLanguage == language(u"fr"); }},
        {"same target", [](auto& m) { m.setTargetLanguage(language(u"en")); }, 0, {}, {}},
        {"panel on",
         [](auto& m) { m.setShowsTranslationPanel(true); },
         1,
         {u"setting_changed setting=translation_panel value=on"_s},
         [](const AppSettings& s, auto&) { return s.showsTranslationPanel; }},
        {"panel unchanged", [](auto& m) { m.setShowsTranslationPanel(false); }, 0, {}, {}},
        {"dimming",
         [](auto& m) { m.setDimOpacity(0.125); },
         1,
         {},
         [](const AppSettings& s, auto&) { return s.dimOpacity == 0.125; }},
        {"same dimming", [](auto& m) { m.setDimOpacity(0.22); }, 1, {}, {}},
        {"dismiss",
         [](auto& m) { m.setDismissBehavior(DismissBehavior::escOnly); },
         1,
         {u"setting_changed setting=dismiss value=escOnly"_s},
         [](const AppSettings& s, auto&) { return s.dismissBehavior == DismissBehavior::escOnly; }},
        {"same dismiss", [](auto& m) { m.setDismissBehavior(DismissBehavior::clickOutsideOrEsc); }, 0, {}, {}},
        {"statistics off",
         [](auto& m) { m.setSharesUsageStatistics(false); },
         1,
         {},
         [](const AppSettings& s, SettingsFixture& f) { return !s.sharesUsageStatistics && !f.analytics->enabled; }},
        {"updates off",
         [](auto& m) { m.setChecksForUpdatesAutomatically(false); },
         0,
         {},
         [](const AppSettings&, SettingsFixture& f) { return !f.updates->automatic; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SettingsFixture f;
        // Another writer's field, which no change here may overwrite.
        AppSettings other = f.store->load();
        other.onboardingPage = 3;
        f.store->store.save(other);
        const auto model = f.makeModel();
        EXPECT_EQ(f.store->saves, 0) << "making the model saves nothing";

        row.change(*model);
        EXPECT_EQ(f.store->saves, row.saves);
        EXPECT_EQ(f.events(), row.events);
        const AppSettings stored = f.store->load();
        EXPECT_EQ(stored.onboardingPage, 3);
        if (row.effect)
            EXPECT_TRUE(row.effect(stored, f));
    }
}

// A refresh follows what others stored meanwhile without sending an event, saves once (the
// dimming, as loaded), reads the login item again and fetches the languages only once.
TEST(SettingsViewModel, RefreshFollowsTheStoreSilently)
{
    SettingsFixture f;
    const auto model = f.makeModel();
    AppSettings outside = f.store->load();
    outside.targetLanguage = language(u"fr");
    outside.showsTranslationPanel = true;
    outside.dimOpacity = 0.2234;
    f.store->store.save(outside);
    f.loginItems->current = LoginItemStatus::enabled;

    const auto refreshed = run(model->refresh({}));
    EXPECT_EQ(model->packStatusText(), u"Checking…"_s);
    f.clock->advance(2s);
    ASSERT_TRUE(*refreshed);
    EXPECT_EQ(model->targetLanguage(), language(u"fr"));
    EXPECT_TRUE(model->showsTranslationPanel());
    EXPECT_EQ(model->dimOpacity(), 0.2234);
    EXPECT_EQ(model->loginItemStatus(), LoginItemStatus::enabled);
    EXPECT_TRUE(f.events().isEmpty());
    EXPECT_EQ(f.store->saves, 3) << "the target's, the panel's and the dimming's";
    EXPECT_EQ(f.store->load().dimOpacity, 0.2234);
    EXPECT_EQ(model->targetOptions().size(), 4);
    EXPECT_EQ(model->packStatusText(), u"Not downloaded"_s);

    f.translator->supported.clear();
    f.store->saves = 0;
    const auto again = run(model->refresh({}));
    f.clock->advance(2s);
    ASSERT_TRUE(*again);
    EXPECT_EQ(model->targetOptions().size(), 4) << "the list is fetched once per model";
    EXPECT_EQ(f.store->saves, 1);
    // A change by the user right after still reports.
    model->setShowsTranslationPanel(false);
    EXPECT_EQ(f.events(), QStringList{u"setting_changed setting=translation_panel value=off"_s});
}

// A target picked while the previous target's check still waits: that answer is dropped.
TEST(SettingsViewModel, AStalePackAnswerIsDropped)
{
    SettingsFixture f;
    const auto model = f.makeModel();
    model->setTargetLanguage(language(u"fr"));
    EXPECT_EQ(model->packStatusText(), u"Checking…"_s);
    const auto french = run(model->refreshPackStatus({}));
    model->setTargetLanguage(language(u"en"));
    ASSERT_TRUE(*run(model->refreshPackStatus({})));
    EXPECT_EQ(model->packStatusText(), u"Downloaded — works offline"_s);
    f.clock->advance(2s);
    ASSERT_TRUE(*french);
    EXPECT_EQ(model->packStatus(), LanguagePackStatus::installed);
}

// A download asked for while the pack is missing runs once in the session it is handed, and ends
// with the pack's new status or the error text and the button back.
TEST(SettingsViewModel, DownloadOutcomes)
{
    using Outcome = FakeTranslator::Preparation::Outcome;
    struct Row
    {
        const char* name;
        Outcome outcome;
        bool installs;
        std::optional<QString> error;
        QString status;
    };
    const Row rows[] = {
        {"installed", Outcome{}, true, std::nullopt, u"Downloaded — works offline"_s},
        {"refused", std::unexpected(platform::TranslationError{platform::TranslationError::Kind::failed, {}}), false,
         u"French was not downloaded. You can try again."_s, u"Not downloaded"_s},
        // The installer's reason, as every window shows it.
        {"no PackageKit",
         std::unexpected(platform::TranslationError{platform::TranslationError::Kind::failed,
                                                    u"PackageKit is missing. Install it with apt."_s}),
         false, u"French was not downloaded. PackageKit is missing. Install it with apt."_s, u"Not downloaded"_s},
        {"still missing", Outcome{}, false, std::nullopt, u"Not downloaded"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SettingsFixture f;
        const auto model = f.makeModel();
        model->requestDownload();
        EXPECT_FALSE(model->isDownloadRequested()) << "nothing to download before the status is known";
        model->setTargetLanguage(language(u"fr"));
        const auto checked = run(model->refreshPackStatus({}));
        f.clock->advance(2s);
        ASSERT_TRUE(*checked);
        ASSERT_EQ(model->packStatusText(), u"Not downloaded"_s);
        f.analytics->events.clear();

        model->requestDownload();
        model->requestDownload();
        EXPECT_TRUE(model->isDownloadRequested());
        EXPECT_EQ(model->packStatusText(), u"Downloading…"_s);
        EXPECT_EQ(f.events(), QStringList{u"feature_used feature=language_download"_s});

        f.translator->queuedPreparations.push_back(row.outcome);
        // Until the languages are known the runs' direction is taken to be from English.
        ASSERT_EQ(model->downloadSource(), language(u"en"));
        if (row.installs)
            f.packs->installed << u"en>fr"_s;
        const auto done =
            run(model->packDownload().perform(f.translator->makeSession(language(u"en"), language(u"fr")), {}));
        f.clock->advance(2s);
        ASSERT_TRUE(*done);
        EXPECT_FALSE(model->isDownloadRequested());
        EXPECT_EQ(model->downloadError(), row.error);
        EXPECT_EQ(model->packStatusText(), row.status);
    }
}

// A refused login-item change shows its text and the state the system reports, and is reported
// with the value asked for; the next attempt clears the text first.
TEST(SettingsViewModel, ARefusedLoginItemChangeShowsTheRealState)
{
    SettingsFixture f;
    f.loginItems->failure = u"read-only folder"_s;
    const auto model = f.makeModel();
    QObject::connect(model.get(), &SettingsViewModel::loginItemStatusChanged, [] { FAIL() << "status unchanged"; });
    model->setLaunchAtLogin(true);
    EXPECT_EQ(f.loginItems->requests, QList<bool>{true});
    EXPECT_EQ(model->loginItemStatus(), LoginItemStatus::disabled);
    EXPECT_EQ(model->loginItemError(), u"Korvane could not be added to Autostart."_s);
    EXPECT_EQ(f.events(), QStringList{u"setting_changed setting=launch_at_login value=on"_s});
    model->setLaunchAtLogin(false);
    EXPECT_EQ(model->loginItemError(), u"Korvane could not be removed from Autostart."_s);
}

TEST(SettingsViewModel, DerivedTexts)
{
    SettingsFixture f;
    const auto model = f.makeModel();
    for (const auto& [opacity, text] :
         {std::pair{0.22, u"22%"_s}, {0.125, u"13%"_s}, {0.05, u"5%"_s}, {0.6, u"60%"_s}}) {
        model->setDimOpacity(opacity);
        EXPECT_EQ(model->dimPercentText(), text);
    }
    EXPECT_EQ(model->versionLabel, u"Version 1.4 (27)"_s);
    EXPECT_EQ(SettingsViewModel::versionText(platform::ApplicationInfo(QVariantMap{{u"ShortVersion"_s, u"2.0"_s}})),
              u"Version 2.0 (–)"_s);
    EXPECT_EQ(SettingsViewModel::versionText(platform::ApplicationInfo(QVariantMap{{u"BundleVersion"_s, 27}})),
              u"Version – (–)"_s)
        << "a number is not a version text";

    // A stored target the system does not offer is still listed, last, by its name.
    AppSettings stored = f.store->load();
    stored.targetLanguage = language(u"de");
    f.store->store.save(stored);
    const auto other = f.makeModel();
    const auto refreshed = run(other->refresh({}));
    f.clock->advance(2s);
    ASSERT_TRUE(*refreshed);
    const QList<LanguageOption> options = other->visibleTargetOptions();
    ASSERT_EQ(options.size(), 5);
    EXPECT_EQ(options.last().name, u"German"_s);
    EXPECT_EQ(other->selectedTargetID(), u"de"_s);
    other->selectTarget(u"it"_s);
    EXPECT_EQ(other->targetLanguage(), language(u"de")) << "an id that is not listed changes nothing";
    other->selectTarget(u"fr"_s);
    EXPECT_EQ(other->targetLanguage(), language(u"fr"));
}

// The language row speaks of the direction the runs into the target take: from English when a pack
// takes English there, else from the preferred source; never of a language into itself, and it says
// so when English pages cannot be translated.
TEST(SettingsViewModel, LanguageRowNamesTheRunsDirection)
{
    struct Row
    {
        const char16_t* target;
        const char16_t* source;
        QString status;
        std::optional<QString> note;
    };
    const Row rows[] = {
        {u"es", u"en", u"Downloaded — works offline"_s, std::nullopt},
        {u"en", u"es", u"Downloaded — works offline"_s, std::nullopt},
        {u"eo", u"en", u"Downloaded — works offline"_s, std::nullopt},
        {u"fr", u"es", u"Not downloaded"_s,
         u"English pages can't be translated into French; only Spanish pages are."_s},
        {u"de", u"en", u"Not supported"_s, u"Korvane can't translate into German here. Pick another language."_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.target).toStdString());
        SettingsFixture f;
        f.translator->supported << language(u"eo") << language(u"de");
        f.packs->installed << u"en>eo"_s;
        f.packs->unsupported = {u"en>fr"_s, u"en>de"_s, u"es>de"_s};
        AppSettings stored = f.store->load();
        stored.targetLanguage = language(row.target);
        f.store->save(stored);
        const auto model = f.makeModel();
        const auto refreshed = run(model->refresh({}));
        f.clock->advance(2s);
        ASSERT_TRUE(*refreshed);
        EXPECT_EQ(model->downloadSource(), language(row.source));
        EXPECT_EQ(model->packStatusText(), row.status);
        EXPECT_EQ(model->languageNote(), row.note);
        // A stored target nothing reaches stays shown, last, by its name.
        EXPECT_EQ(model->visibleTargetOptions().last().language.isSameLanguage(language(u"de")), row.target == u"de"_s);
    }
}

// A stored target that is no language at all is as good as none; one with a name stays.
TEST(SettingsViewModel, AnUnknownStoredTargetIsTheDefault)
{
    for (const auto& [stored, loaded] :
         {std::pair{u"klingon"_s, u"en"_s}, std::pair{u"tlh"_s, u"tlh"_s}, std::pair{u"ca"_s, u"ca"_s}}) {
        SettingsFixture f;
        f.store->file.defaults->setString(u"targetLanguage", stored);
        EXPECT_EQ(f.store->load().targetLanguage.minimalIdentifier(), loaded) << stored.toStdString();
        EXPECT_EQ(f.makeModel()->targetLanguage().displayName() == stored, false) << "never shown raw";
    }
}
