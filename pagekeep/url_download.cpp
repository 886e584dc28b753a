// Plain downloads of one address into memory.
#include "pagekeep/content_saver.h"
#include "pagekeep/content_saver_app.h"
#include "pagekeep/encoding_detect.h"
#include "pagekeep/saver_helpers.h"
#include "pagekeep/text_parse.h"
#include "pagekeep/web_request.h"

#include <new>

extern "C" {

// Answers the code page for the charset named in the Content-Type, or -1 if none is named.
// Failures answer -1 too, but they leave *out and *length untouched, so a caller that clears *out
// first can tell the two apart.
std::int32_t ContentSaver_URLDownload(const char* url, char** out, std::int32_t* length)
{
    if (!out || !length)
        return -1;
    try {
        const QByteArray address(url ? url : "");
        pagekeep::CWebRequest request;
        pagekeep::prepareRequest(request, QString::fromUtf8(address), !pagekeep::HasPageExtension(address.constData()) ? 180 : 60);
        if (request.Send(0, QString()) != 200)
            return -1;
        QByteArray body;
        request.CopyResponseTo(body);
        const QByteArray charset = pagekeep::charsetFromContentType(request.GetContentType().toUtf8());
        const int codePage = charset.isEmpty() ? -1 : pagekeep::codePageOfEncodingName(charset);
        char* buffer = pagekeep::handOut(body);
        if (!buffer)
            return -1;
        *out = buffer;
        *length = std::int32_t(body.size());
        return codePage;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Unlike the download above, this passes the failing status or error code of the request on, and
// answers 0 on success and -6 when memory runs out.
std::int32_t ContentSaver_URLDownloadWithChangingURL(const char* url, char** out, std::int32_t* length)
{
    if (!out || !length)
        return -1;
    try {
        pagekeep::CWebRequest request;
        pagekeep::prepareRequest(request, QString::fromUtf8(url ? url : ""), 60);
        const int status = request.Send(0, QString());
        if (status != 200)
            return status;
        // The copy comes without its byte-order mark, which would otherwise end up in the middle
        // of the page, behind what TextParse puts in front.
        QByteArray body;
        request.CopyResponseTo(body);
        // The address after redirects is used, so relative links resolve against the place the
        // page really came from.
        const QByteArray page = pagekeep::TextParse(request.effectiveUrl().toUtf8(), body);
        char* buffer = pagekeep::handOut(page);
        if (!buffer)
            return -6;
        *out = buffer;
        *length = std::int32_t(page.size());
        return 0;
    } catch (const std::bad_alloc&) {
        return -6;
    }
}

} // extern "C"
