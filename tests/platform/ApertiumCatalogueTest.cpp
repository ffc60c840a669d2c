/*
 * Checks how a pair of languages is matched to Apertium modes and how the answer depends on the
 * mode files in a folder. A pair is installed when a fitting mode file is there, supported when
 * the catalogue knows the pair but the file is missing, and unsupported otherwise. The tests ask a
 * translator through start(), whose handle is dereferenced once for the result and again for its
 * value, or call the catalogue's functions directly for the order of modes and the kind of error.
 */
#include "support/QtPrinting.h"
#include "platform/apertium/ApertiumCatalogue.h"

#include "support/AsyncTesting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvane::platform;
using korvane::testing::runUntil;
using korvane::testing::start;
using namespace Qt::StringLiterals;

namespace {

Language lang(const QString& identifier)
{
    return Language::fromIdentifier(identifier);
}

// The file stays empty: its name in the folder is all that these tests need for a mode to count as
// installed.
void addMode(const QTemporaryDir& modes, const QString& name)
{
    QFile file(modes.filePath(name + u".mode"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Gives the status as a word, so a failed comparison prints "supported" instead of a number. The
// switch has no default, which lets a compiler warn when a status is added; the final return
// covers values outside the enum.
const char* name(LanguageAvailabilityStatus status)
{
    switch (status) {
    case LanguageAvailabilityStatus::installed:
        return "installed";
    case LanguageAvailabilityStatus::supported:
        return "supported";
    case LanguageAvailabilityStatus::unsupported:
        return "unsupported";
    }
    return "?";
}

} // namespace

TEST(ApertiumCatalogue, StatusFollowsTheModesInstalledNow)
{
    QTemporaryDir modes;
    ASSERT_TRUE(modes.isValid());
    // The four names cover the forms a mode can take: three-letter codes, two-letter codes, and
    // each of these with a region after the target.
    addMode(modes, u"eng-spa"_s);
    addMode(modes, u"en-gl"_s);
    addMode(modes, u"es-pt_BR"_s);
    addMode(modes, u"eng-hbs_HR"_s);
    // The translator reads the folder on every query.
    ApertiumOptions options;
    options.modesDirectory = modes.path();
    // Made once and used to the end of the test, so the files added and removed further down have
    // to be noticed by this same object.
    auto translator = makeApertiumTranslator(options);

    // Regions are treated differently on each side of the match. A request for es-ES accepts the
    // plain eng-spa, but a request for plain pt does not accept es-pt_BR. Romanian to Spanish has
    // no file here and is still supported, because the catalogue knows that pair.
    const struct
    {
        QString source;
        QString target;
        LanguageAvailabilityStatus status;
    } cases[] = {
        {u"en"_s, u"es"_s, LanguageAvailabilityStatus::installed},
        {u"en-GB"_s, u"es-ES"_s, LanguageAvailabilityStatus::installed}, // regions of a plain pair
        {u"en"_s, u"gl"_s, LanguageAvailabilityStatus::installed},       // two-letter mode names
        {u"es"_s, u"en"_s, LanguageAvailabilityStatus::supported},       // same package, other direction
        {u"es"_s, u"en-US"_s, LanguageAvailabilityStatus::supported},
        {u"es"_s, u"pt-BR"_s, LanguageAvailabilityStatus::installed}, // the regional variant
        {u"es"_s, u"pt"_s, LanguageAvailabilityStatus::supported},    // the plain one is missing
        {u"en"_s, u"hr"_s, LanguageAvailabilityStatus::installed},    // Serbo-Croatian written as Croatian
        {u"sr"_s, u"en"_s, LanguageAvailabilityStatus::supported},    // … and read as Serbian
        {u"ro"_s, u"es"_s, LanguageAvailabilityStatus::supported},
        {u"es"_s, u"ro"_s, LanguageAvailabilityStatus::unsupported}, // Debian ships one direction only
        {u"de"_s, u"en"_s, LanguageAvailabilityStatus::unsupported}, // no German pair at all
        {u"en"_s, u"en"_s, LanguageAvailabilityStatus::unsupported},
        {u"und"_s, u"es"_s, LanguageAvailabilityStatus::unsupported},
        {u""_s, u"es"_s, LanguageAvailabilityStatus::unsupported},
    };
    for (const auto& c : cases) {
        auto status = start(translator->status(lang(c.source), lang(c.target)));
        ASSERT_TRUE(status->has_value());
        EXPECT_STREQ(name(**status), name(c.status)) << c.source.toStdString() << " → " << c.target.toStdString();
    }

    // No US variant is added: es to en-US becomes installed through the plain spa-eng.
    addMode(modes, u"spa-eng"_s);
    auto afterInstall = start(translator->status(lang(u"es"_s), lang(u"en-US"_s)));
    EXPECT_EQ(**afterInstall, LanguageAvailabilityStatus::installed);
    // With its file gone, English to Spanish falls back to supported, not unsupported, since the
    // catalogue still knows the pair.
    ASSERT_TRUE(QFile::remove(modes.filePath(u"eng-spa.mode"_s)));
    auto afterRemoval = start(translator->status(lang(u"en"_s), lang(u"es"_s)));
    EXPECT_EQ(**afterRemoval, LanguageAvailabilityStatus::supported);
}

TEST(ApertiumCatalogue, PrefersTheVariantOfTheTargetsRegion)
{
    // Keeps the order of the directions, which is the order of preference, so the lists below fail
    // if a plain mode comes before a regional one.
    const auto modes = [](const QString& source, const QString& target) {
        QStringList names;
        for (const auto& direction : apertium::directionsFor(lang(source), lang(target)))
            names << direction.mode;
        return names;
    };
    // A region with its own variant gives that variant first and the plain mode as a fallback.
    // en-GB has none, so just the plain mode is left, and plain en is not offered the US one.
    EXPECT_EQ(modes(u"es"_s, u"en-US"_s), (QStringList{u"spa-eng_US"_s, u"spa-eng"_s}));
    EXPECT_EQ(modes(u"es"_s, u"en-GB"_s), (QStringList{u"spa-eng"_s}));
    EXPECT_EQ(modes(u"es"_s, u"en"_s), (QStringList{u"spa-eng"_s}));
    EXPECT_EQ(modes(u"es"_s, u"pt-BR"_s), (QStringList{u"es-pt_BR"_s, u"es-pt"_s}));
    // "no" is read as Bokmål here, which is why the mode starts with nob.
    EXPECT_EQ(modes(u"no"_s, u"nn"_s), (QStringList{u"nob-nno"_s}));
}

TEST(ApertiumCatalogue, UnsupportedPairsSayWhichSideIsMissing)
{
    // German fails on whichever side it stands. Spanish to Russian gets the third kind: each
    // language is usable on its side, but not the two together.
    EXPECT_EQ(apertium::unsupportedPair(lang(u"de"_s), lang(u"en"_s)).kind,
              TranslationError::Kind::unsupportedSourceLanguage);
    EXPECT_EQ(apertium::unsupportedPair(lang(u"en"_s), lang(u"de"_s)).kind,
              TranslationError::Kind::unsupportedTargetLanguage);
    EXPECT_EQ(apertium::unsupportedPair(lang(u"es"_s), lang(u"ro"_s)).kind, // Romanian is only ever read
              TranslationError::Kind::unsupportedTargetLanguage);
    EXPECT_EQ(apertium::unsupportedPair(lang(u"es"_s), lang(u"ru"_s)).kind,
              TranslationError::Kind::unsupportedLanguagePairing);
}

TEST(ApertiumCatalogue, SupportedLanguagesListEachLanguageOnce)
{
    // Default options name no folder made by this test, so the list must not depend on a mode
    // being installed.
    auto translator = makeApertiumTranslator();
    auto languages = start(translator->supportedLanguages());
    ASSERT_TRUE(languages->has_value());
    QStringList identifiers;
    for (const auto& language : **languages)
        identifiers << language.identifier();
    // A sample, not the full list: adding a language to the catalogue leaves this passing.
    for (const QString& expected : {u"en"_s, u"es"_s, u"ca"_s, u"gl"_s, u"pt"_s, u"fr"_s, u"hr"_s, u"sr"_s, u"nb"_s})
        EXPECT_TRUE(identifiers.contains(expected)) << expected.toStdString();
    EXPECT_FALSE(identifiers.contains(u"de"_s));
    EXPECT_FALSE(identifiers.contains(u"no"_s)); // an alias, not a second Norwegian
    EXPECT_FALSE(identifiers.contains(u"sh"_s));
    // removeDuplicates() returns how many entries it took out, so zero means no language was
    // listed twice. It changes the list, so it comes after the other checks.
    EXPECT_EQ(identifiers.removeDuplicates(), 0);
}
