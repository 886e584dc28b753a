// CWebRequest::Execute: one request, in its order of steps, over a libcurl handle. libcurl never follows
// a redirect or picks a proxy on its own here: the redirect loop, the proxy choice and the
// answers to 401 and 407 are ours, so that credentials and bodies stay with their origin.
#include "core/web_request.h"

#include "core/auth_prompt.h"
#include "core/response_decoding.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVarLengthArray>

#include <curl/curl.h>

#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace core {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace http = platform::http;

// At most one request at a time asks the user or a proxy for credentials.
std::timed_mutex g_authMutex;
std::atomic<bool> g_proxyPromptCancelled{false};

struct SplitUrl {
    QString scheme; // lower case
    QString host;   // as written, IPv6 with its brackets
    int port = 0;
    QString path;   // with its query, without a fragment; "/" at least
};

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("ftp"))
        return 21;
    return 0;
}

std::optional<SplitUrl> splitUrl(const QString& text)
{
    const QString url = text.trimmed();
    const qsizetype sep = url.indexOf(QLatin1String("://"));
    if (sep <= 0)
        return std::nullopt;
    SplitUrl u;
    u.scheme = url.left(sep).toLower();
    for (qsizetype i = 0; i < u.scheme.size(); ++i) {
        const QChar c = u.scheme.at(i);
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                        || (i > 0 && (c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')));
        if (!ok)
            return std::nullopt;
    }
    const QString rest = url.mid(sep + 3);
    if (u.scheme == QLatin1String("file")) {
        u.path = rest;
        return u;
    }
    qsizetype end = rest.size();
    for (const char c : {'/', '?', '#'}) {
        const qsizetype at = rest.indexOf(QLatin1Char(c));
        if (at >= 0 && at < end)
            end = at;
    }
    QString authority = rest.left(end);
    QString path = rest.mid(end);
    const qsizetype hash = path.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        path.truncate(hash);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1); // credentials in an address are never sent
    QString portText;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        u.host = authority.left(close + 1);
        const QString after = authority.mid(close + 1);
        if (after.startsWith(QLatin1Char(':')))
            portText = after.mid(1);
        else if (!after.isEmpty())
            return std::nullopt;
    } else {
        const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        u.host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0)
            portText = authority.mid(colon + 1);
    }
    if (u.host.isEmpty())
        return std::nullopt;
    u.port = defaultPort(u.scheme);
    if (!portText.isEmpty()) {
        bool ok = false;
        const int p = portText.toInt(&ok);
        if (!ok || p <= 0 || p > 65535)
            return std::nullopt;
        u.port = p;
    }
    u.path = path;
    return u;
}

// The bytes of a request target that may not stand in it as they are, escaped.
QByteArray escapeTarget(const QString& path)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = path.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F || b == '"' || b == '<' || b == '>' || b == '\\' || b == '^' || b == '`'
            || b == '{' || b == '|' || b == '}') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            out += char(b);
        }
    }
    return out;
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString hostPort(const SplitUrl& u)
{
    QString s = u.host;
    if (u.port != defaultPort(u.scheme))
        s += QLatin1Char(':') + QString::number(u.port);
    return s;
}

QString originOf(const SplitUrl& u)
{
    return u.scheme + QStringLiteral("://") + u.host.toLower() + QLatin1Char(':') + QString::number(u.port);
}

// The method a challenge asks for, as libcurl's mask: Digest when offered, else Basic.
long authMaskFor(const QList<QByteArray>& challenges)
{
    for (const QByteArray& c : challenges) {
        if (c.trimmed().split(' ').value(0).toLower() == "digest")
            return CURLAUTH_DIGEST;
    }
    return CURLAUTH_BASIC;
}

QString cutForDialog(const QString& url)
{
    return url.size() > 55 ? url.left(55) + QStringLiteral("...") : url;
}

// The name of a "Name: value" line, trimmed (empty without a colon).
QByteArrayView headerName(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArrayView() : QByteArrayView(line).first(colon).trimmed();
}

bool sameHeaderName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A request's header lines as libcurl takes them. Requests one after another mostly send the
// same lines: a thread keeps its last list and hands it on while they are. A request holds the
// list it set on its handle, so one made meanwhile (inside a login question) frees nothing of it.
struct RequestHeaders {
    std::vector<QByteArray> lines;
    http::HeaderList list;

    static std::shared_ptr<const RequestHeaders> For(std::vector<QByteArray> lines)
    {
        thread_local std::shared_ptr<const RequestHeaders> last;
        if (last && last->lines == lines)
            return last;
        auto made = std::make_shared<RequestHeaders>();
        for (const QByteArray& line : lines)
            made->list.append(line);
        made->lines = std::move(lines);
        last = made;
        return last;
    }
};

} // namespace

bool WebRequestProxyPromptCancelled()
{
    return g_proxyPromptCancelled.load();
}

