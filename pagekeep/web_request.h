// The library's own build of the program's HTTP request object: one GET with the program's
// fixed headers, redirects followed by hand (http and https only, at most ten attempts),
// local "file:" addresses read from disk, the user's cookie jar and the program's proxy
// settings. Any other scheme (ftp among them) answers a failure.
// It uses no stored accounts and asks nobody: a 401 or 407 goes back as it is.
#pragma once

#include "platform/http.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace pagekeep {

// While one lives on a thread, the requests of that thread keep their connections and name
// lookups for each other (a page and its resources, as a browser does) and share one reading
// of the settings and the cookie jar; the connections are closed when the outermost scope
// ends.
class ConnectionScope {
public:
    // The reading of the settings that the scope open on a thread took.
    struct Settings;

    ConnectionScope();
    // On a helper thread of a page's save: connections of its own, and the page's reading of the
    // settings (`settings`, from ThreadSettings on the page's thread) instead of one of its own.
    explicit ConnectionScope(std::shared_ptr<const Settings> settings);
    ~ConnectionScope();
    ConnectionScope(const ConnectionScope&) = delete;
    ConnectionScope& operator=(const ConnectionScope&) = delete;

    // The settings of the scope open on this thread; null outside any.
    static std::shared_ptr<const Settings> ThreadSettings();

private:
    void* m_share = nullptr;
};

class CWebRequest {
public:
    CWebRequest();
    CWebRequest(const CWebRequest&) = delete;
    CWebRequest& operator=(const CWebRequest&) = delete;

    // Seconds. Connecting may take the connect time-out; a transfer that stalls for the
    // receive time-out ends; no request runs longer than a bound made of all three, nor longer
    // than the deadline (the setting "RequestDeadline", 120 s; 0 none).
    std::int32_t connectTimeout = 30;
    std::int32_t sendTimeout = 30;
    std::int32_t receiveTimeout = 30;
    bool useStoredProxyAccount = true;    // no accounts are stored for this library
    bool answerSiteAuthentication = true; // 401 is never answered here
    int attemptLimit = 10;                // first try plus redirects; -1 no limit
    std::int32_t deadline = -1;           // seconds for the whole request; -1 the setting's

    void SetURL(const QString& url) { m_url = url; }
    void SetUserAgent(const QString& userAgent) { m_userAgent = userAgent; }
    void SetHeader(const QString& name, const QString& value);

    // Mode 0 (GET) only; any other mode answers -1. An empty URL means the one set before.
    // Answers the HTTP status of the final answer, a negative code (-1 no status, -2 no
    // server, -4 a file that cannot be read or a "file:" address with a host of its own, -5 too
    // many redirects, -6 the body could not be kept) or a transport error code (platform/http.h;
    // ERROR_INTERNET_UNRECOGNIZED_SCHEME for a scheme other than http, https and file).
    int Send(int mode, const QString& url);

    int status() const { return m_status; }
    QString GetContentType() const { return m_contentType; }
    // Scheme, server (with a port of its own), path and query of the last attempt.
    QString effectiveUrl() const { return m_effectiveUrl; }
    // The body without a leading byte-order mark (its kind is recorded).
    bool CopyResponseTo(QByteArray& out);
    // The body as it came.
    const QByteArray& rawResponse() const { return m_body; }
    int bomKind() const { return m_bomKind; }
    bool wideText() const { return m_wideText; }

    // Longest body kept in memory; the sizes that callers hand on are 32-bit.
    static constexpr qsizetype kMaxBody = qsizetype(1) << 30;

private:
    int attempt(const QString& url, QString& location, const platform::http::ProxySettings& proxySettings,
                const std::optional<std::chrono::steady_clock::time_point>& end, bool first);
    int readFile(const QString& url);

    QString m_url;
    QString m_userAgent = QStringLiteral("Zemtu/2.5");
    QList<std::pair<QString, QString>> m_headers;
    int m_status = -1;
    QString m_contentType;
    QString m_effectiveUrl;
    QByteArray m_body;
    int m_bomKind = 0;
    bool m_wideText = false;
};

} // namespace pagekeep
