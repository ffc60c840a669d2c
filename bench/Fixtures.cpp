#include "Fixtures.h"

#include "platform/text_recognizer.h"
#include "reading/VisionOCRService.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace korvane::bench {

namespace {

QFont fontOfPixels(int pixels, bool bold = false)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}


// Draws `text` wrapped into `box`, paragraph after paragraph; returns the bottom reached.
double drawProse(QPainter& p, QRectF box, const QStringList& paragraphs, double paragraphGap)
{
    for (const QString& paragraph : paragraphs) {
        const QRectF used = p.boundingRect(box, Qt::TextWordWrap, paragraph);
        p.drawText(box, Qt::TextWordWrap, paragraph);
        box.setTop(box.top() + used.height() + paragraphGap);
    }
    return box.top();
}

const QStringList prose{
    u"The harbour town wakes slowly in winter. Fishing boats stay tied to the quay until the fog lifts, "
    u"and the bakery on the corner opens its shutters long before the first bus arrives from the valley. "
    u"Most visitors come in summer, when the beaches are crowded and every room above the cafés is let, "
    u"but the people who live here prefer the quiet months, when the streets belong to them again."_s,
    u"Last year the council decided to repair the old lighthouse. The work took longer than planned, "
    u"because the stone had to be brought by sea and the weather rarely allowed the barge to land. "
    u"Volunteers cleaned the lamp room, painted the iron railings and rebuilt the narrow staircase, "
    u"step by step, with timber from a ship that had been broken up in the yard across the bay."_s,
    u"Now the lighthouse is open on Saturdays. A retired keeper shows groups around and explains how the "
    u"lens was turned by clockwork, how often the oil had to be carried up the stairs, and why the light "
    u"flashes in a pattern that sailors can recognise from miles away. Children are allowed to wind the "
    u"clock, and most of them ask whether anyone still lives at the top. Nobody does, but the keeper keeps "
    u"a chair and a kettle there, and on clear evenings he stays to watch the ships pass the point."_s,
    u"The museum next door collects photographs of storms, wrecks and rescues. Each picture has a short "
    u"note written by someone who remembers the day it was taken, and the notes are often more moving "
    u"than the pictures themselves. A new room will open in spring with maps drawn by the first surveyors "
    u"of the coast, who measured every cove and rock with chains, compasses and a great deal of patience."_s,
};

} // namespace

Fixture pageOfProse(bool dark)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(dark ? QColor(0x1e, 0x1f, 0x22) : QColor(Qt::white));
    QPainter p(&image);
    p.setPen(dark ? QColor(0xdc, 0xdc, 0xdc) : QColor(0x22, 0x22, 0x22));
    p.setFont(fontOfPixels(15));
    const QStringList twice = prose + prose;
    drawProse(p, QRectF(40, 24, 1200, 690), twice, 10);
    return {dark ? u"dark page"_s : u"page"_s, image, twice.join(u' ')};
}

Fixture menuBar()
{
    QImage image(1280, 60, QImage::Format_RGB32);
    image.fill(QColor(0xf6, 0xf5, 0xf4));
    QPainter p(&image);
    p.setPen(QColor(0x2e, 0x34, 0x36));
    p.setFont(fontOfPixels(14));
    const QStringList items{u"File"_s, u"Edit"_s, u"Search"_s, u"View"_s, u"Document"_s, u"Help"_s};
    double x = 10;
    for (const QString& item : items) {
        p.drawText(QPointF(x + 8, 36), item);
        x += QFontMetricsF(p.font()).horizontalAdvance(item) + 16;
    }
    return {u"menu bar"_s, image, items.join(u' ')};
}

Fixture twoColumns()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(0xfb, 0xfa, 0xf7));
    QPainter p(&image);
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.setFont(fontOfPixels(24, true));
    const QString heading = u"Notes from the coast"_s;
    p.drawText(QPointF(40, 50), heading);
    p.setFont(fontOfPixels(15));
    drawProse(p, QRectF(40, 80, 580, 620), prose.mid(0, 2), 12);
    drawProse(p, QRectF(660, 80, 580, 620), prose.mid(2, 2), 12);
    return {u"two columns"_s, image, heading + u' ' + prose.join(u' ')};
}

