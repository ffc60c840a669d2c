/*
 * Checks which executable paths count as an installed copy. Each row pairs a path and a home
 * folder with the expected answer, and a single parameterised body hands both to the static
 * isInstalled and compares the result. The rows mix system folders, the user's own .local,
 * spellings that need tidying first and near misses.
 */
#include "support/QtPrinting.h"
#include "app/InstallPromptWindowController.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

struct Case
{
    QString executablePath;
    QString home;
    // The answer expected from isInstalled for this path and home.
    bool inside;
};

class InstallLocationTest : public testing::TestWithParam<Case>
{};

TEST_P(InstallLocationTest, TellsAnInstallFolderFromAnywhereElse)
{
    const Case& c = GetParam();
    // The path must be resolved before it is judged: "/home/me/../../usr/bin/korvane" begins with
    // the home but means "/usr/bin/korvane", so it counts as installed.
    EXPECT_EQ(InstallPromptWindowController::isInstalled(c.executablePath, c.home), c.inside)
        << c.executablePath.toStdString() << " with home " << c.home.toStdString();
}

// A match has to end at a folder boundary, so "/usrx" and ".localx" fail, and so do "/usr" and
// "/home/me/.local" themselves, with nothing below them.
INSTANTIATE_TEST_SUITE_P(
    Paths, InstallLocationTest,
    testing::Values(Case{u"/usr/bin/korvane"_s, u"/home/me"_s, true},
                    Case{u"/opt/korvane/bin/korvane"_s, u"/home/me"_s, true},
                    Case{u"/usr/local/lib/korvane/bin/korvane"_s, u"/home/me"_s, true},
                    Case{u"/home/me/.local/lib/korvane/bin/korvane"_s, u"/home/me"_s, true},
                    // A trailing separator on the home names the same folder.
                    Case{u"/home/me/.local/lib/korvane/bin/korvane"_s, u"/home/me/"_s, true},
                    Case{u"/home/me/../../usr/bin/korvane"_s, u"/home/me"_s, true},
                    Case{u"/home/me/.local/./lib//korvane/bin/korvane"_s, u"/home/me"_s, true},
                    // Another user's install folder is not this user's.
                    Case{u"/home/you/.local/bin/korvane"_s, u"/home/me"_s, false},
                    Case{u"/tmp/korvane/korvane"_s, u"/home/me"_s, false},
                    Case{u"/home/me/src/korvane/build/release/korvane"_s, u"/home/me"_s, false},
                    Case{u"/home/me/.localx/bin/korvane"_s, u"/home/me"_s, false},
                    Case{u"/home/me/.local"_s, u"/home/me"_s, false}, Case{u"/USR/bin/korvane"_s, u"/home/me"_s, false},
                    Case{u"/usr"_s, u"/home/me"_s, false}, Case{u"/usrx/bin/korvane"_s, u"/home/me"_s, false},
                    Case{u"/tmp/../opt/korvane"_s, u"/home/me"_s, true},
                    Case{u"relative/usr/bin/korvane"_s, u"/home/me"_s, false}, Case{u"/tmp/korvane"_s, u""_s, false}));

} // namespace
