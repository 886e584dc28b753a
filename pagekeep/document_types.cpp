/*
 * Reduces an address or a Content-Type to an extension and looks that up in the core table, so
 * both routes end in the same kind of entry, and null means no document type was recognised.
 */
#include "pagekeep/document_types.h"

#include "pagekeep/saver_helpers.h"

#include "addrlib/url_util.h"

namespace pagekeep {

namespace {

struct MimeRow {
    const char* mime;
    const char* extension;
};

// Keys must stay lower case, because documentTypeOfMime lower-cases the type before its exact
// comparison.
const MimeRow kByMime[] = {
    {"application/msword", "doc"},
    {"application/pdf", "pdf"},
    {"application/vnd.ms-powerpoint", "ppt"},
    {"application/postscript", "ps"},
    {"application/rtf", "rtf"},
    {"text/plain", "txt"},
    {"application/vnd.ms-excel", "xls"},
};

} // namespace

const DocumentType* documentTypeOfExtension(const QByteArray& address)
{
    QByteArray extension;
    URLUtil_GetFileExtensionA(address, extension);
    const QString lower = QString::fromLatin1(extension.toLower());
    if (lower == QLatin1String("html"))
        return nullptr; // a page, not a document
    return core::FindDocumentType(lower);
}

const DocumentType* documentTypeOfMime(const QString& contentType)
{
    // "Application/PDF; x=1" becomes "application/pdf" and finds the pdf row; "text/html;
    // charset=utf-8" becomes "text/html", matches no row and gives null.
    const QByteArray mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower().toUtf8();
    for (const MimeRow& row : kByMime) {
        if (mime == row.mime)
            return core::FindDocumentType(QString::fromLatin1(row.extension));
    }
    return nullptr;
}

QByteArray charsetElementFor(const QString& contentType)
{
    const QByteArray charset = charsetFromContentType(contentType.toUtf8());
    if (charset.isEmpty())
        return QByteArray();
    return "<meta charset=" + charset + "><!-- added by Zemtu -->";
}

} // namespace pagekeep
