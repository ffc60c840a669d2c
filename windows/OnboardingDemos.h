#pragma once

// The small pictures at the top of each onboarding page. Every picture is a pure function of its
// picture time and the values its page passes; the widget at the bottom feeds it the time from the
// frame clock while it is shown, and stops the clock when the picture is still (reduce motion, or
// access granted for the permission picture).

#include "theme/Animation.h"
#include "theme/ViewEnvironment.h"
#include "platform/core/Locale.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QDateTime;
class QPainter;

namespace korvane {

namespace demo {

// (t − a) / (b − a), limited to 0 … 1.
double ramp(double t, double a, double b);
// x · x · (3 − 2x) for x in 0 … 1.
double smoothstep(double x);
// A loop's time: `referenceTime` modulo `period`.
double loopTime(double referenceTime, double period);
// A value that moves between two phases without end, starting at `first`, each change animated
// along `curve` over `duration` seconds: its value `elapsed` seconds after the loop began.
double phaseLoop(double elapsed, double first, double second, const CubicBezier& curve, double duration);

struct WelcomeTiming
{
    static constexpr double period = 7;
    static constexpr double frozenTime = 5;

    bool pressed = false;  // the key caps are held down
    double grow = 0;       // scale of the selection rectangle
    bool scanning = false; // the light strip sweeps
    double shown = 0;      // how far the English paragraph has replaced the Spanish one
    double selectionOpacity = 0;

    static WelcomeTiming at(double t);
    // Seconds from loop time `t` to the picture's next change: 0 while it moves.
    static double untilChange(double t);
};

struct SystemSettingsTiming
{
    static constexpr double period = 5;
    static constexpr double frozenTime = 3;

    double travel = 0; // how far the pointer has moved to the switch
    bool clicking = false;
    bool on = false; // Korvane's switch

    static SystemSettingsTiming at(double t, bool granted);
    // Seconds from loop time `t` to the picture's next change: 0 while it moves.
    static double untilChange(double t);
};

// How the permission picture is drawn: Korvane's switch and the pointer that presses it.
struct SystemSettingsLook
{
    double switchPosition = 0; // the knob, 0 off … 1 on
    double pointerTravel = 0;  // how far the pointer has moved to the switch
    bool pointerClicking = false;
    double pointerOpacity = 1;
};

struct GreetingTiming
{
    static constexpr double period = 6;
    static constexpr double wordDuration = 1.2;
    // The shown word's index at loop time `s`: the first word with reduce motion.
    static int index(double s, int wordCount, bool reduceMotion);
    // Seconds from loop time `s` to the next word.
    static double untilChange(double s);
};

struct Dish
{
    QString name;
    QString detail; // begins with a space
    QString price;

    friend bool operator==(const Dish&, const Dish&) = default;
};

// The try-it page's printed menu: its heading, its dishes and the line under them.
struct MenuCard
{
    QString title;
    QList<Dish> dishes;
    QString footer;

    friend bool operator==(const MenuCard&, const MenuCard&) = default;
};

// Each picture fills `rect` as it is at its picture time `t`. The pictures driven by the clock's
// loops take `t` from `pictureTime`; the ones that loop by phases take the seconds since they were
// shown.

// The welcome page's Spanish news card: the shortcut's caps go down, a selection grows over the
// paragraph and it turns into English.
struct WelcomeDemo
{
    QStringList keys; // one cap per entry
    bool reduceMotion = false;

    // The loop's time at `referenceTime`, or the still time.
    double pictureTime(double referenceTime) const;
    void paint(QPainter& painter, const QRectF& rect, double t) const;
};

// The permission page's settings window, where a pointer switches Korvane on. It names no desktop's
// pages: its sidebar and the other app are unnamed bars.
struct SystemSettingsDemo
{
    bool granted = false;
    bool reduceMotion = false;

    bool isStill() const { return granted || reduceMotion; }
    double pictureTime(double referenceTime) const;
    // The picture at time `t`, nothing moving between states: the pointer gone once access is granted.
    SystemSettingsLook lookAt(double t) const;
    void paint(QPainter& painter, const QRectF& rect, double t) const;
    // The picture as `look` has it, while its switch or pointer springs.
    void paint(QPainter& painter, const QRectF& rect, const SystemSettingsLook& look) const;
};

// The language page's morning greetings rolling towards "Good morning".
struct GreetingRoller
{
    // A push from one word to the next, `progress` 0 … 1 of the way.
    struct Push
    {
        int from = 0;
        double progress = 1;
    };

    QString target; // the chosen language's name
    bool reduceMotion = false;
    QStringList words;                                 // not empty
    QString greeting = QStringLiteral("Good morning"); // what the words turn into

