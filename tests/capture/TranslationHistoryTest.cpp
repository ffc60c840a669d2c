/*
 * Checks how translated paragraphs become a history record and how the in-memory history orders
 * and limits its records. Blocks from one helper go through TranslationRecord::make, which returns
 * an optional, and the history test adds such records and reads them back.
 */
#include "support/QtPrinting.h"
#include "capture/TranslationHistoryService.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace Qt::StringLiterals;
using platform::Language;

namespace {

TranslatedBlock translated(const QString& original, const QString& translation, bool wasTranslated = true)
{
    // No lines are given, so the expected records rest on the block's text alone.
    return TranslatedBlock{TextBlock{{}, original}, translation, wasTranslated};
}

const QDateTime when = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

} // namespace

TEST(TranslationRecord, KeepsOnlyTranslatedParagraphsInOrder)
{
    const QUuid id = QUuid::createUuid();
    // The 12:30 paragraph is marked untranslated and drops out of both texts, so their paragraphs
    // still pair up.
    const auto record = TranslationRecord::make(
        {translated(u"Hola mundo"_s, u"Hello world"_s), translated(u"12:30"_s, u"12:30"_s, false),
         translated(u"Buenos días"_s, u"Good morning"_s)},
        Language::fromIdentifier(u"en"), Language::fromIdentifier(u"es"), id, when);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->original, u"Hola mundo\n\nBuenos días"_s);
    EXPECT_EQ(record->translation, u"Hello world\n\nGood morning"_s);
    // The target is passed to make first, but the label puts the source first.
    EXPECT_EQ(record->languages, u"Spanish → English"_s);
    EXPECT_EQ(record->id, id);
    EXPECT_EQ(record->date, when);

    const auto withoutSource = TranslationRecord::make({translated(u"Hola"_s, u"Hello"_s)},
                                                       Language::fromIdentifier(u"en-GB"), std::nullopt, id, when);
    EXPECT_EQ(withoutSource->languages, u"English (United Kingdom)"_s);

    // With nothing translated the result is an empty optional, not a record with empty texts.
    EXPECT_FALSE(TranslationRecord::make({translated(u"12:30"_s, u"12:30"_s, false)}, Language::fromIdentifier(u"en"),
                                         Language::fromIdentifier(u"es"), id, when));
    EXPECT_FALSE(TranslationRecord::make({}, Language::fromIdentifier(u"en"), std::nullopt, id, when));
}

TEST(InMemoryTranslationHistory, KeepsTheTenNewestNewestFirst)
{
    InMemoryTranslationHistoryService history;
    EXPECT_TRUE(history.records().isEmpty());
    for (int i = 1; i <= 11; ++i) {
        // Dates rise with the order of adding, so "newest" means both last added and latest dated.
        history.add(*TranslationRecord::make({translated(QString::number(i), u"t"_s)}, Language::fromIdentifier(u"en"),
                                             std::nullopt, QUuid::createUuid(), when.addSecs(i)));
    }
    const auto records = history.records();
    ASSERT_EQ(records.size(), 10);
    EXPECT_EQ(records.first().original, u"11"_s);
    EXPECT_EQ(records.last().original, u"2"_s) << "the oldest was pushed out";
}
