/*
 * Runs an installed copy of the application in a process of its own and works it from outside,
 * with keys and clicks sent through xdotool and results read off the X root window's pixels.
 * Constructing the app installs it into a temporary prefix with private home folders; starting it
 * builds the environment that second launches and launcher scripts then reuse, so these need a
 * start first. Waiting goes through polling loops with a time limit, and those that watch the app
 * also collect its output for failure messages. The helpers after the classes find windows and
 * menus, grab and record the screen, and compare or read images.
 */
#include "e2e/InstalledApp.h"

#include "platform/x11/XcbSupport.h"
#include "reading/LiveOCRService.h"
#include "support/AsyncTesting.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace korvane::e2e {

// Errors go straight to the test's own stderr; users that need to read them set another channel
// mode before starting.
Program::Program()
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

// Killed, not asked to quit, so a hung program cannot hold up the test, then waited for so that it
// is gone before the next one starts.
Program::~Program()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

// Ends in one of three ways: a skip reason where the machine lacks something, a reported failure
// with no prefix, or a finished install. program() is empty in the first two, which makes start()
// return false.
InstalledApp::InstalledApp()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        skipReason_ = u"no X display and no Wayland compositor"_s;
        return;
    }
    prefix_ = std::make_unique<QTemporaryDir>(u"/opt/korvane-e2e-XXXXXX"_s);
    if (!prefix_->isValid()) {
        skipReason_ = u"cannot make an install folder under /opt"_s;
        return;
    }
    // Channels are merged so that the failure message below holds cmake's errors too.
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(u"cmake"_s, {u"--install"_s, QStringLiteral(KORVANE_BUILD_DIR), u"--prefix"_s, prefix_->path()});
    if (!install.waitForFinished(120000) || install.exitCode() != 0) {
        skipReason_.clear();
        // Without a prefix, program() is empty and a later start() is refused. The skip reason
        // stays empty because a broken install must fail the test, not skip it.
        prefix_.reset();
        ADD_FAILURE() << "install failed: " << install.readAll().toStdString();
        return;
    }
    // The settings folder has to exist beforehand, as opening a file for writing does not create
    // its folder. The others are the ones start() names in the environment.
    QDir folders(home_.path());
    for (const QString& name : {u"config/" KORVANE_APP_ID ""_s, u"run"_s, u"data"_s, u"cache"_s, u"tmp"_s})
        folders.mkpath(name);
    // A runtime folder must belong to its user alone (mode 0700), or programs that check
    // XDG_RUNTIME_DIR complain about it or refuse it.
    QFile::setPermissions(folders.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Replaces the forwarding set by Program, so that output() can collect both channels.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
}

QString InstalledApp::program() const
{
    return prefix_ ? prefix_->filePath(u"lib/korvane/bin/korvane"_s) : QString();
}

QString InstalledApp::installFolder() const
{
    return prefix_ ? prefix_->path() : QString();
}

QString InstalledApp::homeFolder() const
{
    return home_.path();
}

QString InstalledApp::configFolder() const
{
    return QDir(home_.path()).filePath(u"config"_s);
}

QString InstalledApp::settingsPath() const
{
    return QDir(configFolder()).filePath(u"" KORVANE_APP_ID "/settings.ini"_s);
}

