#include "support/QtPrinting.h"
#include "windows/OnboardingDemos.h"
#include "windows/OnboardingSymbols.h"
#include "fakes/FakeMotionPreference.h"
#include "platform/MotionPreference.h"
#include "reading/LiveOCRService.h"
#include "reading/TextBlock.h"
#include "theme/KorvaneTheme.h"

#include <QDateTime>
#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace korvane;
using namespace korvane::demo;

namespace {

int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

TEST(OnboardingDemos, WelcomeTimingAtChosenTimes)
{
    struct Row
    {
        double t;
        bool pressed;
        double grow;
        bool scanning;
        double shown;
        double selection;
    };
    const Row rows[] = {
        {0.2, false, 0, false, 0, 0},     {0.5, true, 0, false, 0, 0},     {1.7, true, 0.5, false, 0, 1},
        {2.5, false, 1, true, 0, 1},      {3.85, false, 1, false, 0.5, 1}, {5, false, 1, false, 1, 1},
        {6.7, false, 1, false, 0.104, 0}, {6.9, false, 1, false, 0, 0},
    };
    for (const Row& row : rows) {
        const WelcomeTiming timing = WelcomeTiming::at(row.t);
        EXPECT_EQ(timing.pressed, row.pressed) << row.t;
        EXPECT_NEAR(timing.grow, row.grow, 1e-3) << row.t;
        EXPECT_EQ(timing.scanning, row.scanning) << row.t;
        EXPECT_NEAR(timing.shown, row.shown, 1e-3) << row.t;
        EXPECT_EQ(timing.selectionOpacity, row.selection) << row.t;
    }
}

TEST(OnboardingDemos, SystemSettingsTimingAtChosenTimes)
{
    struct Row
    {
        double t;
        double travel;
        bool clicking;
        bool onWithoutAccess;
    };
    for (const Row& row : {Row{0.3, 0, false, false}, Row{1.2, 0.5, false, false}, Row{2.1, 1, true, false},
                           Row{3, 1, false, true}, Row{4.8, 1, false, false}}) {
        for (const bool granted : {false, true}) {
            const SystemSettingsTiming timing = SystemSettingsTiming::at(row.t, granted);
            EXPECT_NEAR(timing.travel, row.travel, 1e-3) << row.t;
            EXPECT_EQ(timing.clicking, row.clicking) << row.t;
            EXPECT_EQ(timing.on, granted || row.onWithoutAccess) << row.t << " granted " << granted;
        }
    }
}

TEST(OnboardingDemos, GreetingIndexFollowsTheLoop)
{
    for (const auto& [s, index] : {std::pair{0.0, 0}, {1.19, 0}, {1.2, 1}, {4.8, 4}, {5.99, 4}})
        EXPECT_EQ(GreetingTiming::index(s, 5, false), index) << s;
    EXPECT_EQ(GreetingTiming::index(5, 3, false), 2);
    EXPECT_EQ(GreetingTiming::index(3, 5, true), 0);
    EXPECT_NEAR(loopTime(-1, 6), 5, 1e-9);
}

TEST(OnboardingDemos, PhaseLoopsStartAtTheFirstPhaseAndSwing)
{
    const CubicBezier linear{0, 0, 1, 1};
    EXPECT_DOUBLE_EQ(phaseLoop(0, 0.35, 1, linear, 1.1), 0.35);
    EXPECT_NEAR(phaseLoop(1.1, 0.35, 1, linear, 1.1), 1, 1e-9);
    EXPECT_NEAR(phaseLoop(1.65, 0.35, 1, linear, 1.1), 0.675, 1e-9);
    EXPECT_NEAR(phaseLoop(2.2, 0.35, 1, linear, 1.1), 0.35, 1e-9);
}

TEST(OnboardingDemos, TheMarkStaysInTheSquareAtTheLeftOfAWideCanvas)
{
    QImage image = blank(40, 20);
    {
        QPainter painter(&image);
        KorvaneMark{}.paint(painter, QRectF(0, 0, 40, 20));
    }
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                continue;
            ++drawn;
            EXPECT_LT(x, 21) << "at " << x << "," << y;
        }
    }
    EXPECT_GT(drawn, 20);
}

