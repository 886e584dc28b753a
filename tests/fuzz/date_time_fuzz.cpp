// Date texts from feeds: the readers must give a time for anything, never crash or hang.
#include "core/date_time_parser.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    core::ParseDateTime(text);
    core::ParseISO8601(text);
    core::ParsedDateTime parsed;
    if (core::ParseLocaleDateText(text, parsed))
        core::ZoneAbbrevToOffset(text.right(6), parsed);
    return 0;
}
