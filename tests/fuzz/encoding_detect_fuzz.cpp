// Declared encodings of HTML and XML from outside, and the decoding that follows them: no
// crash, no read past the terminating zero, and only code pages of the table come out.
#include "pagekeep/content_saver.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)); // zero-terminated
    const std::int32_t html = ContentSaver_HtmlEncoding(text.constData());
    const std::int32_t xml = ContentSaver_XmlEncoding(text.constData());
    for (const std::int32_t codePage : {html, xml}) {
        if (codePage == 0 || codePage < -1)
            std::abort();
        char16_t* decoded = nullptr;
        ContentSaver_HtmlContentDecode(codePage, text.constData(), &decoded);
        if (!decoded)
            std::abort();
        ContentSaver_MemFree(decoded);
    }
    return 0;
}
