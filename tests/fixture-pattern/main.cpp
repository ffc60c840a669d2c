// Shows one full-screen window of four coloured quarters with a line of text across them, on
// whatever Qt platform the environment names, until it is killed. Prints "ready" once painted.
// With --repaint it paints the same again every tenth of a second: the screen looks still, but the
// compositor sees it change (a screen cast sends frames only for changes).
//
//   korvane_fixture_pattern [--repaint]

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

namespace {

class PatternWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int w = width() / 2;
        const int h = height() / 2;
        painter.fillRect(0, 0, w, h, QColor(0xd0, 0x30, 0x20));
        painter.fillRect(w, 0, width() - w, h, QColor(0x20, 0xa0, 0x40));
        painter.fillRect(0, h, w, height() - h, QColor(0x20, 0x50, 0xd0));
        painter.fillRect(w, h, width() - w, height() - h, QColor(0xf0, 0xe0, 0xa0));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Korvane reads this"));
        if (!std::exchange(painted_, true)) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }

private:
    bool painted_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    // Gone with the test that started it, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QApplication application(argc, argv);
    PatternWindow window;
    window.setWindowTitle(QStringLiteral("Korvane pattern fixture"));
    window.showFullScreen();
    QTimer repaint;
    if (QApplication::arguments().contains(QStringLiteral("--repaint"))) {
        QObject::connect(&repaint, &QTimer::timeout, &window, [&window] { window.update(); });
        repaint.start(100);
    }
    return QApplication::exec();
}
