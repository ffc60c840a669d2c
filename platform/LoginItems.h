#pragma once

// Starting Korvane at login: an XDG autostart entry, "<autostart folder>/<application id>.desktop",
// which every freedesktop session reads when the user logs in.

#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace korvane::platform {

enum class LoginItemState {
    notRegistered,
    enabled,
    requiresApproval, // the session must allow it first (never the case for autostart entries)
    notFound,         // the entry cannot be read, or there is no folder for it; problem() says which
};

class LoginItems
{
public:
    virtual ~LoginItems() = default;

    // Read from disk on every call.
    virtual LoginItemState state() const = 0;
    // When the state is notFound: what is wrong, naming the file or folder ("~" for the home
    // folder), as a sentence for the user; empty otherwise.
    virtual QString problem() const = 0;
    // Writes the entry (replacing an older one of ours) or removes it; removing an absent entry
    // succeeds. Fails with the file system's own description.
    virtual std::expected<void, QString> registerItem() = 0;
    virtual std::expected<void, QString> unregisterItem() = 0;
    // The folder the entry lives in; empty when there is none.
    virtual QString folder() const = 0;
};

// `autostartFolder` empty: "$XDG_CONFIG_HOME/autostart" (default "~/.config/autostart").
std::shared_ptr<LoginItems> makeXdgAutostart(QString applicationID, QString executablePath,
                                             QString autostartFolder = {});

// The executable as one argument of a Desktop Entry Exec key: double-quoted, with `"`, `` ` ``, `$`
// and `\` escaped inside the quotes, every `\` escaped again for the key's string value, and `%`
// doubled so it is no field code. None for a path holding a line break or a control character,
// which no launcher reads back intact.
std::optional<QString> desktopEntryExecArgument(const QString& path);

} // namespace korvane::platform
