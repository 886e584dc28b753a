// Code page conversions on arbitrary bytes: the first byte picks the code page. Decoding
// never fails, and for the Unicode forms a decoded text survives encoding and decoding again.
#include "platform/codepage.h"

#include <cstdint>
#include <cstdlib>

namespace {
const int kCodePages[] = {874,   932,   936,   949,   950,   1200,  1201,  1250,  1251,  1252,  1253,
                          1254,  1255,  1256,  1257,  1258,  20866, 20932, 21866, 28591, 28592, 28593,
                          28594, 28595, 28596, 28597, 28598, 28599, 28605, 50220, 54936, 65001};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    namespace cp = platform::codepage;
    const int codePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const QString text = cp::toUtf16(bytes, codePage);
    const QByteArray encoded = cp::fromUtf16(text, codePage);
    if (codePage == 65001 || codePage == 1200 || codePage == 1201) {
        if (cp::toUtf16(encoded, codePage) != text)
            std::abort();
    }

    // The same bytes as UTF-16 text (lone surrogates and all) into the code page.
    const QString raw(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    (void)cp::fromUtf16(raw, codePage);
    (void)cp::codePageForCharset(QString::fromLatin1(bytes.left(40)));
    return 0;
}
