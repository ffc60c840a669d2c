/*
 * Checks how settings text on disk becomes typed values and how changes get back to the file. Each
 * test works in its own temporary folder, either writing the INI text by hand before a
 * SettingsFile opens it or letting SettingsFile write and then reading a copy. The typed readings
 * return an empty optional when the text is not clearly of that type. Changes are saved through
 * sync, which also reports failure. The later tests cover files that cannot be read in full, which
 * must be copied before they are rewritten, and a folder that cannot be created.
 */
#include "support/QtPrinting.h"
#include "platform/core/SettingsFile.h"

#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane::platform;
using namespace Qt::StringLiterals;

namespace {

// A settings file written by hand, before anything in this process has opened it (QSettings
// keeps what it wrote in memory, typed; only a file read afresh shows the readings of text).
class HandWrittenFile
{
public:
    // The local QFile closes when the constructor ends, so the whole text is on disk before a test
    // opens the path.
    explicit HandWrittenFile(const QByteArray& contents)
    {
        QFile file(path());
        file.open(QIODevice::WriteOnly);
        file.write(contents);
    }
    QString path() const { return folder_.filePath(u"settings.ini"_s); }
    QString folder() const { return folder_.path(); }

private:
    // Removes the folder and everything in it when the object goes, so the object has to outlive
    // the reads and any search for copies.
    QTemporaryDir folder_;
};

} // namespace

// The three readings are independent of each other: the same text may be good for one type and
// refused for another.
TEST(SettingsFile, ReadsOnlyWhatClearlyIsAValueOfEachType)
{
    // An empty optional means that the reading of that type is refused, not that the key is
    // missing.
    struct Case
    {
        const char* stored;
        std::optional<bool> boolean;
        std::optional<qint64> integer;
        std::optional<double> number;
    };
    // Only 1 and 0 among the numbers are also booleans. A number is an integer when its value is
    // whole, however it is written, so 3.0 gives 3 and 1e3 gives 1000 but 2.5 gives none. The
    // largest 64-bit integer must come back exactly, which a detour through double would spoil by
    // rounding it up to 2^63.
    const Case cases[] = {
        {"true", true, {}, {}},    {"false", false, {}, {}},
        {"1", true, 1, 1.0},       {"0", false, 0, 0.0},
        {"2", {}, 2, 2.0},         {"-1", {}, -1, -1.0},
        {"no", false, {}, {}},     {"yes", true, {}, {}},
        {"TRUE", true, {}, {}},    {"Off", false, {}, {}},
        {"on", true, {}, {}},      {"y", {}, {}, {}},
        {"enabled", {}, {}, {}},   {"3.0", {}, 3, 3.0},
        {"2.5", {}, {}, 2.5},      {"0.22", {}, {}, 0.22},
        {"1e3", {}, 1000, 1000.0}, {"9223372036854775807", {}, 9223372036854775807LL, 9223372036854775807.0},
        {"1e19", {}, {}, 1e19}, // beyond 64 bits
        {"nan", {}, {}, {}},       {"inf", {}, {}, {}},
        {"-inf", {}, {}, {}},      {"0x10", {}, {}, {}},
        {"abc", {}, {}, {}},       {"", {}, {}, {}},
        {"\"1, 2\"", {}, {}, {}}, // quoted text with a comma: text, not a number
        {"1, 2", {}, {}, {}},     // a list
    };
    for (const Case& c : cases) {
        // QSettings gives keys of the [General] section no group prefix, so the key is plain
        // "value".
        HandWrittenFile file(QByteArray("[General]\nvalue=") + c.stored + "\n");
        const SettingsFile defaults(file.path());
        SCOPED_TRACE(c.stored);
        // The key counts as present even where every typed reading below is refused.
        EXPECT_TRUE(defaults.contains(u"value"));
        EXPECT_EQ(defaults.boolValue(u"value"), c.boolean);
        EXPECT_EQ(defaults.integerValue(u"value"), c.integer);
        EXPECT_EQ(defaults.doubleValue(u"value"), c.number);
    }
}

