// Content-Range headers of servers: a range is read only when it is whole and in order.
#include "podcast/download/download_transfer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qint64 first, last, total;
    if (podcast::ParseContentRange(bytes, first, last, total)) {
        if (first < 0 || last < first || (total >= 0 && total <= last))
            __builtin_trap();
    }
    return 0;
}
