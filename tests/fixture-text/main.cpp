// Shows one window of large dark text on a light background for the end-to-end test, then keeps it
// up until it is killed.
//
//   korvane_fixture_text X Y W H RRGGBB LINE...
//
// The client area asks for X, Y, W, H in root pixels; every LINE is one paragraph, drawn at 28 px in
// near-black on the colour RRGGBB. A LINE that is a lone "|" starts the next column: the columns
// share the width equally. Once the window is mapped and painted it prints "0xID X Y W H" with the
// client area where it ended up, then "ready".

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

namespace {

class TextWindow : public QWidget
{
public:
    TextWindow(QColor background, QStringList lines) : background_(background), lines_(std::move(lines))
    {
        setWindowTitle(QStringLiteral("Korvane text fixture"));
    }

    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), background_);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(28);
        painter.setFont(font);
        painter.setPen(QColor(0x20, 0x20, 0x20));
        const QString nextColumn = QStringLiteral("|");
        const auto columns = int(lines_.count(nextColumn)) + 1;
        // 30 px margins, and 60 px between columns.
        const int columnWidth = (width() - 60 - (columns - 1) * 60) / columns;
        int x = 30;
        int y = 30;
        for (const QString& line : lines_) {
            if (line == nextColumn) {
                x += columnWidth + 60;
                y = 30;
                continue;
            }
            const QRect box(x, y, columnWidth, height() - y);
            const QRect used = painter.boundingRect(box, Qt::TextWordWrap, line);
            painter.drawText(box, Qt::TextWordWrap, line);
            y += used.height() + 24;
        }
        painted = true;
    }

private:
    QColor background_;
    QStringList lines_;
};

} // namespace

int main(int argc, char* argv[])
{
    // Gone with the test that started it, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // On X11 whatever the caller runs on; a Wayland test asks for Wayland.
    if (qgetenv("QT_QPA_PLATFORM") != "wayland")
        qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_SCALE_FACTOR");
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 7) {
        std::fprintf(stderr, "usage: korvane_fixture_text X Y W H RRGGBB LINE...\n");
        return 2;
    }
    const QRect asked(arguments[1].toInt(), arguments[2].toInt(), arguments[3].toInt(), arguments[4].toInt());
    TextWindow window(QColor(u'#' + arguments[5]), arguments.mid(6));
    window.setGeometry(asked);
    window.show();

    // Reports once the window is exposed, painted and placed, and the placement has settled.
    QRect last;
    int steady = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.painted || !window.isVisible())
            return;
        const QRect now(window.mapToGlobal(QPoint(0, 0)), window.size());
        steady = now == last ? steady + 1 : 0;
        last = now;
        if (steady < 5)
            return;
        poll.stop();
        std::printf("0x%llx %d %d %d %d\nready\n", static_cast<unsigned long long>(window.winId()), now.x(), now.y(),
                    now.width(), now.height());
        std::fflush(stdout);
    });
    poll.start(50);
    return QApplication::exec();
}
