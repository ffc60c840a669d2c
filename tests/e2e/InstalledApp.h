#pragma once

// What the end-to-end tests share: the application installed under /opt and started with throwaway
// folders on the Xvfb display scripts/test starts, another program's window of known text, and the
// screen read back as a user would see it (pixels, and words through the recogniser).

#include "platform/TextRecognizer.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace korvane::e2e {

// A program that is killed when this object goes, whatever the test did.
class Program
{
public:
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    QProcess& operator*() { return process_; }
    QProcess* operator->() { return &process_; }

private:
    QProcess process_;
};

// Korvane installed into a throwaway folder under /opt (it runs only from an install location, and
// this one leaves the user's home alone), with its own settings, runtime and data folders, on the X
// display, else on the Wayland compositor. Empty
// `program()` when it cannot be installed there; the test then skips.
class InstalledApp
{
public:
    InstalledApp();

    // Why the app cannot run here, or empty when it can.
    const QString& skipReason() const { return skipReason_; }
    QString program() const;
    // The install prefix (its share/applications holds the app's desktop entry as installed).
    QString installFolder() const;
    // The app's $HOME, which holds its configuration, data, cache, runtime and temporary folders.
    QString homeFolder() const;
    // The app's $XDG_CONFIG_HOME.
    QString configFolder() const;
    // The settings file the app reads ($XDG_CONFIG_HOME/<id>/settings.ini).
    QString settingsPath() const;
    // Replaces the settings file with `contents`, INI text.
    bool writeSettings(const QByteArray& contents) const;
    QString settings() const;

    // Starts the app on the test's display with every log category on; false if it did not start.
    // Unless a test asks for its settings as they are (fresh ones are a first launch), the onboarding
    // guide counts as completed, so it does not open over what the test looks at.
    enum class Launch { onboardingCompleted, settingsAsTheyAre };
    bool start(Launch launch = Launch::onboardingCompleted, const QStringList& arguments = {});
    // Runs the app, its later starts and its launcher as `user` (the account of a desktop session
    // the test runs as root beside) instead of as the test: its folders and the install become
    // that user's to use. Call before start().
    void runAs(const QString& user) { user_ = user; }
    // Sets an environment variable of the app's (a test hook, say). Call before start().
    void setEnvironment(const QString& name, const QString& value) { extraEnvironment_.insert(name, value); }
    // A launcher for key bindings: an executable script that starts the app with `arguments`
    // followed by its own, in the environment the app runs in (known once started; empty before).
    QString writeLauncher(const QString& name);
    // Whether the running app answers later starts (its socket is there), waiting up to a minute.
    bool waitUntilAnswering();
    // Starts the app a second time with `arguments` in the same environment, and waits for that
    // start to end: its exit code, or -1 when it did not end. What it printed goes to `output`.
    int launchAgain(const QStringList& arguments, QString* output = nullptr);
    bool isRunning() { return process_->state() == QProcess::Running; }
    // Ends the running app as a session does when it ends (SIGTERM), waits until its process has
    // gone, so its lock and its keys are free, and starts it again on the same folders.
    bool restart(Launch launch = Launch::onboardingCompleted);
    // What the app printed so far (its log goes to standard error).
    QString output();
    Program& process() { return process_; }

    // Presses Ctrl+Alt+A until the selection overlay changes the pixel at `probe` (the app takes its
    // keys only once it runs), away from `untouched`. False when it never came up.
    bool openSelection(QPoint probe, QColor untouched);

private:
    // The program and arguments that run `arguments` of the app as its user.
    std::pair<QString, QStringList> asUser(const QStringList& arguments) const;

    QString skipReason_;
    QString user_;
    std::unique_ptr<QTemporaryDir> prefix_;
    QTemporaryDir home_;
    QProcessEnvironment environment_;
    QProcessEnvironment extraEnvironment_;
    Program process_;
    QByteArray output_;
};

// The text fixture: a window of the given paragraphs in dark text on `background`, asked at `asked`
// in root pixels. `client()` is where the window manager put its client area.
class TextWindow
{
public:
    TextWindow(QRect asked, QColor background, const QStringList& paragraphs);
    bool isReady() const { return client_.has_value(); }
    QRect client() const { return client_.value_or(QRect()); }
    QString error() const { return error_; }

private:
    Program process_;
    std::optional<QRect> client_;
    QString error_;
};

// A system tray at the top right of the display for the app's tray icon (openbox has none): trayer,
// an XEmbed tray, which Qt's tray icon docks into when no status-notifier host runs.
class TrayHost
{
public:
    TrayHost();
    bool isReady() const { return !panel_.isNull(); }
    // Where the docked icons sit, in root pixels.
    QRect panel() const;

private:
    Program process_;
    QRect panel_;
};