void SetWebRequestProxyPromptCancelled(bool cancelled)
{
    g_proxyPromptCancelled.store(cancelled);
}

// The state of one Execute and the libcurl callbacks.
class WebRequestExecution {
public:
    WebRequestExecution(CWebRequest& r, int mode, const QString& filePath, bool headersOnly)
        : r(r), mode(mode), filePath(filePath), headersOnly(headersOnly)
    {
    }
    ~WebRequestExecution()
    {
        if (authLock.owns_lock())
            authLock.unlock();
    }

    int run(const QString& urlArgument);

private:
    // One answer as the header callback saw it (the last response of a transfer wins). Its
    // header lines are kept as they are sent on ("Name: value\r\n", trimmed) in one block with
    // the places of their names and values: an answer costs a few appends, not a pair of
    // strings a line.
    struct Exchange {
        struct Field {
            qsizetype name = 0;
            qsizetype nameSize = 0;
            qsizetype value = 0;
            qsizetype valueSize = 0;
        };
        int status = 0;
        bool headersComplete = false;
        QByteArray statusLine;
        QByteArray block;
        QVarLengthArray<Field, 24> fields;
        QList<QByteArray> setCookies; // of every response of the transfer
        bool abortedOnPurpose = false;
        bool fileFailed = false;
        bool tooLarge = false;
        bool bodyStarted = false;
        // The proxy's answers to CONNECT, before an https tunnel is open: never the site's.
        bool tunnelOpen = true;
        int connectStatus = 0;
        QList<QPair<QByteArray, QByteArray>> connectHeaders;

        QByteArrayView nameOf(const Field& f) const { return QByteArrayView(block.constData() + f.name, f.nameSize); }
        QByteArray valueOf(const Field& f) const { return QByteArray(block.constData() + f.value, f.valueSize); }
        void clearHeaders()
        {
            block.clear();
            fields.clear();
        }
        void addHeader(QByteArrayView name, QByteArrayView value)
        {
            if (block.isEmpty())
                block.reserve(1024);
            Field f;
            f.name = block.size();
            f.nameSize = name.size();
            block.append(name.data(), name.size());
            block.append(": ", 2);
            f.value = block.size();
            f.valueSize = value.size();
            block.append(value.data(), value.size());
            block.append("\r\n", 2);
            fields.append(f);
        }
        // A folded line continues the last value.
        void continueLast(QByteArrayView more)
        {
            Field& f = fields.last();
            block.chop(2);
            block.append(' ');
            block.append(more.data(), more.size());
            block.append("\r\n", 2);
            f.valueSize += 1 + more.size();
        }
        // The status line and the header lines, as the answer's raw headers.
        QByteArray raw() const
        {
            QByteArray out;
            out.reserve(statusLine.size() + block.size() + 4);
            out += statusLine;
            out += "\r\n";
            out += block;
            out += "\r\n";
            return out;
        }

        QByteArray header(const char* name) const
        {
            for (const Field& f : fields) {
                if (nameOf(f).compare(name, Qt::CaseInsensitive) == 0)
                    return valueOf(f);
            }
            return QByteArray();
        }
        QList<QByteArray> headerValues(const char* name) const
        {
            QList<QByteArray> out;
            for (const Field& f : fields) {
                if (nameOf(f).compare(name, Qt::CaseInsensitive) == 0)
                    out << valueOf(f);
            }
            return out;
        }
    };

    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static size_t onBody(char* data, size_t size, size_t count, void* user);
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);
    static int onConnected(void* user, char*, char*, int, int);

    bool cancelled() const { return r.IsCancelled(); }
    bool deadlinePassed() const { return deadline && Clock::now() >= *deadline; }
    // Time spent waiting for the user (or for another request's question) is no network time.
    void pauseDeadline(Clock::duration waited)
    {
        if (deadline)
            *deadline += waited;
    }

    int finish(int status);
    int fail(int code); // a transport failure: the code is the status and the last system error
    bool buildRequestData();
    bool prepareAttempt();
    bool perform(Exchange& x, CURLcode& code);
    bool takeAuthLock(std::chrono::milliseconds& waited);
    bool openDownloadFile(Exchange& x);

    CWebRequest& r;
    int mode;
    const QString filePath;
    const bool headersOnly;

    // Per request.
    bool haveServer = false;
    SplitUrl remembered;
    QSet<QString> originsLookedUp; // origins whose stored web account was tried
    bool userTypedSite = false;
    bool saveAsked = false;
    bool userTypedProxy = false;
    bool proxyDialogAnswered = false;
    bool proxyStored = false;
    int attempts = 0;
    int sitePrompts = 0;
    int proxyPrompts = 0;
    std::optional<Clock::time_point> deadline;
    bool deadlineHit = false;
    bool postedConnecting = false; // 2056 of this attempt
    bool postedConnected = false;  // 2057 to 2059 of this attempt
    bool bodyCarried = true; // false once a redirect left the first origin
    bool seeOther = false;   // a 303 turned the request into a plain GET
    QString firstOrigin;
    std::unique_lock<std::timed_mutex> authLock{g_authMutex, std::defer_lock};

    // Site credentials and where they belong.
    bool applySite = false;
    QString siteUser;
    QString sitePassword;
    QString siteOrigin;
    QString siteUrl;
    long siteAuthMask = CURLAUTH_BASIC;
    QString typedProxyUser;
    QString typedProxyPassword;

    // Per attempt.
    SplitUrl current;
    QString currentOrigin; // originOf(current)
    QString attemptUrl;  // scheme://host[:port]/path as sent
    QString proxyUrl;    // the proxy of this attempt, empty when direct
    QByteArray requestData;
    QByteArray uploadBytes;
    QString uploadName;
    QString boundary;
    std::shared_ptr<const RequestHeaders> headers; // set on the handle until the request ends
    std::unique_ptr<QFile> downloadFile;
    Exchange* exchange = nullptr;
};

