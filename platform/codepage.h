// Conversions between Windows code pages (by number) and UTF-16 text, over iconv.
// Decoding never fails on bad bytes: each byte that does not convert becomes U+FFFD.
// Encoding writes "?" for a character the code page cannot hold.
#pragma once

#include <QByteArray>
#include <QList>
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

// The code page of page bytes whose charset is not declared, chosen from `candidates` (in
// their order of preference): a page that decodes without error in the first candidate, UTF-8
// when the bytes are valid UTF-8 and it is a candidate, else the candidate that a statistical
// detector finds most likely and that decodes the bytes without error, else the first
// candidate that does. -1 when none decodes them.
int ProbeCodePage(const QByteArray& bytes, const QList<int>& candidates);
// The probe list of the browser views.
const QList<int>& WebViewProbeList();

// The charset name a document is given for a code page ("iso-8859-2" for 28592, "shift_jis"
// for 932, ...); "utf-8" for -1 and for a number we cannot convert.
QString CodePageToCharsetName(int codePage);

} // namespace platform::codepage
