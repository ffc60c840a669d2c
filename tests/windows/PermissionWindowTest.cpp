#include "windows/PermissionWindowController.h"

#include "capture/PermissionViewModel.h"
#include "fakes/FakePermissionService.h"
#include "support/AsyncTesting.h"
#include "theme/ApplicationWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;
using namespace Qt::StringLiterals;

namespace {

struct PermissionWindowFixture
{
    std::shared_ptr<FakePermissionService> service = std::make_shared<FakePermissionService>();
    PermissionWindowController controller;
    QStringList closes; // which model's close ran, in order

    // A model whose close hides the window, as the run's does.
    std::shared_ptr<PermissionViewModel> model(const QString& name)
    {
        return std::make_shared<PermissionViewModel>(service, [this, name] {
            closes << name;
            controller.hide();
        });
    }

    QPushButton* button(const QString& name) const { return controller.view()->findChild<QPushButton*>(name); }

    // Shows the window for a new model and waits until it has the keyboard.
    void showActive(const QString& name)
    {
        controller.show(model(name));
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    }
};

} // namespace

// One window for the process: a later show puts the new model's view in it without moving it, and
// the buttons then act for the new model.
TEST(PermissionWindow, ReusedWhereItWas)
{
    PermissionWindowFixture f;
    f.controller.show(f.model(u"first"_s));
    QWidget* window = f.controller.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), u"Screen Recording Permission"_s);
    window->move(123, 77);
    const QPoint position = window->pos();
    QTest::mouseClick(f.button(u"close"_s), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());

    const QPointer<PermissionView> firstView = f.controller.view();
    f.controller.show(f.model(u"second"_s));
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), position);
    EXPECT_FALSE(firstView) << "the previous model's view is gone";
    QTest::mouseClick(f.button(u"close"_s), Qt::LeftButton);
    EXPECT_EQ(f.closes, (QStringList{u"first"_s, u"second"_s}));
    EXPECT_EQ(window->findChildren<PermissionView*>().size(), 1);
}

// Esc is "Not Now" and Return the settings button wherever the focus is; the title bar's close
// hides the window and tells the model nothing.
TEST(PermissionWindow, KeysAndTheTitleBarClose)
{
    PermissionWindowFixture f;
    f.showActive(u"m"_s);
    QWidget* window = f.controller.window();
    f.button(u"openSettings"_s)->setFocus();
    QTest::keyClick(f.button(u"openSettings"_s), Qt::Key_Escape);
    EXPECT_EQ(f.closes, QStringList{u"m"_s});
    EXPECT_EQ(f.service->settingsOpened, 0);

    f.showActive(u"n"_s);
    f.button(u"close"_s)->setFocus();
    QTest::keyClick(f.button(u"close"_s), Qt::Key_Return);
    EXPECT_EQ(f.service->settingsOpened, 1);
    EXPECT_EQ(f.closes, (QStringList{u"m"_s, u"n"_s}));
    EXPECT_FALSE(window->isVisible());

    f.controller.show(f.model(u"o"_s));
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(f.closes.size(), 2);
    f.controller.show(f.model(u"p"_s));
    EXPECT_TRUE(window->isVisible());
}

// The window is 420 wide and grows to show every line of the explanation, however large the font.
TEST(PermissionWindow, TheExplanationIsNeverCut)
{
    QFont font = QApplication::font();
    const QFont original = font;
    font.setPixelSize(20);
    QApplication::setFont(font);
    PermissionWindowFixture f;
    f.controller.show(f.model(u"m"_s));
    processEvents();
    QWidget* window = f.controller.window();
    auto* explanation = f.controller.view()->findChild<QLabel*>(u"explanation"_s);
    EXPECT_EQ(window->width(), PermissionWindowController::width);
    EXPECT_EQ(window->height(), window->layout()->totalHeightForWidth(PermissionWindowController::width));
    EXPECT_GE(explanation->height(), explanation->heightForWidth(PermissionWindowController::width - 40));
    QApplication::setFont(original);
}

// Where there is no settings page (X11 has none) no button offers one: the close button alone is
// the default, and Return closes.
TEST(PermissionWindow, NoButtonOpensAPageThatDoesNotExist)
{
    PermissionWindowFixture f;
    f.service->hasSettingsPage = false;
    f.showActive(u"m"_s);
    EXPECT_EQ(f.button(u"openSettings"_s), nullptr);
    QPushButton* close = f.button(u"close"_s);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(), u"OK"_s);
    EXPECT_TRUE(close->isDefault());
    EXPECT_EQ(f.controller.view()->findChildren<QPushButton*>().size(), 1);
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_EQ(f.closes, QStringList{u"m"_s});
    EXPECT_EQ(f.service->settingsOpened, 0);
    EXPECT_FALSE(f.controller.window()->isVisible());
}

// In a Wayland session the window names the desktop and what it does, and offers no settings page,
// since none of the desktops has one for this.
TEST(PermissionWindow, OnAWaylandDesktopItSaysWhatThatDesktopDoes)
{
    const struct
    {
        const char* name;
        bool desktopAsks;
        QString headline;
        QString explanationEnd;
    } rows[] = {
        {"GNOME, no way to read the screen", false, u"Korvane can’t read the screen on GNOME"_s,
         u"Log out, choose “GNOME on Xorg” at the login screen and open Korvane again."_s},
        {"GNOME asking in its dialog", true, u"Korvane needs Screen Recording access"_s,
         u"Allow Korvane when GNOME asks in its “Screen Share” dialog. GNOME has no settings page for it: if you said "
         u"no, it asks again the next time you press Korvane’s shortcut."_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PermissionWindowFixture f;
        f.service->desktop = {u"GNOME"_s, u"Screen Share"_s, u"GNOME on Xorg"_s};
        f.service->canRequest = row.desktopAsks;
        f.service->hasSettingsPage = false;
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        f.showActive(u"m"_s);
        qunsetenv("WAYLAND_DISPLAY");
        PermissionView* view = f.controller.view();
        EXPECT_EQ(view->findChild<QLabel*>(u"headline"_s)->text(), row.headline);
        EXPECT_EQ(view->findChild<QLabel*>(u"explanation"_s)->text().split(u"\n\n"_s).last(), row.explanationEnd);
        EXPECT_EQ(f.button(u"openSettings"_s), nullptr);
        ASSERT_TRUE(f.button(u"close"_s));
        EXPECT_EQ(f.button(u"close"_s)->text(), u"OK"_s);
    }
}
