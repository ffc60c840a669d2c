/*
 * Keeps one settings value in memory and traces its loads and saves in the shared recorder.
 */
#pragma once

#include "services/SettingsStore.h"
#include "fakes/EventRecorder.h"

#include <utility>

namespace korvane::testing {

// Settings kept in memory; loads and saves are recorded.
class FakeSettingsStore final : public SettingsStore
{
public:
    explicit FakeSettingsStore(EventRecorder& recorder) : recorder_(recorder) {}

    AppSettings stored;

    AppSettings load() override
    {
        recorder_.record(QStringLiteral("settings.load"));
        return stored;
    }
    void save(const AppSettings& settings) override
    {
        recorder_.record(QStringLiteral("settings.save"));
        // The new settings are in place before tellChanges runs, so a load() made from inside it
        // returns them.
        const AppSettings before = std::exchange(stored, settings);
        tellChanges(before, stored);
    }

private:
    EventRecorder& recorder_;
};

} // namespace korvane::testing
