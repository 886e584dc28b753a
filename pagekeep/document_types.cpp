#include "pagekeep/document_types.h"

#include "pagekeep/saver_helpers.h"

#include "addrlib/url_util.h"

namespace pagekeep {

namespace {

struct Row {
    const char* key;
    DocumentType type;
};

const Row kByExtension[] = {
    {"doc", {"doc", false}},   {"pdf", {"pdf", false}},   {"pps", {"pps", false}},
    {"ppt", {"ppt", false}},   {"ps", {"ps", false}},     {"rtf", {"rtf", false}},
    {"txt", {"txt", true}},    {"rdf", {"rdf", false}},   {"dtd", {"dtd", false}},
    {"xls", {"xls", false}},   {"docx", {"docx", false}}, {"pptx", {"pptx", false}},
    {"xlsx", {"xlsx", false}},
};

const Row kByMime[] = {
    {"application/msword", {"doc", false}},
    {"application/pdf", {"pdf", false}},
    {"application/vnd.ms-powerpoint", {"ppt", false}},
    {"application/postscript", {"ps", false}},
    {"application/rtf", {"rtf", false}},
    {"text/plain", {"txt", true}},
    {"application/vnd.ms-excel", {"xls", false}},
};

} // namespace

const DocumentType* documentTypeOfExtension(const QByteArray& address)
{
    QByteArray extension;
    URLUtil_GetFileExtensionA(address, extension);
    extension = extension.toLower();
    for (const Row& row : kByExtension) {
        if (extension == row.key)
            return &row.type;
    }
    return nullptr;
}

const DocumentType* documentTypeOfMime(const QString& contentType)
{
    const QByteArray mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower().toUtf8();
    for (const Row& row : kByMime) {
        if (mime == row.key)
            return &row.type;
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
