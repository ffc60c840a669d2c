/*
 * Checks how the settings record travels to and from an INI file. The tests put raw text into a
 * temporary folder, load it through a store, change fields, save the whole record, and then look
 * at the file's text, at a copy loaded afresh, at files set aside beside it or at the log. An
 * entry that cannot be understood falls back to its default, but the choice to share usage
 * statistics falls back to off once a record exists or its file is damaged or unreadable.
 */
#include "support/QtPrinting.h"
#include "services/IniSettingsStore.h"

#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace korvane;
using namespace Qt::StringLiterals;
using platform::Language;
using platform::SettingsFile;

namespace korvane {

// GoogleTest prints a record through this when a comparison fails. A field left out here would
// make two unequal records look the same in the message.
void PrintTo(const AppSettings& s, std::ostream* out)
{
    *out << "{panel " << s.showsTranslationPanel << ", target " << s.targetLanguage.identifier().toStdString()
         << ", source " << s.preferredSourceLanguage.identifier().toStdString() << ", dim " << s.dimOpacity
         << ", dismiss " << rawValue(s.dismissBehavior).toStdString() << ", onboarded " << s.hasCompletedOnboarding
         << ", stats " << s.sharesUsageStatistics << ", launch " << s.hasRecordedFirstLaunch << ", translated "
         << s.hasTranslatedBefore << ", permission " << s.hasRecordedPermission << ", page " << s.onboardingPage
         << ", furthest " << s.furthestOnboardingStepRecorded << ", last source "
         << (s.lastSourceLanguage ? s.lastSourceLanguage->identifier().toStdString() : "none") << "}";
}

} // namespace korvane

namespace {

// One settings file in a temporary folder of its own, removed with the object. The file does not
// exist until write() or a store's save makes it, so a fresh folder is the state of a first
// launch.
class SettingsFolder
{
public:
    QString path() const { return folder_.filePath(u"settings.ini"_s); }
    QStringList damagedCopies() const { return QDir(folder_.path()).entryList({u"settings.ini.damaged-*"_s}); }

