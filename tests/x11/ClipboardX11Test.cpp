/*
 * Copies text through the clipboard service and has a separate xclip process read it back, first
 * non-ASCII text with a line break, then empty text.
 */
#include "support/QtPrinting.h"
#include "capture/QtClipboardService.h"

#include "support/AsyncTesting.h"
#include "x11/XTesting.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

// What another X client pastes. We own the clipboard, so the event loop must serve it meanwhile.
std::optional<QString> pastedElsewhere()
{
    QProcess xclip;
    xclip.start(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s});
    // A blocking waitForFinished() would stop the loop that has to answer xclip.
    if (!runUntil([&] { return xclip.state() == QProcess::NotRunning; }) || xclip.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

} // namespace

TEST(ClipboardX11, AnotherProgramPastesWhatWasCopiedEvenAnEmptyText)
{
    QtClipboardService clipboard;
    clipboard.copy(u"Grüße – “quoted”\nsecond line"_s);
    EXPECT_EQ(pastedElsewhere(), u"Grüße – “quoted”\nsecond line"_s);
    clipboard.copy(QString());
    // An empty paste equals a null QString, while a failed one is nullopt and does not.
    EXPECT_EQ(pastedElsewhere(), QString());
}
