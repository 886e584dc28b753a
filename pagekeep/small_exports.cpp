// The small exports: releasing buffers, decoding HTML bytes, the saved-from mark and the
// removal of base elements.
#include "pagekeep/content_saver.h"
#include "pagekeep/saver_helpers.h"

#include "platform/codepage.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace pagekeep {

// Copies the page byte by byte while a state machine follows tags and comments; states B to BASE
// track the letters of "<base". Only white space behind them starts a removal, so "<basefont" and
// a bare "<base>" stay, as does a base element inside a comment. "a<base href=x>b" gives "ab".
QByteArray removeBaseElements(QByteArrayView page)
{
    enum class S { Text, TagStart, InTag, Decl, DeclDash, Comment, CommentDash, CommentDashDash,
                   B, BA, BAS, BASE, InBase };
    QByteArray out;
    out.reserve(page.size());
    S s = S::Text;
    for (const char c : page) {
        const char l = asciiLower(c);
        switch (s) {
        case S::Text:
            if (c == '<')
                s = S::TagStart;
            break;
        case S::TagStart:
            s = c == '!' ? S::Decl : c == '>' ? S::Text : l == 'b' ? S::B : S::InTag;
            break;
        case S::InTag:
            if (c == '>')
                s = S::Text;
            break;
        case S::Decl:
            // Only "<!--" opens a comment; other declarations, such as the document type, end at
            // their first ">" like a tag.
            s = c == '-' ? S::DeclDash : c == '>' ? S::Text : S::InTag;
            break;
        case S::DeclDash:
            s = c == '-' ? S::Comment : c == '>' ? S::Text : S::InTag;
            break;
        case S::Comment:
            if (c == '-')
                s = S::CommentDash;
            break;
        case S::CommentDash:
            s = c == '-' ? S::CommentDashDash : S::Comment;
            break;
        case S::CommentDashDash:
            // Further dashes keep this state, so "--->" closes a comment as well.
            s = c == '-' ? S::CommentDashDash : c == '>' ? S::Text : S::Comment;
            break;
        case S::B:
            s = l == 'a' ? S::BA : c == '>' ? S::Text : S::InTag;
            break;
        case S::BA:
            s = l == 's' ? S::BAS : c == '>' ? S::Text : S::InTag;
            break;
        case S::BAS:
            s = l == 'e' ? S::BASE : c == '>' ? S::Text : S::InTag;
            break;
        case S::BASE:
            if (isAsciiSpace(c)) {
                // The states leading here each had their byte appended, so the output ends in
                // exactly these five.
                out.chop(5); // the "<base" already copied
                s = S::InBase;
                continue;
            }
            s = c == '>' ? S::Text : S::InTag;
            break;
        case S::InBase:
            if (c == '>')
                s = S::Text;
            continue; // dropped
        }
        out.append(c);
    }
    return out;
}

} // namespace pagekeep

extern "C" {

void ContentSaver_MemFree(void* buffer)
{
    // Matches the malloc in handOut and the calloc in ContentSaver_HtmlContentDecode; null is
    // allowed.
    std::free(buffer);
}

std::int32_t ContentSaver_HtmlContentDecode(std::int32_t codePage, const char* bytes, char16_t** out)
{
    // The return value is 0 in every case; failure shows as a null *out. Null bytes or a failed
    // conversion still give an empty string that must be released.
    if (!out)
        return 0;
    *out = nullptr;
    try {
        QString text;
        if (bytes) {
            bool ok = false;
            text = platform::codepage::toUtf16(QByteArray(bytes), codePage, &ok);
            if (!ok)
                text.clear();
        }
        const std::size_t units = std::size_t(text.size()) + 1;
        // calloc clears the buffer, so the unit behind the text is already the terminating zero.
        auto* buffer = static_cast<char16_t*>(std::calloc(units, sizeof(char16_t)));
        if (!buffer)
            return 0;
        if (!text.isEmpty())
            std::memcpy(buffer, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
        *out = buffer;
    } catch (const std::bad_alloc&) {
        *out = nullptr;
    }
    return 0;
}

std::int32_t ContentSaver_GetSavedFromURL(const char* page, char* buffer, std::int32_t size)
{
    if (!page || !buffer)
        return -1;
    static const char kMarker[] = "<!-- saved from url=";
    const char* marker = std::strstr(page, kMarker);
    if (!marker)
        return -1;
    const char* paren = std::strchr(marker + sizeof(kMarker) - 1, ')');
    if (!paren)
        return -1;
    const char* end = std::strstr(paren + 1, "-->");
    if (!end)
        return -1;
    const std::size_t length = std::size_t(end - (paren + 1));
    // size < 1 is tested first because size - 1 would wrap once unsigned. The returned length
    // leaves out the zero: 14 for the address above, which needs a buffer of 15.
    if (size < 1 || length > std::size_t(size) - 1)
        return std::int32_t(length);
    std::memcpy(buffer, paren + 1, length);
    buffer[length] = '\0';
    return 0;
}

std::int32_t ContentSaver_RemoveBaseTag(const char* page, char** out, std::int32_t* length)
{
    if (!out || !length)
        return 0;
    try {
        // *length is the page's size on entry and the result's size on return. A null page or a
        // length below 1 counts as an empty page. If memory runs out, both outputs keep the
        // caller's values, so *out should be set to null before the call.
        const qsizetype n = (page && *length > 0) ? *length : 0;
        const QByteArray kept = pagekeep::removeBaseElements(QByteArrayView(page, n));
        char* buffer = pagekeep::handOut(kept);
        if (!buffer)
            return 0;
        *out = buffer;
        *length = std::int32_t(kept.size());
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

} // extern "C"
