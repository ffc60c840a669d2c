// Every list of target languages against Debian's Apertium catalogue, through the real translator on
// a folder of installed pairs: none offers a language nothing translates into from the languages a
// user reads, none leaves out one that something does, and each names the sources of a language only
// some of them reach.

#include "support/QtPrinting.h"
#include "capture/LanguageBarViewModel.h"
#include "capture/StatusPanelViewModel.h"
#include "capture/TranslationHistoryService.h"
#include "platform/apertium/ApertiumCatalogue.h"
#include "platform/Translation.h"
#include "reading/LiveLanguagePackService.h"
#include "reading/LanguageReach.h"
#include "windows/OnboardingPages.h"
#include "windows/OnboardingViewModel.h"
#include "windows/SettingsTesting.h"
#include "fakes/FakePermissionService.h"
#include "support/AsyncTesting.h"
#include "support/FakePackageKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using korvane::LanguageBarViewModel;
using korvane::LanguageChoices;
using korvane::LanguageOption;
using korvane::LanguagePackService;
using korvane::LiveLanguagePackService;
using korvane::OnboardingViewModel;
using korvane::SelectionResult;
using korvane::StatusPanelViewModel;
using korvane::platform::Language;
using korvane::platform::LanguageAvailabilityStatus;
using korvane::testing::CountingSettingsStore;
using korvane::testing::FakeAnalyticsService;
using korvane::testing::FakeLoginItemService;
using korvane::testing::FakePackageKit;
using korvane::testing::FakePermissionService;
using korvane::testing::FakeUpdateService;
using korvane::testing::PrivateBus;
using korvane::testing::runUntil;
using korvane::testing::start;
namespace apertium = korvane::platform::apertium;

