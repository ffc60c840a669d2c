#pragma once

#include "services/AppSettings.h"

#include <QObject>

namespace korvane {

// Loads and saves the settings record whole, and says which settings a save changed, so that an
// open window follows a choice made elsewhere. Main thread only.
class SettingsStore : public QObject
{
    Q_OBJECT

public:
    ~SettingsStore() override = default;

    // Never fails: an absent or unusable entry leaves its field at the default.
    virtual AppSettings load() = 0;
    // Writes every stored field. Never fails towards the caller; a write error is logged.
    virtual void save(const AppSettings& settings) = 0;

Q_SIGNALS:
    // After a save, once for each field whose stored value it changed, whoever saved.
    void changed(korvane::AppSettings::Field field);

protected:
    // Each implementation's save tells what it changed through this.
    void tellChanges(const AppSettings& before, const AppSettings& after)
    {
        for (const AppSettings::Field field : AppSettings::changedFields(before, after))
            Q_EMIT changed(field);
    }
};

} // namespace korvane
