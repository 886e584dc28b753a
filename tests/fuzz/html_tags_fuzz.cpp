// Page markup through the tag reader, the attribute reader and the entity decoder: nothing may
// crash or read past the text, tags lie inside it, and decoding leaves no lone surrogate behind
// that the input did not have.
#include "watch/main_text_extract.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool hasLoneSurrogate(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && !(i + 1 < s.size() && s[i + 1].isLowSurrogate()))
            return true;
        if (s[i].isLowSurrogate() && !(i > 0 && s[i - 1].isHighSurrogate()))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    int position = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        const watch::HtmlTag tag = watch::NextHtmlTag(text, position);
        if (tag.start < 0)
            break;
        if (tag.start < position || tag.start >= text.size() || tag.end >= text.size())
            std::abort();
        if (tag.end < 0)
            break;
        if (tag.end < tag.start || tag.text != text.mid(tag.start, tag.end - tag.start + 1))
            std::abort();
        watch::TagName(tag.text);
        for (const char* name : {"src", "width", "height", "href", "class"}) {
            const QString value = watch::GetTagAttribute(tag.text, QLatin1String(name));
            if (value.size() > tag.text.size())
                std::abort();
        }
        position = tag.end + 1;
    }
    const QString decoded = watch::DecodeEntities(text);
    if (!hasLoneSurrogate(text) && hasLoneSurrogate(decoded))
        std::abort();
    watch::CollapseWhitespace(text);
    watch::SplitIntoPieces(text);
    watch::WordCount(text);
    return 0;
}