namespace {

Language lang(const char16_t* identifier)
{
    return Language::fromIdentifier(identifier);
}

QStringList names(const QList<Language>& languages)
{
    QStringList list;
    for (const Language& language : languages)
        list << language.displayName();
    return list;
}

// The real translator on a folder where English ↔ Spanish is installed and every other pair of the
// catalogue still has to be downloaded.
class TargetPickers : public ::testing::Test
{
protected:
    TargetPickers()
    {
        for (const QString& mode : {u"eng-spa"_s, u"spa-eng"_s}) {
            QFile file(modes.filePath(mode + u".mode"_s));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // The languages a user reads that an installed or installable pack takes into `target`, asked
    // of the catalogue itself.
    QList<Language> readersReaching(const Language& target) const
    {
        QList<Language> reaching;
        for (const Language& reader : readers)
            if (!reader.isSameLanguage(target)
                && apertium::availability(modes.path(), reader, target) != LanguageAvailabilityStatus::unsupported)
                reaching << reader;
        return reaching;
    }

    // Every offered option is reachable and names its sources exactly when only some readers (other
    // than itself) reach it; every reachable language of the catalogue is offered.
    void expectTruthful(const char* picker, const QList<LanguageOption>& offered, bool complete = true) const
    {
        QSet<QString> seen;
        for (const LanguageOption& option : offered) {
            seen.insert(option.language.languageCode().value_or(option.id()));
            const QList<Language> reaching = readersReaching(option.language);
            EXPECT_FALSE(reaching.isEmpty())
                << picker << " offers " << option.name.toStdString() << ", which nothing translates into";
            qsizetype others = 0;
            for (const Language& reader : readers)
                others += reader.isSameLanguage(option.language) ? 0 : 1;
            const bool onlySome = reaching.size() < others;
            EXPECT_EQ(option.onlyFrom, onlySome ? reaching : QList<Language>())
                << picker << ": " << option.name.toStdString();
            if (onlySome)
                EXPECT_EQ(option.label(), option.name + u" (from "_s + names(reaching).join(u" or "_s) + u" only)"_s)
                    << picker;
            else
                EXPECT_EQ(option.label(), option.name) << picker;
        }
        for (const Language& language : apertium::supportedLanguages())
            if (complete && !readersReaching(language).isEmpty())
                EXPECT_TRUE(seen.contains(*language.languageCode()))
                    << picker << " leaves out " << language.displayName().toStdString();
    }

    std::unique_ptr<OnboardingViewModel> makeGuide()
    {
        return std::make_unique<OnboardingViewModel>(
            OnboardingViewModel::Services{std::make_shared<FakePermissionService>(), store, packs,
                                          std::make_shared<FakeLoginItemService>(), nullptr, translator},
            OnboardingViewModel::Shortcuts{}, nullptr, nullptr);
    }

    QTemporaryDir modes;
    PrivateBus bus;
    std::shared_ptr<korvane::platform::Translator> translator = [this] {
        korvane::platform::ApertiumOptions options;
        options.modesDirectory = modes.path();
        options.packageKitBusAddress = bus.address();
        return korvane::platform::makeApertiumTranslator(options);
    }();
    std::shared_ptr<korvane::platform::ManualClock> clock = std::make_shared<korvane::platform::ManualClock>();
    std::shared_ptr<LanguagePackService> packs =
        std::make_shared<LiveLanguagePackService>(QList<korvane::platform::Duration>{}, translator, clock);
    std::shared_ptr<CountingSettingsStore> store = std::make_shared<CountingSettingsStore>();
    // English and the preferred source.
    const QList<Language> readers{lang(u"en"), lang(u"es")};
};

TEST_F(TargetPickers, EveryPickerOffersOnlyWhatALanguageTheUserReadsReaches)
{
    ASSERT_EQ(korvane::readLanguages(store->load().preferredSourceLanguage), readers);

    // The settings window's target picker.
    auto settings = std::make_shared<korvane::SettingsViewModel>(
        packs, store, std::make_shared<FakeLoginItemService>(), nullptr, std::make_shared<FakeUpdateService>(),
        translator, korvane::platform::ApplicationInfo(QVariantMap{}));
    const auto refreshed = start(settings->refresh({}));
    ASSERT_TRUE(runUntil([&] { return refreshed->has_value(); }));
    expectTruthful("settings", settings->visibleTargetOptions());

    // The status panel's "Translate into" list.
    auto statusPanel = std::make_shared<StatusPanelViewModel>(
        std::make_shared<korvane::InMemoryTranslationHistoryService>(), store, packs, nullptr, clock);
    const auto loaded = start(statusPanel->loadTargetOptions(translator, {}));
    ASSERT_TRUE(runUntil([&] { return loaded->has_value(); }));
    expectTruthful("status panel", statusPanel->targetOptions());

    // The guide's "More…" list and its chips.
    const auto made = makeGuide();
    OnboardingViewModel& guide = *made;
    const auto languages = start(guide.loadLanguages({}));
    ASSERT_TRUE(runUntil([&] { return languages->has_value(); }));
    expectTruthful("guide", guide.languageOptions());
    const QStringList favourites{u"en"_s, u"de"_s, u"es"_s, u"fr"_s, u"it"_s, u"pt"_s, u"ja"_s};
    const QList<LanguageOption> chips = LanguageChoices::chips(guide.languageOptions(), lang(u"en"), favourites);
    expectTruthful("guide chips", chips, false);
    QStringList chipNames;
    for (const LanguageOption& chip : chips)
        chipNames << chip.label();
    EXPECT_EQ(chipNames,
              (QStringList{u"English"_s, u"Spanish"_s, u"French (from Spanish only)"_s,
                           u"Italian (from Spanish only)"_s, u"Portuguese (from Spanish only)"_s}))
        << "the favourites something reaches, in their order";

    // The language bar, from each language a run may have read.
    for (const Language& source : readers + QList<Language>{lang(u"ca"), lang(u"ru")}) {
        auto bar = std::make_shared<LanguageBarViewModel>(SelectionResult{}, source, lang(u"fr"), packs, translator,
                                                          nullptr, nullptr, nullptr);
        const auto choices = start(bar->refresh({}));
        ASSERT_TRUE(runUntil([&] { return choices->has_value(); }));
        QSet<QString> offered;
        for (const korvane::LanguageChoice& choice : bar->choices()) {
            offered.insert(choice.id());
            const auto status = apertium::availability(modes.path(), source, choice.language);
            EXPECT_NE(status, LanguageAvailabilityStatus::unsupported)
                << "bar from " << source.identifier().toStdString() << " offers " << choice.name.toStdString();
            EXPECT_EQ(choice.isDownloaded, status == LanguageAvailabilityStatus::installed);
        }
        for (const Language& language : apertium::supportedLanguages())
            if (!language.isSameLanguage(source)
                && apertium::availability(modes.path(), source, language) != LanguageAvailabilityStatus::unsupported)
                EXPECT_TRUE(offered.contains(language.minimalIdentifier()))
                    << "bar from " << source.identifier().toStdString() << " leaves out "
                    << language.displayName().toStdString();
    }
}

// A language is offered as a source only where its script is read from the screen: Macedonian and
// Serbo-Croatian, read in Cyrillic too, reach English; Urdu's Arabic script and Hindi's Devanagari
// are not read, so neither reaches the other.
TEST_F(TargetPickers, SourcesAreOfferedOnlyWhereTheirScriptIsRead)
{
    const struct
    {
        Language target;
        QList<Language> sources;
    } cases[] = {
        {lang(u"en"),
         {lang(u"ca"), lang(u"gl"), lang(u"es"), lang(u"eo"), lang(u"eu"), lang(u"hr"), lang(u"sr"), lang(u"bs"),
          lang(u"is"), lang(u"mk")}},
        {lang(u"mk"), {lang(u"hr"), lang(u"sr"), lang(u"bs"), lang(u"bg")}},
        {lang(u"hi"), {}},
        {lang(u"ur"), {}},
    };
    for (const auto& c : cases) {
        const auto reach =
            start(korvane::LanguageReach::into(translator, packs, c.target, korvane::PackCheck::once, {}));
        ASSERT_TRUE(runUntil([&] { return reach->has_value(); }));
        QStringList offered = names(reach->value().sourcesOf(c.target));
        QStringList expected = names(c.sources);
        offered.sort();
        expected.sort();
        EXPECT_EQ(offered, expected) << c.target.identifier().toStdString();
    }
}

// The guide's download row names the pair the next English page is translated with: picking
// Esperanto offers English → Esperanto, which the download installs (through PackageKit on a bus of
// the test's own, leaving Debian's real pair in the folder) and an English run then uses.
TEST_F(TargetPickers, TheGuidesDownloadIsThePairEnglishPagesUse)
{
    const QString installedMode = u"/usr/share/apertium/modes/en-eo.mode"_s;
    if (!QFile::exists(installedMode))
        GTEST_SKIP() << "apertium-eo-en is not installed on this machine";
    FakePackageKit packageKit{bus.address()};
    packageKit.available = {u"apertium-eo-en;0.9.1-1;all;debian"_s};
    packageKit.onInstalled = [&] { QFile::link(installedMode, QDir(modes.path()).filePath(u"en-eo.mode"_s)); };

    const auto made = makeGuide();
    OnboardingViewModel& guide = *made;
    const auto languages = start(guide.loadLanguages({}));
    ASSERT_TRUE(runUntil([&] { return languages->has_value(); }));
    guide.selectTarget(u"eo"_s);
    ASSERT_TRUE(runUntil([&] { return guide.canRequestDownload(); }));
    EXPECT_EQ(guide.pairText(), u"English → Esperanto"_s);
    EXPECT_FALSE(guide.packStatusText().contains(u"English pages can't"_s));

    guide.requestDownload();
    ASSERT_TRUE(guide.isDownloadRequested());
    const auto downloaded = start(
        guide.packDownload().perform(translator->makeSession(guide.sourceLanguage(), guide.targetLanguage()), {}));
    ASSERT_TRUE(runUntil([&] { return downloaded->has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(packageKit.calls.filter(u"InstallPackages"_s),
              QStringList{u"InstallPackages 2 apertium-eo-en;0.9.1-1;all;debian"_s});
    EXPECT_EQ(guide.packStatusText(), u"English → Esperanto works offline from now on."_s);

    // The next English page: read in English, translated into the stored target.
    const Language target = store->load().targetLanguage;
    ASSERT_EQ(target, lang(u"eo"));
    const auto translated = start(
        translator->makeSession(lang(u"en"), target)->translations({{u"The city plans new bus stops."_s, u"0"_s}}, {}));
    ASSERT_TRUE(runUntil([&] { return translated->has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(translated->value().has_value()) << translated->value().error().localizedDescription.toStdString();
    ASSERT_EQ(translated->value()->size(), 1);
    const QString esperanto = translated->value()->first().targetText;
    EXPECT_FALSE(esperanto.isEmpty());
    EXPECT_NE(esperanto, u"The city plans new bus stops."_s);
}

// Where English cannot be had, the row says so, offers the source that can, and never promises that
// the pair now works "from now on".
TEST_F(TargetPickers, TheGuideNeverPromisesWhatEnglishPagesCannotGet)
{
    const auto made = makeGuide();
    OnboardingViewModel& guide = *made;
    const auto languages = start(guide.loadLanguages({}));
    ASSERT_TRUE(runUntil([&] { return languages->has_value(); }));
    guide.selectTarget(u"fr"_s);
    ASSERT_TRUE(runUntil([&] { return guide.packStatus().has_value() && !guide.sourceOptions().isEmpty(); }));
    EXPECT_EQ(guide.pairText(), u"Spanish → French"_s);
    EXPECT_TRUE(guide.canRequestDownload());
    EXPECT_TRUE(
        guide.packStatusText().startsWith(u"English pages can't be translated into French; Spanish pages can."_s))
        << guide.packStatusText().toStdString();
    // The "From" list holds only languages a pack takes into French.
    for (const LanguageOption& source : guide.sourceOptions())
        EXPECT_NE(apertium::availability(modes.path(), source.language, lang(u"fr")),
                  LanguageAvailabilityStatus::unsupported)
            << source.name.toStdString();

    // Spanish → French installed meanwhile: it works, but not "from now on" for English pages.
    QFile file(modes.filePath(u"es-fr.mode"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    guide.selectSource(u"ca"_s);
    guide.selectSource(u"es"_s);
    ASSERT_TRUE(runUntil([&] { return guide.packStatus() == korvane::LanguagePackStatus::installed; }));
    EXPECT_EQ(guide.packStatusText(),
              u"English pages can't be translated into French; Spanish pages can. Spanish → French works offline."_s);
    EXPECT_FALSE(guide.canRequestDownload());
}

} // namespace
