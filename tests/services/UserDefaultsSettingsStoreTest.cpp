/*
 * Checks how the settings store turns an ini file into an AppSettings record and back. Most tests
 * put a file in a fresh SettingsFolder, or let a store save one, and compare what load returns
 * with a record built from the defaults. After a save they can read the raw bytes, or open a store
 * on a copy, which shows what the next launch would see instead of values still held in memory.
 * The last tests cover a damaged file and a path that cannot be written.
 */
#include "support/QtPrinting.h"
#include "services/UserDefaultsSettingsStore.h"

#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace korvane;
using namespace Qt::StringLiterals;
using platform::Language;
using platform::UserDefaults;

namespace korvane {

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// AppSettings. A new field should be added here too, or a mismatch in it prints two records that
// look the same. The stream's default six digits have that effect on dimOpacity: 0.1 + 0.2 prints
// as 0.3.
void PrintTo(const AppSettings& s, std::ostream* out)
{
    *out << "{panel " << s.showsTranslationPanel << ", target " << s.targetLanguage.identifier().toStdString()
         << ", source " << s.preferredSourceLanguage.identifier().toStdString() << ", dim " << s.dimOpacity
         << ", dismiss " << rawValue(s.dismissBehavior).toStdString() << ", onboarded " << s.hasCompletedOnboarding
         << ", stats " << s.sharesUsageStatistics << ", launch " << s.hasRecordedFirstLaunch << ", translated "
         << s.hasTranslatedBefore << ", permission " << s.hasRecordedPermission << ", page " << s.onboardingPage
         << ", furthest " << s.furthestOnboardingStepRecorded << "}";
}

} // namespace korvane

namespace {

// Owns a temporary directory that is removed with the object, so each test or table case starts
// without a settings file. Stores made from it must not be used after it is gone.
class SettingsFolder
{
public:
    // Only names the file; it exists once write or a store's save has created it.
    QString path() const { return folder_.filePath(u"settings.ini"_s); }
    // Lists only copies set aside under the settings file's own name; the copy-N.ini files from
    // storeOnCopy don't match the pattern.
    QStringList damagedCopies() const { return QDir(folder_.path()).entryList({u"settings.ini.damaged-*"_s}); }

