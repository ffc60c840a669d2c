/*
 * Paints sample pages in memory together with the text they show, and supplies the measurements
 * for comparing a reading with that text. A page function fills a QImage, draws in fonts of fixed
 * pixel sizes and returns a name, the image and the expected text; where lines may be cut off at
 * the bottom, that text is gathered while drawing. wordAccuracy() scores a reading by its words,
 * whatever their order and spacing. The rest times the tesseract command line in fresh processes
 * and adds up the memory of a process tree. Whoever edits a page must keep its expected text in
 * step with the drawing.
 */
#include "Fixtures.h"

#include "platform/core/Memory.h"
#include "platform/TextRecognizer.h"
#include "reading/LiveOCRService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace korvane::bench {

namespace {

// Sizes are set in pixels, not points, so a glyph covers the same share of the image whatever
// resolution the screen reports. The fixed positions in the pages below count on that.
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
    // The height is measured with the painter's current font before drawing, so the font has to be
    // set by the caller. setTop() leaves the bottom where it is, so the box shrinks with each
    // paragraph: a box from 30 to 230 whose first paragraph takes 40 with a gap of 12 goes on from
    // 82 to 230. The result includes the gap after the last paragraph.
    for (const QString& paragraph : paragraphs) {
        const QRectF used = p.boundingRect(box, Qt::TextWordWrap, paragraph);
        p.drawText(box, Qt::TextWordWrap, paragraph);
        box.setTop(box.top() + used.height() + paragraphGap);
    }
    return box.top();
}

// Shared by several pages, which count on its shape: twoColumns() puts paragraphs 0 and 1 on the
// left and 2 and 3 on the right, and screen4K() cuts it into sentences at each full stop followed
// by a space, 13 in all. An abbreviation with a full stop would be cut there too.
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
    // The expected text is this whole list, not what drawProse() managed to place, so all eight
    // paragraphs have to fit above y = 714. Text running below the box would be clipped and then
    // count as words the reader missed.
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
    // Each title has 8 pixels of padding on both sides, so a cell is the title's advance plus 16
    // and the white space between neighbouring titles is 16 pixels. The first title starts at x =
    // 18.
    double x = 10;
    for (const QString& item : items) {
        p.drawText(QPointF(x + 8, 36), item);
        x += QFontMetricsF(p.font()).horizontalAdvance(item) + 16;
    }
    return {u"menu bar"_s, image, items.join(u' ')};
}

