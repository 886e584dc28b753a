// Small text operations that the saver's parts share: case-blind search, the document-type
// line, moving the charset element into the head, the page-extension test, file names and
// library-allocated buffers.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace pagekeep {

// The byte classes of the markup machines: ASCII letters only, as the bytes may be in any
// encoding.
inline char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
// Blank, tab, CR and LF.
inline bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// First index at or after start where pattern occurs, ASCII letters compared without case;
// -1 when none. An empty pattern matches at start.
qsizetype FindNoCase(QByteArrayView text, QByteArrayView pattern, qsizetype start);

// The page's own "<!doctype ...>" followed by CR LF, or the HTML 4.0 Frameset declaration.
QByteArray MakeDoctypeLine(QByteArrayView page);

// Moves the element holding the first "charset" in front of the first tag inside the head.
// The length never changes.
void MoveCharsetElementToHead(QByteArray& page);

// True unless the address names a document (doc, pdf, txt, ...); false for null.
bool HasPageExtension(const char* address);

// Backslash, slash, "?", double quote, "<", ">" and "|" become "_".
QByteArray MakeSafeFileName(QByteArray text);

// n characters of 0-9a-f from this thread's pseudo-random generator; empty for n <= 0.
QByteArray MakeRandomHexName(int n);

// True for "file:" addresses.
bool isFileUrl(QByteArrayView url);

// "http://host" or "https://host", with ":port" when the port is not the scheme's own.
QByteArray hostPartWithPort(const QByteArray& base, std::int32_t port);

// The charset that a Content-Type names, lower case, without quotes or parameters behind it;
// only the characters of an encoding label are kept. Empty when none.
QByteArray charsetFromContentType(QByteArrayView contentType);

// An address made safe to stand inside markup: quotes, angle brackets, blanks and control
// characters are percent-escaped.
QByteArray markupSafeUrl(QByteArrayView url);

// An attribute value that names an address, with its character references decoded as a
// browser does before it resolves the address ("&amp;" is "&"): references to ASCII become
// that byte, others the percent-escaped UTF-8 of their character; names it does not know, and
// legacy names without ";" in front of "=" or a letter or digit, stay as written.
QByteArray decodeCharacterReferences(QByteArrayView value);

// True for "data:", "blob:" and "about:" values: they name nothing to fetch or resolve.
bool isInlineReference(QByteArrayView value);

// The page without its base elements (the machine of ContentSaver_RemoveBaseTag).
QByteArray removeBaseElements(QByteArrayView page);

// A zero-terminated copy in a buffer that ContentSaver_MemFree releases; null when there is no
// memory.
char* handOut(QByteArrayView data);

} // namespace pagekeep
