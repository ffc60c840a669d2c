/*
 * Tunes glibc's allocator and reads the memory use of a process from /proc.
 */
#include "platform/core/Memory.h"

#include <QFile>

#include <malloc.h>
#include <unistd.h>

namespace korvane::platform {

void returnLargeBlocksWhenFreed()
{
    // Setting the threshold, here 1 MiB, also turns off glibc's own adjustment of it.
    mallopt(M_MMAP_THRESHOLD, 1 << 20); // NOLINT(concurrency-mt-unsafe): called first thing in main, alone
}

void releaseFreeMemory()
{
    malloc_trim(0);
}

std::optional<qint64> proportionalSetSize(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid > 0 ? pid : qint64(::getpid())));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // "Pss:              123456 kB"
        if (!line.startsWith("Pss:"))
            continue;
        bool ok = false;
        // The example line gives 123456, returned as 126418944 bytes.
        const qint64 kilobytes = line.mid(4).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok)
            return kilobytes * 1024;
    }
    return std::nullopt;
}

} // namespace korvane::platform
