// The shortcut reader over arbitrary bytes: the address is never longer than its bound, never
// holds a line break and never ends in half a surrogate pair.
#include "newsviews/favorites_folder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString url = newsviews::ParseInternetShortcut(bytes);
    if (url.size() > newsviews::kShortcutUrlMax || url.contains(QLatin1Char('\n')))
        std::abort();
    if (!url.isEmpty() && url.back().isHighSurrogate())
        std::abort();
    return 0;
}
