// The program's HTTP client: one object runs one request at a time (a GET with a query, a form
// or multipart POST, a download to a file, a headers-only check, or a read of a "file://"
// path) with its own redirect loop, time-outs, compressed answers, progress messages, the
// program's proxy settings, and 401/407 answered from the stored accounts or by asking the user.
// Every request answers one integer: the HTTP status of the final answer, a negative code of its
// own, or a Windows internet error code (platform/http.h).
#pragma once

#include "core/response_decoding.h"
#include "platform/http.h"
#include "platform/messages.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QIODevice;

namespace core {

// Progress messages to the notify window (posted only while one is set).
enum class WebRequestStatus : std::uint32_t {
    WM_WEBREQUEST_PROXY_ACCEPTED = 2054, // payload: WebRequestAccountNotice
    WM_WEBREQUEST_SITE_ACCEPTED = 2055,  // payload: WebRequestAccountNotice
    WM_WEBREQUEST_CONNECTING = 2056,
    WM_WEBREQUEST_CONNECTED = 2057,
    WM_WEBREQUEST_OPENING = 2058,
    WM_WEBREQUEST_OPENED = 2059,
    WM_WEBREQUEST_READING = 2062,
    WM_WEBREQUEST_READ_DONE = 2063,
    WM_WEBREQUEST_READ_CHUNK = 2065, // lParam: bytes of that read, 0 at the end
};

// What 2054 and 2055 carry: which account the user typed credentials for. The password stays
// out of the message.
struct WebRequestAccountNotice {
    int accountId = -1;
    QString userName;
};

class CWebRequest;

// A stop that a job hands to every request it makes (a refresh's fetchers, say): set once from
// any thread and never cleared, so a request that has not started yet sees it too. A request
// running under it ends as with its own Cancel, in every wait, login questions included.
class CancelToken {
public:
    void Cancel();
    bool IsCancelled() const { return m_cancelled.load(); }

private:
    friend class CWebRequest;
    void attach(CWebRequest* request);
    void detach(CWebRequest* request);

    std::atomic<bool> m_cancelled{false};
    std::mutex m_lock;
    std::vector<CWebRequest*> m_requests;
};

class CWebRequest {
public:
    // Request modes of Execute.
    enum Mode : int { MODE_GET = 0, MODE_POST = 1, MODE_UPLOAD = 2, MODE_DOWNLOAD = 3 };

    explicit CWebRequest(bool useDbThread);
    ~CWebRequest();
    CWebRequest(const CWebRequest&) = delete;
    CWebRequest& operator=(const CWebRequest&) = delete;

    // Settings that callers set directly before a request.
    platform::ReceiverHandle m_hNotifyWnd;
    bool m_bNotifyWndSet = false;
    int m_nConnectTimeout = 30; // seconds
    int m_nSendTimeout = 30;
    int m_nReceiveTimeout = 30;
    bool m_bUseStoredProxyAccount = true;
    bool m_bAnswerSiteAuth = true;
    bool m_bMayAskUser = true;
    int m_nProxyPromptLimit = -1; // -1: no limit
    int m_nSitePromptLimit = -1;
    int m_nAttemptLimit = 10;
    int m_nKeepHyphen = 0;
    // Seconds of network time for the whole request, redirects and logins included, besides
    // the stall limit of the send and receive time-outs; 0 none. From the setting
    // "RequestDeadline"; a download to a file may set a longer one. Passed: ERROR_INTERNET_TIMEOUT.
    int m_nDeadline = 120;
    // Longest body kept in memory, in bytes; 0 none. From the setting "RequestMaxBody"; a
    // download to a file has none. Passed: -6, and nothing of the body is kept.
    qint64 m_nMaxBodyBytes = qint64(64) << 20;
    // Asked before every redirect is followed, with the address it leads to (absolute); false
    // ends the request with the redirect's status and RedirectRefused(). Null: every http and
    // https address is followed.
    std::function<bool(const QUrl& target)> m_redirectAllowed;
    // CheckURL asks with HEAD, so that the server sends no body at all (a GET probe still
    // makes the server produce the page).
    bool m_bHeadForCheck = false;

    void SetUserAgent(const QString& userAgent) { m_strUserAgent = userAgent; }
    void SetURL(const QString& url) { m_strURL = url; }
    void SetHeader(const QString& name, const QString& value);
    void AddParam(const QString& name, const QString& value);
    void RemoveParam(const QString& name);

    // Requests; an empty URL means the one set with SetURL.
    int Send(int mode, const QString& url);
    int CheckURL(const QString& url);
    int UploadFile(const QString& filePath, const QString& url);
    int DownloadToFile(const QString& filePath, const QString& url);
    int Execute(int mode, const QString& url, const QString& filePath, bool headersOnly);