// The tray icon, the windows' icon and the desktop's menu entry all use one image file: it must be
// the mark on its tile as the guide draws it, so the guide's "Right-click the K" names what the tray shows.
TEST(OnboardingDemos, TheAppIconFileIsTheGuidesMarkOnItsTile)
{
    const QImage file = QImage(u":/TrayIcon.png"_s).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(file.isNull());
    QImage drawn = blank(file.width(), file.height());
    {
        QPainter painter(&drawn);
        paintKorvaneAppIcon(painter, QRectF(drawn.rect()));
    }
    int worst = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = file.pixel(x, y);
            const QRgb b = drawn.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    if (worst > 3) {
        const QString path = QDir::temp().filePath(u"TrayIcon.png"_s);
        drawn.save(path);
        ADD_FAILURE() << "resources/TrayIcon.png is not the drawn icon (off by " << worst << "); the drawn one is "
                      << path.toStdString();
    }
    // The K's stem, white on the dark tile: 7 of the mark's 24 units from its left, the mark 11/18 of
    // the tile wide and centred.
    const double mark = drawn.width() * 11.0 / 18.0;
    const QColor stem = drawn.pixelColor(int(drawn.width() / 2.0 - mark / 2 + mark * 7 / 24), drawn.height() / 2);
    EXPECT_GT(stem.lightness(), 200) << stem.name().toStdString();
}

TEST(OnboardingDemos, WelcomeCapsLightTheLastKeyOnlyWhilePressed)
{
    const QRectF area(0, 0, 552, 164);
    const auto capCentre = [&](const QImage& image) { return image.pixelColor(552 - 14 - 4, 14 + 17 + 1); };
    for (const QStringList& keys : {QStringList{u"Shortcut"_s}, QStringList{u"Ctrl"_s, u"Alt"_s, u"A"_s}}) {
        QImage pressed = blank(552, 164);
        QImage released = blank(552, 164);
        {
            QPainter painter(&pressed);
            WelcomeDemo{keys}.paint(painter, area, 1);
        }
        {
            QPainter painter(&released);
            WelcomeDemo{keys}.paint(painter, area, 2.5);
        }
        EXPECT_LT(distance(capCentre(pressed), KorvaneTheme::accent()), 60) << keys.join(u' ').toStdString();
        EXPECT_LT(distance(capCentre(released), QColor::fromRgbF(0.14f, 0.16f, 0.21f)), 60);
    }
    // No keys: no caps, only paper in that corner.
    QImage none = blank(552, 164);
    {
        QPainter painter(&none);
        WelcomeDemo{}.paint(painter, area, 1);
    }
    EXPECT_LT(distance(none.pixelColor(552 - 30, 30), QColor::fromRgbF(0.965f, 0.957f, 0.937f)), 6);
}

