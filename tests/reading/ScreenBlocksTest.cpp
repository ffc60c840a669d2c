#include "support/QtPrinting.h"
#include "reading/TextBlock.h"
#include "reading/LiveOCRService.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

QFont dejaVu(int pixels, bool bold = false)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont condensed(int pixels)
{
    QFont font(u"DejaVu Sans Condensed"_s);
    font.setPixelSize(pixels);
    return font;
}

QList<TextBlock> blocksRead(const QImage& image)
{
    const auto lines = LiveOCRService::recognize(*platform::makeTesseractRecognizer(), image, {});
    EXPECT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    return lines ? TextBlock::blocks(*lines) : QList<TextBlock>{};
}

std::string shown(const QList<TextBlock>& blocks)
{
    QStringList texts;
    for (const TextBlock& block : blocks)
        texts << block.text;
    return texts.join(u" | "_s).toStdString();
}

// Each block holds its own words, in order: the recogniser may misread a bullet or an accent, so
// the blocks are told apart by the first word of each.
void expectBlocks(const QList<TextBlock>& blocks, const QStringList& words, const char* name)
{
    ASSERT_EQ(blocks.size(), words.size()) << name << ": " << shown(blocks);
    for (qsizetype i = 0; i < words.size(); ++i)
        EXPECT_TRUE(blocks[i].text.contains(words[i].section(u' ', 0, 0)))
            << name << ": block " << i << " " << shown(blocks);
}

// A menu bar on its own row: items `gap` pixels apart in DejaVu Sans of `pixels`.
QImage menuBar(const QStringList& items, int pixels, double gap)
{
    QImage image(760, 44, QImage::Format_RGB32);
    image.fill(QColor(0xdc, 0xdc, 0xdc));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(dejaVu(pixels));
    double x = 8;
    for (const QString& item : items) {
        painter.drawText(QPointF(x, 28), item);
        x += QFontMetricsF(painter.font()).horizontalAdvance(item) + gap;
    }
    return image;
}

} // namespace

TEST(ScreenBlocks, AMenuBarGivesOneBlockPerEntry)
{
    const QStringList tk{u"File"_s, u"Edit"_s, u"View"_s, u"Options"_s, u"Help"_s};
    const QStringList twoWords{u"File"_s, u"Edit"_s, u"Go To"_s, u"Tools"_s, u"Help"_s};
    const struct
    {
        const char* name;
        QStringList items;
        int pixels;
        double gap;
    } cases[] = {
        // Tk sets its entries about a font size apart, closer than a table's cells.
        {"a Tk menu bar, entries a font size apart", tk, 14, 13},
        {"a small font, entries a little closer", tk, 12, 10},
        {"entries far apart", tk, 14, 28},
        {"an entry of two words", twoWords, 14, 14},
    };
    for (const auto& c : cases) {
        // Entries far apart are read as pieces of their own, whose boxes may differ by a pixel in
        // height: they still come in their order along the bar.
        expectBlocks(blocksRead(menuBar(c.items, c.pixels, c.gap)), c.items, c.name);
    }

    // Words that only look far apart stay one sentence: a sentence alone on its row, and a line of
    // a monospaced terminal.
    QImage sentence = menuBar({u"Open the file and then save it"_s}, 14, 0);
    EXPECT_EQ(blocksRead(sentence).size(), 1) << shown(blocksRead(sentence));
    QImage terminal(760, 44, QImage::Format_RGB32);
    terminal.fill(Qt::white);
    QPainter painter(&terminal);
    QFont mono(u"DejaVu Sans Mono"_s);
    mono.setPixelSize(14);
    painter.setFont(mono);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(8, 28), u"ls src tests build docs"_s);
    painter.end();
    const auto line = blocksRead(terminal);
    ASSERT_EQ(line.size(), 1) << shown(line);
    EXPECT_EQ(line[0].text, u"ls src tests build docs"_s);
}

namespace {

// A heading, a paragraph under it and a list of `items`, each after a bullet (`bullet` empty: none),
// its wrapped lines indented to the text after it.
QImage headingAndList(const QString& heading, const QString& paragraph, const QString& bullet, const QStringList& items)
{
    QImage image(640, 320, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(0x8a, 0x8a, 0x8a));
    painter.setFont(dejaVu(22, true));
    painter.drawText(QPointF(20, 40), heading);
    painter.setFont(dejaVu(15));
    QRectF box(20, 52, 600, 200);
    const QRectF used = painter.boundingRect(box, Qt::TextWordWrap, paragraph);
    painter.drawText(box, Qt::TextWordWrap, paragraph);
    double y = box.top() + used.height() + 4;
    for (const QString& item : items) {
        painter.drawText(QPointF(24, y + 15), bullet);
        const QRectF itemBox(44, y, 560, 100);
        painter.drawText(itemBox, Qt::TextWordWrap, item);
        y += painter.boundingRect(itemBox, Qt::TextWordWrap, item).height() + 2;
    }
    return image;
}

const QString paragraph = u"Install the program from the package manager, then open it from the applications menu. "
                          u"The first window asks for a folder."_s;

} // namespace