TEST(SettingsFile, TextIsTextAndAbsentIsAbsent)
{
    HandWrittenFile file("[General]\nname=pt-BR\nempty=\nlist=a, b\nquoted=\"a, b\"\n");
    const SettingsFile defaults(file.path());
    EXPECT_EQ(defaults.stringValue(u"name"), u"pt-BR"_s);
    // An optional without a value never equals a QString, so this passes only if the key is found
    // with empty text.
    EXPECT_EQ(defaults.stringValue(u"empty"), QString());
    // QSettings splits an unquoted value at its commas into a list, which is not taken for text.
    // The quoted value in the next check stays one string.
    EXPECT_EQ(defaults.stringValue(u"list"), std::nullopt);
    EXPECT_EQ(defaults.stringValue(u"quoted"), u"a, b"_s);
    EXPECT_FALSE(defaults.contains(u"missing"));
    EXPECT_EQ(defaults.boolValue(u"missing"), std::nullopt);
    EXPECT_EQ(defaults.integerValue(u"missing"), std::nullopt);
}

TEST(SettingsFile, ValuesWrittenComeBackFromTheFileWithTheirReadings)
{
    QTemporaryDir folder;
    // The "nested" folder does not exist yet, so saving has to create it.
    const QString path = folder.filePath(u"nested/settings.ini"_s);
    {
        SettingsFile defaults(path);
        defaults.setBool(u"flag", true);
        defaults.setInteger(u"count", -7);
        // 0.1 + 0.2 is 0.30000000000000004 as a double. Written with fewer digits it would read
        // back as 0.3, a different number.
        defaults.setDouble(u"opacity", 0.1 + 0.2); // not a short decimal: must come back exactly
        // Commas and quotes have a meaning of their own in the INI format, so this text survives
        // only if it is escaped on the way out.
        defaults.setString(u"text", u"a, b \"quoted\" @at"_s);
        defaults.setString(u"group/key", u"x"_s);
        // The copy below is taken from disk, so everything has to be written by now.
        ASSERT_TRUE(defaults.sync().has_value());
    }
    // A copy under a new name is read afresh from its text.
    const QString copy = folder.filePath(u"copy.ini"_s);
    ASSERT_TRUE(QFile::copy(path, copy));
    const SettingsFile reread(copy);
    EXPECT_EQ(reread.boolValue(u"flag"), true);
    EXPECT_EQ(reread.integerValue(u"count"), -7);
    EXPECT_EQ(reread.doubleValue(u"opacity"), 0.1 + 0.2);
    EXPECT_EQ(reread.stringValue(u"text"), u"a, b \"quoted\" @at"_s);
    EXPECT_EQ(reread.stringValue(u"group/key"), u"x"_s);
}