size_t WebRequestExecution::onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<WebRequestExecution*>(user);
    Exchange& x = *self->exchange;
    const size_t n = size * count;
    const QByteArrayView line(data, qsizetype(n));
    const bool blank = line == QByteArrayView("\r\n") || line == QByteArrayView("\n");
    if (!x.tunnelOpen) {
        const QByteArray copy = line.toByteArray();
        if (copy.startsWith("HTTP/")) {
            x.connectStatus = copy.trimmed().split(' ').value(1).toInt();
            x.connectHeaders.clear();
        } else if (blank) {
            x.tunnelOpen = x.connectStatus >= 200 && x.connectStatus < 300;
        } else if (const qsizetype colon = copy.indexOf(':'); colon > 0) {
            x.connectHeaders.append({copy.left(colon).trimmed(), copy.mid(colon + 1).trimmed()});
        }
        return n;
    }
    if (line.startsWith("HTTP/")) {
        x.statusLine = line.trimmed().toByteArray();
        // The code is the second word of the status line.
        x.status = 0;
        const qsizetype space = x.statusLine.indexOf(' ');
        if (space > 0) {
            qsizetype end = x.statusLine.indexOf(' ', space + 1);
            if (end < 0)
                end = x.statusLine.size();
            x.status = QByteArrayView(x.statusLine).sliced(space + 1, end - space - 1).toInt();
        }
        x.clearHeaders();
        x.headersComplete = false;
        return n;
    }
    if (blank) {
        x.headersComplete = true;
        return n;
    }
    if ((line.startsWith(' ') || line.startsWith('\t')) && !x.fields.isEmpty()) {
        x.continueLast(line.trimmed());
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArrayView name = line.first(colon).trimmed();
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        x.addHeader(name, value);
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            x.setCookies.append(value.toByteArray());
    }
    return n;
}

size_t WebRequestExecution::onBody(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<WebRequestExecution*>(user);
    Exchange& x = *self->exchange;
    const size_t n = size * count;
    if (!x.tunnelOpen)
        return n; // what a proxy says about its tunnel is not the page
    // Only the body of a 200 answer is read; others end the transfer here.
    if (x.status != 200 || self->headersOnly) {
        x.abortedOnPurpose = true;
        return 0;
    }
    if (!x.bodyStarted) {
        if (self->mode == CWebRequest::MODE_DOWNLOAD && !self->openDownloadFile(x))
            return 0;
        x.bodyStarted = true;
        self->r.post(WebRequestStatus::WM_WEBREQUEST_READING);
    }
    if (self->downloadFile) {
        if (self->downloadFile->write(data, qint64(n)) != qint64(n)) {
            x.fileFailed = true;
            return 0;
        }
    } else {
        const qint64 cap = self->r.m_nMaxBodyBytes;
        if (cap > 0 && qint64(self->r.m_response.size()) + qint64(n) > cap) {
            x.tooLarge = true;
            return 0;
        }
        curl_off_t expected = -1;
        if (self->r.m_response.isNull())
            curl_easy_getinfo(self->r.m_session.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        self->r.appendResponse(data, qsizetype(n), qint64(expected));
    }
    self->r.post(WebRequestStatus::WM_WEBREQUEST_READ_CHUNK, platform::LParam(n));
    return n;
}

int WebRequestExecution::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* self = static_cast<WebRequestExecution*>(user);
    if (self->cancelled())
        return 1;
    if (self->deadlinePassed()) {
        self->deadlineHit = true;
        return 1;
    }
    return 0;
}