    double pictureTime(double referenceTime) const;
    int indexAt(double t) const;
    void paint(QPainter& painter, const QRectF& rect, double t, std::optional<Push> push = std::nullopt) const;
};

// The try-it page's printed lunch menu, with a breathing outline inviting a drag over it. `t`: the
// seconds since it was shown.
struct SampleMenu
{
    bool reduceMotion = false;
    QColor ink;
    MenuCard menu;

    void paint(QPainter& painter, const QRectF& rect, double t) const;

private:
    // The menu without its outline: what stands still.
    void paintMenu(QPainter& painter, const QRectF& rect) const;
};

// The done page's menu bar with Korvane's mark, a ring pulsing around it and a bobbing callout.
// `t`: the seconds since it was shown; `clockText`: the bar's clock, as it was when the page was built.
struct TrayDemo
{
    bool reduceMotion = false;

    void paint(QPainter& painter, const QRectF& rect, double t, const QString& clockText) const;
    // The bar's clock at `when`: weekday, hour and minute in the user's locale.
    static QString clockAt(const QDateTime& when);
};

// What the guide passes: the try-it page's menu, and the language page's greetings.
// A Spanish restaurant's lunch menu, and the same menu in English.
const MenuCard& spanishMenu();
const MenuCard& englishMenu();
// The menu the try-it page shows when the guide translates into `target`, which `sources` (the
// languages a pack translates into it; empty while not known) are translated into: the Spanish one,
// unless Spanish cannot be translated into the target (Spanish itself), where English can.
const MenuCard& sampleMenuInto(const platform::Language& target, const QList<platform::Language>& sources);
QColor sampleInk();
const QStringList& greetingWords();

// The greetings picture's words and what they turn into.
struct Greetings
{
    QStringList words;
    QString greeting;

    friend bool operator==(const Greetings&, const Greetings&) = default;
};
// "Good morning" in `language`, for the languages whose greeting the installed fonts draw.
std::optional<QString> goodMorningIn(const platform::Language& language);
// Greetings in up to five of `sources` (the languages a pack translates into `target`) turning into
// the target's own, so the picture shows only what this machine can translate. Without a greeting
// for the target or any source: Spanish into English, a pair every install can download.
Greetings greetingsInto(const platform::Language& target, const QList<platform::Language>& sources);

} // namespace demo

// The demonstration area of the onboarding window: one picture, clipped to a rounded rectangle with
// a faint border, moving while shown unless the desktop asks for less motion.
class OnboardingDemoView final : public QWidget
{
    Q_OBJECT

public:
    enum class Picture { welcomeDemo, systemSettingsDemo, greetingRoller, sampleMenu, trayDemo };

    explicit OnboardingDemoView(ViewEnvironment environment, QWidget* parent = nullptr);
    ~OnboardingDemoView() override;

    void setPicture(Picture picture);
    Picture picture() const { return picture_; }
    void setKeys(const QStringList& keys);
    void setGranted(bool granted);
    // The display name of the language the guide translates into.
    void setTarget(const QString& target);
    // The greetings picture's words and what they turn into.
    void setGreetings(demo::Greetings greetings);
    const demo::Greetings& greetings() const { return greetings_; }
    // The try-it page's menu.
    void setMenu(demo::MenuCard menu);
    const demo::MenuCard& menu() const { return menu_; }

    // Whether the picture moves now (it is shown and not still).
    bool isMoving() const;
    // Pictures that move slowly and without end are drawn this many times a second; the others at
    // the display's pace while they move, and not at all while they stand still.
    static constexpr double slowLoopRate = 24;
    // Seconds from now to the picture's next change: 0 while it moves at the display's pace.
    double untilChange() const;
    // Draws the picture as it is at the clock's time into `rect`.
    void paintPicture(QPainter& painter, const QRectF& rect);
    // The permission picture as it is at the clock's time; its switch and its pointer spring when
    // the access changes.
    demo::SystemSettingsLook systemSettingsLook() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followClock();
    void onFrame();
    bool isStill() const;
    demo::SystemSettingsDemo systemSettingsDemo() const;
    demo::GreetingRoller greetingRoller() const;

    ViewEnvironment environment_;
    FrameSubscription frames_;
    // The picture's frame, its outline and a rounded corner's mask, kept across frames.
    QImage frame_;
    QImage edge_;
    QImage corner_;
    Picture picture_ = Picture::welcomeDemo;
    QStringList keys_;
    bool granted_ = false;
    QString target_;
    demo::Greetings greetings_;
    demo::MenuCard menu_;
    // When the current picture appeared, for the loops that start with it.
    double shownAt_ = 0;
    AnimatedValue switch_;
    bool switchOn_ = false;
    // While the access changes: the pointer fading, and settling on the switch as the picture stops.
    AnimatedValue pointerOpacity_{1};
    AnimatedValue pointerTravel_;
    AnimatedValue push_;
    int greetingIndex_ = 0;
    std::optional<int> previousGreeting_;
    QString clockText_;
};

} // namespace korvane
