#include "SwayTesting.h"

#include <QCoreApplication>
#include <QThread>

using namespace Qt::StringLiterals;

namespace korvane::testing {

bool waitFor(const std::function<bool()>& arrived)
{
    for (int i = 0; i < 600; ++i) {
        QCoreApplication::processEvents();
        if (arrived())
            return true;
        QThread::msleep(100);
    }
    return arrived();
}

QImage grim()
{
    QProcess process;
    process.start(u"grim"_s, {u"-t"_s, u"ppm"_s, u"-"_s});
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
}

bool swaymsg(const QStringList& arguments)
{
    QProcess process;
    process.start(u"swaymsg"_s, arguments);
    return process.waitForFinished(60'000) && process.exitCode() == 0;
}

bool showsPattern(const QImage& screen)
{
    if (screen.isNull())
        return false;
    const int w = screen.width();
    const int h = screen.height();
    return screen.pixel(w / 8, h / 8) == qRgb(0xd0, 0x30, 0x20)
        && screen.pixel(w - w / 8, h / 8) == qRgb(0x20, 0xa0, 0x40)
        && screen.pixel(w / 8, h - h / 8) == qRgb(0x20, 0x50, 0xd0)
        && screen.pixel(w - w / 8, h - h / 8) == qRgb(0xf0, 0xe0, 0xa0);
}

Pattern::Pattern(Painting painting)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromUtf8(KORVANE_FIXTURE_PATTERN),
                   painting == Painting::repeatedly ? QStringList{u"--repaint"_s} : QStringList());
    ready_ = waitFor([this] {
        process_.waitForReadyRead(0);
        return process_.canReadLine() && process_.readLine().trimmed() == "ready";
    });
}

Pattern::~Pattern()
{
    process_.kill();
    process_.waitForFinished();
}

QImage expectedGrab(const QImage& screen, QRect native)
{
    QImage expected(native.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    const QRect onScreen = native.intersected(screen.rect());
    for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
        for (int x = onScreen.left(); x <= onScreen.right(); ++x)
            expected.setPixel(x - native.x(), y - native.y(), screen.pixel(x, y));
    return expected;
}

} // namespace korvane::testing
