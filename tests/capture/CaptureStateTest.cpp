/*
 * Pins down the values that capture states and status panel entries compare by and the text they
 * carry. Two table-driven tests run each row through the same checks, one for state descriptions
 * and progress labels, the other for how a multi-line failure message is cut to one line. The
 * remaining tests fix what counts as equal.
 */
#include "support/QtPrinting.h"
#include "capture/CaptureState.h"
#include "capture/StatusPanelStatus.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using korvane::CaptureState;
using korvane::StatusPanelStatus;

TEST(CaptureState, DescriptionsAndProgressLabels)
{
    const struct
    {
        CaptureState state;
        QString description;
        // An empty optional means the state has no progress label at all, which differs from a
        // label that is an empty string. Just the three working states, capturing, recognizing and
        // translating, carry one.
        std::optional<QString> progressLabel;
    } cases[] = {
        {CaptureState(), u"idle"_s, std::nullopt},
        {CaptureState::selecting(), u"selecting"_s, std::nullopt},
        {CaptureState::capturing(), u"capturing"_s, u"Capturing\u2026"_s},
        {CaptureState::recognizing(), u"recognizing"_s, u"Reading text\u2026"_s},
        {CaptureState::translating(), u"translating"_s, u"Translating\u2026"_s},
        {CaptureState::showingResult(), u"showingResult"_s, std::nullopt},
        {CaptureState::error(u""_s), u"error()"_s, std::nullopt},
        {CaptureState::error(u"Translation took too long\nPlease try again."_s),
         u"error(Translation took too long\nPlease try again.)"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.description(), c.description);
        // The description is streamed into the failure text because the rows share these two
        // lines, so it tells which row failed.
        EXPECT_EQ(c.state.progressLabel(), c.progressLabel) << c.description.toStdString();
    }
}

TEST(CaptureState, EqualityIncludesTheErrorMessage)
{
    EXPECT_EQ(CaptureState(), CaptureState::idle());
    EXPECT_NE(CaptureState::error(u""_s), CaptureState::idle()) << "an empty failure is still a run on screen";
    EXPECT_EQ(CaptureState::error(u"a"_s), CaptureState::error(u"a"_s));
    EXPECT_NE(CaptureState::error(u"a"_s), CaptureState::error(u"b"_s));
    EXPECT_NE(CaptureState::capturing(), CaptureState::recognizing());
    // The message comes back whole, line break included; cutting it to one line is left to
    // StatusPanelStatus::errorFor.
    EXPECT_EQ(CaptureState::error(u"a\nb"_s).message(), u"a\nb"_s);
}

TEST(StatusPanelStatus, EqualityIsByKindAndText)
{
    const QString label = u"Translating\u2026"_s;
    EXPECT_EQ(StatusPanelStatus::working(label), StatusPanelStatus::working(label));
    // Same text but another kind: comparing the text alone would make a failure look like work in
    // progress.
    EXPECT_NE(StatusPanelStatus::working(label), StatusPanelStatus::error(label));
    EXPECT_NE(StatusPanelStatus::working(label), StatusPanelStatus::working(u"Capturing\u2026"_s));
    EXPECT_NE(StatusPanelStatus::error(u""_s), StatusPanelStatus::selecting());
    EXPECT_NE(StatusPanelStatus::selecting(), StatusPanelStatus::pickingWindow());
    EXPECT_EQ(StatusPanelStatus::done(), StatusPanelStatus::done());
}

// errorFor skips empty lines and keeps the first one with content, so "\n\nNo text found\ndetail"
// gives "No text found". Whitespace is not trimmed, and a message with no such line is kept
// unchanged.
TEST(StatusPanelStatus, ErrorShowsTheFirstNonEmptyLine)
{
    const struct
    {
        QString message;
        QString line;
    } cases[] = {
        {u"Translation took too long\nPlease try again."_s, u"Translation took too long"_s},
        {u"\n\nNo text found\ndetail"_s, u"No text found"_s},
        {u"  \nsecond"_s, u"  "_s}, // spaces are content
        {u"one line"_s, u"one line"_s},
        {u"\n\n"_s, u"\n\n"_s}, // nothing better to show than the message itself
        {u""_s, u""_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusPanelStatus::errorFor(c.message), StatusPanelStatus::error(c.line)) << c.message.toStdString();
}
