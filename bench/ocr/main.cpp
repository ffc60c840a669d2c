// Times text recognition warm (engines already initialised, as in a run after the warm-up) on
// screen-like images, against one cold `tesseract` command-line run on the same image.

#include "reading/VisionOCRService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

QFont fontOfPixels(int pixels, bool bold = false)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

const QString paragraph = u"Translation on the machine keeps the text on the machine. Every paragraph is read, "
                          u"grouped and painted over its original in the same colours, so the page keeps its "
                          u"shape while its language changes. Lines are joined, hyphenated words are mended."_s;

// A settings dialog at 1×: title bar, headings, labels, fields and buttons.
QImage dialog()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(0x2b, 0x2d, 0x31));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, 1280, 36), QColor(0x1f, 0x20, 0x23));
    p.setPen(QColor(0xe6, 0xe6, 0xe6));
    p.setFont(fontOfPixels(14, true));
    p.drawText(QPointF(560, 24), u"Korvane Settings"_s);
    int y = 90;
    for (const auto& [heading, rows] : std::vector<std::pair<QString, QStringList>>{
             {u"Shortcuts"_s, {u"Translate Region:"_s, u"Translate Same Region Again:"_s, u"Translate Front Window:"_s}},
             {u"Translation"_s, {u"Translate into"_s, u"Show translation panel"_s}},
             {u"Overlay"_s, {u"Screen dimming"_s, u"Close a translation with"_s}},
             {u"General"_s, {u"Open Korvane at login"_s, u"Share anonymous usage statistics"_s}}}) {
        p.setFont(fontOfPixels(15, true));
        p.drawText(QPointF(80, y), heading);
        y += 30;
        p.setFont(fontOfPixels(13));
        for (const auto& row : rows) {
            p.drawText(QPointF(120, y), row);
            p.fillRect(QRect(520, y - 16, 260, 22), QColor(0x3a, 0x3d, 0x42));
            p.drawText(QPointF(530, y), u"Control-Option-A"_s);
            y += 30;
        }
        y += 16;
    }
    p.fillRect(QRect(1060, 660, 160, 32), QColor(0x2f, 0x6f, 0xeb));
    p.drawText(QPointF(1110, 681), u"Check Now"_s);
    return image;
}

// A page of paragraphs in two columns at 2×.
QImage page()
{
    QImage image(2560, 1440, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.setFont(fontOfPixels(48, true));
    p.drawText(QPointF(120, 140), u"Reading the screen in place"_s);
    p.setFont(fontOfPixels(30));
    for (int column = 0; column < 2; ++column) {
        QRectF box(120 + column * 1200, 220, 1120, 1160);
        for (int i = 0; i < 5; ++i) {
            QRectF used = p.boundingRect(box, Qt::TextWordWrap, paragraph);
            p.drawText(box, Qt::TextWordWrap, paragraph);
            box.setTop(box.top() + used.height() + 40);
        }
    }
    return image;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir folder;
    auto recognizer = platform::makeTesseractRecognizer();

    std::printf("%-22s %10s %12s %14s %8s\n", "image", "lines", "warm (ms)", "cli cold (ms)", "ratio");
    for (const auto& [name, image] : {std::pair{u"dialog 1280x720"_s, dialog()}, std::pair{u"page 2560x1440"_s, page()}}) {
        // One run to initialise the engine, as the warm-up does before a run.
        (void)VisionOCRService::recognize(*recognizer, image, {});
        std::vector<double> warm;
        qsizetype lines = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto result = VisionOCRService::recognize(*recognizer, image, {});
            warm.push_back(timer.nsecsElapsed() / 1e6);
            lines = result ? result->size() : -1;
        }

        const QString file = folder.filePath(name.section(u' ', 0, 0) + u".png"_s);
        image.save(file);
        std::vector<double> cold;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            QProcess::execute(u"tesseract"_s, {file, u"-"_s, u"-l"_s, u"deu+eng"_s, u"--dpi"_s, u"96"_s, u"quiet"_s});
            cold.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double w = median(warm);
        const double c = median(cold);
        std::printf("%-22s %10lld %12.1f %14.1f %8.2f\n", qPrintable(name), static_cast<long long>(lines), w, c, w / c);
    }
    return 0;
}