Fixture tkMenuBar()
{
    QImage image(400, 82, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Only the top 22 of the 82 rows are the grey bar; the other 60 stay white and empty.
    constexpr int bar = 22;
    p.fillRect(QRect(0, 0, image.width(), bar), QColor(0xd9, 0xd9, 0xd9));
    p.setFont(fontOfPixels(10));
    p.setPen(Qt::black);
    const QFontMetricsF metrics(p.font());
    const QStringList items{u"File"_s, u"Edit"_s, u"View"_s, u"Tools"_s, u"Help"_s};
    double x = 2;
    for (const QString& item : items) {
        // Half the bar plus half the height of a capital puts the middle of the capitals on the
        // middle of the bar. With capitals 8 pixels high the baseline is (22 + 8) / 2 = 15, so
        // they span 7 to 15 and leave 7 pixels above and below.
        p.drawText(QPointF(x + 6, (bar + metrics.capHeight()) / 2), item);
        x += metrics.horizontalAdvance(item) + 15;
    }
    return {u"tk menu bar"_s, image, items.join(u' ')};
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
    // The columns cover x from 40 to 620 and from 660 to 1240, with a gutter of 40 between them.
    // The left one takes the first two paragraphs, so heading plus prose in list order is also the
    // order of reading column by column.
    drawProse(p, QRectF(40, 80, 580, 620), prose.mid(0, 2), 12);
    drawProse(p, QRectF(660, 80, 580, 620), prose.mid(2, 2), 12);
    return {u"two columns"_s, image, heading + u' ' + prose.join(u' ')};
}

namespace {

// A few paragraphs of prose in DejaVu Sans 15 px across 1280 × 240.
Fixture shortProse(const QString& name, const QStringList& paragraphs)
{
    // All paragraphs have to fit between y = 30 and y = 230, because the whole list is returned as
    // the expected text. The language pages below differ only in what they pass here.
    QImage image(1280, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.setFont(fontOfPixels(15));
    drawProse(p, QRectF(40, 30, 1200, 200), paragraphs, 12);
    return {name, image, paragraphs.join(u' ')};
}

} // namespace

// The opening "¿" and "¡" do not count in the score: wordsOf() strips them, so "¿Dónde" is
// compared as "Dónde". The accents do count, and "Donde" would be a miss.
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

// Words are compared letter by letter, so a reading of "Grosse" for "Größe" or "Anderungen" for
// "Änderungen" counts as a miss.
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

// An apostrophe inside a word survives wordsOf(), so "jusqu'à" is a single word and is missed if
// the reader splits it in two.
Fixture french()
{
    const QStringList paragraphs{
        u"La bibliothèque est très grande. Il achète une crème brûlée après le déjeuner, puis il se promène "
        u"le long de la rivière où le garçon préfère pêcher près de la forêt."_s,
        u"Ouvrez le fichier avant de vérifier la traduction. La fenêtre se ferme dès que vous cliquez sur "
        u"« Terminé », et les paramètres sont conservés jusqu'à la prochaine fois."_s,
    };
    return shortProse(u"french"_s, paragraphs);
}

// Holds Ђ and Ћ, letters that Serbian has and Macedonian does not. An edit should keep some of
// them, since most other letters on the page are common to both alphabets.
Fixture serbian()
{
    const QStringList paragraphs{
        u"Добро дошли у нашу продавницу. Ђорђе и Ћирило читају новине сваког јутра, а после доручка одлазе на "
        u"посао аутобусом који стаје код старе школе."_s,
        u"Сачувајте измене пре него што изађете из програма. Ако нешто пође наопако, подешавања можете вратити у "
        u"било ком тренутку преко менија Алатке."_s,
    };
    return shortProse(u"serbian"_s, paragraphs);
}

// The counterpart of the Serbian page: "Ќе" and "ѓубрето" carry the letters Ќ and ѓ, which Serbian
// does not use.
Fixture macedonian()
{
    const QStringList paragraphs{
        u"Добредојдовте во нашата продавница. Ќе ви помогнеме да најдете што ви треба, а ако имате прашања, "
        u"слободно обратете се до вработените."_s,
        u"Зачувај ги промените пред да излезеш од програмата. Оваа година ѓубрето ќе се собира секој вторник, а "
        u"нашата канцеларија ќе работи до пет часот."_s,
    };
    return shortProse(u"macedonian"_s, paragraphs);
}

namespace {

// `paragraphs` set as a pager shows a manual page: `columns` wide after an indent, two spaces after
// a sentence, every line but a paragraph's last justified by widening its gaps one space at a time
// (from the left on even lines, from the right on odd ones), a blank line between paragraphs.
QStringList pagerLines(const QStringList& paragraphs, int indent, int columns)
{
    // Collects the lines of all paragraphs, blank ones included. Its size also decides from which
    // side a line is widened, so the sides keep alternating across paragraphs and do not start
    // again with each one.
    QStringList lines;
    for (const QString& paragraph : paragraphs) {
        QStringList words = paragraph.split(u' ', Qt::SkipEmptyParts);
        // A sentence's end carries its second space with it.
        for (qsizetype i = 0; i + 1 < words.size(); ++i)
            if (words[i].endsWith(u'.') || words[i].endsWith(u'?') || words[i].endsWith(u'!'))
                words[i] += u' ';
        // Words from `first` up to but not including `end` make one line. The line begins with one
        // word unconditionally, so a word longer than `columns` gets a line of its own, sticking
        // out, and the loop still moves forward.
        qsizetype first = 0;
        while (first < words.size()) {
            qsizetype end = first + 1;
            qsizetype length = words[first].size();
            // The candidate is measured without its sentence space, because it may turn out to be
            // the last word, where that space is dropped. Once accepted it counts in full. With 10
            // columns, "a big" (5) and "dog. " give 5 + 1 + 4 = 10, so "dog." still fits; the
            // length then becomes 11 and nothing more can follow.
            while (end < words.size() && length + 1 + words[end].trimmed().size() <= columns)
                length += 1 + words[end++].size();
            QStringList line = words.mid(first, end - first);
            // A sentence that ends at the line's end must not leave its second space there, or the
            // right edge would fall one column short of the justified width.
            line.back() = line.back().trimmed();
            const bool last = end == words.size();
            // Counts the columns still to fill, after the trailing space has gone. An overlong
            // single word makes this negative, and the loop below then does nothing.
            qsizetype missing = columns - line.join(u' ').size();
            // Hands out one space per step, going round the gaps again when there are more spaces
            // than gaps. A line of one word has no gap, and the size check also keeps `step %
            // gaps` from dividing by zero.
            for (qsizetype step = 0; !last && line.size() > 1 && missing > 0; ++step, --missing) {
                const qsizetype gaps = line.size() - 1;
                // Four words have 3 gaps. With 5 spaces missing, an even line widens gaps 0, 1, 2,
                // 0, 1 and an odd one 2, 1, 0, 2, 1, so the wide gaps do not pile up on the same
                // side of the page.
                const qsizetype gap = lines.size() % 2 ? gaps - 1 - step % gaps : step % gaps;
                line[gap] += u' ';
            }
            lines << QString(indent, u' ') + line.join(u' ');
            first = end;
        }
        // Also added after the last paragraph, so pages built from this list end in a blank line.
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
    // `origin` is the top left corner of the first line, while drawText() wants the baseline,
    // hence the ascent added here.
    double baseline = origin.y() + metrics.ascent();
    for (const QString& line : lines) {
        // A line is drawn only if its descenders also stay above `bottom`, so no line is cut in
        // half. The first one that does not fit ends the page, even if a blank line is next.
        if (baseline + metrics.descent() > bottom)
            break;
        p.drawText(QPointF(origin.x(), baseline), line);
        drawn << line;
        // Rounding the step up to whole pixels keeps the lines evenly spaced and each one at the
        // same offset within a pixel. A height of 16.3 gives steps of 17.
        baseline += std::ceil(metrics.height());
    }
    // The indents and widened gaps stay in the returned text. That does no harm to the score,
    // because wordsOf() splits at runs of white space.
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
    // Three copies of the prose are offered and drawTerminalPage() takes what fits above y = 718,
    // which is why the expected text is its result and not `page`. A line is at most 7 + 136 = 143
    // columns wide.
    const QStringList page = QStringList{u"DESCRIPTION"_s} + pagerLines(prose + prose + prose, 7, 136);
    const QString text = drawTerminalPage(p, page, {2, 2}, 718);
    return {u"terminal+strip"_s, image, text};
}

Fixture framedTerminal()
{
    // The sizes add up around a 1280 × 720 terminal: 1 + 1280 + 1 = 1282 across, and 1 border + 22
    // title + 1 line + 720 + 1 border = 745 down. Changing one part means changing the offsets of
    // the parts below it.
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
    // The title is drawn but left out of the expected text. wordAccuracy() looks only for expected
    // words, so reading "man bash" neither raises nor lowers the score.
    p.drawText(QRect(1, 1, 1280, 22), Qt::AlignCenter, u"man bash"_s);
    p.setPen(QPen(QColor(0x55, 0x57, 0x53), 1.5));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(1218.5 + i * 20, 7.5, 9, 9));
    p.fillRect(QRect(1, 23, 1280, 1), QColor(0x9a, 0x9a, 0x98));
    // The white area ends at y = 744. Text starts at (3, 26) and stops at 742, which leaves the
    // two pixels of border at the left, the top and the bottom.
    p.fillRect(QRect(1, 24, 1280, 720), Qt::white);
    // The terminal's own border is two pixels.
    const QString text = drawTerminalPage(p, pagerLines(prose + prose + prose, 0, 150), {3, 26}, 742);
    return {u"framed term"_s, image, text};
}

Fixture screen4K(QStringList* paragraphs)
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter p(&image);
    // The desktop shows a strip at the right, beside the window.
    p.fillRect(image.rect(), QColor(0x2f, 0x34, 0x3f));
    // The window is 40 pixels narrower than the image, and those 40 columns keep the desktop
    // colour filled in above.
    const QRect window(0, 0, 3800, 2160);
    QLinearGradient bar(0, 0, 0, 30);
    bar.setColorAt(0, QColor(0xe8, 0xe8, 0xe7));
    bar.setColorAt(1, QColor(0xd0, 0xd0, 0xce));
    p.fillRect(QRect(window.left(), 0, window.width(), 30), bar);
    p.setPen(QColor(0x2e, 0x34, 0x36));
    p.setFont(fontOfPixels(13, true));
    const QString title = u"Notes from the coast"_s;
    p.drawText(QRect(window.left(), 0, window.width(), 30), Qt::AlignCenter, title);
    // QRect::right() is left + width - 1, here 3799, so the three boxes start at x = 3718.5,
    // 3742.5 and 3766.5 and the last one ends at 3777.5, inside the window.
    p.setPen(QPen(QColor(0x55, 0x57, 0x53), 1.5));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(window.right() - 80.5 + i * 24, 9.5, 11, 11));
    p.fillRect(QRect(window.left(), 30, window.width(), 1), QColor(0x9a, 0x9a, 0x98));
    p.fillRect(QRect(window.left(), 31, window.width(), window.height() - 31), Qt::white);

    // Each paragraph is one or two sentences of the prose, in turn.
    QStringList sentences;
    // Splitting takes away the full stop of each sentence but the last of its paragraph, so it is
    // put back where it is missing. The drawn page and the expected text then both have it.
    for (const QString& paragraph : prose)
        for (const QString& sentence : paragraph.split(u". "_s, Qt::SkipEmptyParts))
            sentences << (sentence.endsWith(u'.') ? sentence : sentence + u'.');
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.setFont(fontOfPixels(15));
    // The window title is the first element, so it is part of the fixture's text, while the list
    // handed to the caller skips it.
    QStringList drawn{title};
    qsizetype next = 0;
    for (int column = 0; column < 3; ++column) {
        // Columns start at x = 40, 1290 and 2540 and are 1170 wide, which leaves gutters of 80 and
        // ends the last column at 3710. Each runs from y = 60 down to 2130.
        QRectF box(window.left() + 40 + column * 1250, 60, 1170, 2160 - 60 - 30);
        for (;;) {
            // Takes two neighbouring sentences and wraps round at the end of the list. As 13 is
            // odd and `next` moves by 2, the pairs start at 0, 2, … 12 and then at 1, 3, … 11, so
            // 13 different paragraphs come before one repeats.
            const QString paragraph =
                sentences[next % sentences.size()] + u' ' + sentences[(next + 1) % sentences.size()];
            const QRectF used = p.boundingRect(box, Qt::TextWordWrap, paragraph);
            // `next` moves on only after a paragraph is drawn, so one that does not fit here is
            // tried again at the top of the next column. The box shrinks with every paragraph
            // drawn, which is what ends this loop.
            if (used.height() > box.height())
                break;
            p.drawText(box, Qt::TextWordWrap, paragraph);
            drawn << paragraph;
            next += 2;
            box.setTop(box.top() + used.height() + 16);
        }
    }
    // The caller may pass null when it needs no paragraphs. Otherwise its list is replaced, not
    // extended.
    if (paragraphs)
        *paragraphs = drawn.mid(1);
    return {u"4K screen"_s, image, drawn.join(u' ')};
}

QStringList wordsOf(const QString& text)
{
    // Matches punctuation and symbols at the two ends of a word only. "(press" becomes "press" and
    // "/var/backups" becomes "var/backups", while the hyphen in "sh-compatible" stays.
    static const QRegularExpression edges(u"^[\\p{P}\\p{S}]+|[\\p{P}\\p{S}]+$"_s);
    QStringList words;
    for (QString word : text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts)) {
        // A piece made of nothing but marks, such as a bullet or the "$" of a prompt, becomes
        // empty here and is not counted as a word.
        word.remove(edges);
        if (!word.isEmpty())
            words << word;
    }
    return words;
}

