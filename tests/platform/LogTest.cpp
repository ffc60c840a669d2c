/*
 * Checks how log messages are filled in from printf-like formats, which category and level a
 * `Logger` writes to, and how a `Signposter` reports intervals. The last two create a `LogCapture`
 * before they log and then read the messages back by category. Interval times come from a
 * `ManualClock` that moves only when the test advances it, so the durations can be compared to the
 * digit.
 */
#include "support/QtPrinting.h"
#include "platform/core/Log.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;
using namespace korvane::platform;
using namespace Qt::StringLiterals;

TEST(LogFormat, FillsPublicArgumentsLikePrintf)
{
    struct Case
    {
        const char* format;
        std::vector<LogValue> arguments;
        QString expected;
    };
    const Case cases[] = {
        {"Capture state: %{public}s → %{public}s", {u"idle"_s, u"selecting"_s}, u"Capture state: idle → selecting"_s},
        {"Windows on screen: %{public}ld, front app's: %{public}ld",
         {12, -3},
         u"Windows on screen: 12, front app's: -3"_s},
        {"Selection on display %{public}u (scale %{public}f)",
         {4294967295u, 2.0},
         u"Selection on display 4294967295 (scale 2.000000)"_s},
        {"%{public}f %{public}f", {0.1234567, -1.5}, u"0.123457 -1.500000"_s},
        {"100%% of %s", {"it"}, u"100% of it"_s},
        {"missing: [%{public}s]", {}, u"missing: []"_s},
        {"not a conversion: %{public}q %", {}, u"not a conversion: %{public}q %"_s},
    };
    // The rows also fix the edge cases. 4294967295 would show as -1 if it were read as a signed
    // 32-bit number, and 0.1234567 is rounded to six decimals. "%%" uses up no argument, a
    // conversion without an argument leaves nothing, and an unknown conversion or a lone "%" stays
    // as written.
    for (const Case& c : cases)
        EXPECT_EQ(formatLogMessage(c.format, c.arguments), c.expected) << c.format;
    EXPECT_EQ(formatLogMessage("%f", std::vector<LogValue>{std::nan("")}), u"nan"_s);
}

TEST(Logger, WritesToItsOwnCategoryAtTwoLevels)
{
    LogCapture capture;
    Logger run(u"com.example.App"_s, u"CaptureCoordinator"_s);
    Logger capture_log(u"com.example.App"_s, u"Capture"_s);
    // Subsystem and category joined by a dot; the same full name is the key for `messages()`
    // below.
    EXPECT_EQ(run.name(), u"com.example.App.CaptureCoordinator"_s);

    run.log("Run started (%{public}s)", {u"area"_s});
    capture_log.error("Scale mismatch: screen %{public}f, filter %{public}f", {2.0, 1.0});
    run.error("Run failed: %{public}s", {u"boom"_s});

    EXPECT_EQ(capture.messages(u"com.example.App.CaptureCoordinator"_s),
              (QStringList{u"Run started (area)"_s, u"Run failed: boom"_s}));
    EXPECT_EQ(capture.messages(u"com.example.App.Capture"_s),
              QStringList{u"Scale mismatch: screen 2.000000, filter 1.000000"_s});
    // Holds the lines of both categories in the order they were written, so index 1 is the scale
    // mismatch. An error reaches Qt as a warning, not as critical.
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].type, QtInfoMsg);
    EXPECT_EQ(lines[1].type, QtWarningMsg);
    EXPECT_EQ(defaultLogSubsystem(), QStringLiteral(KORVANE_APP_ID));
}

TEST(Signposter, LogsIntervalsWithTheirDurationsOnEveryPath)
{
    LogCapture capture;
    auto clock = std::make_shared<ManualClock>();
    auto signposter = Signposter::make(u"com.example.App"_s, clock);
    const auto category = u"com.example.App.PointsOfInterest"_s;
    const auto id = signposter->makeSignpostID();
    EXPECT_NE(signposter->makeSignpostID(), id);

    {
        SignpostInterval run = signposter->beginInterval(u"Run"_s, id);
        // Both intervals are open at once under the same ID, so only their names tell the messages
        // apart.
        SignpostInterval ocr = signposter->beginInterval(u"OCR"_s, id);
        clock->advance(12500us);
        ocr.end();
        // A second end that was logged would add an entry and break the exact list below.
        ocr.end(); // once only
        EXPECT_FALSE(ocr.isOpen());
        // `run` has been open for 12.5 ms already, so it ends at 1012.5 ms, while `ocr` keeps its
        // 12.5 ms.
        clock->advance(1s);
        // `run` ends when it goes out of scope, as on an early return.
    }
    const auto idText = QString::number(id);
    EXPECT_EQ(
        capture.messages(category),
        (QStringList{u"Run begin ["_s + idText + u']', u"OCR begin ["_s + idText + u']',
                     u"OCR end ["_s + idText + u"]: 12.500 ms"_s, u"Run end ["_s + idText + u"]: 1012.500 ms"_s}));
}
