/*
 * Checks the wording about screen access that ScreenAccessTexts::forRoute picks from a route,
 * which holds three flags, a description of the desktop and, in the second test, a program path.
 * Both tests are tables: each row hands one route to forRoute and checks fields of the texts it
 * returns, with the row's name traced into a failure. The first table compares whole strings, so a
 * change of wording has to be made here as well. The second looks for phrases that must or must
 * not appear, and sets for each Wayland desktop the way its screen is read.
 */
#include "support/QtPrinting.h"
#include "services/ScreenAccessTexts.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

// The strings are the desktop's name, the title of its own permission dialog and the login
// screen's name for its X11 session. The route member keeps its default here; the second test sets
// it for each row.
const platform::DesktopScreenAccess gnome{u"GNOME"_s, u"Screen Share"_s, u"GNOME on Xorg"_s};
// The dialog title stays empty, and the Plasma row expects no dialog to be mentioned, only “Plasma
// (X11)” as the session to choose.
const platform::DesktopScreenAccess plasma{u"KDE Plasma"_s, {}, u"Plasma (X11)"_s};
// Without a session name the advice falls back to “an X11 session at the login screen”, while the
// headline still says “sway”.
const platform::DesktopScreenAccess sway{u"sway"_s, {}, {}};

} // namespace