namespace {

// The same words as a multiset.
std::map<QString, int> words(const QString& text)
{
    // Counting occurrences makes repeated words matter: text drawn twice has to be read twice to
    // score in full. Case is kept, so "The" and "the" are different words.
    std::map<QString, int> counts;
    for (const QString& word : wordsOf(text))
        ++counts[word];
    return counts;
}

} // namespace

// The share of expected words that were read, from 0 to 1. Each word counts at most as often as it
// is expected: for "a b b" against "b c" the total is 3 and one b is found, which gives 0.33.
// Extra words and a changed order cost nothing, and an expected text without words gives 1.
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

// Takes its own copy, so sorting leaves the caller's values in place. With an even count it
// returns the upper of the two middle values: 3 for 1, 2, 3, 4. At least one value is required, as
// an empty vector has no element to return.
double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

QList<qint64> descendants(qint64 pid)
{
    // The parent of each process, from the fourth field of its stat line (after the command's name).
    const auto parentOf = [](qint64 child) -> qint64 {
        // A process can end between the listing of /proc and this open. It then gets the parent 0
        // and is left out of the walk from any real process.
        QFile file(u"/proc/%1/stat"_s.arg(child));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = file.readAll();
        // A command's name may itself hold spaces and brackets, so fields are counted from the
        // last closing bracket. From "12 (a) b) S 7 …" the text after it and one space is "S 7 …",
        // whose second field is the parent, 7.
        return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    };
    // Turns the child-to-parent links into lists of children in one pass over /proc, so the walk
    // below reads no more files. A process started after this pass is not seen.
    QHash<qint64, QList<qint64>> children;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        // The conversion fails for names that are not numbers, which skips "self", "sys" and the
        // other directories that are not processes.
        if (ok)
            children[parentOf(child)] << child;
    }
    QList<qint64> found;
    QList<qint64> next{pid};
    // Goes down one generation per round: std::exchange() hands over the current generation and
    // empties `next` for their children. `pid` itself is not in the result. value() gives an empty
    // list for a process without children, so the last generation ends the loop.
    while (!next.isEmpty()) {
        const QList<qint64> parents = std::exchange(next, {});
        for (const qint64 parent : parents) {
            found << children.value(parent);
            next << children.value(parent);
        }
    }
    return found;
}

