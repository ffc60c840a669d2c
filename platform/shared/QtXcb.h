#pragma once

// Qt's own X connection, where Qt runs on X11 or through XWayland, and the few plain requests that
// the screens and the grabbers of either session make on it.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace korvane::platform::xcb {

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};

// A reply or error as xcb hands it over: the caller frees it.
template <typename T> using Owned = std::unique_ptr<T, FreeDeleter>;

// Qt's own connection when the application runs on the xcb platform, else null. GUI thread only.
xcb_connection_t* qtConnection();

// Whether the Qt platform in use is xcb.
bool onQtXcb();

// Interns every name in one round trip; a name that could not be interned gives XCB_NONE.
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection, std::span<const char* const> names);

// Waits until the server has handled every request sent so far on `connection`.
void sync(xcb_connection_t* connection);

} // namespace korvane::platform::xcb
