// The code-page probe over arbitrary bytes: it answers -1 or a candidate that decodes them.
#include "platform/codepage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<int>& list = platform::codepage::WebViewProbeList();
    const int page = platform::codepage::ProbeCodePage(bytes, list);
    if (page != -1 && !list.contains(page))
        std::abort();
    platform::codepage::CodePageToCharsetName(page);
    return 0;
}