    // Writes the bytes as given, replacing earlier contents, so a test can store text that the
    // settings classes would not produce themselves. The file is closed when the method returns,
    // before a store opens it.
    void write(const QByteArray& contents) const
    {
        QFile file(path());
        file.open(QIODevice::WriteOnly);
        file.write(contents);
    }
    // Returns the bytes on disk without parsing them, for checks on how a value is spelled.
    QByteArray read() const
    {
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // Each call builds a new UserDefaults on the same path, so a later call stands for another
    // reader within the same process.
    UserDefaultsSettingsStore store() const
    {
        return UserDefaultsSettingsStore(std::make_shared<UserDefaults>(path()));
    }
    // A store on a copy of the file: its entries are read afresh from the text, as at the next launch
    // (QSettings keeps what this process wrote in memory, typed).
    UserDefaultsSettingsStore storeOnCopy() const
    {
        // The number goes up before use, giving copy-1.ini, copy-2.ini and so on. A new name is
        // needed each time because QFile::copy does not overwrite, and because a path already
        // opened could be answered from memory.
        const QString copy = folder_.filePath(u"copy-%1.ini"_s.arg(++copies_));
        // Takes what is on disk at this moment, so a save has to have reached the file by the time
        // it returns.
        QFile::copy(path(), copy);
        return UserDefaultsSettingsStore(std::make_shared<UserDefaults>(copy));
    }

private:
    QTemporaryDir folder_;
    mutable int copies_ = 0;
};

} // namespace

// Looks at a plain AppSettings without a store. The load cases below start from this same record,
// so a changed default shows up here first.
TEST(UserDefaultsSettingsStore, DefaultsAreTheDocumentedOnes)
{
    const AppSettings defaults;
    EXPECT_FALSE(defaults.showsTranslationPanel);
    EXPECT_EQ(defaults.targetLanguage.identifier(), u"en"_s);
    EXPECT_EQ(defaults.preferredSourceLanguage.identifier(), u"es"_s);
    EXPECT_EQ(defaults.dimOpacity, 0.22);
    EXPECT_EQ(defaults.dismissBehavior, DismissBehavior::clickOutsideOrEsc);
    EXPECT_TRUE(defaults.sharesUsageStatistics);
    EXPECT_FALSE(defaults.hasCompletedOnboarding || defaults.hasRecordedFirstLaunch || defaults.hasTranslatedBefore
                 || defaults.hasRecordedPermission);
    EXPECT_EQ(defaults.onboardingPage, 0);
    EXPECT_EQ(defaults.furthestOnboardingStepRecorded, -1);
}

TEST(UserDefaultsSettingsStore, LoadsEachEntryWithItsDefaultAndClamp)
{
    struct Case
    {
        const char* stored; // lines of the [General] group; none: no file at all
        // Changes a default record into the one load should return. An empty function means the
        // entry is ignored or equals its default.
        std::function<void(AppSettings&)> expect;
    };
    // Finite opacities are clamped to 0.05–0.6, so 0.9 loads as 0.6 and -3 as 0.05, but nan, inf
    // and words give the default 0.22. Whole numbers may be written 3.0, while 2.5 is refused and
    // not rounded. Booleans accept 0 and 1 but not “yes”, and names of behaviours are
    // case-sensitive. The comma in “es, ca” makes QSettings read a list, which is no language, so
    // the default stays.
    const Case cases[] = {
        {"", [](AppSettings&) {}},
        {"dimOpacity=0.9", [](AppSettings& s) { s.dimOpacity = 0.6; }},
        {"dimOpacity=0.01", [](AppSettings& s) { s.dimOpacity = 0.05; }},
        {"dimOpacity=-3", [](AppSettings& s) { s.dimOpacity = 0.05; }},
        {"dimOpacity=0.6", [](AppSettings& s) { s.dimOpacity = 0.6; }},
        {"dimOpacity=0.35", [](AppSettings& s) { s.dimOpacity = 0.35; }},
        {"dimOpacity=nan", [](AppSettings&) {}},
        {"dimOpacity=inf", [](AppSettings&) {}},
        {"dimOpacity=dark", [](AppSettings&) {}},
        {"targetLanguage=", [](AppSettings&) {}},
        {"targetLanguage=es", [](AppSettings& s) { s.targetLanguage = Language::fromIdentifier(u"es"); }},
        {"targetLanguage=pt_BR", [](AppSettings& s) { s.targetLanguage = Language::fromIdentifier(u"pt-BR"); }},
        {"targetLanguage=es, ca", [](AppSettings&) {}},
        {"dismissBehavior=escOnly", [](AppSettings& s) { s.dismissBehavior = DismissBehavior::escOnly; }},
        {"dismissBehavior=clickOutsideOrEsc", [](AppSettings&) {}},
        {"dismissBehavior=clickOutside", [](AppSettings&) {}},
        {"dismissBehavior=EscOnly", [](AppSettings&) {}},
        {"furthestOnboardingStepRecorded=3", [](AppSettings& s) { s.furthestOnboardingStepRecorded = 3; }},
        {"furthestOnboardingStepRecorded=3.0", [](AppSettings& s) { s.furthestOnboardingStepRecorded = 3; }},
        {"furthestOnboardingStepRecorded=2.5", [](AppSettings&) {}},
        {"furthestOnboardingStepRecorded=three", [](AppSettings&) {}},
        {"onboardingPage=4", [](AppSettings& s) { s.onboardingPage = 4; }},
        {"onboardingPage=last", [](AppSettings&) {}},
        {"sharesUsageStatistics=false", [](AppSettings& s) { s.sharesUsageStatistics = false; }},
        {"sharesUsageStatistics=0", [](AppSettings& s) { s.sharesUsageStatistics = false; }},
        {"sharesUsageStatistics=maybe", [](AppSettings&) {}},
        {"showsTranslationPanel=1", [](AppSettings& s) { s.showsTranslationPanel = true; }},
        {"showsTranslationPanel=yes", [](AppSettings&) {}},
        {"hasCompletedOnboarding=true\nhasRecordedFirstLaunch=true\nhasTranslatedBefore=true\nhasRecordedPermission=1",
         [](AppSettings& s) {
             s.hasCompletedOnboarding = s.hasRecordedFirstLaunch = true;
             s.hasTranslatedBefore = s.hasRecordedPermission = true;
         }},
        {"preferredSourceLanguage=fr", [](AppSettings&) {}},
    };
    for (const Case& c : cases) {
        SettingsFolder folder;
        // The empty first case writes nothing, so it covers loading when the file does not exist.
        if (*c.stored)
            folder.write(QByteArray("[General]\n") + c.stored + "\n");
        AppSettings expected;
        c.expect(expected);
        EXPECT_EQ(folder.store().load(), expected) << c.stored;
    }
}

TEST(UserDefaultsSettingsStore, EveryFieldSurvivesASaveAndTheNextLaunch)
{
    // Every field gets a value other than its default; otherwise a field that save or load forgot
    // would still compare equal.
    AppSettings changed;
    changed.showsTranslationPanel = true;
    changed.targetLanguage = Language::fromIdentifier(u"ca");
    changed.preferredSourceLanguage = Language::fromIdentifier(u"fr");
    // The sum is 0.30000000000000004, inside the clamp range, so load has no reason to alter it
    // and any difference comes from the text form.
    changed.dimOpacity = 0.1 + 0.2; // not a short decimal: must come back exactly
    changed.dismissBehavior = DismissBehavior::escOnly;
    changed.hasCompletedOnboarding = true;
    changed.sharesUsageStatistics = false;
    changed.hasRecordedFirstLaunch = true;
    changed.hasTranslatedBefore = true;
    changed.hasRecordedPermission = true;
    changed.onboardingPage = 3;
    changed.furthestOnboardingStepRecorded = 4;

    SettingsFolder folder;
    folder.store().save(changed);

    AppSettings expected = changed;
    expected.preferredSourceLanguage = Language::fromIdentifier(u"es"); // never stored
    // The first load may be answered from values QSettings still holds in memory; the one on the
    // copy has to parse the text, where lost digits or types would show.
    EXPECT_EQ(folder.store().load(), expected);
    EXPECT_EQ(folder.storeOnCopy().load(), expected);
    EXPECT_FALSE(folder.read().contains("preferredSourceLanguage"));
}

TEST(UserDefaultsSettingsStore, SavesOpacityUnclampedAndLanguagesInMinimalForm)
{
    // Each entry holds the value saved, the text expected in the file and the value loaded.
    // Clamping belongs to load alone: 0.9 stays 0.9 in the file and comes back as 0.6.
    const std::tuple<double, QByteArray, double> opacities[] = {{0.9, "dimOpacity=0.9", 0.6},
                                                                {0.01, "dimOpacity=0.01", 0.05}};
    for (const auto& [saved, written, loaded] : opacities) {
        SettingsFolder folder;
        AppSettings settings;
        settings.dimOpacity = saved;
        folder.store().save(settings);
        EXPECT_TRUE(folder.read().contains(written)) << folder.read().toStdString();
        EXPECT_EQ(folder.storeOnCopy().load().dimOpacity, loaded);
    }

    // The line end in the expected text makes it match the whole value, so “pt” is not satisfied
    // by “pt-PT”. Portuguese of Brazil shortens to “pt”, which is why pt-PT has to keep its
    // region.
    const std::pair<const char16_t*, QByteArray> languages[] = {
        {u"en-US", "targetLanguage=en\n"},     {u"en-Latn-US", "targetLanguage=en\n"},
        {u"pt-PT", "targetLanguage=pt-PT\n"}, {u"pt-BR", "targetLanguage=pt\n"},
        {u"zh-Hant", "targetLanguage=zh-TW\n"},
    };
    for (const auto& [given, written] : languages) {
        SettingsFolder folder;
        AppSettings settings;
        settings.targetLanguage = Language::fromIdentifier(given);
        folder.store().save(settings);
        EXPECT_TRUE(folder.read().contains(written)) << folder.read().toStdString();
    }
}

TEST(UserDefaultsSettingsStore, ACorruptFileLoadsItsGoodEntriesAndLosesNothingOnSave)
{
    SettingsFolder folder;
    // Mixes entries that load with control bytes, a line that is not valid UTF-8 and has no equals
    // sign, and an unknown behaviour. The [shortcuts] group is not part of AppSettings and is
    // there to show that save leaves it alone.
    const QByteArray corrupt = "[General]\n"
                               "showsTranslationPanel=true\n"
                               "dimOpacity=\x01\x02\n"
                               "\xff\xfe garbage without an equals sign\n"
                               "targetLanguage=es\n"
                               "dismissBehavior=sometimes\n"
                               "furthestOnboardingStepRecorded=2\n"
                               "[shortcuts]\n"
                               "translateRegion=Ctrl+Alt+A\n";
    folder.write(corrupt);

    AppSettings expected;
    expected.showsTranslationPanel = true;
    expected.targetLanguage = Language::fromIdentifier(u"es");
    expected.furthestOnboardingStepRecorded = 2;
    // One store does both the load and the save, as in the running program, so the save works on a
    // file this store has already read as damaged.
    auto store = folder.store();
    AppSettings settings = store.load();
    EXPECT_EQ(settings, expected);

    // The usual edit: load, change one field, save the whole record.
    platform::LogCapture log;
    settings.hasTranslatedBefore = true;
    store.save(settings);
    expected.hasTranslatedBefore = true;
    EXPECT_EQ(folder.storeOnCopy().load(), expected);
    EXPECT_TRUE(folder.read().contains("translateRegion=Ctrl+Alt+A"));
    // Exactly one copy of the damaged file is set aside, although the file was both loaded and
    // saved.
    ASSERT_EQ(folder.damagedCopies().size(), 1);
}

TEST(UserDefaultsSettingsStore, SavingWhereNothingCanBeWrittenLogsAndGoesOn)
{
    QTemporaryDir folder;
    // A plain file stands where the settings path needs a directory, so settings.ini cannot be
    // created below it. Unlike removed permissions, this also stops a user with full rights.
    QFile blocker(folder.filePath(u"blocked"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserDefaultsSettingsStore store(std::make_shared<UserDefaults>(folder.filePath(u"blocked/settings.ini"_s)));

    // Has to exist before save, since the message is logged during that call.
    platform::LogCapture log;
    AppSettings settings;
    settings.hasTranslatedBefore = true;
    store.save(settings);
    const QStringList messages = log.messages(platform::defaultLogSubsystem() + u".Settings"_s);
    // An ASSERT, because the next line reads messages[0] and must not run on an empty list.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(u"Could not save settings to "_s)) << messages[0].toStdString();
    // What was saved still holds for the rest of this launch.
    EXPECT_TRUE(store.load().hasTranslatedBefore);
}