// Replaces the whole file; what an earlier call or the app wrote there is lost.
bool InstalledApp::writeSettings(const QByteArray& contents) const
{
    QFile file(settingsPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

// A missing file and an empty one both give an empty string.
QString InstalledApp::settings() const
{
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Returns once the process exists, not once the app is ready: callers then wait for a sign of life
// such as its socket or the overlay.
bool InstalledApp::start(Launch launch, const QStringList& arguments)
{
    if (program().isEmpty())
        return false;
    // A key the test wrote itself is left alone, whatever its value.
    if (launch == Launch::onboardingCompleted && !settings().contains(u"hasCompletedOnboarding"_s)) {
        QString contents = settings();
        if (!contents.contains(u"[General]"_s))
            contents.prepend(u"[General]\n"_s);
        // Puts the key right under its section: "[General]\ntargetLanguage=es\n" becomes
        // "[General]\nhasCompletedOnboarding=true\ntargetLanguage=es\n".
        contents.replace(u"[General]\n"_s, u"[General]\nhasCompletedOnboarding=true\n"_s);
        if (!writeSettings(contents.toUtf8()))
            return false;
    }
    const QDir folders(home_.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // On the X display where there is one, else on the Wayland compositor (WAYLAND_DISPLAY must then be
    // a path, as the runtime folder changes).
    environment.insert(u"QT_QPA_PLATFORM"_s, qEnvironmentVariableIsEmpty("DISPLAY") ? u"wayland"_s : u"xcb"_s);
    // An inherited scale would change the size of what the app draws, while the tests measure in
    // screen pixels.
    environment.remove(u"QT_SCALE_FACTOR"_s);
    environment.insert(u"HOME"_s, home_.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, configFolder());
    environment.insert(u"XDG_RUNTIME_DIR"_s, folders.filePath(u"run"_s));
    environment.insert(u"XDG_DATA_HOME"_s, folders.filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, folders.filePath(u"cache"_s));
    environment.insert(u"TMPDIR"_s, folders.filePath(u"tmp"_s));
    // Turns on the app's own log categories, which some tests wait for in output().
    environment.insert(u"QT_LOGGING_RULES"_s, u"com.korvane.*=true"_s);
    // The test processes run Tesseract on one OpenMP thread through the environment; the app must
    // keep its own readings single-threaded without that help.
    environment.remove(u"OMP_THREAD_LIMIT"_s);
    // Killed at the end, so its leaks at exit are not its own.
    environment.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0:abort_on_error=0"_s);
    // Inserted last, so a test's own variables win over those set above.
    environment.insert(extraEnvironment_);
    process_->setProcessEnvironment(environment);
    // Kept for launchAgain() and writeLauncher(), which must meet the same folders and socket as
    // this copy.
    environment_ = environment;
    if (!user_.isEmpty()) {
        // The install folder is made for its owner alone.
        QFile::setPermissions(prefix_->path(),
                              QFile::permissions(prefix_->path()) | QFile::ReadOther | QFile::ExeOther
                                  | QFile::ReadGroup | QFile::ExeGroup);
        // Done after the settings are written, so that they too belong to the user the app runs
        // as.
        if (QProcess::execute(u"chown"_s, {u"-R"_s, user_ + u':' + user_, home_.path()}) != 0)
            return false;
    }
    const auto [command, commandArguments] = asUser(arguments);
    process_->start(command, commandArguments);
    return process_->waitForStarted(20000);
}

// Gives the command as it is, or wrapped in setpriv to run under the other user and group. The
// "--" ends setpriv's own options, so the app's arguments reach the app.
std::pair<QString, QStringList> InstalledApp::asUser(const QStringList& arguments) const
{
    if (user_.isEmpty())
        return {program(), arguments};
    return {u"setpriv"_s,
            QStringList{u"--reuid="_s + user_, u"--regid="_s + user_, u"--clear-groups"_s, u"--"_s, program()}
                + arguments};
}

// The script clears its caller's environment and sets the one start() built, so the app runs alike
// whoever launches it. Before a start there is nothing to write, and the path comes back empty.
QString InstalledApp::writeLauncher(const QString& name)
{
    if (environment_.isEmpty())
        return {};
    // Single quotes keep the shell from expanding anything; a quote inside closes the string, adds
    // an escaped one and opens it again: it's becomes 'it'\''s'.
    const auto quoted = [](QString text) { return u'\'' + text.replace(u"'"_s, u"'\\''"_s) + u'\''; };
    QString script = u"#!/bin/sh\nexec env -i"_s;
    for (const QString& key : environment_.keys())
        script += u' ' + quoted(key + u'=' + environment_.value(key));
    script += u' ' + quoted(program()) + u" \"$@\"\n"_s;
    QString path = QDir(home_.path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script.toUtf8()) < 0)
        return {};
    // Closed first, so that the buffered text is in the file before anyone runs it.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                        | QFile::ReadOther | QFile::ExeOther);
    return path;
}

bool InstalledApp::waitUntilAnswering()
{
    const QString socket = QDir(home_.path()).filePath(u"run/" KORVANE_APP_ID ".socket"_s);
    // The wait also ends when the app quits, so the socket is looked for once more to tell the two
    // apart.
    return testing::runUntil(
               [&] {
                   output();
                   return QFile::exists(socket) || !isRunning();
               },
               60s)
        && QFile::exists(socket);
}

// Runs a second copy to its end and returns its exit code, or -1 if it crashed or still ran after
// two minutes; in that case Program's destructor kills it.
int InstalledApp::launchAgain(const QStringList& arguments, QString* printed)
{
    Program again;
    again->setProcessChannelMode(QProcess::MergedChannels);
    again->setProcessEnvironment(environment_);
    const auto [command, commandArguments] = asUser(arguments);
    again->start(command, commandArguments);
    QByteArray text;
    const bool ended = testing::runUntil(
        [&] {
            // The running copy's output is collected too, as it may log while it handles the
            // request.
            output();
            text += again->readAll();
            return again->state() == QProcess::NotRunning;
        },
        120s);
    // Picks up what arrived between the last read and the end of the process.
    text += again->readAll();
    if (printed)
        *printed = QString::fromUtf8(text);
    return ended && again->exitStatus() == QProcess::NormalExit ? again->exitCode() : -1;
}

// Keeps the home folders, so the new copy finds the settings and data the old one left. The old
// one gets 20 seconds to quit by itself before it is killed.
bool InstalledApp::restart(Launch launch)
{
    if (isRunning()) {
        process_->terminate();
        if (!process_->waitForFinished(20000)) {
            process_->kill();
            process_->waitForFinished(10000);
        }
    }
    // Takes the old copy's last output before the same process object starts again.
    output();
    return !isRunning() && start(launch);
}

// Returns everything collected so far, across restarts too. Within one call errors come before
// standard output, so the order between the two channels is not exact.
QString InstalledApp::output()
{
    output_ += process_->readAllStandardError();
    output_ += process_->readAllStandardOutput();
    return QString::fromUtf8(output_);
}

bool InstalledApp::openSelection(QPoint probe, QColor untouched)
{
    // A minute in all, however long each press takes.
    const QDeadlineTimer keysTaken(60s);
    // The shortcut is pressed again every two seconds, since a press before the app has taken the
    // key is lost. The limit is checked between presses.
    while (!keysTaken.hasExpired() && isRunning()) {
        if (!xdotool({u"key"_s, u"ctrl+alt+a"_s}))
            return false;
        const bool changed = testing::runUntil(
            [&] {
                output();
                const QImage pixel = grab(QRect(probe, QSize(1, 1)));
                // A failed grab does not count as a change, or the overlay would seem to be up
                // when it is not.
                return !pixel.isNull() && !near(pixel.pixelColor(0, 0), untouched, 2);
            },
            2s);
        if (changed)
            return true;
    }
    return false;
}

TextWindow::TextWindow(QRect asked, QColor background, const QStringList& paragraphs)
{
    // The colour goes without its leading "#".
    process_->start(QStringLiteral(KORVANE_FIXTURE_TEXT),
                    QStringList{QString::number(asked.x()), QString::number(asked.y()), QString::number(asked.width()),
                                QString::number(asked.height()), background.name().mid(1)}
                        + paragraphs);
    QByteArray output;
    testing::runUntil(
        [&] {
            output += process_->readAllStandardOutput();
            return output.contains("ready\n") || process_->state() == QProcess::NotRunning;
        },
        30s);
    // The first line must have five fields, the last four being the x, y, width and height of the
    // window's inside. Anything else is kept as the error text.
    const QList<QByteArray> fields = output.split('\n').first().split(' ');
    if (!output.contains("ready\n") || fields.size() != 5) {
        error_ = QString::fromUtf8(output);
        return;
    }
    client_ = QRect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(), fields[4].toInt());
}

TrayHost::TrayHost()
{
    process_->start(u"trayer"_s,
                    {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"request"_s, u"--height"_s,
                     u"24"_s, u"--transparent"_s, u"false"_s, u"--tint"_s, u"0x202020"_s, u"--SetDockType"_s, u"true"_s,
                     u"--SetPartialStrut"_s, u"false"_s});
    if (!process_->waitForStarted(10000))
        return;
    // Its panel is the window of class "trayer" on screen (the other one waits off screen).
    testing::runUntil(
        [&] {
            for (const QString& id : xdotoolOutput({u"search"_s, u"--onlyvisible"_s, u"--class"_s, u"trayer"_s})
                                         .split(u'\n', Qt::SkipEmptyParts)) {
                const QRect rect = windowGeometry(id.trimmed());
                // 24 is the height asked for above, which tells the panel from other windows of
                // that class.
                if (rect.height() == 24 && rect.x() >= 0)
                    panel_ = rect;
            }
            return !panel_.isNull();
        },
        10s);
}

QRect TrayHost::panel() const
{
    return panel_;
}

namespace {

// An entry's words as compared: lower case, without a trailing "…" or "." and without the marks an
// icon before the text reads as.
QString menuWords(QString text)
{
    text = text.trimmed().toLower();
    while (text.endsWith(u'…') || text.endsWith(u'.'))
        text.chop(1);
    // Drops what comes before the first letter: "* Translate Region…" compares as "translate
    // region".
    qsizetype first = 0;
    while (first < text.size() && !text[first].isLetter())
        ++first;
    return text.mid(first).trimmed();
}

} // namespace

// Looks for a menu among the root's children: the topmost window that is mapped, bypasses the
// window manager and has a plausible size.
std::optional<QRect> topPopup()
{
    platform::xcb::Connection x;
    if (!x.isOpen())
        return std::nullopt;
    platform::xcb::Owned<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.root()), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // Children come bottom to top.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        platform::xcb::Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), children[i]), nullptr));
        // A window may vanish after the tree was read, which leaves no reply; it is passed over.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !attributes->override_redirect)
            continue;
        platform::xcb::Owned<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), children[i]), nullptr));
        // Leaves out tiny helper windows and screen-sized ones such as an overlay.
        if (!geometry || geometry->width < 40 || geometry->height < 20 || geometry->width > 800
            || geometry->height > 800)
            continue;
        // The parent is the root window, so these are already screen coordinates.
        return QRect(geometry->x, geometry->y, geometry->width, geometry->height);
    }
    return std::nullopt;
}