    void write(const QByteArray& contents) const
    {
        // WriteOnly truncates, so the contents replace the whole file, and the file is closed on
        // return, before a store reads it.
        QFile file(path());
        file.open(QIODevice::WriteOnly);
        file.write(contents);
    }
    QByteArray read() const
    {
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // Every call makes a new store on a new SettingsFile; a test whose load and save belong
    // together keeps one store in a variable.
    IniSettingsStore store() const { return IniSettingsStore(std::make_shared<SettingsFile>(path())); }
    // A store on a copy of the file: its entries are read afresh from the text, as at the next launch
    // (QSettings keeps what this process wrote in memory, typed).
    IniSettingsStore storeOnCopy() const
    {
        // QFile::copy does not overwrite, so each copy needs a name of its own; the counter is
        // mutable because the method is const.
        const QString copy = folder_.filePath(u"copy-%1.ini"_s.arg(++copies_));
        QFile::copy(path(), copy);
        return IniSettingsStore(std::make_shared<SettingsFile>(copy));
    }

private:
    QTemporaryDir folder_;
    mutable int copies_ = 0;
};

} // namespace

TEST(IniSettingsStore, DefaultsAreTheDocumentedOnes)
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

TEST(IniSettingsStore, LoadsEachEntryWithItsDefaultAndClamp)
{
    struct Case
    {
        QByteArray stored; // lines of the [General] group; none: no file at all
        // Changes a default record into the expected one. An empty body says the entry has no
        // effect, either because it is refused or because it states the default.
        std::function<void(AppSettings&)> expect;
    };
    // Opacities outside 0.05 to 0.6 move to the nearer limit (0.9 gives 0.6, -3 gives 0.05), while
    // nan, inf and words are refused and leave 0.22. A whole number may be written as 3.0, but 2.5
    // is not rounded. QSettings reads an unquoted comma as a list, so "es, ca" is not one
    // language. Raw values must match in letter case, unlike the words for true and false. The
    // statistics choice is the strict one: "maybe" turns it off although the default is on. A
    // stored preferredSourceLanguage is ignored.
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
        {"targetLanguage=es\\0ca", [](AppSettings&) {}},
        {"targetLanguage=en-" + QByteArray(10000, 'x'), [](AppSettings&) {}},
        {"targetLanguage=es-" + QByteArray(10000, 'x'), [](AppSettings&) {}},
        {"targetLanguage=../../etc", [](AppSettings&) {}},
        {"targetLanguage=sr-Latn-RS",
         [](AppSettings& s) { s.targetLanguage = Language::fromIdentifier(u"sr-Latn-RS"); }},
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
        {"sharesUsageStatistics=maybe", [](AppSettings& s) { s.sharesUsageStatistics = false; }},
        {"showsTranslationPanel=1", [](AppSettings& s) { s.showsTranslationPanel = true; }},
        // The words of a hand editing the file, in any letter case.
        {"showsTranslationPanel=yes", [](AppSettings& s) { s.showsTranslationPanel = true; }},
        {"showsTranslationPanel=On", [](AppSettings& s) { s.showsTranslationPanel = true; }},
        {"showsTranslationPanel=TRUE", [](AppSettings& s) { s.showsTranslationPanel = true; }},
        {"showsTranslationPanel=shown", [](AppSettings&) {}},
        {"sharesUsageStatistics=No", [](AppSettings& s) { s.sharesUsageStatistics = false; }},
        {"sharesUsageStatistics=off", [](AppSettings& s) { s.sharesUsageStatistics = false; }},
        {"hasCompletedOnboarding=YES", [](AppSettings& s) { s.hasCompletedOnboarding = true; }},
        {"hasCompletedOnboarding=true\nhasRecordedFirstLaunch=true\nhasTranslatedBefore=true\nhasRecordedPermission=1",
         [](AppSettings& s) {
             s.hasCompletedOnboarding = s.hasRecordedFirstLaunch = true;
             s.hasTranslatedBefore = s.hasRecordedPermission = true;
         }},
        {"preferredSourceLanguage=fr", [](AppSettings&) {}},
        {"lastSourceLanguage=en", [](AppSettings& s) { s.lastSourceLanguage = Language::fromIdentifier(u"en"); }},
        {"lastSourceLanguage=", [](AppSettings&) {}},
        {"lastSourceLanguage=../../etc", [](AppSettings&) {}},
    };
    for (const Case& c : cases) {
        SettingsFolder folder;
        // A whole record states the statistics choice (a record without one is read as cut short).
        const QByteArray statistics = c.stored.contains("sharesUsageStatistics") ? "" : "\nsharesUsageStatistics=true";
        if (!c.stored.isEmpty())
            folder.write("[General]\n" + c.stored + statistics + "\n");
        AppSettings expected;
        c.expect(expected);
        // The text is cut at 80 characters because two rows carry 10000.
        EXPECT_EQ(folder.store().load(), expected) << c.stored.left(80).toStdString();
    }
}

