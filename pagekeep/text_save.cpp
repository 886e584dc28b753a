// The text form of a page: its own markup, marked with its address and a base element, or a
// document as it came.
#include "pagekeep/content_saver.h"
#include "pagekeep/content_saver_app.h"
#include "pagekeep/document_types.h"
#include "pagekeep/saver_helpers.h"
#include "pagekeep/text_parse.h"
#include "pagekeep/web_request.h"

#include <new>

extern "C" {

std::int32_t ContentSaver_TextSave(const char* url, char** out, std::int32_t* length, std::int32_t* isDocument,
                                   const char** extension)
{
    if (!out || !length)
        return -1;
    try {
        pagekeep::CWebRequest request;
        pagekeep::prepareRequest(request, QString::fromUtf8(url ? url : ""), 60);
        const int status = request.Send(0, QString());
        if (status != 200)
            return status;
        const QString contentType = request.GetContentType();
        const pagekeep::DocumentType* document = pagekeep::documentTypeOfMime(contentType);
        const char* documentExtension = document ? document->extension : nullptr;
        QByteArray result;
        if (documentExtension) {
            // A document is kept as it came: no mark in front, its byte-order mark included.
            result = request.rawResponse();
        } else {
            QByteArray body;
            request.CopyResponseTo(body);
            result = pagekeep::TextParse(request.effectiveUrl().toUtf8(),
                                         pagekeep::charsetElementFor(contentType) + body);
        }
        char* buffer = pagekeep::handOut(result);
        if (!buffer)
            return -6;
        if (documentExtension) {
            if (extension)
                *extension = documentExtension;
            if (isDocument)
                *isDocument = 1;
        } else if (extension && !*extension) {
            *extension = "html";
        }
        *out = buffer;
        *length = std::int32_t(result.size());
        return 0;
    } catch (const std::bad_alloc&) {
        return -6;
    }
}

} // extern "C"