// A new connection is about to be made: 2056.
curl_socket_t WebRequestExecution::onOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    auto* self = static_cast<WebRequestExecution*>(user);
    if (!self->postedConnecting) {
        self->postedConnecting = true;
        self->r.post(WebRequestStatus::WM_WEBREQUEST_CONNECTING);
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The connection stands (a new one, or one kept from before) and the request is about to go
// out: 2057, 2058 and 2059, once an attempt.
int WebRequestExecution::onConnected(void* user, char*, char*, int, int)
{
    auto* self = static_cast<WebRequestExecution*>(user);
    if (self->postedConnected)
        return CURL_PREREQFUNC_OK;
    if (!self->postedConnecting) {
        self->postedConnecting = true;
        self->r.post(WebRequestStatus::WM_WEBREQUEST_CONNECTING);
    }
    self->postedConnected = true;
    self->r.post(WebRequestStatus::WM_WEBREQUEST_CONNECTED);
    self->r.post(WebRequestStatus::WM_WEBREQUEST_OPENING);
    self->r.post(WebRequestStatus::WM_WEBREQUEST_OPENED);
    return CURL_PREREQFUNC_OK;
}

bool WebRequestExecution::openDownloadFile(Exchange& x)
{
    downloadFile = std::make_unique<QFile>(filePath);
    if (!downloadFile->open(QIODevice::WriteOnly | QIODevice::Truncate,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        downloadFile.reset();
        x.fileFailed = true;
        return false;
    }
    return true;
}

// The end of a request: its status kept, its handle given back.
int WebRequestExecution::finish(int status)
{
    r.m_nStatus = status;
    r.closeSession();
    return status;
}

int WebRequestExecution::fail(int code)
{
    r.m_nLastSystemError = code;
    return finish(code);
}

// The request data from the parameters, in their order.
bool WebRequestExecution::buildRequestData()
{
    QString data;
    boundary.clear();
    for (const QString& param : r.m_params) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = param.left(eq);
        const QString value = param.mid(eq + 1);
        if (mode == CWebRequest::MODE_UPLOAD) {
            if (boundary.isEmpty())
                boundary = CWebRequest::MakeBoundary();
            data += QStringLiteral("--") + boundary + QStringLiteral("\r\nContent-Disposition: form-data; name=\"") + name
                    + QStringLiteral("\"\r\n\r\n") + value + QStringLiteral("\r\n");
        } else {
            if (!data.isEmpty())
                data += QLatin1Char('&');
            data += name + QLatin1Char('=') + EscapeURLBytes(value, r.m_nKeepHyphen == 1);
        }
    }
    if (mode == CWebRequest::MODE_UPLOAD && boundary.isEmpty())
        boundary = CWebRequest::MakeBoundary();
    requestData.clear();
    ToUTF8(data, requestData);
    return true;
}

// The attempt on the handle: method, target, body, headers, time-outs, proxy.
bool WebRequestExecution::prepareAttempt()
{
    CURL* h = r.m_session.get();
    const bool https = current.scheme == QLatin1String("https");

    // Method and target.
    QString target = current.path;
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr); // also makes the handle a POST...
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);         // ...so GET comes after it
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    int effectiveMode = mode;
    if ((!bodyCarried || seeOther) && (mode == CWebRequest::MODE_POST || mode == CWebRequest::MODE_UPLOAD))
        effectiveMode = CWebRequest::MODE_GET; // a body never follows a redirect to another origin, nor a 303
    QByteArray contentType("Content-Type: application/x-www-form-urlencoded");
    switch (effectiveMode) {
    case CWebRequest::MODE_GET:
        // Not a form that was turned into a GET, nor the address a 303 named.
        if (!requestData.isEmpty() && mode == CWebRequest::MODE_GET && !seeOther)
            target += (target.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QString::fromUtf8(requestData);
        break;
    case CWebRequest::MODE_POST:
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(requestData.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, requestData.constData());
        break;
    case CWebRequest::MODE_UPLOAD:
        contentType = "Content-Type: multipart/form-data; boundary=" + boundary.toUtf8();
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(uploadBytes.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, uploadBytes.constData());
        break;
    case CWebRequest::MODE_DOWNLOAD:
        if (!requestData.isEmpty() && bodyCarried && !seeOther) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(requestData.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, requestData.constData());
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
        }
        break;
    }
    if (headersOnly && r.m_bHeadForCheck && effectiveMode == CWebRequest::MODE_GET)
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const QByteArray url = current.scheme.toUtf8() + "://" + current.host.toUtf8() + ':' + QByteArray::number(current.port)
                           + escapeTarget(target);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());

    // Headers, each only once; the fixed ones come first.
    std::vector<QByteArray> lines;
    lines.reserve(std::size_t(8 + r.m_headers.size()));
    auto add = [&](QByteArray line) {
        const QByteArrayView name = headerName(line);
        if (sameHeaderName(name, "accept-encoding")) // sent by the transport, which also decodes the answer
            return;
        for (const QByteArray& taken : lines) {
            if (sameHeaderName(headerName(taken), name))
                return;
        }
        lines.push_back(std::move(line));
    };
    add(contentType);
    if (!r.m_strUserAgent.isEmpty())
        add("User-Agent: " + r.m_strUserAgent.toUtf8());
    add("Cache-Control: no-cache");
    add("Connection: Keep-Alive");
    add("Accept: */*");
    if (https)
        add("Pragma: no-cache");
    for (const auto& [name, value] : r.m_headers)
        add(name.toUtf8() + ':' + value.toUtf8());
    add("Expect:"); // no 100-continue round before a body
    headers = RequestHeaders::For(std::move(lines));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers->list.get());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");

    // Time-outs: a connect limit, and a stall limit while sending or waiting for bytes.
    auto seconds = [](int s) { return long(s > 0 ? s : 30); };
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, seconds(r.m_nConnectTimeout) * 1000L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(seconds(r.m_nSendTimeout), seconds(r.m_nReceiveTimeout)));

    // The proxy of this address: ours decides, libcurl is told "none" for a direct one.
    proxyUrl = http::proxyForUrl(r.m_proxySettings, current.scheme, current.host, current.port);
    curl_easy_setopt(h, CURLOPT_PROXY, proxyUrl.isEmpty() ? "" : proxyUrl.toUtf8().constData());
    return true;
}

