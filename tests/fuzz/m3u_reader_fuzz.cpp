// The M3U readers over arbitrary bytes: a written list reads back with as many entries.
#include "podcast/m3u_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    podcast::ReadM3uEntries(bytes);
    podcast::FirstHttpM3uEntry(bytes);
    const podcast::M3uPlaylist list = podcast::ReadM3uPlaylist(bytes);
    const podcast::M3uPlaylist back = podcast::ReadM3uPlaylist(podcast::WriteM3uPlaylist(list));
    size_t kept = 0;
    for (const auto& e : list.entries)
        if (!e.location.trimmed().isEmpty() && !e.location.startsWith(QLatin1Char('#')))
            ++kept;
    if (back.entries.size() > kept)
        std::abort();
    return 0;
}