TEST(SettingsFile, RewritingADamagedFileKeepsACopyOfIt)
{
    // Only the third line is damaged; the entries before and after it can still be read.
    const QByteArray damaged = "[General]\n"
                               "dimOpacity=0.3\n"
                               "this line has no equals sign\n"
                               "[shortcuts]\n"
                               "translateRegion=Ctrl+Alt+A\n";
    HandWrittenFile file(damaged);
    // Starts before the file is opened, so a message logged at opening or at saving is caught
    // alike.
    LogCapture log;
    {
        SettingsFile defaults(file.path());
        EXPECT_EQ(defaults.doubleValue(u"dimOpacity"), 0.3);
        EXPECT_EQ(defaults.stringValue(u"shortcuts/translateRegion"), u"Ctrl+Alt+A"_s);
        // Gives sync something to write. The rewrite is the moment when the unreadable line would
        // be lost for good.
        defaults.setBool(u"hasTranslatedBefore", true);
        ASSERT_TRUE(defaults.sync().has_value());
    }

    const QStringList copies = QDir(file.folder()).entryList({u"settings.ini.damaged-*"_s});
    // Checked with an assertion because the next line takes the first entry.
    ASSERT_EQ(copies.size(), 1);
    QFile copy(QDir(file.folder()).filePath(copies[0]));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy must match byte for byte, the unreadable line included.
    EXPECT_EQ(copy.readAll(), damaged);
    const QStringList messages = log.messages(defaultLogSubsystem() + u".Settings"_s);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u"could not be read in full; kept a copy at"_s)) << messages[0].toStdString();

    // The rewritten file keeps the other owners' entries, and says that entries may have been lost
    // (at this launch and later ones); a clean file is not copied again.
    SettingsFile again(file.path());
    EXPECT_TRUE(again.mayHaveLostEntries());
    // This path lies in the same folder as the damaged copy but has no file, so the answer must
    // come from the file itself and not from copies lying nearby.
    EXPECT_FALSE(SettingsFile(QDir(file.folder()).filePath(u"fresh.ini"_s)).mayHaveLostEntries());
    EXPECT_EQ(again.stringValue(u"shortcuts/translateRegion"), u"Ctrl+Alt+A"_s);
    EXPECT_EQ(again.boolValue(u"hasTranslatedBefore"), true);
    // A second rewrite, now of a file that reads cleanly, must not add another copy.
    again.setBool(u"hasTranslatedBefore", false);
    ASSERT_TRUE(again.sync().has_value());
    EXPECT_EQ(QDir(file.folder()).entryList({u"settings.ini.damaged-*"_s}).size(), 1);
}

TEST(SettingsFile, DamageThatQtReadsWithoutComplaintIsNoticed)
{
    const char* damaged[] = {
        "[General]\na=1\n[broken\nb=2\n",             // Qt files b under "broken"
        "[General]\na=1\nx=\"unclosed\nb=2\n",        // x swallows every line after it
        "[General]\na=1\n\xff\xfe=1\n",               // not UTF-8
        "[General]\na=1\nno equals sign here\nb=2\n", // dropped on rewrite
    };
    for (const char* contents : damaged) {
        HandWrittenFile file(contents);
        {
            SettingsFile defaults(file.path());
            // A change makes the save rewrite the file, which is what calls for a copy.
            defaults.setBool(u"c", true);
            (void)defaults.sync();
        }
        EXPECT_EQ(QDir(file.folder()).entryList({u"settings.ini.damaged-*"_s}).size(), 1) << contents;
    }
    // The counterpart: a comment, escaped quotes, a blank line and a second section are all proper
    // INI and must not be taken for damage.
    HandWrittenFile clean("; a comment\n[General]\na=1\nb=\"x, \\\"y\\\"\"\n\n[group]\nc=2\n");
    {
        SettingsFile defaults(clean.path());
        defaults.setBool(u"c", true);
        (void)defaults.sync();
    }
    EXPECT_TRUE(QDir(clean.folder()).entryList({u"settings.ini.damaged-*"_s}).isEmpty());
}

TEST(SettingsFile, AFolderThatCannotBeMadeIsAClearError)
{
    QTemporaryDir folder;
    // A file where the settings folder should be: no one, root included, can create the folder.
    QFile blocker(folder.filePath(u"config"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = folder.filePath(u"config/settings.ini"_s);

    LogCapture log;
    SettingsFile defaults(path);
    // Setting a value reports nothing by itself; the failure shows only when sync tries to save
    // it.
    defaults.setBool(u"flag", true);
    const auto saved = defaults.sync();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), u"Could not save settings to %1: its folder cannot be created"_s.arg(path));
    // Comparing whole lists also shows that the failure is logged once, in the same words that the
    // caller gets.
    EXPECT_EQ(log.messages(defaultLogSubsystem() + u".Settings"_s), QStringList{saved.error()});
}