TEST(ScreenBlocks, HeadingsAndListItemsAreBlocksOfTheirOwn)
{
    const QStringList shortItems{u"Choose a folder for your notes"_s, u"Pick a colour for the window"_s,
                                 u"Press the button to begin"_s};
    // Each of these ends as far right as a line of the paragraph: only its bullet tells it apart.
    const QStringList longItems{
        u"Choose a folder for your notes and for the pictures you add to them later on"_s,
        u"Pick a colour for the window and for the bar along the top of every new note"_s,
        u"Press the button to begin writing a note that runs long enough to wrap onto a second line"_s,
    };
    const struct
    {
        const char* name;
        QString heading;
        QString bullet;
        QStringList items;
    } cases[] = {
        {"round bullets", u"Getting started"_s, u"\u2022"_s, shortItems},
        {"dashes", u"Getting started"_s, u"-"_s, shortItems},
        {"no bullets, one item a line", u"Getting started"_s, QString(), shortItems},
        {"long items, one wrapped", u"Getting started"_s, u"\u2022"_s, longItems},
        {"a heading in capitals", u"SETUP"_s, u"\u2022"_s, shortItems},
    };
    for (const auto& c : cases) {
        const auto blocks = blocksRead(headingAndList(c.heading, paragraph, c.bullet, c.items));
        expectBlocks(blocks, {c.heading, u"Install"_s, u"Choose"_s, u"Pick"_s, u"Press"_s}, c.name);
        // A wrapped item keeps its second line.
        if (blocks.size() == 5)
            EXPECT_TRUE(blocks[4].text.endsWith(c.items[2].section(u' ', -2))) << c.name << ": " << shown(blocks);
    }
}

namespace {

// Three list items, each after `mark` and a space, in `family` of `pixels`.
QImage markedList(const QString& family, int pixels, const QString& mark, const QStringList& items)
{
    QImage image(600, 8 * pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(family);
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(QColor(0x8a, 0x8a, 0x8a));
    for (qsizetype i = 0; i < items.size(); ++i)
        painter.drawText(QPointF(10, pixels * (2 + 1.5 * double(i))), mark + u' ' + items[i]);
    return image;
}

} // namespace

TEST(ScreenBlocks, AListsRoundBulletIsReadAsABulletAndOtherMarksAsThemselves)
{
    const QStringList items{u"Choose a folder for your notes"_s, u"Pick a colour for the window"_s,
                            u"Press the button to begin"_s};
    // The engine reads a round bullet as "+", "*" or "¢", depending on its size and font.
    for (const QString& family : {u"DejaVu Sans"_s, u"DejaVu Sans Mono"_s, u"DejaVu Serif"_s}) {
        for (const int pixels : {12, 15, 20, 28}) {
            const auto blocks = blocksRead(markedList(family, pixels, u"\u2022"_s, items));
            const std::string name = family.toStdString() + " " + std::to_string(pixels) + " px: " + shown(blocks);
            ASSERT_EQ(blocks.size(), items.size()) << name;
            for (const TextBlock& block : blocks)
                EXPECT_TRUE(block.text.startsWith(u"\u2022 "_s)) << name;
        }
    }
    // Marks of other shapes stay what they are.
    for (const QString& mark : {u"*"_s, u"+"_s, u"-"_s, u"o"_s, u">"_s}) {
        const auto blocks = blocksRead(markedList(u"DejaVu Sans"_s, 15, mark, items));
        EXPECT_FALSE(shown(blocks).contains("\u2022")) << mark.toStdString() << ": " << shown(blocks);
    }
}

TEST(ScreenBlocks, AListsCellsAreReadOneByOne)
{
    // A list dialog: a question, then a framed list of three columns under a header with separators,
    // the columns only a little further apart than the words inside them, the widest cell of one
    // column only a word space from the next.
    QImage image(560, 220, QImage::Format_RGB32);
    image.fill(QColor(0xf6, 0xf5, 0xf4));
    QPainter painter(&image);
    painter.setFont(dejaVu(13));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(12, 22), u"Choose the tasks to run tonight."_s);
    painter.fillRect(QRect(12, 34, 520, 150), Qt::white);
    painter.setPen(QColor(0x8a, 0x8a, 0x8a));
    painter.drawRect(QRect(12, 34, 520, 150));
    painter.drawLine(13, 58, 531, 58);
    const int columns[] = {18, 86, 318};
    for (const int x : {columns[1] - 6, columns[2] - 6})
        painter.drawLine(x, 35, x, 57);
    const QStringList rows[] = {{u"Task"_s, u"Description"_s, u"Size"_s},
                                {u"Backup"_s, u"Copy the home folder to the server"_s, u"2 GB"_s},
                                {u"Cleanup"_s, u"Remove old log files"_s, u"350 MB"_s},
                                {u"Update"_s, u"Install the security updates"_s, u"120 MB"_s},
                                {u"Index"_s, u"Rebuild the search index"_s, u"40 MB"_s}};
    for (int r = 0; r < 5; ++r) {
        painter.setPen(r == 0 ? QColor(0x77, 0x76, 0x7b) : QColor(Qt::black));
        for (int c = 0; c < 3; ++c)
            painter.drawText(QPointF(columns[c], r == 0 ? 51 : 56 + 23 * r), rows[r][c]);
    }
    painter.end();
    const QList<TextBlock> blocks = blocksRead(image);
    expectBlocks(blocks,
                 {u"Choose"_s, u"Task"_s, u"Description"_s, u"ize"_s, u"Backup"_s, u"Copy"_s, u"2"_s, u"Cleanup"_s,
                  u"Remove"_s, u"350"_s, u"Update"_s, u"Install"_s, u"120"_s, u"Index"_s, u"Rebuild"_s, u"40"_s},
                 "a list");
}