namespace {

// A few paragraphs of prose in DejaVu Sans 15 px across 1280 × 240.
Fixture shortProse(const QString& name, const QStringList& paragraphs)
{
    QImage image(1280, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.setFont(fontOfPixels(15));
    drawProse(p, QRectF(40, 30, 1200, 200), paragraphs, 12);
    return {name, image, paragraphs.join(u' ')};
}

} // namespace

Fixture spanish()
{
    const QStringList paragraphs{
        u"¿Dónde está la estación? El tren de las ocho salió con retraso, así que llegamos tarde a la reunión. "
        u"La señora García nos esperó en la oficina y después comimos juntos en un café pequeño cerca del río."_s,
        u"Este menú sólo se muestra una vez al día. Elija una opción y pulse Aceptar; las mayúsculas y los "
        u"acentos se conservan. ¡Gracias por su atención y hasta mañana!"_s,
    };
    return shortProse(u"spanish"_s, paragraphs);
}

Fixture spanishAccents()
{
    // Words the German model misreads as its own ("cuänto", "experimentaciön", "modificarän").
    const QStringList paragraphs{
        u"¿Cuánto tiempo dura la experimentación? Los técnicos modificarán el diseño después de la revisión, "
        u"y las mayúsculas de los títulos se conservarán en la versión final del documento."_s,
        u"La comisión publicará la información cuando termine la votación. Según el informe, la población "
        u"aumentó más de lo previsto y la región necesitará más médicos, camiones y autobuses el próximo año."_s,
    };
    return shortProse(u"spanish accents"_s, paragraphs);
}

Fixture german()
{
    const QStringList paragraphs{
        u"Öffnen Sie die Datei, bevor Sie die Übersetzung für den Bericht prüfen. Die Größe der Schrift "
        u"ändert sich später nicht mehr, auch wenn Sie das Fenster schließen oder die Ansicht wechseln."_s,
        u"Über die Einstellungen können Sie festlegen, welche Sprache zuerst gelesen wird. Änderungen "
        u"werden sofort übernommen und gelten für alle künftigen Übersetzungen."_s,
    };
    return shortProse(u"german"_s, paragraphs);
}

namespace {

// `paragraphs` set as a pager shows a manual page: `columns` wide after an indent, two spaces after
// a sentence, every line but a paragraph's last justified by widening its gaps one space at a time
// (from the left on even lines, from the right on odd ones), a blank line between paragraphs.
QStringList pagerLines(const QStringList& paragraphs, int indent, int columns)
{
    QStringList lines;
    for (const QString& paragraph : paragraphs) {
        QStringList words = paragraph.split(u' ', Qt::SkipEmptyParts);
        // A sentence's end carries its second space with it.
        for (qsizetype i = 0; i + 1 < words.size(); ++i)
            if (words[i].endsWith(u'.') || words[i].endsWith(u'?') || words[i].endsWith(u'!'))
                words[i] += u' ';
        qsizetype first = 0;
        while (first < words.size()) {
            qsizetype end = first + 1;
            qsizetype length = words[first].size();
            while (end < words.size() && length + 1 + words[end].trimmed().size() <= columns)
                length += 1 + words[end++].size();
            QStringList line = words.mid(first, end - first);
            line.back() = line.back().trimmed();
            const bool last = end == words.size();
            qsizetype missing = columns - line.join(u' ').size();
            for (qsizetype step = 0; !last && line.size() > 1 && missing > 0; ++step, --missing) {
                const qsizetype gaps = line.size() - 1;
                const qsizetype gap = lines.size() % 2 ? gaps - 1 - step % gaps : step % gaps;
                line[gap] += u' ';
            }
            lines << QString(indent, u' ') + line.join(u' ');
            first = end;
        }
        lines << QString();
    }
    return lines;
}

// A terminal's page: `lines` in DejaVu Sans Mono 14 px on white from `origin`, as many as fit
// above `bottom`. Gives the text drawn.
QString drawTerminalPage(QPainter& p, const QStringList& lines, QPointF origin, double bottom)
{
    QFont mono(u"DejaVu Sans Mono"_s);
    mono.setPixelSize(14);
    p.setFont(mono);
    p.setPen(QColor(0x10, 0x10, 0x10));
    const QFontMetricsF metrics(mono);
    QStringList drawn;
    double baseline = origin.y() + metrics.ascent();
    for (const QString& line : lines) {
        if (baseline + metrics.descent() > bottom)
            break;
        p.drawText(QPointF(origin.x(), baseline), line);
        drawn << line;
        baseline += std::ceil(metrics.height());
    }
    return drawn.join(u' ');
}

} // namespace

Fixture terminalWithStrip()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The window ends 18 columns before the selection does: its edge, then the desktop.
    p.fillRect(QRect(1262, 0, 18, 720), QColor(0x2f, 0x34, 0x3f));
    p.fillRect(QRect(1261, 0, 1, 720), QColor(0x55, 0x57, 0x53));
    const QStringList page = QStringList{u"DESCRIPTION"_s} + pagerLines(prose + prose + prose, 7, 136);
    const QString text = drawTerminalPage(p, page, {2, 2}, 718);
    return {u"terminal+strip"_s, image, text};
}