bool WebRequestExecution::perform(Exchange& x, CURLcode& code)
{
    CURL* h = r.m_session.get();

    // Credentials, each only for where it belongs.
    if (applySite && currentOrigin == siteOrigin && !siteUser.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, siteAuthMask);
        curl_easy_setopt(h, CURLOPT_USERNAME, siteUser.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, sitePassword.isEmpty() ? nullptr : sitePassword.toUtf8().constData());
    } else {
        curl_easy_setopt(h, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(h, CURLOPT_PASSWORD, nullptr);
    }
    const QString pu = userTypedProxy ? typedProxyUser : r.m_strProxyUser;
    const QString pp = userTypedProxy ? typedProxyPassword : r.m_strProxyPassword;
    if (!proxyUrl.isEmpty() && !pu.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, pu.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, pp.isEmpty() ? nullptr : pp.toUtf8().constData());
    } else {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, nullptr);
    }

    // The user's cookies for this address.
    const QByteArray cookies = http::cookieHeaderFor(attemptUrl);
    curl_easy_setopt(h, CURLOPT_COOKIE, cookies.isEmpty() ? nullptr : cookies.constData());

    // Send and take the answer.
    x.tunnelOpen = proxyUrl.isEmpty() || current.scheme != QLatin1String("https");
    exchange = &x;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &WebRequestExecution::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WebRequestExecution::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &WebRequestExecution::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &WebRequestExecution::onOpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &WebRequestExecution::onConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
    // The progress callback ends the transfer at the deadline; libcurl's own limit, a little
    // later, is only the backstop.
    long limitMs = 0;
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        limitMs = long(std::max<long long>(left, 1)) + 1000L;
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limitMs);
    code = static_cast<CURLcode>(http::performOnThread(h));
    exchange = nullptr;
    if (downloadFile)
        downloadFile->close();
    http::storeSetCookies(attemptUrl, x.setCookies);
    return true;
}

bool WebRequestExecution::takeAuthLock(std::chrono::milliseconds& waited)
{
    const auto start = Clock::now();
    const bool uiThread = platform::isUiThread();
    bool taken = false;
    // The wait ends with the lock or with a Cancel.
    while (!cancelled()) {
        if (authLock.try_lock_for(10ms)) {
            taken = true;
            break;
        }
        // The UI thread keeps serving messages while it waits: the holder may need it for a dialog.
        if (uiThread)
            platform::waitUntil([] { return false; }, 20ms);
    }
    const auto spent = Clock::now() - start;
    pauseDeadline(spent);
    waited = std::chrono::duration_cast<std::chrono::milliseconds>(spent);
    return taken;
}