// Dividing by 1 << 20 turns 3,145,728 into 3.0. A process whose size cannot be had, for example
// because it has ended, adds 0 instead of failing the whole sum, so the result can be too low but
// is still a number.
double pssMegabytes(const QList<qint64>& pids)
{
    double sum = 0;
    for (const qint64 pid : pids)
        sum += double(platform::proportionalSetSize(pid).value_or(0)) / (1 << 20);
    return sum;
}

// Takes the language list from LiveOCRService, so the command line is timed with the languages the
// service names and follows a change made there.
QString tesseractLanguages()
{
    return platform::tesseractLanguages(LiveOCRService::recognitionLanguages());
}

ColdRead coldTesseract(const QString& file, int runs)
{
    return coldTesseract(file, runs, tesseractLanguages());
}

// Starts a new process for each run, so the time includes starting the program and loading its
// language data as well as reading the page. Returns the median in milliseconds and the text of
// the last run. `runs` must be at least 1, because median() needs a value.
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
        // Started before the process and read after it has ended, so the whole life of the process
        // is measured.
        QElapsedTimer timer;
        timer.start();
        // The "-" sends the text to standard output, where it is collected below, instead of into
        // a file. The resolution is stated so that tesseract does not have to estimate one.
        cli.start(u"tesseract"_s, {file, u"-"_s, u"-l"_s, languages, u"--dpi"_s, u"96"_s, u"quiet"_s});
        // -1 means no time limit. With the default of 30 seconds a slow run would be cut short and
        // its time and text would be wrong.
        cli.waitForFinished(-1);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        text = QString::fromUtf8(cli.readAllStandardOutput());
    }
    return {median(times), text};
}

Fixture headingAndList()
{
    QImage image(640, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(0x22, 0x22, 0x22));
    const QString heading = u"Getting started"_s;
    p.setFont(fontOfPixels(22, true));
    p.drawText(QPointF(20, 40), heading);
    p.setFont(fontOfPixels(15));
    const QString paragraph = u"Install the program from the package manager, then open it from the applications "
                              u"menu. The first window asks for a folder."_s;
    // `y` is the bottom of the paragraph plus its gap of 4, and the list goes on from there. The
    // positions of the items thus follow from how the text above them wraps.
    double y = drawProse(p, QRectF(20, 52, 600, 200), {paragraph}, 4);
    const QStringList items{
        u"Choose a folder for your notes"_s,
        u"Pick a colour for the window"_s,
        u"Press the button to begin writing a note that runs long enough to wrap onto a second line"_s,
    };
    // The bullet sits at x = 24 and the text in a box from x = 44, so the wrapped second line of
    // an item aligns with its text and not with the bullet. Bullets are missing from the expected
    // text, which wordsOf() makes harmless.
    for (const QString& item : items) {
        p.drawText(QPointF(24, y + 15), u"\u2022"_s);
        y = drawProse(p, QRectF(44, y, 560, 100), {item}, 2);
    }
    return {u"heading and list"_s, image, QStringList{heading, paragraph, items.join(u' ')}.join(u' ')};
}

