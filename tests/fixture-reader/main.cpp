// A program that reads a page of text with the real recogniser while it is shown on an X display,
// for tests that end the display in the middle of the reading. It prints "reading" once the
// recognition is under way and "read" when it is done, then reads again until it is ended.

#include "platform/TextRecognizer.h"
#include "reading/LiveOCRService.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QImage densePage()
{
    QImage page(1600, 1200, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int row = 0; row < 60; ++row)
        painter.drawText(QPointF(20, 24 + row * 19),
                         u"Row %1: the meeting has been postponed because the documents were not ready in time, "
                         u"so please bring them next week."_s.arg(row));
    return page;
}

QCoro::Task<void> readForEver(korvane::LiveOCRService& service, QImage page)
{
    for (;;) {
        std::fputs("reading\n", stdout);
        std::fflush(stdout);
        (void)co_await service.recognizeText(page, {});
        std::fputs("read\n", stdout);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window; // something of ours on the display, as the app has
    window.resize(200, 100);
    window.show();
    korvane::LiveOCRService service(korvane::platform::makeTesseractRecognizer());
    QTimer::singleShot(0, [&] { (void)readForEver(service, densePage()); });
    return QApplication::exec();
}
