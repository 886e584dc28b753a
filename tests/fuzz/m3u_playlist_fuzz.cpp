// Playlists fetched before a download: the reader must pick an entry or none, never crash.
#include "podcast/m3u_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList entries = podcast::ReadM3uEntries(bytes);
    const QString first = podcast::FirstHttpM3uEntry(bytes);
    if (!first.isEmpty() && (!entries.contains(first) || first.contains(QLatin1Char('#'))))
        __builtin_trap();
    return 0;
}
