/*
 * Searches, cuts, rearranges and escapes the bytes of pages and addresses without building a
 * document tree. FindNoCase carries the searches for the document type, the charset element and
 * address schemes; it folds ASCII letters only, so positions are byte offsets in any encoding. The
 * one state kept between calls is a random generator per thread. Results are new values, except
 * that MoveCharsetElementToHead changes its argument and handOut gives the caller memory to
 * release.
 */
#include "pagekeep/saver_helpers.h"

#include "addrlib/url_util.h"
#include "core/document_type.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>

namespace pagekeep {

namespace {

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

// One generator per thread needs no lock and is seeded once, on first use. Its output may repeat,
// so a caller that needs a unique name must check it, as ResourceNames::take does.
std::mt19937& randomGenerator()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
}

} // namespace

qsizetype FindNoCase(QByteArrayView text, QByteArrayView pattern, qsizetype start)
{
    if (start < 0)
        start = 0;
    const qsizetype n = text.size();
    const qsizetype m = pattern.size();
    if (m == 0)
        return start <= n ? start : -1;
    if (m > n)
        return -1;
    const char lower0 = asciiLower(pattern[0]);
    const char upper0 = asciiUpper(pattern[0]);
    // The bound n - m keeps text[i + k] inside the text; it cannot be negative, as longer patterns
    // have already been turned away.
    for (qsizetype i = start; i <= n - m; ++i) {
        const char c = text[i];
        if (c != lower0 && c != upper0)
            continue;
        qsizetype k = 1;
        while (k < m && (text[i + k] == asciiLower(pattern[k]) || text[i + k] == asciiUpper(pattern[k])))
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

QByteArray MakeDoctypeLine(QByteArrayView page)
{
    // The blank belongs to the pattern, so the name must be followed by one to be found.
    const qsizetype at = FindNoCase(page, "<!doctype ", 0);
    if (at >= 0) {
        const qsizetype end = page.indexOf('>', at);
        // Without a ">" the declaration cannot be cut out; the fixed one stands in its place.
        if (end >= 0)
            return page.sliced(at, end - at + 1).toByteArray() + "\r\n";
    }
    return QByteArrayLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Frameset//EN\">\r\n");
}

// Swaps two neighbouring blocks: s to d, the tag around "charset" with any text up to the next
// "<", goes in front of p to s, what stood between the start of the head's content and that tag. A
// head holding a title and then the charset element ends up with the charset element first.
void MoveCharsetElementToHead(QByteArray& page)
{
    const qsizetype m = FindNoCase(page, "charset", 0);
    if (m < 0)
        return;
    const qsizetype h = FindNoCase(page, "<head", 0);
    const qsizetype p = page.indexOf('<', h + 1);
    const qsizetype d = page.indexOf('<', m);
    // For m == 0 the start position would be -1, which lastIndexOf takes as the last byte, so that
    // case is answered here.
    const qsizetype s = m > 0 ? page.lastIndexOf('<', m - 1) : -1;
    // Nothing moves unless all three marks exist and p lies before s; an element that already
    // comes first in the head has p == s and stays.
    if (p < 0 || s < 0 || d < 0 || !(s < d) || !(p < s))
        return;
    QByteArray moved;
    moved.reserve(page.size());
    moved.append(page.constData(), p);
    moved.append(page.constData() + s, d - s);
    moved.append(page.constData() + p, s - p);
    moved.append(page.constData() + d, page.size() - d);
    page = std::move(moved);
}

bool HasPageExtension(const char* address)
{
    if (!address)
        return false;
    QByteArray extension;
    URLUtil_GetFileExtensionA(QByteArray(address), extension);
    // The extension is lowered before the lookup, and one that the table does not know counts as a
    // page.
    const core::DocumentTypeEntry* entry = core::FindDocumentType(QString::fromLatin1(extension.toLower()));
    return !entry || entry->type == 0; // kind 0 is a page (html, rdf, dtd)
}

QByteArray MakeSafeFileName(QByteArray text)
{
    for (char& c : text) {
        switch (c) {
        case '\\': case '/': case '?': case '"': case '<': case '>': case '|':
            c = '_';
            break;
        default:
            break;
        }
    }
    return text;
}

QByteArray MakeRandomHexName(int n)
{
    static const char kDigits[] = "0123456789abcdef";
    QByteArray name;
    if (n <= 0)
        return name;
    name.reserve(n);
    std::uniform_int_distribution<int> digit(0, 15);
    for (int i = 0; i < n; ++i)
        name.append(kDigits[digit(randomGenerator())]);
    return name;
}

bool isFileUrl(QByteArrayView url)
{
    // The size test must come first, as first(5) needs five bytes. Searching only those five makes
    // this a test of the start.
    return url.size() >= 5 && FindNoCase(url.first(5), "file:", 0) == 0;
}

QByteArray hostPartWithPort(const QByteArray& base, std::int32_t port)
{
    if (base.isEmpty())
        return base;
    const bool https = base.startsWith("https://");
    const std::int32_t schemePort = https ? 443 : 80;
    if (port <= 0 || port == schemePort)
        return base;
    return base + ':' + QByteArray::number(port);
}

QByteArray charsetFromContentType(QByteArrayView contentType)
{
    const QByteArray lower = contentType.toByteArray().toLower();
    qsizetype at = lower.indexOf("charset");
    // A "charset" without "=" behind it is passed over and the next one tried; the first with "="
    // decides. From 'text/html; Charset = "UTF-8"; x=1' the answer is "utf-8", as the closing
    // quote is no label character and ends the name.
    while (at >= 0) {
        qsizetype i = at + 7;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t'))
            ++i;
        if (i < lower.size() && lower[i] == '=') {
            ++i;
            while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t'))
                ++i;
            if (i < lower.size() && (lower[i] == '"' || lower[i] == '\''))
                ++i;
            QByteArray name;
            for (; i < lower.size(); ++i) {
                const char c = lower[i];
                const bool label = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                    || c == '.' || c == ':';
                if (!label)
                    break;
                name.append(c);
            }
            return name;
        }
        at = lower.indexOf("charset", at + 7);
    }
    return QByteArray();
}

QByteArray markupSafeUrl(QByteArrayView url)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(url.size());
    for (const char c : url) {
        // Unsigned, since bytes from 0x80 up would be negative in a signed char and pass as
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        // "%" is not escaped, so escapes already present survive: "a b%20c" becomes "a%20b%20c".
        if (u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>') {
            out.append('%');
            out.append(kHex[u >> 4]);
            out.append(kHex[u & 0xf]);
        } else {
            out.append(c);
        }
    }
    return out;
}

namespace {

bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void appendCodePoint(QByteArray& out, char32_t code)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Zero, surrogates and values past the last code point become U+FFFD, written as "%EF%BF%BD".
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out.append(char(code));
        return;
    }
    const QByteArray utf8 = QString::fromUcs4(&code, 1).toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        out.append('%').append(kHex[u >> 4]).append(kHex[u & 0xf]);
    }
}