    // Stops the running request, or the next one when none runs yet, from another thread (it
    // answers ERROR_INTERNET_OPERATION_CANCELLED). Every wait of a request ends with it.
    void Cancel() { m_cancelled.store(true); }
    // Every later request of this object also ends once the token is cancelled (null: none).
    void SetCancelToken(std::shared_ptr<CancelToken> token);
    bool IsCancelled() const { return m_cancelled.load() || (m_cancelToken && m_cancelToken->IsCancelled()); }

    // The answer.
    bool CopyResponseTo(QIODevice& file);
    // The whole body as CopyResponseTo writes it, shared rather than copied.
    QByteArray ResponseBody();
    bool GetResponseText(QByteArray& text);
    QString GetContentType() const { return m_strContentType; }
    QString GetRawHeaders() const { return m_strRawHeaders; }
    QString GetSetCookie() const { return m_strSetCookie; }
    QString GetCookie() const { return m_strCookie; }
    QString GetEffectiveURL() const { return m_strEffectiveURL; }
    QString GetURL() const { return m_strURL; }
    int GetStatus() const { return m_nStatus; }
    // The last request ended at a redirect that m_redirectAllowed refused; the address it led
    // to (scheme, host and port).
    bool RedirectRefused() const { return !m_strRefusedRedirect.isEmpty(); }
    QString GetRefusedRedirect() const { return m_strRefusedRedirect; }
    // The last answer's body was over m_nMaxBodyBytes (its -6 is not a broken connection).
    bool IsBodyOverCap() const { return m_bBodyOverCap; }
    int GetLastSystemError() const { return m_nLastSystemError; }
    int GetBomKind() const { return m_bom.kind; }
    bool IsWideText() const { return m_bom.wideText; }
    bool IsWebAccountSaved() const { return m_bWebAccountSaved; }
    bool IsProxyInUse() const { return m_bProxyInUse; }
    QString GetProxyServerName() const { return m_strProxyServerName; }
    QString GetDataFolder() const { return m_strDataFolder; }

    // Stored accounts: through the database thread or straight from RSS.db of the data folder.
    int GetProxyCredentials(int& accountId, QString& userName, QString& password);
    bool SetProxyCredentials(int accountId, const QString& userName, const QString& password, const QString& tag);
    int GetHttpCredentials(const QString& url, int& accountId, QString& userName, QString& password);
    bool SetHttpCredentials(int accountId, const QString& url, const QString& userName, const QString& password);

    // The stand-in for the system's per-connection proxy options: mode (1 direct, +2 named
    // proxy, +4 configuration script, 8 automatic detection), server list and bypass list.
    static bool QueryProxySettings(int& mode, QString& server, QString& bypass);

    // Strips a leading byte-order mark from the body and records its kind.
    static void DetectBOM(CWebRequest& request, QByteArray& body);
    static QString MakeBoundary() { return core::MakeBoundary(); }

private:
    friend class WebRequestExecution;

    void resetAnswer();
    // The body as it comes; `expected` is the announced length (or -1).
    void appendResponse(const char* data, qsizetype size, qint64 expected);
    // Drops the body; its buffer stays with the thread for its next request.
    void releaseResponse();
    void closeSession(); // the handle goes back to this thread, its connections kept
    void post(WebRequestStatus id, platform::LParam lParam = 0) const;
    int readLocalFile(const QString& url, bool headersOnly);
    bool loadStoredProxyAccount();
    // Stores a proxy account; the new account's id goes to `storedId`.
    bool storeProxyCredentials(int accountId, const QString& userName, const QString& password, const QString& tag,
                               int* storedId);
    bool storeHttpCredentials(int accountId, const QString& url, const QString& userName, const QString& password,
                              int* storedId);
    QString rssDbPath() const;

    platform::http::Easy m_session; // one libcurl handle of the thread's while a request runs
    std::atomic<bool> m_cancelled{false};
    std::shared_ptr<CancelToken> m_cancelToken;

    int m_nLastSystemError = 0;
    int m_nStatus = -1;
    bool m_bBodyOverCap = false;
    QString m_strRefusedRedirect;
    QString m_strURL;
    QString m_strEffectiveURL;
    QString m_strUserAgent = QStringLiteral("Zemtu/2.5");
    QString m_strProxyUser;
    QString m_strProxyPassword;
    QString m_strDataFolder;
    platform::http::ProxySettings m_proxySettings;
    bool m_bProxyInUse = false;
    bool m_bProxyAccountLoaded = false;
    int m_nProxyAccountId = -1;
    QString m_strProxyServerName;
    bool m_bUseDbThread = false;
    int m_nWebAccountId = -1;
    bool m_bWebAccountSaved = false;
    QByteArray m_response;
    BomState m_bom;
    QString m_strContentType;
    QString m_strRawHeaders;
    QString m_strSetCookie;
    QString m_strCookie;
    QList<QPair<QString, QString>> m_headers; // extra headers, in the order first set
    QStringList m_params;                     // "name=value", in the order added
};

// Thread-safe test hooks of the process-wide authentication state.
bool WebRequestProxyPromptCancelled();
void SetWebRequestProxyPromptCancelled(bool cancelled);

} // namespace core