// A value that is not understood keeps the default and is said once in the log, not at every load:
// a target language that is no language ("klingon") translates into the default one, and says so.
TEST(IniSettingsStore, AChoiceNotUnderstoodIsLoggedOnceAndTheDefaultKept)
{
    // In the first row "no" is an understood word for false, so the one message expected must come
    // from "sometimes".
    const struct
    {
        QByteArray stored;
        QString key;
        QString value;
    } cases[] = {
        {"showsTranslationPanel=sometimes\nhasCompletedOnboarding=no", u"showsTranslationPanel"_s, u"sometimes"_s},
        {"targetLanguage=klingon", u"targetLanguage"_s, u"klingon"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        SettingsFolder folder;
        folder.write("[General]\nsharesUsageStatistics=true\n" + c.stored + "\n");
        platform::LogCapture log;
        IniSettingsStore store = folder.store();
        // The same store loads twice; a message at each load would make two.
        for (int load = 0; load < 2; ++load) {
            const AppSettings loaded = store.load();
            EXPECT_FALSE(loaded.showsTranslationPanel);
            EXPECT_EQ(loaded.targetLanguage, AppSettings().targetLanguage);
        }
        const QStringList messages = log.messages(platform::defaultLogSubsystem() + u".Settings"_s);
        ASSERT_EQ(messages.size(), 1) << messages.join(u"\n"_s).toStdString();
        // The line names the file, the setting and the value not understood.
        for (const QString& named : {folder.path(), c.key, u'"' + c.value + u'"'})
            EXPECT_TRUE(messages[0].contains(named)) << messages[0].toStdString();
    }
}

TEST(IniSettingsStore, EveryFieldSurvivesASaveAndTheNextLaunch)
{
    // Each field is given a value other than its default, so one that is not saved or not loaded
    // shows up as a difference.
    AppSettings changed;
    changed.showsTranslationPanel = true;
    changed.targetLanguage = Language::fromIdentifier(u"ca");
    changed.preferredSourceLanguage = Language::fromIdentifier(u"fr");
    // The sum is 0.30000000000000004, inside the limits, so no clamp hides a lost digit.
    changed.dimOpacity = 0.1 + 0.2; // not a short decimal: must come back exactly
    changed.dismissBehavior = DismissBehavior::escOnly;
    changed.hasCompletedOnboarding = true;
    changed.sharesUsageStatistics = false;
    changed.hasRecordedFirstLaunch = true;
    changed.hasTranslatedBefore = true;
    changed.hasRecordedPermission = true;
    changed.onboardingPage = 3;
    changed.furthestOnboardingStepRecorded = 4;
    changed.lastSourceLanguage = Language::fromIdentifier(u"en");

    SettingsFolder folder;
    folder.store().save(changed);

    AppSettings expected = changed;
    expected.preferredSourceLanguage = Language::fromIdentifier(u"es"); // never stored
    EXPECT_EQ(folder.store().load(), expected);
    EXPECT_EQ(folder.storeOnCopy().load(), expected);
    // Checked in the text as well, because a load gives "es" whether or not an entry was written.
    EXPECT_FALSE(folder.read().contains("preferredSourceLanguage"));
}

TEST(IniSettingsStore, SavesOpacityUnclampedAndLanguagesInMinimalForm)
{
    // Saved value, text in the file, value loaded. The clamp belongs to loading: 0.9 is written as
    // 0.9 and read back as 0.6.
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

    // Script and region are dropped where the language implies them: en-Latn-US becomes en and
    // pt-BR becomes pt, while pt-PT keeps its region. The line end in the expected text matters,
    // as "targetLanguage=pt" alone would also be found in "targetLanguage=pt-PT".
    const std::pair<const char16_t*, QByteArray> languages[] = {
        {u"en-US", "targetLanguage=en\n"}, {u"en-Latn-US", "targetLanguage=en\n"}, {u"pt-PT", "targetLanguage=pt-PT\n"},
        {u"pt-BR", "targetLanguage=pt\n"}, {u"zh-Hant", "targetLanguage=zh-TW\n"},
    };
    for (const auto& [given, written] : languages) {
        SettingsFolder folder;
        AppSettings settings;
        settings.targetLanguage = Language::fromIdentifier(given);
        folder.store().save(settings);
        EXPECT_TRUE(folder.read().contains(written)) << folder.read().toStdString();
    }
}

TEST(IniSettingsStore, ACorruptFileLoadsItsGoodEntriesAndLosesNothingOnSave)
{
    SettingsFolder folder;
    // Three readable settings stand among a value of control bytes, a line without an equals sign
    // that is not UTF-8, and an unknown raw value. The record has no statistics entry, and the
    // last group is not part of the settings record.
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
    expected.sharesUsageStatistics = false; // the damage may have taken the user's choice
    auto store = folder.store();
    AppSettings settings = store.load();
    EXPECT_EQ(settings, expected);

    // The usual edit: load, change one field, save the whole record.
    platform::LogCapture log;
    settings.hasTranslatedBefore = true;
    store.save(settings);
    expected.hasTranslatedBefore = true;
    EXPECT_EQ(folder.storeOnCopy().load(), expected);
    // The save keeps what else the file holds: a group that the record knows nothing of is still
    // there.
    EXPECT_TRUE(folder.read().contains("translateRegion=Ctrl+Alt+A"));
    // Exactly one copy is set aside, although the damaged file was both loaded and saved.
    ASSERT_EQ(folder.damagedCopies().size(), 1);
}

TEST(IniSettingsStore, StatisticsAreOnOnlyWhileNoRecordHasBeenSaved)
{
    // Statistics are on either with no settings record at all or with a whole one that says true.
    // An [Updater] group alone is no record, so the default stands. A record that ends early reads
    // as off, whether the cut falls before the key, inside it or inside the value ("fa"). An
    // explicit true does not count when another line of the file is broken.
    const struct
    {
        const char* name;
        QByteArray contents; // none: no file
        bool shares;
    } cases[] = {
        {"no file", {}, true},
        {"only the updater's entries", "[Updater]\nlastCheckTime=1\n", true},
        {"a whole record", "[General]\nonboardingPage=1\nsharesUsageStatistics=true\n", true},
        {"cut short before the choice", "[General]\ndimOpacity=0.3\nhasCompletedOnboarding=true\nonboardingPage=2\n",
         false},
        {"cut inside the key", "[General]\nonboardingPage=2\nsharesUsageStati", false},
        {"cut inside the value", "[General]\nonboardingPage=2\nsharesUsageStatistics=fa", false},
        {"an empty choice", "[General]\nsharesUsageStatistics=\n", false},
        {"damaged elsewhere", "[General]\nsharesUsageStatistics=true\n\"broken\n", false},
    };
    for (const auto& c : cases) {
        SettingsFolder folder;
        // Null, not merely empty, means that no file is to be written; the braces in the first row
        // give a null array.
        if (!c.contents.isNull())
            folder.write(c.contents);
        EXPECT_EQ(folder.store().load().sharesUsageStatistics, c.shares) << c.name;
    }
}

namespace {

// Runs `step` as the user "nobody": the superuser may read any file, an ordinary user may not.
void asOrdinaryUser(const std::function<void()>& step)
{
    const bool superuser = ::geteuid() == 0;
    // seteuid changes the effective user alone; the real user stays as it was, which is what
    // allows the way back.
    if (superuser)
        ASSERT_EQ(::seteuid(65534), 0);
    // A fatal assertion in the step returns from the step alone, so the switch back below still
    // happens. If the switch to the other user fails, ASSERT_EQ returns before this line and the
    // step does not run as superuser.
    step();
    if (superuser)
        ASSERT_EQ(::seteuid(0), 0);
}

} // namespace

TEST(IniSettingsStore, AFileThatCannotBeReadKeepsStatisticsOffAndIsLeftAlone)
{
    const QByteArray contents = "[General]\nsharesUsageStatistics=false\ntargetLanguage=es\n";
    // Mode 755: others may pass through and read but not write.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    // Mode 000, and a folder the user may not search.
    for (const bool closedFolder : {false, true}) {
        SCOPED_TRACE(closedFolder ? "closed folder" : "mode 000");
        QTemporaryDir base;
        const QString folder = base.filePath(u"korvane"_s);
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString path = folder + u"/settings.ini"_s;
        {
            // The inner scope closes the file, so its contents are written out before the modes
            // change.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // A temporary folder is made for its owner alone, so without this the other user would
        // already be stopped here in both rounds.
        QFile::setPermissions(base.path(), open);
        // Mode 700 on the closed folder keeps other ordinary users from reaching the file, whose
        // own mode is left alone in that round.
        QFile::setPermissions(folder, closedFolder ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner : open);
        if (!closedFolder)
            QFile::setPermissions(path, {});

        platform::LogCapture log;
        asOrdinaryUser([&] {
            IniSettingsStore store(std::make_shared<SettingsFile>(path));
            AppSettings settings = store.load();
            EXPECT_FALSE(settings.sharesUsageStatistics);
            settings.hasRecordedFirstLaunch = true;
            store.save(settings);
            // The failed reading still counts after a save: the record just saved must not turn
            // statistics on.
            EXPECT_FALSE(store.load().sharesUsageStatistics);
        });
        const QStringList messages = log.messages(platform::defaultLogSubsystem() + u".Settings"_s);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages[0].contains(u"could not be read"_s)) << messages[0].toStdString();

        // The folder comes first, since the file is reached through it. Both modes have to be
        // restored for the checks below, which open the file and list the folder.
        QFile::setPermissions(folder, open);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Byte for byte the same: the save changed nothing in the file, and the listing that
        // follows shows no copy beside it.
        EXPECT_EQ(file.readAll(), contents);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{u"settings.ini"_s});
    }
}