TEST(OnboardingDemos, PermissionPictureWithAccessIsStillWithTheSwitchOnAndNoPointer)
{
    const QRectF area(0, 0, 552, 140);
    QImage first = blank(552, 140);
    QImage second = blank(552, 140);
    QImage pointing = blank(552, 140);
    {
        QPainter painter(&first);
        const SystemSettingsDemo picture{true};
        picture.paint(painter, area, picture.pictureTime(1.2));
    }
    {
        QPainter painter(&second);
        const SystemSettingsDemo picture{true};
        picture.paint(painter, area, picture.pictureTime(3.7));
    }
    {
        QPainter painter(&pointing);
        const SystemSettingsDemo picture{false, true};
        picture.paint(painter, area, picture.pictureTime(1.2));
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(first, pointing) << "without access the pointer rests on the switch";
}

TEST(OnboardingDemos, ReduceMotionStillsEveryPicture)
{
    // Each picture painted at two seconds that differ in its loop: the same picture only when still.
    struct Row
    {
        const char* name;
        QSize size;
        std::function<void(QPainter&, const QRectF&, bool reduceMotion, double seconds)> paint;
    };
    const Row rows[] = {
        {"welcome",
         {552, 164},
         [](QPainter& painter, const QRectF& area, bool reduce, double seconds) {
             const WelcomeDemo picture{{u"Ctrl"_s, u"A"_s}, reduce};
             picture.paint(painter, area, picture.pictureTime(seconds));
         }},
        {"greeting",
         {552, 74},
         [](QPainter& painter, const QRectF& area, bool reduce, double seconds) {
             const GreetingRoller picture{u"English"_s, reduce, greetingWords()};
             picture.paint(painter, area, picture.pictureTime(seconds));
         }},
        {"sample menu",
         {552, 190},
         [](QPainter& painter, const QRectF& area, bool reduce, double seconds) {
             SampleMenu{reduce, sampleInk(), spanishMenu()}.paint(painter, area, seconds);
         }},
        {"menu bar",
         {552, 92},
         [](QPainter& painter, const QRectF& area, bool reduce, double seconds) {
             TrayDemo{reduce}.paint(painter, area, seconds, u"Mon 9:41"_s);
         }},
    };
    for (const Row& row : rows) {
        for (const bool reduce : {true, false}) {
            QImage early = blank(row.size.width(), row.size.height());
            QImage later = blank(row.size.width(), row.size.height());
            for (auto [image, seconds] : {std::pair{&early, 0.6}, std::pair{&later, 2.0}}) {
                QPainter painter(image);
                row.paint(painter, QRectF(QPointF(), row.size), reduce, seconds);
            }
            EXPECT_EQ(early == later, reduce) << row.name << (reduce ? " still" : " moving");
        }
    }
}

TEST(OnboardingDemos, DemoViewStopsTheClockWhenStill)
{
    auto clock = std::make_shared<ManualFrameClock>();
    auto motion = std::make_shared<korvane::testing::FakeMotionPreference>();
    OnboardingDemoView view(ViewEnvironment{clock, motion});
    view.resize(552, 140);
    view.setPicture(OnboardingDemoView::Picture::systemSettingsDemo);
    view.show();
    EXPECT_TRUE(clock->wantsFrames(&view));
    view.setGranted(true);
    clock->run(1);
    EXPECT_FALSE(clock->wantsFrames(&view));
    view.setGranted(false);
    EXPECT_TRUE(clock->wantsFrames(&view));
    motion->set(true);
    clock->run(1);
    EXPECT_FALSE(clock->wantsFrames(&view));
    view.hide();
    EXPECT_FALSE(clock->wantsFrames(&view));
}

// The done page's bar shows the time of the view's clock, not of the machine: a picture of the
// page drawn for a given moment is the same whenever it is drawn.
TEST(OnboardingDemos, TheTrayPicturesClockShowsTheTimeOfTheViewsClock)
{
    const auto drawnAt = [](double referenceTime) {
        auto clock = std::make_shared<ManualFrameClock>(referenceTime);
        OnboardingDemoView view(ViewEnvironment{clock, platform::fixedMotionPreference(true)});
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(552, 164);
        view.setPicture(OnboardingDemoView::Picture::trayDemo);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image);
        return image;
    };
    // A Tuesday morning, and the Friday evening after it.
    const auto tuesday = double(QDateTime(QDate(1995, 5, 9), QTime(9, 20)).toSecsSinceEpoch());
    const auto friday = double(QDateTime(QDate(1995, 5, 12), QTime(21, 47)).toSecsSinceEpoch());
    EXPECT_TRUE(drawnAt(tuesday) == drawnAt(tuesday));
    EXPECT_FALSE(drawnAt(tuesday) == drawnAt(friday));
}

