/*
 * Checks the update window by acting as the user: each test builds its own
 * StandardUpdateUserDriver, asks it to show a stage of an update, then clicks a button or closes
 * the window. Answers and cancel callbacks are awaited with runUntil, because they may arrive on a
 * later turn of the event loop.
 */
#include "support/QtPrinting.h"
#include "windows/UpdateWindow.h"

#include "support/AsyncTesting.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::platform;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

UpdateItem update21()
{
    UpdateItem update;
    update.version = u"210"_s;
    update.displayVersion = u"2.1"_s;
    return update;
}

} // namespace

TEST(UpdateWindow, AsksAboutAFoundUpdateAndAnswersWithTheButtonOrTheCloseBox)
{
    StandardUpdateUserDriver driver;
    const auto installing = start(driver.showUpdateFound(update21(), u"1.0"_s, {}));
    UpdateWindow* window = driver.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->titleText(), u"A new version of Korvane is available"_s);
    EXPECT_EQ(window->detailText(), u"Korvane 2.1 is available; you have 1.0. Would you like to install it now?"_s);
    ASSERT_NE(window->button(u"Install Update"_s), nullptr);
    EXPECT_TRUE(window->button(u"Install Update"_s)->isDefault());
    window->button(u"Install Update"_s)->click();
    ASSERT_TRUE(runUntil([&] { return installing->has_value(); }));
    EXPECT_EQ(**installing, UpdateChoice::install);

    const auto closing = start(driver.showUpdateFound(update21(), u"1.0"_s, {}));
    // This pointer was fetched before the second question, so the test also relies on the driver
    // asking both in one window object.
    window->close();
    ASSERT_TRUE(runUntil([&] { return closing->has_value(); }));
    EXPECT_EQ(**closing, UpdateChoice::later);
}

TEST(UpdateWindow, CancelsChecksAndDownloadsButNotAfterItIsDismissed)
{
    StandardUpdateUserDriver driver;
    int cancels = 0;
    const auto cancel = [&cancels] { ++cancels; };
    driver.showCheckingForUpdates(cancel);
    driver.window()->button(u"Cancel"_s)->click();
    ASSERT_TRUE(runUntil([&] { return cancels == 1; }));

    driver.showDownloadProgress(0, 2048, cancel);
    // Kept to compare after the next progress report: a button replaced on every report would lose
    // a click halfway through.
    QPushButton* button = driver.window()->button(u"Cancel"_s);
    driver.showDownloadProgress(1024, 2048, cancel);
    processEvents();
    EXPECT_EQ(driver.window()->button(u"Cancel"_s), button);
    EXPECT_EQ(driver.window()->titleText(), u"Downloading update…"_s);
    // Only the first digit is checked, so 1024 bytes may read as "1 KB", "1.0 KiB" or "1024
    // bytes".
    EXPECT_TRUE(driver.window()->detailText().startsWith(u"1"_s));
    driver.window()->close();
    ASSERT_TRUE(runUntil([&] { return cancels == 2; }));

    driver.showInstalling();
    driver.dismiss();
    EXPECT_FALSE(driver.window()->isVisible());
    driver.window()->close();
    processEvents();
    // One cancel came from the button and one from closing during the download; closing after
    // dismiss() adds none.
    EXPECT_EQ(cancels, 2);
}