Fixture buttonRow()
{
    QImage image(640, 170, QImage::Format_RGB32);
    image.fill(QColor(0xf5, 0xf5, 0xf5));
    QPainter p(&image);
    p.setFont(fontOfPixels(13));
    p.setPen(QColor(0x2e, 0x34, 0x36));
    const QString question = u"Do you want to save the changes to the document before closing?"_s;
    p.drawText(QPointF(20, 32), question);
    const QStringList buttons{u"Cancel"_s, u"No"_s, u"Yes"_s};
    // Buttons are 85 wide and 89 apart, so 4 pixels separate them. They start at x = 360, 449 and
    // 538, and the last one ends at 623 in an image 640 wide.
    double x = 360;
    for (const QString& label : buttons) {
        // A light gradient with faint top and bottom edges and darker sides.
        const QRectF button(x, 60, 85, 34);
        QLinearGradient fill(button.topLeft(), button.bottomLeft());
        fill.setColorAt(0, QColor(0xf8, 0xf8, 0xf8));
        fill.setColorAt(1, QColor(0xea, 0xea, 0xea));
        p.fillRect(button, fill);
        p.fillRect(QRectF(button.left(), button.top(), button.width(), 1), QColor(0xd8, 0xd8, 0xd8));
        p.fillRect(QRectF(button.left(), button.bottom() - 1, button.width(), 1), QColor(0xd0, 0xd0, 0xd0));
        // The sides leave out 3 pixels at the top and bottom, so the corners look rounded. Unlike
        // QRect, QRectF::right() is left + width, and the - 1 puts the right side inside the
        // button.
        for (const double side : {button.left(), button.right() - 1})
            p.fillRect(QRectF(side, button.top() + 3, 1, button.height() - 6), QColor(0xb4, 0xb4, 0xb4));
        p.drawText(button, Qt::AlignCenter, label);
        x += 89;
    }
    const QStringList tabs{u"Home"_s, u"Insert"_s, u"Layout"_s, u"Review"_s, u"View"_s, u"Help"_s};
    x = 10;
    for (const QString& label : tabs) {
        const QRectF tab(x, 120, 90, 28);
        p.drawText(tab, Qt::AlignCenter, label);
        // Tabs are 90 wide and 100 apart, so 5 pixels past the right edge is the middle of the
        // gap. The line reaches 2 pixels above and below the tab, and one also follows the last
        // tab.
        p.fillRect(QRectF(tab.right() + 5, tab.top() - 2, 1, tab.height() + 4), QColor(0x90, 0x90, 0x90));
        x += 100;
    }
    return {u"button row"_s, image, QStringList{question, buttons.join(u' '), tabs.join(u' ')}.join(u' ')};
}

Fixture darkManualPage()
{
    QImage image(806, 200, QImage::Format_RGB32);
    image.fill(QColor(0x59, 0x59, 0x59));
    QPainter p(&image);
    p.fillRect(QRect(1, 0, 805, 19), QColor(0x99, 0x99, 0x99));
    p.fillRect(QRect(1, 19, 805, 1), QColor(0x70, 0x70, 0x70));
    p.fillRect(QRect(1, 20, 803, 178), Qt::black);
    QFont mono(u"DejaVu Sans Mono"_s);
    mono.setPixelSize(13);
    const QFontMetricsF metrics(mono);
    // In a monospaced font each character is as wide as this M, so a column number times `cell`
    // gives the x of a character, as on a terminal's grid.
    const double cell = metrics.horizontalAdvance(u'M');
    const QColor light(0xd9, 0xd9, 0xd9);
    QStringList drawn;
    // Places text by row and column: rows are 17 pixels high and start at y = 20, under the title
    // strip, so row 2 begins at 54. The text is also recorded, in the order of the calls, which
    // therefore have to go from top to bottom.
    const auto row = [&](int row, int column, const QString& text, const QColor& colour, bool bold = false) {
        QFont font = mono;
        font.setBold(bold);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QPointF(3 + column * cell, 20 + row * 17 + metrics.ascent()), text);
        drawn << text;
    };
    row(0, 0, u"BASH(1)"_s, light);
    row(0, 37, u"General Commands Manual"_s, light);
    row(2, 0, u"NAME"_s, light, true);
    row(3, 7, u"bash - GNU Bourne-Again SHell"_s, light);
    row(5, 0, u"DESCRIPTION"_s, light, true);
    row(6, 7, u"Bash is an sh-compatible command language interpreter that executes commands"_s, light);
    row(7, 7, u"read from the standard input or from a file."_s, light);
    row(8, 7, u"See also the reference manual for the options"_s, QColor(0x78, 0x78, 0x78));
    const QString bottom = u"Manual page bash(1) line 1 (press h for help or q to quit)"_s;
    // The light bar has to be painted before its text. It lies on row 9, from y = 20 + 9 × 17 =
    // 173, and starts at column 0; the text starts at column 1, so the leading space in the
    // measured string makes the bar end where the text does.
    p.fillRect(QRectF(3, 20 + 9 * 17, metrics.horizontalAdvance(u' ' + bottom), 17), light);
    row(9, 1, bottom, Qt::black);
    return {u"dark manual page"_s, image, drawn.join(u' ')};
}

} // namespace korvane::bench

