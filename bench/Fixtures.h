#pragma once

// The images the benchmarks read, drawn with the text they hold, and how they are scored.

#include <QCoreApplication>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace korvane::bench {

struct Fixture
{
    QString name;
    QImage image;
    QString text; // every word drawn
};

// A page of dense prose: about 25 lines of DejaVu Sans 15 px across 1280 × 720, light or dark.
Fixture pageOfProse(bool dark);
// A window's menu bar: items far apart on one line.
Fixture menuBar();
// A Tk window's menu bar at 1×, selected from its top edge: a small sans font (10 px) on a light
// grey bar, the window's white below.
Fixture tkMenuBar();
// Two columns of prose with a heading across both.
Fixture twoColumns();
// Spanish with its accents, ñ and inverted marks.
Fixture spanish();
// Spanish prose full of words other languages' models misread (cuánto, experimentación, modificarán).
Fixture spanishAccents();
// German prose with its umlauts and ß.
Fixture german();
// French prose with è beside é, à, ç and ê, which the usual models read as é.
Fixture french();
// Serbian and Macedonian prose in Cyrillic, with the letters only one of them has (ђ ћ, ѓ ќ).
Fixture serbian();
Fixture macedonian();
// A terminal's page as a pager shows it (monospace, lines justified, two spaces after a sentence),
// in a selection that also takes in the window's right edge and the desktop beside it.
Fixture terminalWithStrip();
// A whole terminal window: its frame and title bar around the same kind of page, whose text
// begins two pixels inside the window's border.
Fixture framedTerminal();
// Browser prose with a selection: some lines wholly selected (white on the highlight blue), one
// selected only in the middle, normal text on either side.
Fixture selectedText();
// A manual page in a pager: headings, then justified paragraphs with two spaces after a sentence.
Fixture justifiedPage();
// A terminal's page: prose with a command line, a path and an address among it.
Fixture commandsAndAddress();
// A whole 3840 × 2160 screen: a window with its title bar over the desktop, its page three columns
// of short paragraphs of DejaVu Sans 15 px (about seventy), which it puts in `paragraphs` when given.
Fixture screen4K(QStringList* paragraphs = nullptr);
// A bold heading, a paragraph under it and a list of three bulleted items, the last wrapped.
Fixture headingAndList();

// A dialog's question over a row of buttons (Cancel, No, Yes) drawn as GTK draws them, and a row
// of tabs with a separator after each: short labels beside upright bars taller than they are.
Fixture buttonRow();
// A manual page in a dark terminal window, its title bar and border around it: the heading at the
// top, paragraphs, a dim line and the pager's reverse-video bottom line.
Fixture darkManualPage();

// The words of `text`, in order, with the punctuation around each trimmed (a bullet is no word).
QStringList wordsOf(const QString& text);
// The share of the drawn words that were read, each as often as it was drawn.
double wordAccuracy(const QString& expected, const QString& read);
double median(std::vector<double> values);
// Every process started by `pid`, however deep (an Apertium pipeline's stages).
QList<qint64> descendants(qint64 pid);
// The proportional set size of `pids` together, in megabytes.
double pssMegabytes(const QList<qint64>& pids);
// The application's recognition languages as the `tesseract` command line names them ("deu+eng+…").
QString tesseractLanguages();

// `runs` cold runs of the `tesseract` command line on the image in `file`, in those languages: the
// median time and what the last run read.
struct ColdRead
{
    double milliseconds = 0;
    QString text;
};
ColdRead coldTesseract(const QString& file, int runs);
// The same in the given languages ("eng").
ColdRead coldTesseract(const QString& file, int runs, const QString& languages);

// A part of a page and the lines drawn in it, top to bottom, each line on one row.
struct PageRegion
{
    QString name;
    QStringList lines;
};
// How a browser page's two columns sit: the gap between them, how far the right one starts below
// the left (a heading or a margin of its own), so that their lines lie level or not, and whether
// their prose is justified (every line but a paragraph's last reaching the column's edge).
struct ColumnLayout
{
    double gap = 48;
    double rightDrop = 10;
    bool justified = false;
};
// A page as a browser shows it: a heading and a subtitle across the page, two columns of prose
// side by side (the left one ending in a bullet list, the right one in a link and a dark box with
// light text), and a footer under a rule. `regions`, when given, gets the parts in reading order.
Fixture browserPage(ColumnLayout columns = {}, std::vector<PageRegion>* regions = nullptr);

// A licence as a browser shows it in two columns one em apart, the text flowing from the left one
// into the right: the left column opens with a heading and a two-line subtitle beside the right
// column's prose, then a section heading; further down a bullet list ends right above a numbered
// section heading, and a paragraph has a small footnote under it. `regions`, when given, gets the
// parts in reading order.
Fixture licencePage(std::vector<PageRegion>* regions = nullptr);

// The task's result, the event loop run until it comes.
template <typename T> T await(QCoro::Task<T> task)
{
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<void> {
        out->emplace(co_await task);
    }(std::move(task), result);
    while (!result->has_value())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::move(**result);
}

} // namespace korvane::bench
