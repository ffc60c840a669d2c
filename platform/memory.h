#pragma once

// The process's memory as the system sees it.

#include <QtGlobal>

#include <optional>

namespace korvane::platform {

// Hands memory that was freed but is still held by the allocator back to the system: after a run,
// the large images and the engines' buffers it freed. Blocking for a few milliseconds; call it off
// the main thread.
void releaseFreeMemory();

// The process's proportional set size in bytes (its own pages, and its share of pages shared with
// other processes); none where the system does not tell it.
std::optional<qint64> proportionalSetSize(qint64 pid = 0);

} // namespace korvane::platform
