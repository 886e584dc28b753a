// The fetch that feeds and XML documents share: the network test, one GET of an http or https
// address with the body capped, the body decoded to UTF-16 by its byte-order mark or declared
// encoding, and the load as XML with one repaired second attempt.
#pragma once

#include "news/feed_channel.h"
#include "platform/xml.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace core {
class CancelToken;
}

namespace news {

struct XmlFetchOptions {
    bool useDbThread = true;  // stored credentials through the database thread
    bool allowPrompt = false; // the HTTP client may ask for site credentials
    // Local paths and file: URLs are read as files (only where the user chose the file).
    bool allowLocalFile = false;
    // The job's stop: a set token ends the transfer in flight, or keeps it from starting.
    std::shared_ptr<core::CancelToken> cancel;
    // Sent as If-None-Match and If-Modified-Since when not empty (network addresses only).
    FeedValidators conditional;
};

struct XmlFetchOutcome {
    std::int32_t result = -1;       // 1 loaded, or -1 to -4 as the feed fetch counts them
    bool credentialsStored = false; // the user typed site credentials and they were stored
    int detail = 0;                 // a failure's HTTP status or client error code, else 0
    // A 304 to a conditional request: result 1 with nothing loaded.
    bool notModified = false;
    FeedValidators validators; // the ETag and Last-Modified of a 200 answer
};

// The ETag and Last-Modified of an answer's raw headers; a value that is too long or holds a
// control character is left out (it goes back to the server in a header of ours).
FeedValidators ValidatorsOfHeaders(const QString& rawHeaders);

// Largest body read from the network or a file.
inline constexpr qint64 kMaxFeedBodyBytes = platform::xml::kMaxDocumentBytes;
// The limit in force; tests lower it (0 restores kMaxFeedBodyBytes).
qint64 MaxFeedBodyBytes();
void SetMaxFeedBodyBytesForTesting(qint64 bytes);

// True for an address whose scheme is http or https (any letter case).
bool IsHttpAddress(const QString& url);
// True for a local path ("/...") or a file: URL.
bool IsLocalFileAddress(const QString& url);

// Fetches `url` (already cut at "#") and loads it into `document`.
XmlFetchOutcome FetchXmlDocument(const QString& url, platform::xml::Document& document, const XmlFetchOptions& options);

// The body as UTF-16: UTF-16 or UTF-32 in the byte order that its mark, or the first bytes of
// "<?" without one, tell (`wideText`: the client found and stripped a UTF-16 mark); otherwise
// converted from the code page of its XML declaration (UTF-8 when none); a U+FEFF right
// before "<" is dropped.
QString DecodeXmlBody(const QByteArray& body, bool wideText);

// Loads the text; when that fails, loads its DecodeHtmlEntities repair. True when one loaded.
bool LoadXmlTextWithRepair(platform::xml::Document& document, const QString& text);
// LoadXmlTextWithRepair(document, DecodeXmlBody(body, wideText)), with a body in UTF-8
// parsed as it is.
bool LoadXmlBodyWithRepair(platform::xml::Document& document, const QByteArray& body, bool wideText);

} // namespace news