TEST(ScreenBlocks, ACalendarsWeekdaysAndDaysAreReadCellByCell)
{
    // A month as a calendar widget shows it: the weekdays' short names in grey, each centred in a
    // cell hardly wider than the name, over the days, each centred in its weekday's column. Two
    // cells stand no further apart than a word space, and the engine reads some of them as one
    // word: "WedThu" in the smaller font, "123" and "1011" in the larger.
    const struct
    {
        int cell;
        int pixels;
    } sizes[] = {{22, 11}, {24, 12}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.pixels);
        QImage image(7 * size.cell + 24, 130, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(condensed(size.pixels));
        const QStringList weekdays = {u"Sun"_s, u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s};
        QStringList cells = weekdays;
        painter.setPen(QColor(0x8a, 0x8a, 0x8a));
        for (int column = 0; column < 7; ++column)
            painter.drawText(QRect(12 + column * size.cell, 6, size.cell, 16), Qt::AlignCenter, weekdays[column]);
        painter.setPen(QColor(0x2e, 0x34, 0x36));
        // December 2026 starts on a Tuesday.
        for (int day = 1; day <= 31; ++day) {
            const int place = day + 1;
            painter.drawText(QRect(12 + place % 7 * size.cell, 23 + place / 7 * 17, size.cell, 16), Qt::AlignCenter,
                             QString::number(day));
            cells << QString::number(day);
        }
        painter.end();
        QStringList read;
        for (const TextBlock& block : blocksRead(image))
            read << block.text;
        EXPECT_EQ(read, cells);
    }
}

namespace {

// A web page's form as a browser draws it: labels beside empty entries, and under them a row of
// buttons, labels in DejaVu Sans of 16 pixels, buttons' in 14.
QImage webForm(QFont::HintingPreference hinting, bool antialiased)
{
    QImage image(400, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    const QColor frame(0x76, 0x76, 0x76);
    QFont font = dejaVu(16);
    font.setHintingPreference(hinting);
    painter.setFont(font);
    for (const auto& [label, baseline] : {std::pair{u"Title"_s, 26}, std::pair{u"Description"_s, 55}}) {
        painter.setPen(Qt::black);
        painter.drawText(QPointF(16, baseline), label);
        painter.setPen(frame);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(136, baseline - 15, 248, 21), 2, 2);
    }
    font.setPixelSize(14);
    painter.setFont(font);
    double x = 16;
    for (const QString& button : {u"Choose file"_s, u"Clear"_s, u"Upload"_s}) {
        const double width = QFontMetricsF(font).horizontalAdvance(button) + 16;
        const QRectF box(x, 69, width, 21);
        painter.setPen(frame);
        painter.setBrush(QColor(0xef, 0xef, 0xef));
        painter.drawRoundedRect(box, 2, 2);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, button);
        x += width + 6;
    }
    return image;
}

} // namespace

TEST(ScreenBlocks, AFormsLabelsAndButtonsAreMeasuredWithoutTheFramesBesideThem)
{
    // The engine reads an empty entry's frame as a word it is unsure of ("(SS"), as tall as the
    // frame: the label beside it is a block of its own, without it.
    {
        const QList<TextBlock> blocks = blocksRead(webForm(QFont::PreferNoHinting, true));
        EXPECT_TRUE(std::ranges::any_of(blocks, [](const TextBlock& block) { return block.text == u"Description"_s; }))
            << shown(blocks);
    }
    // It reads a button's sides as a quote and a bracket around its label ("“Choose fie]"); with
    // the frame's top and bottom edges the bracket spans the whole button, and the label's line is
    // no taller for it than the labels over it.
    {
        const auto lines = LiveOCRService::recognize(*platform::makeTesseractRecognizer(),
                                                     webForm(QFont::PreferFullHinting, false), {});
        ASSERT_TRUE(lines.has_value());
        const auto reading = [&](const QString& word) {
            return std::ranges::find_if(*lines, [&](const TextLine& line) { return line.text.contains(word); });
        };
        ASSERT_NE(reading(u"hoose"_s), lines->end());
        ASSERT_NE(reading(u"Ti"_s), lines->end());
        EXPECT_LE(reading(u"hoose"_s)->boxInImagePixels.height(), 1.3 * reading(u"Ti"_s)->boxInImagePixels.height())
            << reading(u"hoose"_s)->text.toStdString();
    }
}