// A guide page left open is drawn only as often as its picture changes: the welcome card not at
// all while it holds the translation, and at the display's pace only while something on it moves;
// the looping outline of the try-it page at its slow loop's own pace.
TEST(OnboardingDemos, PicturesAreDrawnOnlyAsOftenAsTheyChange)
{
    // Loop time 4.2 of the welcome card's 7 s: the English paragraph stays until 6.3.
    auto clock = std::make_shared<ManualFrameClock>(7 * 1000 + 4.2);
    auto motion = std::make_shared<korvane::testing::FakeMotionPreference>();
    OnboardingDemoView view(ViewEnvironment{clock, motion});
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(552, 164);
    view.setPicture(OnboardingDemoView::Picture::welcomeDemo);
    view.setKeys({u"⌃"_s, u"⌥"_s, u"A"_s});
    view.show();
    clock->run(2);
    EXPECT_EQ(clock->framesDelivered(&view), 0) << "the card stands still from 4.1 to 6.3";
    EXPECT_FALSE(clock->isRunning());

    // A whole loop moves for 3.3 s (the selection growing, the strip, the two fades), and changes
    // at once three more times.
    clock->run(7);
    const qint64 loop = clock->framesDelivered(&view);
    EXPECT_GE(loop, 3.3 * 60 - 15);
    EXPECT_LE(loop, 3.3 * 60 + 15);

    view.setPicture(OnboardingDemoView::Picture::sampleMenu);
    const qint64 before = clock->framesDelivered(&view);
    clock->run(10);
    EXPECT_LE(clock->framesDelivered(&view) - before, 10 * OnboardingDemoView::slowLoopRate + 2);
    // A frame falls on the first display frame after its time: a little slower, never faster.
    EXPECT_GE(clock->framesDelivered(&view) - before, 10 * OnboardingDemoView::slowLoopRate / 2);
}

