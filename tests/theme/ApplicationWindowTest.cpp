#include "theme/ApplicationWindow.h"
#include "theme/SwitchButton.h"

#include "reading/TextLayout.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

const QString longText = u"To translate text on your screen, Korvane takes a still image of your displays when you "
                         u"press its shortcut and reads only the area or window you choose. The image stays in "
                         u"memory until you close the translation; it is never saved or uploaded."_s;

struct FittedWindow
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLabel* wrapped = nullptr;
    QLabel* extra = nullptr;
    FixedWidthFit* fit = nullptr;

    explicit FittedWindow(double fontPoints = 13)
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        wrapped = makeTextLabel(longText, fontFromPoints(fontPoints), Qt::white);
        extra = makeTextLabel(u"An error row"_s, fontFromPoints(11), Qt::red);
        layout->addWidget(wrapped);
        layout->addWidget(extra);
        fit = FixedWidthFit::install(window.get(), 420);
    }
};

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace

// The window is exactly as tall as its rows at the fixed width, follows a row that hides or shows
// while it is hidden or shown, and never cuts a wrapped text, whatever the font's size.
TEST(FixedWidthFit, HeightFollowsRowsAtTheFixedWidth)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        FittedWindow f;
        if (shown)
            f.window->show();
        settle();
        const int full = f.window->height();
        EXPECT_EQ(f.window->width(), 420);
        EXPECT_EQ(f.window->minimumSize(), f.window->maximumSize()) << "the user cannot resize it";
        EXPECT_EQ(full, f.window->layout()->totalHeightForWidth(420));

        const int extraHeight =
            f.extra->heightForWidth(380) > 0 ? f.extra->heightForWidth(380) : f.extra->sizeHint().height();
        f.extra->hide();
        settle();
        EXPECT_EQ(f.window->height(), full - extraHeight - 12);
        f.extra->show();
        settle();
        EXPECT_EQ(f.window->height(), full);
        EXPECT_EQ(f.window->width(), 420);
    }

    FittedWindow large(26);
    large.window->show();
    settle();
    EXPECT_GE(large.wrapped->height(), large.wrapped->heightForWidth(380));
    EXPECT_EQ(large.window->width(), 420);
}

// Once fitted, the window goes idle: answering a layout request must not post the next one, or the
// event loop would never rest while the window exists, shown or not.
TEST(FixedWidthFit, SettlesWithoutAskingForMoreLayouts)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        FittedWindow f;
        if (shown)
            f.window->show();
        settle();
        f.extra->hide();
        settle();
        struct Counter final : QObject
        {
            int requests = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                requests += event->type() == QEvent::LayoutRequest;
                return false;
            }
        } counter;
        f.window->installEventFilter(&counter);
        // Each round delivers only what was posted before it.
        for (int round = 0; round < 10; ++round)
            QCoreApplication::sendPostedEvents();
        EXPECT_LE(counter.requests, 1);
    }
}

TEST(TextLabel, ShowsMarkupAndAmpersandsVerbatim)
{
    std::unique_ptr<QLabel> label(makeTextLabel(u"<b>Drag & drop</b>"_s, fontFromPoints(13), Qt::white));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), u"<b>Drag & drop</b>"_s);
    EXPECT_TRUE(label->wordWrap());
    std::unique_ptr<QLabel> line(makeTextLabel(u"x"_s, fontFromPoints(13), Qt::white, TextWrap::singleLine));
    EXPECT_FALSE(line->wordWrap());
}

// Only a click reports a change; setting the switch from a model is silent, so a view that sets it
// back after a refused change does not act twice.
TEST(SwitchButton, ClickReportsAndSettingIsSilent)
{
    SwitchButton button(ViewEnvironment::system());
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_TRUE(clicks.at(0).at(0).toBool());
    EXPECT_TRUE(button.isChecked());
    button.setChecked(false);
    EXPECT_EQ(clicks.size(), 1);
    EXPECT_EQ(button.sizeHint(), QSize(SwitchButton::trackWidth, SwitchButton::trackHeight));
}
