// The thin layer over libcurl that every HTTP client of ours shares: easy handles with our safe
// defaults (http and https only, no automatic redirects, certificates verified), header lists,
// the Windows-style error codes our clients answer with, the program's proxy settings (the
// registry sub-key "Zemtu\Zemtu2\Proxy") with the environment's proxies, and the glue to the
// user's one cookie jar.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

typedef void CURL;
struct curl_slist;

namespace platform::http {

// Error codes of the Windows internet error class that our clients report for transport
// failures (the callers compare with these numbers).
enum InternetError : int {
    ERROR_INTERNET_TIMEOUT = 12002,
    ERROR_INTERNET_INTERNAL_ERROR = 12004,
    ERROR_INTERNET_INVALID_URL = 12005,
    ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006,
    ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
    ERROR_INTERNET_INCORRECT_PASSWORD = 12014,
    ERROR_INTERNET_OPERATION_CANCELLED = 12017,
    ERROR_INTERNET_CANNOT_CONNECT = 12029,
    ERROR_INTERNET_CONNECTION_ABORTED = 12030,
    ERROR_INTERNET_CONNECTION_RESET = 12031,
    ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037,
    ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038,
    ERROR_INTERNET_INVALID_CA = 12045,
    ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152,
    ERROR_INTERNET_SECURE_FAILURE = 12175,
};

// libcurl's process-wide start; safe to call from any thread, any number of times.
void globalInit();

struct EasyDeleter {
    void operator()(CURL* handle) const;
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// A new easy handle with the options all our transfers share: only http and https (also for
// redirects, which are never followed by libcurl itself), TLS peers and host names verified,
// no signals (worker threads). Null when libcurl cannot make one.
Easy newEasy();

// Handles kept by the calling thread between requests. A taken handle has our defaults as
// newEasy() sets them and nothing else of its last use (options, credentials, headers,
// callbacks); only its TLS session cache stays. Run through performOnThread(), requests one
// after another to a host reuse the thread's kept-alive connection. Null when libcurl cannot
// make one.
Easy takeThreadEasy();
// Hands a handle back to the calling thread for its next request (a few are kept; the rest
// are closed).
void keepThreadEasy(Easy easy);

// Runs one transfer of a handle to its end, as curl_easy_perform does, answering its CURLcode.
// The calling thread keeps one multi handle for this, so requests one after another share its
// connection and DNS caches, and a transfer starts by doing its work rather than by waiting on
// a timer that is already due. While the thread's last waits ended within a moment (a near
// server), a wait looks for the answer for that moment before it sleeps. A transfer started
// while another runs on the thread (from inside one of its callbacks) runs on its own.
int performOnThread(CURL* handle);

// The CA certificates that verify TLS peers: the system's unless a test names its own bundle
// (empty: the system's again).
void setCaBundleForTesting(const QString& pemPath);

// A libcurl header list, freed with its owner.
class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList();
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    // Appends one "Name: value" line; false when libcurl has no memory for it.
    bool append(const QByteArray& line);
    curl_slist* get() const { return m_list; }
    bool isEmpty() const { return m_list == nullptr; }
    void clear();

private:
    curl_slist* m_list = nullptr;
};

// The error code for a failed transfer (`curlCode` is a CURLcode). Certificate failures are
// told apart by the verification result of the handle.
int internetErrorOf(int curlCode, CURL* handle);

// The program's own proxy settings (in place of the system's per-connection options).
struct ProxySettings {
    static constexpr std::uint32_t PROXY_TYPE_DIRECT = 1;
    static constexpr std::uint32_t PROXY_TYPE_PROXY = 2;
    static constexpr std::uint32_t PROXY_TYPE_AUTO_PROXY_URL = 4;
    static constexpr std::uint32_t PROXY_TYPE_AUTO_DETECT = 8;

    // Without stored settings: direct, with automatic detection, which here means the
    // environment's proxy variables.
    std::uint32_t flags = PROXY_TYPE_DIRECT | PROXY_TYPE_AUTO_DETECT;
    QString server;        // "host:port" or "http=host:port;https=...;ftp=...;socks=..."
    QString bypass;        // ";"-separated patterns, "<local>" for plain host names
    QString autoConfigUrl; // kept for the dialog; libcurl runs no configuration scripts

    // A named proxy, a configuration script or automatic detection is set.
    bool proxyInUse() const;
};

// The sub-key below "Software" of the current user's hive.
inline constexpr const char* kProxySubKey = "Zemtu\\Zemtu2\\Proxy";

// Reads "ProxyFlags", "ProxyServer", "ProxyBypass" and "AutoConfigURL"; missing values keep
// their defaults.
ProxySettings readProxySettings();
// Writes the four values in one replacement of the settings file.
bool writeProxySettings(const ProxySettings& settings);

// The proxy that a request to scheme://host:port goes through, as a libcurl proxy URL
// ("http://host:3128", "socks5h://host:1080"); empty for a direct connection. With a named
// proxy (flag 2) its entry for the scheme unless the bypass list matches the host; otherwise,
// with flag 4 or 8, the environment's (http_proxy, https_proxy, all_proxy, no_proxy), never
// for a loopback host; otherwise none.
QString proxyForUrl(const ProxySettings& settings, const QString& scheme, const QString& host, int port);
// True when the bypass list names the host: "<local>" matches a name without a dot, other
// entries are patterns with "*" (case-insensitive) against the host or "host:port".
bool bypassMatches(const QString& bypassList, const QString& host, int port);
// The environment's proxy for the scheme and host, as libcurl would pick it; empty for none.
QString environmentProxyFor(const QString& scheme, const QString& host);
bool isLoopbackHost(const QString& host);

// The Cookie header value that the user's cookie jar holds for the URL (empty when none).
QByteArray cookieHeaderFor(const QString& url);
// Takes the Set-Cookie values that the URL answered into the jar and saves the jar when any
// was taken.
void storeSetCookies(const QString& url, const QList<QByteArray>& setCookieValues);

} // namespace platform::http
