#pragma once

// The process's memory as the system sees it.

#include <QtGlobal>

#include <optional>

namespace korvane::platform {

// Makes every block of a megabyte or more (screen images, captures, their converted copies) a
// mapping of its own that goes back to the system the moment it is freed. By default the allocator
// raises that bound to the largest block freed so far (32 MB, after one 4K screen), after which such
// images are cut from the same pools as small objects and leave holes that trimming gives back only
// in part. Call it once, first thing in main.
void returnLargeBlocksWhenFreed();

// Hands memory that was freed but is still held by the allocator back to the system: after a run,
// the large images and the engines' buffers it freed. Blocking for a few milliseconds; call it off
// the main thread.
void releaseFreeMemory();

// The process's proportional set size in bytes (its own pages, and its share of pages shared with
// other processes); none where the system does not tell it.
std::optional<qint64> proportionalSetSize(qint64 pid = 0);

} // namespace korvane::platform
