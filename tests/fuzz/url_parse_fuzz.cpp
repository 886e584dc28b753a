// URLs and feed texts from outside: splitting, normalising, path clean-up, percent and
// character-reference decoding must neither crash nor read past their input.
#include "addrlib/url_util.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The byte variants get the raw input, the wide ones its UTF-8 decoding with invalid bytes
    // replaced.
    const QByteArray narrow(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString wide = QString::fromUtf8(narrow);

    QByteArray base, server, directory, file;
    std::int32_t port = 0;
    // Both calls share their output variables, so the second one runs with outputs that the first
    // may have filled.
    URLUtil_Parse(wide, base, server, directory, file, &port);
    URLUtil_ParseA(narrow, base, server, directory, file, &port);

    // Normalising works in place, so it gets a copy and the input stays unchanged for the calls
    // below.
    QString normalized = wide;
    URLUtil_NormalizeURL(normalized);
    QByteArray normalizedA = narrow;
    URLUtil_NormalizeURLA(normalizedA);

    QByteArray cleaned;
    URLUtil_URLPathDecode(narrow, cleaned);

    QString decoded;
    URLUtil_Decode(wide, decoded);
    QByteArray decodedA;
    URLUtil_DecodeA(narrow, decodedA);

    // The second call works on what the first one left in the text, not on the raw input.
    QString text = wide;
    URLUtil_EscapeXmlEntity(text);
    URLUtil_RemoveInvisibleChars(text);

    QString extension;
    URLUtil_GetFileExtension(wide, extension);
    QByteArray extensionA;
    URLUtil_GetFileExtensionA(narrow, extensionA);
    QByteArray encoded;
    URLUtil_URLEncode(narrow, encoded);
    return 0;
}