bool clickMenuEntry(QRect menu, platform::TextRecognizer& recognizer, const QString& entry)
{
    // Menus are small: read them scaled up, as the recogniser prefers larger text, and a dark menu's
    // light text as dark text on light.
    QImage image = grab(menu).scaled(menu.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_RGB32);
    // More than half the pixels close to black means a dark menu.
    if (shareNear(image, QColor(0, 0, 0), 80) > 0.5)
        image.invertPixels();
    const auto lines = LiveOCRService::recognize(recognizer, image, {});
    if (!lines)
        return false;
    const QString wanted = menuWords(entry);
    for (const TextLine& line : *lines) {
        // A line may also hold the entry's shortcut, right of its text.
        if (!menuWords(line.text).startsWith(wanted))
            continue;
        const Rect& box = line.boxInImagePixels;
        // The image was doubled, so its coordinates are halved, and the click lands 10 pixels
        // inside the text: a box starting at x = 60 with its middle at y = 90 gives (40, 45) from
        // the menu's corner.
        const QPoint target = menu.topLeft() + QPoint(int(box.minX() / 2) + 10, int(box.midY() / 2));
        return xdotool({u"mousemove"_s, QString::number(target.x()), QString::number(target.y())})
            && xdotool({u"click"_s, u"1"_s});
    }
    return false;
}