Fixture framedTerminal()
{
    QImage image(1282, 745, QImage::Format_RGB32);
    QPainter p(&image);
    // The frame's border, then its title bar: a soft gradient, the title in the middle and the
    // buttons at the right, a line under it.
    p.fillRect(image.rect(), QColor(0x4a, 0x4a, 0x4a));
    QLinearGradient title(0, 1, 0, 23);
    title.setColorAt(0, QColor(0xe8, 0xe8, 0xe7));
    title.setColorAt(1, QColor(0xd0, 0xd0, 0xce));
    p.fillRect(QRect(1, 1, 1280, 22), title);
    p.setPen(QColor(0x2e, 0x34, 0x36));
    p.setFont(fontOfPixels(12, true));
    p.drawText(QRect(1, 1, 1280, 22), Qt::AlignCenter, u"man bash"_s);
    p.setPen(QPen(QColor(0x55, 0x57, 0x53), 1.5));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(1218.5 + i * 20, 7.5, 9, 9));
    p.fillRect(QRect(1, 23, 1280, 1), QColor(0x9a, 0x9a, 0x98));
    p.fillRect(QRect(1, 24, 1280, 720), Qt::white);
    // The terminal's own border is two pixels.
    const QString text = drawTerminalPage(p, pagerLines(prose + prose + prose, 0, 150), {3, 26}, 742);
    return {u"framed term"_s, image, text};
}

namespace {

// Words with the punctuation around them trimmed, as a multiset.
std::map<QString, int> words(const QString& text)
{
    static const QRegularExpression edges(u"^[\\p{P}\\p{S}]+|[\\p{P}\\p{S}]+$"_s);
    std::map<QString, int> counts;
    for (QString word : text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts)) {
        word.remove(edges);
        if (!word.isEmpty())
            ++counts[word];
    }
    return counts;
}

} // namespace

double wordAccuracy(const QString& expected, const QString& read)
{
    const auto want = words(expected);
    const auto got = words(read);
    int total = 0, found = 0;
    for (const auto& [word, count] : want) {
        total += count;
        const auto it = got.find(word);
        found += std::min(count, it == got.end() ? 0 : it->second);
    }
    return total ? double(found) / total : 1.0;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

QString tesseractLanguages()
{
    return platform::tesseractLanguages(VisionOCRService::recognitionLanguages());
}

ColdRead coldTesseract(const QString& file, int runs)
{
    return coldTesseract(file, runs, tesseractLanguages());
}

ColdRead coldTesseract(const QString& file, int runs, const QString& languages)
{
    std::vector<double> times;
    QString text;
    for (int i = 0; i < runs; ++i) {
        QProcess cli;
        // One thread, as the app reads: with Debian's OpenMP teams on a busy machine the command
        // line is many times slower, which would flatter the ratio.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"OMP_THREAD_LIMIT"_s, u"1"_s);
        cli.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        cli.start(u"tesseract"_s, {file, u"-"_s, u"-l"_s, languages, u"--dpi"_s, u"96"_s, u"quiet"_s});
        cli.waitForFinished(-1);
        times.push_back(timer.nsecsElapsed() / 1e6);
        text = QString::fromUtf8(cli.readAllStandardOutput());
    }
    return {median(times), text};
}

} // namespace korvane::bench