TEST(IniSettingsStore, AnOversizedFileIsSetAsideUnreadAndDefaultsUsed)
{
    SettingsFolder folder;
    // Valid entries first, then INI comment lines of 1003 bytes until the limit is passed, so size
    // is the one thing wrong with the file.
    QByteArray huge = "[General]\ntargetLanguage=es\nsharesUsageStatistics=true\n";
    while (huge.size() <= SettingsFile::maximumFileBytes)
        huge += "; " + QByteArray(1000, 'x') + "\n";
    folder.write(huge);

    platform::LogCapture log;
    auto store = folder.store();
    AppSettings settings = store.load();
    // The entries at the top of the file are not picked up: the target language stays at its
    // default instead of es, and statistics go off.
    AppSettings expected;
    expected.sharesUsageStatistics = false;
    EXPECT_EQ(settings, expected);
    EXPECT_TRUE(log.messages(platform::defaultLogSubsystem() + u".Settings"_s).join(u'\n').contains(u"too large"_s));

    settings.hasRecordedFirstLaunch = true;
    store.save(settings);
    expected.hasRecordedFirstLaunch = true;
    EXPECT_EQ(folder.storeOnCopy().load(), expected);
    EXPECT_LT(folder.read().size(), 1000);
    ASSERT_EQ(folder.damagedCopies().size(), 1);
    // An equal size shows that the copy is the whole file and not its first part.
    EXPECT_EQ(QFileInfo(QFileInfo(folder.path()).absolutePath() + u'/' + folder.damagedCopies()[0]).size(),
              huge.size());
}