bool chooseTrayMenuEntry(const TrayHost& tray, platform::TextRecognizer& recognizer, const QString& entry)
{
    if (!tray.isReady())
        return false;
    // The panel is at the right edge and holds the one icon, at its right end.
    const QRect panel = tray.panel();
    // 12 is half the panel's height of 24, the middle of a square icon at its end.
    const QPoint iconCentre(panel.right() - 12, panel.center().y());
    // The icon may not have docked yet or the menu may be misread, so the whole sequence is tried
    // up to five times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!xdotool(
                {u"mousemove"_s, QString::number(iconCentre.x()), QString::number(iconCentre.y()), u"click"_s, u"1"_s}))
            return false;
        std::optional<QRect> menu;
        testing::runUntil([&] { return (menu = topPopup()).has_value(); }, 5s);
        if (menu && clickMenuEntry(*menu, recognizer, entry))
            return true;
        // Closes a menu whose entry was not found, so the next click on the icon opens a new one.
        xdotool({u"key"_s, u"Escape"_s});
    }
    return false;
}

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A failure and a search without a match both give an empty string.
QString xdotoolOutput(const QStringList& arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList visibleWindows(const QString& name)
{
    return xdotoolOutput({u"search"_s, u"--onlyvisible"_s, u"--name"_s, name}).split(u'\n', Qt::SkipEmptyParts);
}

QRect windowGeometry(const QString& id)
{
    bool isNumber = false;
    const xcb_window_t window = id.trimmed().toUInt(&isNumber);
    platform::xcb::Connection x;
    if (!isNumber || !x.isOpen())
        return {};
    // Asked of the server: xdotool's own answer counts a reparenting window manager's frame twice.
    platform::xcb::Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr));
    // A window's own x and y are relative to its parent, which may be a frame, so its corner is
    // translated to the root instead.
    platform::xcb::Owned<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(x.get(), xcb_translate_coordinates(x.get(), window, x.root(), 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// Goes through the middle, so the program under the pointer sees movement with the button held and
// not a single jump.
bool drag(QPoint from, QPoint to)
{
    const QPoint middle = (from + to) / 2;
    return xdotool({u"mousemove"_s, QString::number(from.x()), QString::number(from.y())})
        && xdotool({u"mousedown"_s, u"1"_s})
        && xdotool({u"mousemove"_s, QString::number(middle.x()), QString::number(middle.y())})
        && xdotool({u"mousemove"_s, QString::number(to.x()), QString::number(to.y())})
        && xdotool({u"mouseup"_s, u"1"_s});
}

namespace {

// The server refuses an area that reaches outside the screen, which gives a null image here.
QImage grabWith(const platform::xcb::Connection& x, const QRect& rect)
{
    platform::xcb::Owned<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(x.get(),
                            xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), qint16(rect.x()),
                                          qint16(rect.y()), quint16(rect.width()), quint16(rect.height()), ~0u),
                            nullptr));
    if (!reply || reply->depth != 24)
        return {};
    const uchar* data = xcb_get_image_data(reply.get());
    const int length = xcb_get_image_data_length(reply.get());
    // Makes sure there are four bytes to a pixel before Qt reads them as such: 100 × 10 pixels
    // need 4000 bytes.
    if (length < rect.width() * rect.height() * 4)
        return {};
    // Copied because the image borrows the reply's memory, which is freed on return.
    return QImage(data, rect.width(), rect.height(), qsizetype(rect.width()) * 4, QImage::Format_RGB32).copy();
}

} // namespace