int WebRequestExecution::run(const QString& urlArgument)
{
    // The object's address is the one accounts and dialogs use; redirects change only
    // the local one.
    if (!urlArgument.isEmpty())
        r.m_strURL = urlArgument;
    QString localUrl = r.m_strURL;
    r.m_bWebAccountSaved = false;
    r.m_nWebAccountId = -1; // found again for the address that asks
    if (r.m_nDeadline > 0)
        deadline = Clock::now() + std::chrono::seconds(r.m_nDeadline);

    for (;;) {
        // The attempt limit: the first try and every redirect.
        ++attempts;
        if (r.m_nAttemptLimit != -1 && attempts > r.m_nAttemptLimit) {
            r.m_nStatus = -5;
            return -5;
        }
        // Nothing of the last answer stays.
        r.resetAnswer();
        if (cancelled())
            return fail(http::ERROR_INTERNET_OPERATION_CANCELLED);
        if (deadlinePassed())
            return fail(http::ERROR_INTERNET_TIMEOUT);
        postedConnecting = postedConnected = false;

        // The address; relative ones are completed from the last server.
        if (auto split = splitUrl(localUrl)) {
            current = *split;
            haveServer = current.scheme != QLatin1String("file");
            if (haveServer)
                remembered = current;
        } else {
            if (!haveServer) {
                r.m_nStatus = -2;
                return -2;
            }
            current = remembered;
            if (localUrl.startsWith(QLatin1Char('/'))) {
                current.path = localUrl;
            } else {
                const QString base = remembered.path.section(QLatin1Char('?'), 0, 0); // a "/" in a query is no folder
                const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
                current.path = slash < 0 ? localUrl : base.left(slash + 1) + localUrl;
            }
            remembered.path = current.path;
        }
        currentOrigin = originOf(current);
        if (firstOrigin.isEmpty())
            firstOrigin = currentOrigin;
        else if (currentOrigin != firstOrigin)
            bodyCarried = false;

        // The effective address.
        r.m_strEffectiveURL = current.scheme == QLatin1String("file")
                                  ? QStringLiteral("file://") + current.path
                                  : current.scheme + QStringLiteral("://") + hostPort(current) + current.path;
        attemptUrl = r.m_strEffectiveURL;

        // Local files are read here.
        if (current.scheme == QLatin1String("file"))
            return r.readLocalFile(localUrl.trimmed(), headersOnly);

        // Only http and https go out; the stored proxy account is read once, and only for an
        // address that goes through a proxy: a direct one (loopback, bypassed, no proxy in the
        // environment) would ask the database thread for nothing, a round trip per request.
        if (current.scheme != QLatin1String("http") && current.scheme != QLatin1String("https"))
            return fail(http::ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        if (r.m_bProxyInUse && r.m_bUseStoredProxyAccount && !r.m_bProxyAccountLoaded &&
            !http::proxyForUrl(r.m_proxySettings, current.scheme, current.host, current.port).isEmpty()) {
            r.m_bProxyAccountLoaded = true;
            r.loadStoredProxyAccount();
        }

        // The session.
        if (!r.m_session) {
            r.m_session = http::takeThreadEasy(); // with the connections of this thread's requests
            if (!r.m_session)
                return fail(http::ERROR_INTERNET_INTERNAL_ERROR);
            CURL* h = r.m_session.get();
            curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        }

        // The request data. The connection and the request are made by libcurl, whose callbacks
        // post 2056 to 2059 when they really happen.
        buildRequestData();

        // The request of the mode.
        if (mode == CWebRequest::MODE_UPLOAD) {
            QFile file(filePath);
            if (!file.open(QIODevice::ReadOnly)) {
                r.m_nStatus = -4;
                return -4;
            }
            uploadName = QFileInfo(filePath).fileName();
            const QByteArray fileBytes = file.readAll();
            file.close();
            // The file goes out byte for byte, whatever it holds.
            uploadBytes = requestData;
            uploadBytes += "--" + boundary.toUtf8() + "\r\nContent-Disposition: form-data; name=\"content\"; filename=\""
                           + uploadName.toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
            uploadBytes += fileBytes;
            uploadBytes += "\r\n--" + boundary.toUtf8() + "--\r\n";
        } else if (mode != CWebRequest::MODE_GET && mode != CWebRequest::MODE_POST && mode != CWebRequest::MODE_DOWNLOAD) {
            return finish(-1);
        }

        // Flags, headers and time-outs.
        prepareAttempt();

        // Send, and again after every answer to 401 or 407. Only a redirect
        // leaves this loop without returning.
        for (;;) {
            Exchange x;
            CURLcode code = CURLE_OK;
            downloadFile.reset();
            if (cancelled())
                return fail(http::ERROR_INTERNET_OPERATION_CANCELLED);
            if (deadlinePassed())
                return fail(http::ERROR_INTERNET_TIMEOUT);
            perform(x, code);
            CURL* h = r.m_session.get();
            if (code == CURLE_ABORTED_BY_CALLBACK && cancelled())
                return fail(http::ERROR_INTERNET_OPERATION_CANCELLED);
            // The whole request ran out of time: the deadline, not the stall limit.
            if (deadlineHit || (code == CURLE_OPERATION_TIMEDOUT && deadlinePassed())) {
                r.releaseResponse();
                return fail(http::ERROR_INTERNET_TIMEOUT);
            }
            if (x.tooLarge) {
                r.releaseResponse(); // a body over the cap is not kept
                r.m_nStatus = -6;
                r.m_bBodyOverCap = true;
                return -6;
            }

            // The status of the answer.
            long connectCode = 0;
            curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
            QByteArray proxyServerHeader;
            int status = 0;
            if (x.headersComplete && x.status > 0) {
                status = x.status;
            } else if (connectCode == 407 && !proxyUrl.isEmpty()) {
                status = 407; // the proxy refused the tunnel
                for (const auto& [name, value] : x.connectHeaders) {
                    if (name.compare("Server", Qt::CaseInsensitive) == 0)
                        proxyServerHeader = value;
                }
            } else if (code == CURLE_SEND_ERROR) {
                r.m_nStatus = -7;
                return -7;
            } else if (code != CURLE_OK) {
                return fail(http::internetErrorOf(code, h));
            } else {
                return finish(-1);
            }
            r.m_nStatus = status;

            // Redirects, only to http and https, and only where the caller lets them go. 303
            // asks for the new address with GET and no body; 307 and 308 keep the method and
            // body (which still stay with their origin).
            if (isRedirectStatus(status)) {
                const QString location = QString::fromUtf8(x.header("Location")).trimmed();
                if (!location.isEmpty()) {
                    const auto target = splitUrl(location);
                    const bool relative = !location.contains(QLatin1String("://"));
                    if (relative || (target && (target->scheme == QLatin1String("http") || target->scheme == QLatin1String("https")))) {
                        // A relative address stays on the server that answered.
                        const SplitUrl& next = relative ? current : *target;
                        const QUrl nextUrl(next.scheme + QStringLiteral("://") + hostPort(next) + QLatin1Char('/'));
                        if (r.m_redirectAllowed && !r.m_redirectAllowed(nextUrl)) {
                            r.m_strRefusedRedirect = next.scheme + QStringLiteral("://") + hostPort(next);
                            r.releaseResponse();
                            return finish(status);
                        }
                        if (status == 303)
                            seeOther = true;
                        localUrl = location;
                        break;
                    }
                }
            }

            // A 200 answer and its body.
            bool bodyFailed = false;
            if (status == 200) {
                r.m_strContentType = QString::fromUtf8(x.header("Content-Type"));
                r.m_strRawHeaders = QString::fromUtf8(x.raw());
                r.m_strSetCookie = QString::fromUtf8(x.header("Set-Cookie"));
                r.m_strCookie = QString::fromUtf8(x.header("Cookie"));
                if (!headersOnly) {
                    if (!x.bodyStarted && !x.fileFailed) {
                        if (mode == CWebRequest::MODE_DOWNLOAD && !openDownloadFile(x)) {
                            r.m_nStatus = -3;
                            return -3;
                        }
                        if (downloadFile)
                            downloadFile->close();
                        r.post(WebRequestStatus::WM_WEBREQUEST_READING);
                    }
                    if (x.fileFailed) {
                        r.m_nStatus = -3;
                        return -3;
                    }
                    if (code != CURLE_OK && !x.abortedOnPurpose)
                        bodyFailed = true;
                    r.post(WebRequestStatus::WM_WEBREQUEST_READ_CHUNK, 0);
                    r.post(WebRequestStatus::WM_WEBREQUEST_READ_DONE);
                }
                downloadFile.reset();
                if (userTypedSite) {
                    if (r.m_bNotifyWndSet)
                        r.m_hNotifyWnd.post(static_cast<std::uint32_t>(WebRequestStatus::WM_WEBREQUEST_SITE_ACCEPTED), 0, 0,
                                            std::make_shared<WebRequestAccountNotice>(WebRequestAccountNotice{r.m_nWebAccountId, siteUser}));
                    if (saveAsked) {
                        int storedId = -1;
                        r.m_bWebAccountSaved = r.storeHttpCredentials(r.m_nWebAccountId, siteUrl, siteUser, sitePassword, &storedId);
                        if (r.m_bWebAccountSaved && storedId >= 0)
                            r.m_nWebAccountId = storedId;
                        saveAsked = false;
                    }
                }
            }

            // Proxy credentials the user typed and the proxy took.
            if (status == 200 || status == 401 || status == 404) {
                if (r.m_bProxyInUse && userTypedProxy) {
                    if (r.m_bNotifyWndSet)
                        r.m_hNotifyWnd.post(static_cast<std::uint32_t>(WebRequestStatus::WM_WEBREQUEST_PROXY_ACCEPTED), 0, 0,
                                            std::make_shared<WebRequestAccountNotice>(WebRequestAccountNotice{r.m_nProxyAccountId, typedProxyUser}));
                    if (r.m_bUseStoredProxyAccount && !proxyStored) {
                        int storedId = -1;
                        if (r.storeProxyCredentials(r.m_nProxyAccountId, typedProxyUser, typedProxyPassword,
                                                    r.m_strProxyServerName, &storedId)) {
                            r.m_nProxyAccountId = storedId;
                            r.m_strProxyUser = typedProxyUser.trimmed();
                            r.m_strProxyPassword = typedProxyPassword;
                        }
                        proxyStored = true;
                    }
                }
                if (proxyDialogAnswered)
                    g_proxyPromptCancelled.store(false);
            }

            // A body that could not be read whole.
            if (bodyFailed) {
                const int s = mode == CWebRequest::MODE_DOWNLOAD ? -3 : -6;
                r.m_nStatus = s;
                return s;
            }

            if (status != 401 && status != 407)
                return finish(status);

            // Authentication, one request at a time.
            if (!authLock.owns_lock()) {
                std::chrono::milliseconds waited{0};
                if (!takeAuthLock(waited))
                    return fail(http::ERROR_INTERNET_OPERATION_CANCELLED);
                if (waited > 100ms && status == 407 && !proxyUrl.isEmpty()) {
                    if (g_proxyPromptCancelled.load()) {
                        r.m_nStatus = 407;
                        return 407;
                    }
                    // Another request asked meanwhile: try what it obtained.
                    if (r.m_bUseStoredProxyAccount && !userTypedProxy)
                        r.loadStoredProxyAccount();
                    continue;
                }
            }
            const QString attemptOrigin = originOf(current);
            // Accounts are looked up, shown and kept for the address that asked: the object's
            // address until a redirect, then the one the redirect led to.
            const QString askingUrl = attempts == 1 ? r.m_strURL : attemptUrl;
            if (status == 401 && r.m_bAnswerSiteAuth) {
                siteAuthMask = authMaskFor(x.headerValues("WWW-Authenticate"));
                if (!originsLookedUp.contains(attemptOrigin)) {
                    originsLookedUp.insert(attemptOrigin);
                    int id = -1;
                    QString user;
                    QString password;
                    const bool found = r.GetHttpCredentials(askingUrl, id, user, password) == 0;
                    if (cancelled())
                        return fail(http::ERROR_INTERNET_OPERATION_CANCELLED);
                    // The id belongs to this address, or there is none: never one kept from
                    // an address before a redirect.
                    r.m_nWebAccountId = found ? id : -1;
                    if (found) {
                        siteUser = user;
                        sitePassword = password;
                        siteOrigin = attemptOrigin;
                        siteUrl = askingUrl;
                        applySite = true;
                        userTypedSite = false;
                        continue;
                    }
                }
                if (!r.m_bMayAskUser)
                    return finish(401);
                ++sitePrompts;
                if (r.m_nSitePromptLimit >= 0 && sitePrompts > r.m_nSitePromptLimit)
                    return finish(401);
                const auto asked = Clock::now();
                const std::optional<SiteLoginAnswer> answer =
                    authPrompt().askSiteLoginCancellable(cutForDialog(askingUrl), r.m_cancelled);
                pauseDeadline(Clock::now() - asked);
                if (cancelled())
                    return fail(http::ERROR_INTERNET_OPERATION_CANCELLED);
                if (!answer)
                    return finish(401);
                siteUser = answer->userName;
                sitePassword = answer->password;
                saveAsked = answer->save;
                siteOrigin = attemptOrigin;
                siteUrl = askingUrl;
                userTypedSite = true;
                applySite = true;
                continue;
            }
            // A 401 that the site may not be answered for ends here, and only the proxy that
            // this request goes through is given a proxy password.
            if (status == 401 || proxyUrl.isEmpty())
                return finish(status);
            ++proxyPrompts;
            if (r.m_nProxyPromptLimit >= 0 && proxyPrompts > r.m_nProxyPromptLimit)
                return finish(407);
            r.m_strProxyServerName = QString::fromUtf8(proxyServerHeader.isEmpty() ? x.header("Server") : proxyServerHeader);
            ProxyLoginQuestion question;
            if (r.m_bNotifyWndSet)
                question.parent = r.m_hNotifyWnd;
            question.proxyServerName = r.m_strProxyServerName;
            question.userName = userTypedProxy ? typedProxyUser : r.m_strProxyUser;
            question.errorCode = http::ERROR_INTERNET_INCORRECT_PASSWORD;
            const auto asked = Clock::now();
            const std::optional<ProxyLoginAnswer> answer = authPrompt().askProxyLoginCancellable(question, r.m_cancelled);
            pauseDeadline(Clock::now() - asked);
            if (cancelled())
                return fail(http::ERROR_INTERNET_OPERATION_CANCELLED);
            if (!answer) {
                g_proxyPromptCancelled.store(true);
                return finish(407);
            }
            if (answer->userName != r.m_strProxyUser || answer->password != r.m_strProxyPassword) {
                userTypedProxy = true;
                typedProxyUser = answer->userName;
                typedProxyPassword = answer->password;
            }
            proxyDialogAnswered = true;
        }
    }
}

int CWebRequest::Execute(int mode, const QString& url, const QString& filePath, bool headersOnly)
{
    // A Cancel that came before the start stops this request; this request consumes it.
    WebRequestExecution execution(*this, mode, filePath, headersOnly);
    const int status = execution.run(url);
    closeSession();
    m_cancelled.store(false);
    return status;
}

} // namespace core