// A Wayland session's texts name its desktop, its own dialog where it asks, and the login screen's
// name for its X11 session; where the desktop is not known they stay general.
TEST(ScreenAccessTexts, AWaylandDesktopIsNamedWithItsDialogAndItsWayOut)
{
    // Rows are filled by position and most members are QString, so two strings swapped by mistake
    // still compile and show up only as failed comparisons. Keep the order of the members and of
    // each row's strings the same.
    const struct
    {
        const char* name;
        // The first flag is true for the Wayland rows and false for X11, the second is true where
        // the service offers to ask, and the third is false in every row. An empty desktop, {},
        // leads to the general wording such as “This Wayland desktop”.
        ScreenAccessRoute route;
        QString headline;
        QString explanationEnd; // the last paragraph
        // Filled in even for routes that cannot read the screen, because forRoute returns a full
        // set of texts for a route and not just those for its present state.
        QString grantedBody;
        QString refusedBody;
        // The same as hintAfterRequest where there is nothing to ask for. Only the row where GNOME
        // asks has two different hints: first to click Allow Screen Recording, then that the
        // dialog is being waited for.
        QString hintBeforeRequest;
        QString hintAfterRequest;
        // Follows from whether a dialog can be expected: “When GNOME asks, allow it” in the row
        // that asks, “Use an X11 session” in the others.
        QString promptTitle;
        QString promptText;
    } rows[] = {
        {"GNOME without a way to read the screen",
         {true, false, false, gnome},
         u"Korvane can’t read the screen on GNOME"_s,
         u"Log out, choose “GNOME on Xorg” at the login screen and open Korvane again."_s,
         u"On GNOME, Korvane can read the screen without asking you. It looks only when you press its shortcut, only "
         u"at the area you choose, and keeps nothing."_s,
         u"GNOME gives Korvane no way to take images of the screen, so Korvane can't translate in this session."_s,
         u"Screen access is off in this Wayland session."_s,
         u"Screen access is off in this Wayland session."_s,
         u"Use an X11 session"_s,
         u"Log out, choose “GNOME on Xorg” at the login screen and open Korvane again. You can finish this guide "
         u"first."_s},
        {"KDE Plasma without a way to read the screen",
         {true, false, false, plasma},
         u"Korvane can’t read the screen on KDE Plasma"_s,
         u"Log out, choose “Plasma (X11)” at the login screen and open Korvane again."_s,
         u"On KDE Plasma, Korvane can read the screen without asking you. It looks only when you press its shortcut, "
         u"only at the area you choose, and keeps nothing."_s,
         u"KDE Plasma gives Korvane no way to take images of the screen, so Korvane can't translate in this "
         u"session."_s,
         u"Screen access is off in this Wayland session."_s,
         u"Screen access is off in this Wayland session."_s,
         u"Use an X11 session"_s,
         u"Log out, choose “Plasma (X11)” at the login screen and open Korvane again. You can finish this guide "
         u"first."_s},
        {"sway, whose login screen names no X11 session",
         {true, false, false, sway},
         u"Korvane can’t read the screen on sway"_s,
         u"Log out, choose an X11 session at the login screen and open Korvane again."_s,
         u"On sway, Korvane can read the screen without asking you. It looks only when you press its shortcut, only "
         u"at the area you choose, and keeps nothing."_s,
         u"sway gives Korvane no way to take images of the screen, so Korvane can't translate in this session."_s,
         u"Screen access is off in this Wayland session."_s,
         u"Screen access is off in this Wayland session."_s,
         u"Use an X11 session"_s,
         u"Log out, choose an X11 session at the login screen and open Korvane again. You can finish this guide "
         u"first."_s},
        {"a Wayland desktop not known here",
         {true, false, false, {}},
         u"Korvane can’t read the screen in a Wayland session"_s,
         u"Log out, choose an X11 session at the login screen (on GNOME, “GNOME on Xorg”) and open Korvane again."_s,
         u"On this desktop, Korvane can read the screen without asking you. It looks only when you press its "
         u"shortcut, only at the area you choose, and keeps nothing."_s,
         u"This Wayland desktop gives Korvane no way to take images of the screen, so Korvane can't translate in this "
         u"session."_s,
         u"Screen access is off in this Wayland session."_s,
         u"Screen access is off in this Wayland session."_s,
         u"Use an X11 session"_s,
         u"Log out, choose an X11 session at the login screen (on GNOME, “GNOME on Xorg”) and open Korvane again. "
         u"You can finish this guide first."_s},
        {"GNOME asking in its own dialog, with no settings page",
         {true, true, false, gnome},
         u"Korvane needs Screen Recording access"_s,
         u"Allow Korvane when GNOME asks in its “Screen Share” dialog. GNOME has no settings page for it: if you said "
         u"no, it asks again the next time you press Korvane’s shortcut."_s,
         u"Korvane looks at your screen only when you press its shortcut, only at the area you choose, and keeps "
         u"nothing."_s,
         u"GNOME asks before any app reads the screen. Korvane looks only when you press the shortcut, only at the "
         u"area you choose, and keeps nothing."_s,
         u"Click Allow Screen Recording, then allow Korvane when GNOME asks."_s,
         u"Waiting for you to allow Korvane in GNOME’s “Screen Share” dialog."_s,
         u"When GNOME asks, allow it"_s,
         u"Korvane never records video or sound, never saves your screen and sends nothing anywhere: it reads only "
         u"the area you select, when you press the shortcut, on your computer."_s},
        // X11 names no desktop, whatever it is: every one lets Korvane read the screen alike.
        {"X11 under GNOME",
         {false, false, false, gnome},
         u"Korvane can’t read the screen"_s,
         u"This session does not let Korvane read the screen. Log out, choose an X11 session at the login screen and "
         u"open Korvane again."_s,
         u"On X11, Korvane can read the screen without asking you. It looks only when you press its shortcut, only at "
         u"the area you choose, and keeps nothing."_s,
         u"This session does not let Korvane read the screen, so Korvane can't translate here."_s,
         u"Screen access is off in this session."_s,
         u"Screen access is off in this session."_s,
         u"Use an X11 session"_s,
         u"Log out, choose an X11 session at the login screen and open Korvane again. You can finish this guide "
         u"first."_s},
    };
    for (const auto& row : rows) {
        // The rows share the same expectations below, so without the trace a failure would not
        // tell which desktop it belongs to.
        SCOPED_TRACE(row.name);
        const ScreenAccessTexts texts = ScreenAccessTexts::forRoute(row.route);
        // These comparisons are exact down to the kind of apostrophe: the headline has “can’t”
        // with a curly one, refusedBody has “can't” with a straight one.
        EXPECT_EQ(texts.headline, row.headline);
        // Only the paragraph after the last blank line is compared, so earlier paragraphs can
        // change without touching the table. split gives at least one element even for a text
        // without a blank line, so last() has something to return.
        EXPECT_EQ(texts.explanation.split(u"\n\n"_s).last(), row.explanationEnd);
        EXPECT_EQ(texts.grantedBody, row.grantedBody);
        EXPECT_EQ(texts.refusedBody, row.refusedBody);
        EXPECT_EQ(texts.hintBeforeRequest, row.hintBeforeRequest);
        EXPECT_EQ(texts.hintAfterRequest, row.hintAfterRequest);
        EXPECT_EQ(texts.promptTitle, row.promptTitle);
        EXPECT_EQ(texts.promptText, row.promptText);
        // No desktop known here has a settings page for this: nothing offers one.
        EXPECT_EQ(texts.openSettingsButtonTitle, QString());
        // A null and an empty QString compare equal, so either one passes as “no button”.
        EXPECT_EQ(texts.openSettingsAfterRequestTitle, QString());
    }
}