QImage grab(const QRect& rect)
{
    platform::xcb::Connection x;
    if (!x.isOpen())
        return {};
    return grabWith(x, rect);
}

// The thread starts recording before the constructor is done, so thread_ must be declared after
// every member that record() uses.
ScreenRecorder::ScreenRecorder(QRect area, std::function<bool(const QImage&)> keep, std::chrono::milliseconds interval,
                               std::size_t capacity)
    : area_(area),
      keep_(std::move(keep)),
      interval_(interval),
      capacity_(capacity),
      thread_([this](std::stop_token stop) { record(stop); })
{}

ScreenRecorder::~ScreenRecorder()
{
    stop();
}

// May be called more than once; after the first time there is no thread left to join. The stop
// request also wakes the recorder from its pause.
void ScreenRecorder::stop()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
}

// Returns a copy, so it can be called while recording goes on.
std::vector<QImage> ScreenRecorder::frames() const
{
    const std::lock_guard lock(mutex_);
    return {frames_.begin(), frames_.end()};
}

// Counts successful grabs, including those whose frame was not kept.
int ScreenRecorder::grabs() const
{
    const std::lock_guard lock(mutex_);
    return grabs_;
}

void ScreenRecorder::record(std::stop_token stop)
{
    // A connection of its own: Qt's belongs to the test's thread.
    const platform::xcb::Connection x;
    if (!x.isOpen())
        return;
    // The last frame kept, not the last one grabbed: a screen that stands still is stored once.
    QImage last;
    while (!stop.stop_requested()) {
        QImage frame = grabWith(x, area_);
        if (!frame.isNull()) {
            // Decided before the lock is taken, so a slow filter does not block frames() or
            // grabs(). The filter runs on the recorder's thread; without one, each changed frame
            // is kept.
            const bool kept = frame != last && (!keep_ || keep_(frame));
            const std::lock_guard lock(mutex_);
            ++grabs_;
            if (kept) {
                last = frame;
                frames_.push_back(std::move(frame));
                // Beyond the capacity the oldest frame goes: with room for 3, the fourth pushes
                // out the first.
                if (frames_.size() > capacity_)
                    frames_.pop_front();
            }
        }
        std::unique_lock lock(mutex_);
        // The condition is never true, so the pause lasts the full interval unless a stop is
        // requested.
        wake_.wait_for(lock, stop, interval_, [] { return false; });
    }
}

