// Conversions between Windows code pages (by number) and UTF-16 text, over iconv.
// Decoding never fails on bad bytes: each byte that does not convert becomes U+FFFD.
// Encoding writes "?" for a character the code page cannot hold.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::codepage {

inline constexpr int kUtf8 = 65001;
inline constexpr int kUtf16LE = 1200;
inline constexpr int kUtf16BE = 1201;

// True when the code page number is one we can convert (0, the "ANSI" page, counts as UTF-8).
bool isSupported(int codePage);

// The iconv name used for a code page, or an empty text when it is not supported.
QByteArray iconvName(int codePage);

// Bytes in `codePage` to UTF-16. An unknown code page gives an empty text and *ok = false.
// ISO-8859-1 (28591) and US-ASCII (20127) are read as Windows-1252, as Windows reads them.
QString toUtf16(const QByteArray& bytes, int codePage, bool* ok = nullptr);

// UTF-16 to bytes in `codePage`. An unknown code page gives empty bytes and *ok = false.
QByteArray fromUtf16(const QString& text, int codePage, bool* ok = nullptr);

// The Windows code page of a charset name ("gb2312", "Big5", "windows-1252", ...), as
// Windows maps them; case and surrounding blanks do not matter. std::nullopt when unknown.
std::optional<int> codePageForCharset(const QString& name);

} // namespace platform::codepage