// The times at which each picture changes next: none while it moves.
TEST(OnboardingDemos, NextChangeOfEachLoop)
{
    const struct
    {
        const char* name;
        double (*until)(double);
        double t, expected;
    } rows[] = {
        {"welcome before the caps go down", &WelcomeTiming::untilChange, 0.1, 0.2},
        {"welcome while the selection grows", &WelcomeTiming::untilChange, 1.5, 0},
        {"welcome between the growth and the strip", &WelcomeTiming::untilChange, 2.35, 0.05},
        {"welcome with the translation shown", &WelcomeTiming::untilChange, 4.5, 1.8},
        {"welcome at the loop's end", &WelcomeTiming::untilChange, 6.9, 0.1},
        {"settings while the pointer glides", &SystemSettingsTiming::untilChange, 1, 0},
        {"settings with the switch on", &SystemSettingsTiming::untilChange, 3, 1.7},
        {"settings at the loop's end", &SystemSettingsTiming::untilChange, 4.8, 0.2},
        {"greetings within a word", &GreetingTiming::untilChange, 2.5, 1.1},
        {"greetings on the last word", &GreetingTiming::untilChange, 5.5, 0.5},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(row.until(row.t), row.expected, 1e-9) << row.name;
}

TEST(OnboardingDemos, TheSampleMenuIsReadByTheRecogniserAtScaleOne)
{
    const struct
    {
        const char* name;
        const MenuCard& menu;
        QStringList expected;
    } menus[] = {
        {"Spanish",
         spanishMenu(),
         {u"Sopa de ajo"_s, u"Paella valenciana"_s, u"Merluza a la plancha"_s, u"Tarta de queso"_s, u"14,90"_s,
          u"Menú del"_s}},
        {"English",
         englishMenu(),
         {u"Garlic soup"_s, u"Valencian paella"_s, u"Grilled hake"_s, u"Cheesecake"_s, u"14,90"_s, u"Lunch menu"_s}},
    };
    auto recognizer = platform::makeTesseractRecognizer();
    for (const auto& menu : menus) {
        SCOPED_TRACE(menu.name);
        QImage image(552, 190, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            SampleMenu{true, sampleInk(), menu.menu}.paint(painter, QRectF(0, 0, 552, 190), 0);
        }
        const auto lines = LiveOCRService::recognize(*recognizer, image, {});
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        QString text;
        for (const TextLine& line : *lines)
            text += line.text + u'\n';
        for (const QString& expected : menu.expected)
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " in:\n" << text.toStdString();
        // The dashed outline is not read as bars and letters.
        for (const TextLine& line : *lines)
            EXPECT_GE(line.text.size(), 4) << line.text.toStdString();
    }
}

// A newcomer who reads Spanish tries Korvane on a menu in a language translated into Spanish.
TEST(OnboardingDemos, TheSampleMenuIsInALanguageTheTargetIsTranslatedFrom)
{
    using korvane::platform::Language;
    const auto lang = [](const char16_t* id) { return Language::fromIdentifier(QString::fromUtf16(id)); };
    const struct
    {
        const char16_t* target;
        QList<Language> sources;
        const MenuCard& expected;
    } cases[] = {
        {u"en", {lang(u"es"), lang(u"ca")}, spanishMenu()}, {u"en", {}, spanishMenu()},
        {u"es", {lang(u"en"), lang(u"ca")}, englishMenu()}, {u"es", {}, englishMenu()},
        {u"ca", {lang(u"es"), lang(u"en")}, spanishMenu()}, {u"eo", {lang(u"en")}, englishMenu()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sampleMenuInto(lang(c.target), c.sources).title, c.expected.title)
            << QString::fromUtf16(c.target).toStdString();
}

// The menu as the guide shows it, read and grouped as a run does: each dish is an item of its own,
// its price too, though the last dish is no wider than the widest above it; and so it is when the
// selection leaves the prices out, where nothing but the lines themselves tells the dishes apart.
TEST(OnboardingDemos, EachDishOfTheSampleMenuIsABlockOfItsOwn)
{
    const struct
    {
        const char* name;
        QRect selection;
        bool prices;
    } selections[] = {
        {"the whole card", QRect(0, 0, 552, 190), true},
        {"the dishes without their prices", QRect(16, 45, 380, 120), false},
    };
    QImage image(552, 190, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        SampleMenu{true, sampleInk(), spanishMenu()}.paint(painter, QRectF(0, 0, 552, 190), 0);
    }
    auto recognizer = platform::makeTesseractRecognizer();
    for (const auto& selection : selections) {
        SCOPED_TRACE(selection.name);
        const auto lines = LiveOCRService::recognize(*recognizer, image.copy(selection.selection), {});
        ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
        const auto blocks = TextBlock::blocks(*lines);
        QStringList texts;
        for (const TextBlock& block : blocks)
            texts << block.text;
        const std::string read = texts.join(u" | "_s).toStdString();
        for (const Dish& dish : spanishMenu().dishes) {
            const QString whole = dish.name + dish.detail;
            const auto found =
                std::ranges::find_if(texts, [&](const QString& text) { return text.contains(dish.name); });
            ASSERT_NE(found, texts.end()) << whole.toStdString() << " in " << read;
            EXPECT_EQ(*found, whole) << read;
            if (selection.prices)
                EXPECT_EQ(texts.count(dish.price), 1) << dish.price.toStdString() << " in " << read;
        }
    }
}

// The greetings picture shows only languages a pack takes into the target, turning into the target's
// own greeting; with nothing it can show, Spanish into English.
TEST(OnboardingDemos, GreetingsComeOnlyFromLanguagesThatReachTheTarget)
{
    using korvane::platform::Language;
    const auto languages = [](std::initializer_list<const char16_t*> ids) {
        QList<Language> list;
        for (const char16_t* id : ids)
            list << Language::fromIdentifier(id);
        return list;
    };
    struct Row
    {
        const char16_t* target;
        QList<Language> sources;
        Greetings expected;
    };
    const Row rows[] = {
        {u"fr",
         languages({u"br", u"ca", u"es", u"oc"}),
         {{u"Buenos días"_s, u"Bon dia"_s, u"Bon jorn"_s, u"Demat"_s}, u"Bonjour"_s}},
        {u"en",
         languages({u"es", u"ca", u"gl", u"eo", u"eu", u"is", u"mk", u"hr", u"sr", u"bs"}),
         {{u"Buenos días"_s, u"Bon dia"_s, u"Bos días"_s, u"Bonan matenon"_s, u"Egun on"_s}, u"Good morning"_s}},
        {u"de", {}, {{u"Buenos días"_s}, u"Good morning"_s}},
        {u"an", languages({u"es", u"ca"}), {{u"Buenos días"_s}, u"Good morning"_s}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(greetingsInto(Language::fromIdentifier(row.target), row.sources), row.expected)
            << QString::fromUtf16(row.target).toStdString();
}