// The topmost mapped pop-up (override-redirect) window of a menu's size, in root pixels: an open
// menu. None when none shows.
std::optional<QRect> topPopup();
// Clicks the entry of the menu shown at `menu` (root pixels) that the recogniser reads as `entry`
// (matched case-insensitively at the start of its line, ignoring a trailing "…" and the marks an icon
// before it reads as). False when no line of the menu reads so.
bool clickMenuEntry(QRect menu, platform::TextRecognizer& recognizer, const QString& entry);
// Clicks the tray icon (the only one in `tray`), then the entry of its menu that reads as `entry`, as
// clickMenuEntry() does. False when the icon, the menu or the entry never showed.
bool chooseTrayMenuEntry(const TrayHost& tray, platform::TextRecognizer& recognizer, const QString& entry);

bool xdotool(const QStringList& arguments);
// What xdotool printed, or empty when it failed.
QString xdotoolOutput(const QStringList& arguments);
// The visible top-level windows whose title matches `name` (a regular expression), as xdotool ids.
QStringList visibleWindows(const QString& name);
// Where window `id` (an xdotool id) is on the root, or empty when xdotool cannot tell.
QRect windowGeometry(const QString& id);
// A left-button drag from `from` to `to` in root pixels, through a point between them.
bool drag(QPoint from, QPoint to);
// The root window's pixels in `rect`.
QImage grab(const QRect& rect);
// Films `area` of the screen: grabs it every `interval` on a thread of its own and keeps the frames
// in memory, so a state that shows only for a moment is caught however slowly the test goes on; the
// test reads the frames afterwards, at its own pace. A frame equal to the one kept before it is not
// kept again; `keep`, when given, picks the frames worth keeping (it runs on the recorder's thread,
// on every grab, so it must be quick: a pixel test, never the recogniser). Only the latest
// `capacity` frames are kept.
class ScreenRecorder
{
public:
    explicit ScreenRecorder(QRect area, std::function<bool(const QImage&)> keep = {},
                            std::chrono::milliseconds interval = std::chrono::milliseconds(50),
                            std::size_t capacity = 400);
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Ends the grabbing; what was kept stays.
    void stop();
    // The frames kept so far, oldest first.
    std::vector<QImage> frames() const;
    // How many grabs succeeded so far, kept or not.
    int grabs() const;

private:
    void record(std::stop_token stop);

    const QRect area_;
    const std::function<bool(const QImage&)> keep_;
    const std::chrono::milliseconds interval_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<QImage> frames_;
    int grabs_ = 0;
    std::jthread thread_;
};

// The recogniser's words of `image`, lower case.
QString read(platform::TextRecognizer& recognizer, const QImage& image);
// How many of `words` appear in `text`.
int countWords(const QString& text, const QStringList& words);
// The English text the tests translate, in two paragraphs on a light background; words of its
// Spanish translation ("La casa es muy grande y el jardín es verde. Mi amigo lee un libro cada
// mañana.") that carry no accent, and words of the English only.
inline const QColor textBackground(0xf4, 0xe8, 0xc8);
inline const QStringList englishParagraphs = {
    QStringLiteral("The house is very big and the garden is green."),
    QStringLiteral("My friend reads a book every morning."),
};
inline const QStringList spanishWords = {QStringLiteral("casa"),  QStringLiteral("muy"),   QStringLiteral("grande"),
                                         QStringLiteral("verde"), QStringLiteral("amigo"), QStringLiteral("libro"),
                                         QStringLiteral("cada")};
inline const QStringList englishWords = {QStringLiteral("house"),  QStringLiteral("garden"), QStringLiteral("green"),
                                         QStringLiteral("friend"), QStringLiteral("book"),   QStringLiteral("morning")};

bool near(QColor a, QColor b, int tolerance);
// How many pixels of `image` are within `tolerance` of `color`.
qsizetype countNear(const QImage& image, QColor color, int tolerance);
// Share of the pixels of `image` within `tolerance` of `color`.
double shareNear(const QImage& image, QColor color, int tolerance);
// The smallest rectangle holding every pixel of `image` within `tolerance` of `color`, in the
// image's coordinates; empty when there is none.
QRect boundsNear(const QImage& image, QColor color, int tolerance);
// Where `image` has dark ink (grey below 100), such as the text fixture's words; empty when nowhere.
QRect inkBounds(const QImage& image);
// The share of the pixels of `a` and `b` that differ by more than a little; 1 when their sizes differ.
double differingShare(const QImage& a, const QImage& b);
// The smallest rectangle holding every pixel where `a` and `b` differ by more than a little; empty
// when they do not.
QRect differenceBounds(const QImage& a, const QImage& b);

} // namespace korvane::e2e
