#include "support/QtPrinting.h"
#include "Fixtures.h"
#include "reading/TextBlock.h"
#include "reading/TextReadability.h"
#include "reading/LiveOCRService.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace korvane;
using korvane::bench::wordsOf;
using namespace Qt::StringLiterals;

namespace {

// Where a drawn line was found: the block and the position of its words in the block's text.
struct Found
{
    qsizetype block = -1;
    qsizetype word = -1;
};

// The block that holds most of `line`'s words in order, from its first word found; a line counts as
// read when at least four words in five are there (the recogniser may misread a letter or two).
Found find(const QString& line, const QList<QStringList>& blockWords)
{
    const QStringList wanted = wordsOf(line);
    Found best;
    qsizetype bestCount = 0;
    for (qsizetype b = 0; b < blockWords.size(); ++b) {
        const QStringList& words = blockWords[b];
        for (qsizetype start = 0; start < words.size(); ++start) {
            qsizetype at = start;
            qsizetype count = 0;
            for (const QString& word : wanted) {
                const qsizetype next = words.indexOf(word, at);
                if (next >= 0 && next - at <= 2) {
                    ++count;
                    at = next + 1;
                }
            }
            if (count > bestCount) {
                bestCount = count;
                best = {b, start};
            }
        }
    }
    return 5 * bestCount >= 4 * wanted.size() ? best : Found{};
}

} // namespace

namespace {

// Reads `page` as a run reads it and checks that every drawn line ends up in a block of its own
// region, each region's lines in their order, and that no block stops inside a word.
void expectRegionsKept(const bench::Fixture& page, const std::vector<bench::PageRegion>& regions,
                       platform::TextRecognizer& recognizer)
{
    if (qEnvironmentVariableIsSet("KORVANE_TEST_KEEP"))
        page.image.save(qEnvironmentVariable("KORVANE_TEST_KEEP") + u'/' + page.name + u".png"_s);
    const auto lines = LiveOCRService::recognize(recognizer, page.image, {});
    ASSERT_TRUE(lines.has_value()) << lines.error().description.toStdString();
    const auto blocks = TextBlock::blocks(TextReadability::readableLines(*lines));
    QList<QStringList> blockWords;
    QStringList shown;
    for (const TextBlock& block : blocks) {
        blockWords << wordsOf(block.text);
        shown << block.text;
    }
    const std::string read = shown.join(u"\n"_s).toStdString();

    const QStringList drawnWords = wordsOf(page.text);
    // The part each block's lines were drawn in: no block runs across two.
    QList<QString> partOf(blockWords.size());
    for (const bench::PageRegion& region : regions) {
        Found previous;
        for (const QString& line : region.lines) {
            const Found found = find(line, blockWords);
            EXPECT_GE(found.block, 0) << region.name.toStdString() << ": lost \"" << line.toStdString() << "\" in\n"
                                      << read;
            if (found.block < 0)
                continue;
            QString& part = partOf[found.block];
            EXPECT_TRUE(part.isEmpty() || part == region.name)
                << "\"" << line.toStdString() << "\" of the " << region.name.toStdString() << " in a block of the "
                << part.toStdString() << " in\n"
                << read;
            part = region.name;
            // Down a column, a line comes after the one above it: later in the same paragraph
            // or in a later one.
            const bool after =
                found.block > previous.block || (found.block == previous.block && found.word > previous.word);
            EXPECT_TRUE(after) << region.name.toStdString() << ": \"" << line.toStdString() << "\" out of order in\n"
                               << read;
            previous = found;
        }
    }
    for (const QStringList& words : std::as_const(blockWords)) {
        ASSERT_FALSE(words.isEmpty());
        EXPECT_TRUE(drawnWords.contains(words.back()))
            << "a paragraph ends in \"" << words.back().toStdString() << "\", no word drawn, in\n"
            << read;
    }
}

} // namespace

// A browser's two-column page read as a run reads it: every drawn line ends up in a paragraph, each
// column's lines in their order, and no paragraph stops inside a word. Columns whose lines lie at
// different heights fill each other's blank rows between lines; measured across the whole page
// they seem one tall block, which must still be cut apart between the columns.
TEST(TwoColumnPage, EveryLineIsReadInItsColumnsOrder)
{
    const struct
    {
        const char* name;
        bench::ColumnLayout columns;
    } layouts[] = {
        {"lines level, wide gap", {.gap = 48, .rightDrop = 0}},
        {"right column lower, wide gap", {.gap = 48, .rightDrop = 10}},
        {"right column lower, justified, gap of one em", {.gap = 16, .rightDrop = 10, .justified = true}},
        // Level lines a gutter of an em apart are closer than the gap that parts a row's cells.
        {"lines level, gap of one em", {.gap = 16, .rightDrop = 0}},
        {"lines level, justified, gap of one em", {.gap = 16, .rightDrop = 0, .justified = true}},
    };
    auto recognizer = platform::makeTesseractRecognizer();
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<bench::PageRegion> regions;
        bench::Fixture page = bench::browserPage(layout.columns, &regions);
        page.name = QString::fromLatin1(layout.name);
        expectRegionsKept(page, regions, *recognizer);
    }
}

// A licence whose text flows through two columns: the right column's prose beside the left one's
// heading and subtitle stays apart from them, a numbered section heading right under a list's last
// item is no part of it, and a footnote in small print is no part of the paragraph above it.
TEST(TwoColumnPage, HeadingsListsAndFootnotesOfAFlowingPageStayApart)
{
    std::vector<bench::PageRegion> regions;
    const bench::Fixture page = bench::licencePage(&regions);
    expectRegionsKept(page, regions, *platform::makeTesseractRecognizer());
}
