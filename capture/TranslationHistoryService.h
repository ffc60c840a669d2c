#pragma once

#include "capture/TranslationRecord.h"

#include <QList>

namespace korvane {

// The recent translations of this process, newest first.
class TranslationHistoryService
{
public:
    virtual ~TranslationHistoryService() = default;
    virtual QList<TranslationRecord> records() const = 0;
    virtual void add(const TranslationRecord& record) = 0;
};

// Keeps the ten newest records in memory only: the history starts empty at every launch and never
// reaches the disk, since it holds text read from the user's screen.
class InMemoryTranslationHistoryService final : public TranslationHistoryService
{
public:
    static constexpr qsizetype capacity = 10;

    QList<TranslationRecord> records() const override { return records_; }
    void add(const TranslationRecord& record) override
    {
        records_.prepend(record);
        if (records_.size() > capacity)
            records_.resize(capacity);
    }

private:
    QList<TranslationRecord> records_;
};

} // namespace korvane