// Everything is lower case, so the words looked for in it must be too. A failed reading gives an
// empty string, as an image without text does.
QString read(platform::TextRecognizer& recognizer, const QImage& image)
{
    const auto lines = LiveOCRService::recognize(recognizer, image, {});
    if (!lines)
        return {};
    QStringList texts;
    for (const TextLine& line : *lines)
        texts << line.text;
    return texts.join(u' ').toLower();
}

// Counts how many of the words occur, not how often, and a word inside a longer one counts too.
int countWords(const QString& text, const QStringList& words)
{
    int found = 0;
    for (const QString& word : words)
        found += text.contains(word) ? 1 : 0;
    return found;
}

// Each channel is compared by itself and alpha is ignored: with a tolerance of 2, 250 and 252 are
// near and 250 and 253 are not.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

qsizetype countNear(const QImage& image, QColor color, int tolerance)
{
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += near(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
    return count;
}

// A null image gives 0 instead of dividing by zero.
double shareNear(const QImage& image, QColor color, int tolerance)
{
    return image.isNull() ? 0 : double(countNear(image, color, tolerance)) / (double(image.width()) * image.height());
}

// The first match turns the null rectangle into one pixel and later ones widen it; without a match
// it stays null.
QRect boundsNear(const QImage& image, QColor color, int tolerance)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), color, tolerance))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

namespace {

// The smallest rectangle holding every pixel of a `width` × `height` image for which `marked` holds.
QRect boundsWhere(int width, int height, const std::function<bool(int, int)>& marked)
{
    // The start values lie outside the image, so the first marked pixel sets all four sides, and a
    // right side still at -1 means none was found. A single pixel at (5, 7) gives a 1 × 1
    // rectangle there.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (marked(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

// Ink is what is darker than a grey of 100, so this suits dark text on a light background.
QRect inkBounds(const QImage& image)
{
    return boundsWhere(image.width(), image.height(), [&](int x, int y) { return qGray(image.pixel(x, y)) < 100; });
}

// Images of different sizes, or null ones, count as wholly different. Channel differences of up to
// 8 are taken as equal, so slight shading does not count.
double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1;
    qsizetype count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += near(QColor(a.pixel(x, y)), QColor(b.pixel(x, y)), 8) ? 0 : 1;
    return double(count) / (double(a.width()) * a.height());
}

// With different sizes the pixels cannot be paired, so the area covering both images is returned.
// Equal images give a null rectangle.
QRect differenceBounds(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.rect().united(b.rect());
    return boundsWhere(a.width(), a.height(),
                       [&](int x, int y) { return !near(QColor(a.pixel(x, y)), QColor(b.pixel(x, y)), 8); });
}

} // namespace korvane::e2e
