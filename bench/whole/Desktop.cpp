#include "Desktop.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace korvane::bench {

namespace {

bool succeeds(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class X11Desktop final : public Desktop
{
public:
    QString name() const override { return u"X11 (Xvfb, openbox)"_s; }
    QString qtPlatform() const override { return u"xcb"_s; }
    QString referenceCaptureName() const override { return u"Qt's X11 grab"_s; }

    bool requestSelection(const QString&, const QProcessEnvironment&) override
    {
        return xdotool({u"key"_s, u"ctrl+alt+a"_s});
    }
    bool drag(QPoint from, QPoint to) override
    {
        const QPoint middle = (from + to) / 2;
        return move(from) && xdotool({u"mousedown"_s, u"1"_s}) && move(middle) && move(to)
            && xdotool({u"mouseup"_s, u"1"_s});
    }
    bool pressEscape() override { return xdotool({u"key"_s, u"Escape"_s}); }
    QImage grab(const QRect& rect) override
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
            .toImage();
    }

private:
    static bool xdotool(const QStringList& arguments) { return succeeds(u"xdotool"_s, arguments); }
    static bool move(QPoint to) { return xdotool({u"mousemove"_s, QString::number(to.x()), QString::number(to.y())}); }
};

// The compositor has no input device of its own: the pointer is a virtual one, made by the pointer
// tool, which answers each command once the compositor has it.
class WaylandDesktop final : public Desktop
{
public:
    explicit WaylandDesktop(const QString& pointerTool)
    {
        pointer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pointer_.start(pointerTool, QStringList());
        // The compositor draws its pointer into the screen's pixels: kept in the far corner.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        ready_ = answered() && move(screen.bottomRight());
    }
    ~WaylandDesktop() override
    {
        pointer_.closeWriteChannel();
        if (!pointer_.waitForFinished(5000))
            pointer_.kill();
    }
    bool isReady() const { return ready_; }

    QString name() const override { return u"Wayland (headless sway)"_s; }
    QString qtPlatform() const override { return u"wayland"_s; }
    QString referenceCaptureName() const override { return u"grim"_s; }

    // No program may grab keys here: the user binds the command in the desktop's keyboard settings.
    bool requestSelection(const QString& program, const QProcessEnvironment& environment) override
    {
        QProcess again;
        again.setProcessEnvironment(environment);
        again.start(program, {u"--translate-region"_s});
        return again.waitForFinished(30000) && again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0;
    }
    bool drag(QPoint from, QPoint to) override
    {
        const QPoint middle = (from + to) / 2;
        return move(from) && command("press") && move(middle) && move(to) && command("release");
    }
    // wtype's keyboard is a new one each time: the key goes after a pause, once the window that
    // has the keyboard has taken its key map (a key pressed before is lost).
    bool pressEscape() override { return succeeds(u"wtype"_s, {u"-s"_s, u"300"_s, u"-k"_s, u"Escape"_s}); }
    QImage grab(const QRect& rect) override
    {
        QProcess grim;
        grim.start(u"grim"_s,
                   {u"-g"_s, u"%1,%2 %3x%4"_s.arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()), u"-t"_s,
                    u"ppm"_s, u"-"_s});
        if (!grim.waitForFinished(60000) || grim.exitCode() != 0)
            return {};
        return QImage::fromData(grim.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
    }

private:
    bool move(QPoint to)
    {
        const QSize layout = QGuiApplication::primaryScreen()->geometry().size();
        return command(u"move %1 %2 %3 %4"_s.arg(to.x()).arg(to.y()).arg(layout.width()).arg(layout.height()).toUtf8());
    }
    bool command(const QByteArray& line)
    {
        pointer_.write(line + '\n');
        return answered();
    }
    bool answered()
    {
        while (!pointer_.canReadLine())
            if (!pointer_.waitForReadyRead(10000))
                return false;
        const QByteArray answer = pointer_.readLine().trimmed();
        return answer == "ready" || answer == "ok";
    }

    QProcess pointer_;
    bool ready_ = false;
};

} // namespace

bool onWayland()
{
    return qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<Desktop> makeDesktop(const QString& pointerTool)
{
    if (!onWayland())
        return std::make_unique<X11Desktop>();
    auto desktop = std::make_unique<WaylandDesktop>(pointerTool);
    if (!desktop->isReady())
        return nullptr;
    return desktop;
}

} // namespace korvane::bench