// A file set aside because it could not be read leaves the user's choices unknown: the next
// launches read statistics as off, and no save writes a choice the user did not make, until the
// user (or the run) sets it.
TEST(IniSettingsStore, ChoicesAFileCouldNotTellAreWrittenOnlyOnceSet)
{
    // Statistics are stated as off here and as on in the row with a broken line; the load gives
    // off for both.
    QByteArray oversized = "[General]\nsharesUsageStatistics=false\ntargetLanguage=es\nhasCompletedOnboarding=true\n";
    while (oversized.size() <= SettingsFile::maximumFileBytes)
        oversized += "; " + QByteArray(1000, 'x') + "\n";
    const struct
    {
        const char* name;
        QByteArray contents;
        QByteArray keeps; // read from the damaged file, so written back
    } cases[] = {
        {"oversized", oversized, {}},
        {"a broken line", "[General]\ntargetLanguage=es\nsharesUsageStatistics=true\n\"broken\n", "targetLanguage=es"},
        {"bad UTF-8", "[General]\nhasCompletedOnboarding=true\n\xff\xfe\n", "hasCompletedOnboarding=true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFolder folder;
        folder.write(c.contents);
        platform::LogCapture log;
        {
            // The block ends the store's life before the file is looked at, as the end of a launch
            // would.
            auto store = folder.store();
            AppSettings settings = store.load();
            EXPECT_FALSE(settings.sharesUsageStatistics);
            settings.hasRecordedFirstLaunch = true;
            store.save(settings);
        }
        // The next launch: nothing but what was read or set is in the new file.
        const QByteArray written = folder.read();
        EXPECT_TRUE(written.contains("hasRecordedFirstLaunch=true")) << written.toStdString();
        // The new file names the copy that was set aside, so the loss stays on record after the
        // damage is gone from the file.
        EXPECT_TRUE(written.contains("setAside=settings.ini.damaged-")) << written.toStdString();
        // Writing a default would turn it into a choice of the user's. Two names come with a
        // value, because the same key with true or es may have been read from the damaged file and
        // kept.
        for (const QByteArray unset :
             {"sharesUsageStatistics", "dimOpacity", "dismissBehavior", "onboardingPage", "hasTranslatedBefore",
              "showsTranslationPanel", "hasCompletedOnboarding=false", "targetLanguage=en"})
            EXPECT_FALSE(written.contains(unset)) << unset.toStdString() << " in " << written.toStdString();
        if (!c.keeps.isEmpty())
            EXPECT_TRUE(written.contains(c.keeps)) << written.toStdString();
        auto next = folder.store();
        AppSettings settings = next.load();
        EXPECT_FALSE(settings.sharesUsageStatistics);
        settings.onboardingPage = 2;
        next.save(settings);
        EXPECT_FALSE(folder.storeOnCopy().load().sharesUsageStatistics);

        // The user makes the choices: from then on they hold like any other.
        settings = next.load();
        settings.sharesUsageStatistics = true;
        // ca is neither the default nor the language in any of the damaged files, so it can come
        // only from this save.
        settings.targetLanguage = Language::fromIdentifier(u"ca");
        next.save(settings);
        const AppSettings later = folder.storeOnCopy().load();
        EXPECT_TRUE(later.sharesUsageStatistics);
        EXPECT_EQ(later.targetLanguage, Language::fromIdentifier(u"ca"));
        EXPECT_EQ(later.onboardingPage, 2);
        // The two later saves set nothing more aside.
        EXPECT_EQ(folder.damagedCopies().size(), 1);
    }
}

TEST(IniSettingsStore, AFileChangedOnDiskIsSeenByTheNextLoadAndKeptWhenARecordReadBeforeIsSaved)
{
    SettingsFolder folder;
    // One store lives through the whole test, so what it remembers of the file is put against what
    // is on disk.
    auto store = folder.store();
    AppSettings settings;
    settings.targetLanguage = Language::fromIdentifier(u"es");
    store.save(settings);
    EXPECT_EQ(store.load().targetLanguage, Language::fromIdentifier(u"es"));

    // Another program writes the file while the app runs.
    QByteArray edited = folder.read().replace("targetLanguage=es", "targetLanguage=pt-PT");
    folder.write(edited);
    settings = store.load();
    EXPECT_EQ(settings.targetLanguage, Language::fromIdentifier(u"pt-PT"));

    // A record loaded before another change is saved: the change is kept in a copy.
    edited.replace("targetLanguage=pt-PT", "targetLanguage=gl");
    // The record in hand still says pt-PT while the disk now says gl, so the save below meets a
    // change it has not seen.
    folder.write(edited);
    platform::LogCapture log;
    settings.hasTranslatedBefore = true;
    store.save(settings);
    const QStringList copies = QDir(QFileInfo(folder.path()).absolutePath()).entryList({u"settings.ini.edited-*"_s});
    // One copy, not two: the first outside change was loaded before the next save and so needed
    // none.
    ASSERT_EQ(copies.size(), 1);
    QFile copy(QFileInfo(folder.path()).absolutePath() + u'/' + copies[0]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), edited);
    EXPECT_EQ(log.messages(platform::defaultLogSubsystem() + u".Settings"_s).size(), 1);
    EXPECT_TRUE(store.load().hasTranslatedBefore);
}