namespace korvane::bench {

namespace {

// One line of text drawn in runs, alternately plain and selected (white on the highlight blue, the
// patch filling the line's height as a browser paints it), from `x` on the line whose top is `top`.
void drawWithSelection(QPainter& p, const QStringList& runs, bool startsSelected, double x, double top,
                       double lineHeight)
{
    const QFontMetricsF metrics(p.font());
    const double baseline = top + (lineHeight - metrics.height()) / 2 + metrics.ascent();
    bool selected = startsSelected;
    // Each run begins where the advance of the one before ends, so the space between two runs must
    // be part of one of them. The patch is painted before its own text and covers that run's width
    // only, trailing space included.
    for (const QString& run : runs) {
        const double width = metrics.horizontalAdvance(run);
        if (selected)
            p.fillRect(QRectF(x, top, width, lineHeight), QColor(0x38, 0x75, 0xd7));
        p.setPen(selected ? QColor(Qt::white) : QColor(0x22, 0x22, 0x22));
        p.drawText(QPointF(x, baseline), run);
        x += width;
        selected = !selected;
    }
}

// Sets `text` as a browser does: wrapped at `width`, each line in a box `lineHeight` high with the
// glyphs centred in it, from `top` (moved below the last line). Gives the lines' texts.
QStringList drawWrapped(QPainter& p, const QString& text, const QFont& font, QPointF origin, double& top, double width,
                        double lineHeight, bool justified = false)
{
    // Uses the given font and not the painter's, while the colour is the painter's current pen,
    // which callers set first. Of `origin` only x counts; the vertical position comes from `top`.
    // A justified paragraph keeps its last line at its natural width.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setAlignment(justified ? Qt::AlignJustify : Qt::AlignLeft);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    // The space left over in the line box, split evenly above and below the glyphs. For a box of
    // 20 with ascent 15 and descent 4 it is 0.5.
    const double halfLeading = (lineHeight - metrics.ascent() - metrics.descent()) / 2;
    QStringList lines;
    layout.beginLayout();
    // Each line needs its width before the next is created, since that decides where the text
    // breaks. lines.size() is still the number of earlier lines when the position is set, so with
    // boxes of 20 the third line starts at 40 + halfLeading.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, double(lines.size()) * lineHeight + halfLeading));
        // Keeps what the layout put on this line, without the space at which it broke. The
        // expected text thus has the same line breaks as the picture.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    layout.draw(&p, QPointF(origin.x(), top));
    // Moves the caller's position by whole line boxes: three lines of 20 add 60. Passing the same
    // variable to the next call stacks the paragraphs.
    top += double(lines.size()) * lineHeight;
    return lines;
}

} // namespace

Fixture selectedText()
{
    // Each line as its runs; the first run is plain unless the line is in `wholly`.
    const std::vector<QStringList> lines{
        {u"The harbour town wakes slowly in winter. Fishing boats stay tied to the quay"_s},
        {u"until the fog lifts, and the bakery on the corner opens its shutters long before"_s},
        {u"the first bus arrives from the valley. Most visitors come in summer, when the"_s},
        {u"beaches are crowded and every room above the cafés is let, but the people who"_s},
        {u"live here prefer the quiet months, when "_s, u"the streets belong to them again"_s, u". Last year the"_s},
        {u"council decided to repair the old lighthouse. The work took longer than planned."_s},
        {u"Volunteers "_s, u"cleaned the lamp room"_s, u" and painted the iron railings."_s},
    };
    const std::vector<bool> wholly{false, true, true, false, false, true, false};
    QImage image(900, 220, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(fontOfPixels(16));
    constexpr double lineHeight = 24;
    QStringList text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        drawWithSelection(p, lines[i], wholly[i], 24, 20 + double(i) * lineHeight, lineHeight);
        // The runs are joined without a separator, because they carry their own spaces:
        // "Volunteers " already ends in one.
        text << lines[i].join(QString());
    }
    return {u"selected text"_s, image, text.join(u' ')};
}

Fixture justifiedPage()
{
    QImage image(1000, 520, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // pagerLines() counts only its own lines when it picks a side, so the four lines put in front
    // do not change how the prose is justified. The text then reaches column 7 + 110 = 117.
    const QStringList page =
        QStringList{u"NAME"_s, u"       harbour - a town that wakes slowly"_s, QString(), u"DESCRIPTION"_s}
        + pagerLines(prose.mid(0, 3), 7, 110);
    const QString text = drawTerminalPage(p, page, {6, 6}, 514);
    return {u"justified page"_s, image, text};
}

Fixture commandsAndAddress()
{
    QImage image(1000, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // These lines are broken by hand and drawn as they are, without wrapping or justifying, so a
    // path or address is never split over two lines. Each counts as one word for wordsOf() and is
    // missed if a single character in it is read wrongly.
    const QStringList page{
        u"$ tar cfv etc.tar /etc"_s,
        u"The archive holds a copy of every setting on this machine. Keep it somewhere safe."_s,
        u"$ cp etc.tar /var/backups/etc-2024-05-01.tar"_s,
        u"The manual is in /usr/share/doc/tar/README and the full guide is online at"_s,
        u"https://www.gnu.org/software/tar/manual/tar.html for anyone who needs more."_s,
        QString(),
        u"$ ls -l /var/backups"_s,
        u"Each backup keeps the date of the day it was made in its name."_s,
    };
    const QString text = drawTerminalPage(p, page, {6, 6}, 294);
    return {u"commands and URL"_s, image, text};
}

Fixture browserPage(ColumnLayout columns, std::vector<PageRegion>* regions)
{
    QImage image(1280, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Gathers the blocks in reading order, the left column before the right. The expected text is
    // put together from the same list at the end, so the two cannot differ.
    std::vector<PageRegion> drawn;
    const QColor body(0x20, 0x21, 0x24);

    // The running vertical position, which each drawWrapped() call moves below what it drew. With
    // one line each, the heading takes it from 40 to 84, and 6 more plus the subtitle's 28 make
    // 118.
    double top = 40;
    p.setPen(body);
    drawn.push_back(
        {u"heading"_s,
         drawWrapped(p, u"Growing tomatoes on a small balcony"_s, fontOfPixels(34, true), {64, 0}, top, 1152, 44)});
    top += 6;
    p.setPen(QColor(0x5f, 0x63, 0x68));
    drawn.push_back({u"subtitle"_s,
                     drawWrapped(p, u"A practical guide for city gardeners with little space and less time"_s,
                                 fontOfPixels(19), {64, 0}, top, 1152, 28)});
    // Remembered because drawing the left column moves `top`, and the right column has to start
    // from the same height.
    const double columnsTop = top + 28;

    // The left column: a paragraph, then a bullet list.
    const double columnWidth = (1152 - columns.gap) / 2;
    // The page is 1152 wide between margins of 64. A gap of 32 gives columns of 560, the right one
    // from x = 656 to 1216, which is also where the heading's and the footer's width ends.
    const QFont text = fontOfPixels(16);
    p.setPen(body);
    top = columnsTop;
    QStringList left =
        drawWrapped(p,
                    u"Tomatoes need at least six hours of direct sun every day, so choose the brightest corner of your "
                    u"balcony before you buy anything. A large pot with drainage holes works better than several small "
                    u"ones, because the roots stay cool and the soil does not dry out so quickly on hot afternoons."_s,
                    text, {64, 0}, top, columnWidth, 20, columns.justified);
    top += 16;
    left << drawWrapped(p,
                        u"Start seedlings indoors about six weeks before the last frost. Keep them near a bright "
                        u"window and turn the tray every day so the stems grow straight."_s,
                        text, {64, 0}, top, columnWidth, 20, columns.justified);
    top += 16;
    for (const QString& item :
         {u"Water deeply in the morning, not late at night"_s, u"Feed every two weeks once the first flowers open"_s,
          u"Tie the main stem loosely to a strong cane"_s}) {
        p.drawText(QPointF(72, top + 15), u"\u2022"_s);
        // The text starts 28 pixels into the column and is 28 narrower, so it ends at the column's
        // right edge. List items are not justified, even when `columns.justified` is set.
        const QStringList lines = drawWrapped(p, item, text, {92, 0}, top, columnWidth - 28, 20);
        // The bullet is drawn on its own but recorded as the start of the item's first line, since
        // that is how the line looks on the page.
        left << u"\u2022 "_s + lines.front() << lines.mid(1);
        top += 8;
    }
    drawn.push_back({u"left column"_s, left});
    // The right column reuses `top`, so the left one's end is kept for placing the footer.
    const double leftBottom = top;

    // The right column: a paragraph, a link and a dark tip box with light text.
    const double right = 64 + columnWidth + columns.gap;
    // `rightDrop` shifts the right column down against the left one; with a value other than zero
    // the tops of the columns are not level.
    top = columnsTop + columns.rightDrop;
    QStringList rightLines = drawWrapped(
        p,
        u"When the plant puts out side shoots between the stem and the leaves, pinch them off while they "
        u"are still small. Taller varieties grow best with a single stem, and the fruit ripens earlier when "
        u"the plant does not waste its strength on extra branches."_s,
        text, {right, 0}, top, columnWidth, 20, columns.justified);
    top += 16;
    rightLines << drawWrapped(p,
                              u"Harvest the fruit when it is fully coloured and gives slightly under your thumb. "
                              u"Green tomatoes ripen in a paper bag with a banana."_s,
                              text, {right, 0}, top, columnWidth, 20, columns.justified);
    top += 16;
    QFont link = text;
    link.setUnderline(true);
    p.setPen(QColor(0x1a, 0x0d, 0xab));
    rightLines << drawWrapped(p, u"Read our complete watering calendar"_s, link, {right, 0}, top, columnWidth, 20);
    top += 16;
    // The box's top edge is kept before `top` moves 16 pixels down to the first line of the text
    // inside it.
    const double boxTop = top;
    top += 16;
    const QString tipText = u"Tip: turn the pot a quarter of a turn every week, so that each side of the plant "
                            u"gets its share of the light."_s;
    // Laid out once aside to know the box's height, then drawn on the box.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter aside(&scratch);
    double tipHeight = 0;
    // Must use the same font, width and line height as the real drawing below, or the box will not
    // match its text. tipHeight starts at 0 and so ends as the text's height: 60 for three lines,
    // which makes the box 60 + 32 = 92 high.
    drawWrapped(aside, tipText, text, {0, 0}, tipHeight, columnWidth - 40, 20);
    aside.end();
    // No outline for the box. The pen has to be set again before the text, because drawWrapped()
    // draws in the painter's current pen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x26, 0x32, 0x38));
    p.drawRoundedRect(QRectF(right, boxTop, columnWidth, tipHeight + 32), 6, 6);
    p.setPen(QColor(0xec, 0xef, 0xf1));
    const QStringList tip = drawWrapped(p, tipText, text, {right + 20, 0}, top, columnWidth - 40, 20);
    rightLines << tip;
    drawn.push_back({u"right column"_s, rightLines});

    // The footer under a rule across the page.
    top = std::max(top, leftBottom) + 32;
    p.fillRect(QRectF(64, top, 1152, 1), QColor(0xda, 0xdc, 0xe0));
    top += 20;
    p.setPen(QColor(0x70, 0x75, 0x7a));
    drawn.push_back({u"footer"_s,
                     drawWrapped(p,
                                 u"Published by the Riverside Community Garden. Photos and text may be "
                                 u"shared with credit."_s,
                                 fontOfPixels(13), {64, 0}, top, 1152, 20)});
    p.end();

    QStringList all;
    for (const PageRegion& region : drawn)
        all << region.lines;
    // Optional for the caller; a given vector is overwritten with this page's blocks.
    if (regions)
        *regions = drawn;
    return {u"browser page"_s, image, all.join(u' ')};
}

Fixture licencePage(std::vector<PageRegion>* regions)
{
    QImage image(1280, 640, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body(0x20, 0x21, 0x24);
    const QFont text = fontOfPixels(16);
    // A narrow gutter: the columns are (1152 - 16) / 2 = 568 wide, the left one from x = 64 to 632
    // and the right one from 648 to 1216.
    constexpr double gap = 16;
    const double columnWidth = (1152 - gap) / 2;
    const double right = 64 + columnWidth + gap;
    std::vector<PageRegion> drawn;

    // The left column.
    double top = 24;
    p.setPen(body);
    drawn.push_back(
        {u"heading"_s,
         drawWrapped(p, u"GNU General Public License"_s, fontOfPixels(30, true), {64, 0}, top, columnWidth, 38)});
    top += 4;
    p.setPen(QColor(0x5f, 0x63, 0x68));
    // The one justified block on this page. The last argument stretches its lines, all but the
    // last, to the column's edge, close to the right column's text.
    drawn.push_back({u"subtitle"_s,
                     drawWrapped(p,
                                 u"Version 3, 29 June 2007, as published by the Free Software Foundation for "
                                 u"everyone to copy"_s,
                                 fontOfPixels(24), {64, 0}, top, columnWidth, 30, true)});
    top += 14;
    p.setPen(body);
    drawn.push_back(
        {u"section heading"_s, drawWrapped(p, u"Preamble"_s, fontOfPixels(22, true), {64, 0}, top, columnWidth, 28)});
    top += 8;
    drawn.push_back({u"preamble"_s,
                     drawWrapped(p,
                                 u"The licenses for most software are designed to take away your freedom to share "
                                 u"and change it. By contrast, this license is intended to guarantee your freedom "
                                 u"to share and change all versions of a program."_s,
                                 text, {64, 0}, top, columnWidth, 20)});
    top += 16;
    QStringList items;
    // As on the browser page, but with no extra space between the items, so their lines follow
    // each other at the same 20 pixels as wrapped lines do.
    for (const QString& item : {u"the right to run the program for any purpose you like"_s,
                                u"the right to study how it works and to change it"_s,
                                u"the right to pass on copies of it, changed or not"_s}) {
        p.drawText(QPointF(72, top + 15), u"\u2022"_s);
        const QStringList lines = drawWrapped(p, item, text, {92, 0}, top, columnWidth - 28, 20);
        items << u"\u2022 "_s + lines.front() << lines.mid(1);
    }
    drawn.push_back({u"list"_s, items});
    top += 4;
    drawn.push_back({u"numbered heading"_s,
                     drawWrapped(p, u"1. Source Code."_s, fontOfPixels(16, true), {64, 0}, top, columnWidth, 20)});
    top += 12;
    drawn.push_back({u"section"_s,
                     drawWrapped(p,
                                 u"The source code for a work means the preferred form of the work for making "
                                 u"modifications to it, as the authors themselves keep it."_s,
                                 text, {64, 0}, top, columnWidth, 20)});

    // The right column, level with the left one's top.
    top = 24 + 5;
    drawn.push_back({u"right column"_s,
                     drawWrapped(p,
                                 u"When we speak of free software, we are referring to freedom, not price. Our "
                                 u"General Public Licenses are designed to make sure that you have the freedom to "
                                 u"distribute copies of free software, that you receive source code or can get it "
                                 u"if you want it, that you can change the software or use pieces of it in new "
                                 u"free programs, and that you know you can do these things."_s,
                                 text, {right, 0}, top, columnWidth, 20)});
    top += 16;
    // Set line by line, the last one as long as the others, so that the note below it cannot be
    // told apart by where that line ends.
    QStringList protect;
    // Twice the column's width, 1136, keeps each of these lines in one piece even where it is a
    // little wider than the column. At the normal width such a line would wrap and leave a short
    // rest.
    for (const QString& line : {u"To protect your rights, we need to prevent others from denying you these"_s,
                                u"rights or asking you to surrender the rights. Therefore, you have certain"_s,
                                u"responsibilities if you distribute copies of the software or modify it."_s})
        protect << drawWrapped(p, line, text, {right, 0}, top, 2 * columnWidth, 20);
    // Only 2 pixels separate the note from the lines above, far less than the 16 between
    // paragraphs. What sets it apart is its smaller type, 13 against 16, its greyer colour and its
    // tighter line height of 17.
    top += 2;
    p.setPen(QColor(0x5f, 0x63, 0x68));
    const QStringList footnote = drawWrapped(p, u"Note: the same duties then apply to the changes you make to it."_s,
                                             fontOfPixels(13), {right, 0}, top, columnWidth, 17);
    drawn.push_back({u"right column end"_s, protect});
    drawn.push_back({u"footnote"_s, footnote});
    p.end();

    QStringList all;
    for (const PageRegion& region : drawn)
        all << region.lines;
    if (regions)
        *regions = drawn;
    return {u"licence page"_s, image, all.join(u' ')};
}

} // namespace korvane::bench