// The named references that stand for what addresses hold; the first four are also read
// without their ";".
struct NamedReference {
    const char* name;
    char32_t code;
    bool legacy;
};
constexpr NamedReference kNamedReferences[] = {
    {"amp", '&', true},       {"lt", '<', true},       {"gt", '>', true},         {"quot", '"', true},
    {"apos", '\'', false},    {"nbsp", 0xA0, false},   {"sol", '/', false},       {"quest", '?', false},
    {"equals", '=', false},   {"num", '#', false},     {"percnt", '%', false},    {"colon", ':', false},
    {"period", '.', false},   {"comma", ',', false},   {"lpar", '(', false},      {"rpar", ')', false},
    {"plus", '+', false},     {"semi", ';', false},    {"lowbar", '_', false},    {"tilde", '~', false},
};

} // namespace

QByteArray decodeCharacterReferences(QByteArrayView value)
{
    // Without a "&" there is nothing to decode. Otherwise one pass runs over the input and never
    // rereads its own output, so "&amp;lt;" gives "&lt;" and not "<".
    if (!value.contains('&'))
        return value.toByteArray();
    QByteArray out;
    out.reserve(value.size());
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = value[i];
        if (c != '&') {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype k = i + 1;
        if (k < n && value[k] == '#') {
            ++k;
            const bool hex = k < n && (value[k] == 'x' || value[k] == 'X');
            if (hex)
                ++k;
            const qsizetype digits = k;
            char32_t code = 0;
            bool overflow = false;
            while (k < n && (hex ? std::isxdigit(static_cast<unsigned char>(value[k])) : std::isdigit(static_cast<unsigned char>(value[k])))) {
                const char d = value[k];
                // Setting bit 0x20 lowers a hex letter: "F" becomes "f", which gives 15.
                const int digit = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
                // The test comes before the multiplication, so code stays at or below 0x10FFFFF
                // and cannot wrap in 32 bits. Further digits are still consumed, so that the whole
                // reference is replaced.
                if (code > 0x10FFFF)
                    overflow = true;
                else
                    code = code * (hex ? 16 : 10) + char32_t(digit);
                ++k;
            }
            if (k == digits) { // "&#" without digits stays
                out.append(c);
                ++i;
                continue;
            }
            // The ";" is optional behind a number: "&#65;" and "&#65" both give "A".
            if (k < n && value[k] == ';')
                ++k;
            appendCodePoint(out, overflow ? 0xFFFD : code);
            i = k;
            continue;
        }
        // The name is the longest run of letters and digits, so "&ampx" is looked up as "ampx" and
        // stays as written. The comparison respects case.
        while (k < n && isAsciiAlnum(value[k]))
            ++k;
        const QByteArrayView name = value.sliced(i + 1, k - i - 1);
        const bool terminated = k < n && value[k] == ';';
        const NamedReference* found = nullptr;
        for (const NamedReference& reference : kNamedReferences) {
            if (name == reference.name) {
                found = &reference;
                break;
            }
        }
        // Without ";" only the legacy names count, and not in front of "=" (a query's "&lt=1").
        if (found && (terminated || (found->legacy && !(k < n && value[k] == '=')))) {
            appendCodePoint(out, found->code);
            i = terminated ? k + 1 : k;
            continue;
        }
        // Only the "&" is copied here; the following turns of the loop copy the name as ordinary
        // bytes.
        out.append(c);
        ++i;
    }
    return out;
}

bool isInlineReference(QByteArrayView value)
{
    qsizetype b = 0;
    while (b < value.size() && (isAsciiSpace(value[b]) || value[b] == '\f'))
        ++b;
    const QByteArrayView rest = value.sliced(b);
    for (const char* scheme : {"data:", "blob:", "about:"}) {
        // The value is clipped to the scheme's length, so "data:" further inside an address does
        // not count; a shorter value cannot match.
        if (FindNoCase(rest.first(std::min<qsizetype>(rest.size(), qsizetype(std::strlen(scheme)))), scheme, 0) == 0)
            return true;
    }
    return false;
}

char* handOut(QByteArrayView data)
{
    // The extra byte holds the zero, so empty data still gives a buffer, and null means only that
    // memory ran out. Zeros inside the data are copied too; a caller that expects them must pass
    // the length along.
    auto* buffer = static_cast<char*>(std::malloc(std::size_t(data.size()) + 1));
    if (!buffer)
        return nullptr;
    if (!data.isEmpty())
        std::memcpy(buffer, data.data(), std::size_t(data.size()));
    buffer[data.size()] = '\0';
    return buffer;
}

} // namespace pagekeep
