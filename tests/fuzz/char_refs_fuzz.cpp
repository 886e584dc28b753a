// Texts from result pages and feeds: character-reference decoding, URL escaping and the account
// key of an address must neither crash nor read past their input, and escaping leaves nothing
// unescaped.
#include "core/shared_utils.h"
#include "core/strip_url_query.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    QString decoded;
    core::DecodeHtmlCharRefs(decoded, text);

    QString escaped = text;
    core::EscapeURLText(escaped);
    for (const QChar c : escaped) {
        if (c.unicode() > 0x7E || c.unicode() <= 0x20)
            std::abort(); // an unescaped byte came back
    }

    QString key = text;
    core::StripUrlQuery(key);
    if (key.size() > text.size() || !text.startsWith(key))
        std::abort();
    return 0;
}
