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

QByteArray normalizeTextLineEnds(const QByteArray& document)
{
    const auto* b = reinterpret_cast<const unsigned char*>(document.constData());
    const qsizetype n = document.size();
    const bool utf32 = n >= 4 && ((b[0] == 0xff && b[1] == 0xfe && b[2] == 0 && b[3] == 0)
                                  || (b[0] == 0 && b[1] == 0 && b[2] == 0xfe && b[3] == 0xff));
    if (utf32 || (n >= 2 && b[0] == 0xfe && b[1] == 0xff))
        return document;
    if (n >= 2 && b[0] == 0xff && b[1] == 0xfe) {
        const qsizetype units = (n - 2) / 2;
        QString text(units, Qt::Uninitialized);
        for (qsizetype i = 0; i < units; ++i)
            text[i] = QChar(char16_t(b[2 + 2 * i] | (b[3 + 2 * i] << 8)));
        text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        text.replace(QLatin1String("\r\r"), QLatin1String("\r"));
        QByteArray out("\xff\xfe", 2);
        out.reserve(2 + 2 * text.size() + 1);
        for (const QChar c : text) {
            out.append(char(c.unicode() & 0xff));
            out.append(char(c.unicode() >> 8));
        }
        if ((n - 2) % 2)
            out.append(document.back()); // an odd last byte stays
        return out;
    }
    QByteArray out = document;
    out.replace("\n", "\r\n");
    out.replace("\r\r", "\r");
    return out;
}

} // namespace pagekeep