// What each desktop's route really does, in the words that matter there: the portal's dialog comes
// with the first press (and can remember the answer), KWin wants a desktop entry where it looks, and
// only a desktop without any route is told to leave Wayland.
TEST(ScreenAccessTexts, EachRouteSaysWhatItsDesktopDoes)
{
    using platform::ScreenReadRoute;
    // Takes a value in the form of XDG_CURRENT_DESKTOP, which may be a list: “ubuntu:GNOME” has to
    // give the same words as “GNOME”. The names come from describeWaylandDesktop, but the route is
    // then overwritten, so one desktop can be tried with and without a way to read its screen.
    const auto on = [](const char* xdgCurrentDesktop, ScreenReadRoute way) {
        platform::DesktopScreenAccess desktop = platform::describeWaylandDesktop(QString::fromUtf8(xdgCurrentDesktop));
        desktop.route = way;
        return desktop;
    };
    // The position matters when reading a failure, which prints the enumerator as a number counted
    // from 0: “field 4” is explanation.
    enum class Field { grantedTitle, grantedBody, grantedChip, headline, explanation, refusedBody, promptText };
    // Lets a table row name a member of the texts as data. The return type is deduced, so every
    // branch has to yield a QString.
    const auto field = [](const ScreenAccessTexts& texts, Field which) {
        // There is no default label, so a compiler that warns about unhandled enumerators can
        // point here when Field grows.
        switch (which) {
        case Field::grantedTitle:
            return texts.grantedTitle;
        case Field::grantedBody:
            return texts.grantedBody;
        case Field::grantedChip:
            return texts.grantedChip;
        case Field::headline:
            return texts.headline;
        case Field::explanation:
            return texts.explanation;
        case Field::refusedBody:
            return texts.refusedBody;
        case Field::promptText:
            return texts.promptText;
        }
        // Reached only by a value that matches no case. The empty text then fails each phrase that
        // should be present, but passes each one that should be absent.
        return QString();
    };
    // One claim about one field. The words are searched for as a case-sensitive substring, so a
    // phrase can be as short as the point it proves.
    struct Sentence
    {
        Field field;
        QString words;
        // False means the words must not appear anywhere in the field. Since an empty text would
        // satisfy that too, each row below also has at least one phrase that must be present.
        bool present;
    };
    // A made-up install path that the KWin row expects back word for word, in brackets in the
    // explanation and after “Exec=” in the prompt. This shows that the path comes from the route
    // and not from the running test program.
    const QString program = u"/opt/korvane-test/lib/korvane/bin/korvane"_s;
    const struct
    {
        const char* name;
        // Flags and desktop route are varied separately because both count. GNOME through
        // screenCast gives the same dialog wording with the second flag true or false, while with
        // the route set to none a true second flag changes nothing: the headline still says that
        // the screen can't be read.
        ScreenAccessRoute route;
        // The absent phrases keep neighbouring cases apart. Plasma refusing this copy must explain
        // the desktop entry and not send the user to X11, whereas Plasma without the interface
        // must do the reverse.
        std::vector<Sentence> sentences;
    } rows[] = {
        // Before GNOME has asked, nothing is "on" and nothing is "without asking".
        {"GNOME through the portal",
         {true, true, false, on("ubuntu:GNOME", ScreenReadRoute::screenCast), program},
         {{Field::grantedTitle, u"Screen Recording is on"_s, false},
          {Field::grantedTitle, u"No permission needed"_s, false},
          {Field::grantedBody, u"without asking"_s, false},
          {Field::grantedBody,
           u"The first time you press the shortcut, GNOME asks in its “Screen Share” dialog whether Korvane may see "
           u"your screen: choose Share. Tick “Remember this selection” there, and later presses don’t ask again."_s,
           true},
          {Field::grantedChip, u"Allowed"_s, false},
          {Field::explanation, u"tick “Remember this selection” so that later presses don’t ask"_s, true},
          {Field::explanation, u"GNOME on Xorg"_s, false}}},
        // The same words whether or not the service can bring the dialog back: the dialog asks anyway.
        {"GNOME through the portal, the service asking nothing",
         {true, false, false, on("GNOME", ScreenReadRoute::screenCast), program},
         {{Field::grantedBody, u"without asking"_s, false},
          {Field::grantedBody, u"asks in its “Screen Share” dialog"_s, true},
          {Field::explanation, u"gives no program a way"_s, false}}},
        {"GNOME without the portal",
         {true, true, false, on("GNOME", ScreenReadRoute::none), program},
         {{Field::headline, u"Korvane can’t read the screen on GNOME"_s, true},
          {Field::explanation, u"choose “GNOME on Xorg” at the login screen"_s, true}}},
        {"KDE Plasma refusing a copy without its entry",
         {true, false, false, on("KDE", ScreenReadRoute::kwin), program},
         {{Field::headline, u"KWin doesn’t let this copy of Korvane read the screen"_s, true},
          {Field::explanation, u"KWin found no such entry for this copy of Korvane ("_s + program + u")"_s, true},
          {Field::explanation, u"~/.local/share/applications"_s, true},
          {Field::explanation, u"XDG_DATA_DIRS"_s, true},
          {Field::explanation, u"org.kde.KWin.ScreenShot2 under X-KDE-DBUS-Restricted-Interfaces"_s, true},
          {Field::explanation, u"gives no program a way"_s, false},
          {Field::explanation, u"Plasma (X11)"_s, false},
          {Field::promptText, u"Exec="_s + program, true},
          {Field::promptText, u"X11"_s, false},
          {Field::grantedBody, u"On KDE Plasma, Korvane can read the screen without asking you."_s, true}}},
        {"KDE Plasma without KWin's interface",
         {true, false, false, on("KDE", ScreenReadRoute::none), program},
         {{Field::explanation, u"choose “Plasma (X11)” at the login screen"_s, true},
          {Field::explanation, u"desktop entry"_s, false}}},
        {"sway through its screen copy",
         {true, false, false, on("sway", ScreenReadRoute::screenCopy), program},
         {{Field::grantedBody, u"On sway, Korvane can read the screen without asking you."_s, true}}},
        {"weston",
         {true, false, false, on("weston", ScreenReadRoute::none), program},
         {{Field::headline, u"Korvane can’t read the screen on weston"_s, true},
          {Field::refusedBody, u"weston gives Korvane no way to take images of the screen"_s, true}}},
        // A service that offers to ask is not believed on a desktop with no way at all.
        {"weston, the service offering to ask",
         {true, true, false, on("weston", ScreenReadRoute::none), program},
         {{Field::headline, u"Korvane can’t read the screen on weston"_s, true},
          {Field::explanation, u"when weston asks"_s, false}}},
        {"X11",
         {false, false, false, {}, program},
         {{Field::grantedBody, u"On X11, Korvane can read the screen without asking you."_s, true},
          {Field::explanation, u"KWin"_s, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScreenAccessTexts texts = ScreenAccessTexts::forRoute(row.route);
        // All phrases of a row are checked against one set of texts, and EXPECT lets the loop go
        // on, so one run reports every phrase that is wrong.
        for (const Sentence& sentence : row.sentences) {
            const QString text = field(texts, sentence.field);
            // Comparing with present covers both directions. For {explanation, “KWin”, false} in
            // the X11 row, contains must return false; if the word did appear, the message would
            // print field 4, the whole text and the word looked for.
            EXPECT_EQ(text.contains(sentence.words), sentence.present)
                << "field " << int(sentence.field) << ": " << text.toStdString() << "\n  looking for "
                << sentence.words.toStdString();
        }
    }
}