TEST(IniSettingsStore, SavingWhereNothingCanBeWrittenLogsAndGoesOn)
{
    QTemporaryDir folder;
    // A plain file stands where the path needs a folder, which stops the write even for the
    // superuser, whom file modes would not hold back.
    QFile blocker(folder.filePath(u"blocked"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    IniSettingsStore store(std::make_shared<SettingsFile>(folder.filePath(u"blocked/settings.ini"_s)));

    platform::LogCapture log;
    AppSettings settings;
    settings.hasTranslatedBefore = true;
    store.save(settings);
    const QStringList messages = log.messages(platform::defaultLogSubsystem() + u".Settings"_s);
    // The failed save does not throw; it leaves exactly one message.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(u"Could not save settings to "_s)) << messages[0].toStdString();
    // What was saved still holds for the rest of this launch.
    EXPECT_TRUE(store.load().hasTranslatedBefore);
}

// A save says which settings it changed, each once, and nothing for a setting it wrote unchanged:
// a window that shows a setting follows a change made elsewhere.
TEST(IniSettingsStore, ASaveSaysWhichSettingsItChanged)
{
    using Field = AppSettings::Field;
    struct Row
    {
        const char* name;
        std::function<void(AppSettings&)> change;
        // Compared as a list, so the order and number of the signals count: the row with two
        // changes expects the target language before the opacity.
        QList<Field> told;
    };
    // The rows set values other than the defaults, since writing a field's present value is no
    // change and would be told as nothing. preferredSourceLanguage has no row, as it is never
    // stored.
    const Row rows[] = {
        {"nothing", [](AppSettings&) {}, {}},
        {"panel", [](AppSettings& s) { s.showsTranslationPanel = true; }, {Field::showsTranslationPanel}},
        {"target", [](AppSettings& s) { s.targetLanguage = Language::fromIdentifier(u"ca"); }, {Field::targetLanguage}},
        {"dimming", [](AppSettings& s) { s.dimOpacity = 0.4; }, {Field::dimOpacity}},
        {"dismissal", [](AppSettings& s) { s.dismissBehavior = DismissBehavior::escOnly; }, {Field::dismissBehavior}},
        {"onboarded", [](AppSettings& s) { s.hasCompletedOnboarding = true; }, {Field::hasCompletedOnboarding}},
        {"statistics", [](AppSettings& s) { s.sharesUsageStatistics = false; }, {Field::sharesUsageStatistics}},
        {"first launch", [](AppSettings& s) { s.hasRecordedFirstLaunch = true; }, {Field::hasRecordedFirstLaunch}},
        {"translated", [](AppSettings& s) { s.hasTranslatedBefore = true; }, {Field::hasTranslatedBefore}},
        {"permission", [](AppSettings& s) { s.hasRecordedPermission = true; }, {Field::hasRecordedPermission}},
        {"last source",
         [](AppSettings& s) { s.lastSourceLanguage = Language::fromIdentifier(u"de"); },
         {Field::lastSourceLanguage}},
        {"page", [](AppSettings& s) { s.onboardingPage = 2; }, {Field::onboardingPage}},
        {"furthest step",
         [](AppSettings& s) { s.furthestOnboardingStepRecorded = 3; },
         {Field::furthestOnboardingStepRecorded}},
        {"two at once",
         [](AppSettings& s) {
             s.targetLanguage = Language::fromIdentifier(u"fr");
             s.dimOpacity = 0.3;
         },
         {Field::targetLanguage, Field::dimOpacity}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SettingsFolder folder;
        IniSettingsStore store = folder.store();
        // Saves a whole default record before anyone listens, so the signals counted later come
        // from the row's change and not from a first save.
        store.save(store.load());
        QList<Field> told;
        QObject::connect(&store, &SettingsStore::changed, [&told](Field field) { told.append(field); });
        AppSettings settings = store.load();
        row.change(settings);
        store.save(settings);
        EXPECT_EQ(told, row.told);
        told.clear();
        // The same record once more: the store must compare with what it saved last, not with what
        // the file held at the start.
        store.save(settings);
        EXPECT_TRUE(told.isEmpty()) << "saved again unchanged";
    }
}
