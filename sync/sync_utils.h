// Small stateless helpers of the device sync: the character set of a stored page, code-page
// conversions, local file and folder sizes, the sync log's size and time texts, a bounded
// message pump, string lookup, and the document helpers of the export.
#pragma once

#include "platform/xml.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace core {
class SQLiteVariant;
}

namespace devsync {

// The Windows code page a page declares in its first meta charset or its XML declaration;
// 65001 (UTF-8) when it declares none that is known.
int DetectPageCharset(const QByteArray& page);
// Exact match of a lower-case charset name; 0 when unknown.
int CharsetToCodePage(const QByteArray& name);

// The whole text in the code page, with its terminating NUL; empty (and a count of 0) when the
// conversion fails or the text is empty.
QByteArray WideToMultiByte(const QString& text, int codePage, int* byteCount = nullptr);
// The bytes up to their first NUL, decoded; a null string when the conversion fails.
QString MultiByteToWide(const QByteArray& bytes, int codePage);

// Makes every folder of the path; 1 for an empty path, else 0 (single failures are ignored).
int CreateLocalFolderPath(const QString& path);
std::uint64_t GetLocalFileSize(const QString& path);
std::uint64_t GetLocalFolderSize(const QString& path);
// Megabytes with three decimals, cut, never rounded: "1.500 MB".
QString FormatSizeMB(std::int32_t bytes);
// A column value as text (numbers in decimal); `ok` false for a value that has no text form.
QString VariantToText(const core::SQLiteVariant& value, bool* ok = nullptr);
// Dispatches at most `count` pending events of the calling thread, never waiting for one.
void PumpMessages(int count);
QString LoadResString(int id);
// The local time now, "%Y-%m-%d %H:%M:%S".
QString FormatSyncTime();

class XmlProcesser {
public:
    virtual ~XmlProcesser() = default;

    static platform::xml::Node AppendElement(platform::xml::Document& document, platform::xml::Node parent,
                                             const QString& name);
    static bool AppendText(platform::xml::Document& document, platform::xml::Node element, const QString& text);
    // Appends the text raw in CDATA sections; a "]]>" inside splits it into two sections so the
    // document stays well formed.
    static bool AppendCData(platform::xml::Document& document, platform::xml::Node element, const QString& text);
    // Cuts the text before its first character that XML 1.0 forbids. A valid surrogate pair is
    // one allowed character (U+10000 to U+10FFFF) and is kept; a lone surrogate cuts.
    static void MakeXmlSafeText(QString& text);
};

} // namespace devsync
