#include "platform/http.h"

#include "platform/cookie_jar.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::http {

namespace {

std::mutex g_caMutex;
QByteArray g_caBundle; // empty: the system's

QString proxyKeyPath()
{
    return QStringLiteral("Software\\") + QString::fromLatin1(kProxySubKey);
}

QString envValue(const char* name)
{
    const char* v = std::getenv(name);
    return v ? QString::fromLocal8Bit(v).trimmed() : QString();
}

// A proxy entry ("host:port" or "scheme://host:port") as a libcurl proxy URL.
QString asProxyUrl(const QString& entry, const QString& defaultScheme)
{
    const QString e = entry.trimmed();
    if (e.isEmpty())
        return QString();
    if (e.contains(QLatin1String("://")))
        return e;
    return defaultScheme + QStringLiteral("://") + e;
}

// no_proxy: "*", or comma/blank separated names that match the host and its sub-domains.
bool noProxyMatches(const QString& list, const QString& host)
{
    const QString h = host.toLower();
    const QStringList entries = list.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (QString e : entries) {
        e = e.toLower();
        if (e == QLatin1String("*"))
            return true;
        if (e.startsWith(QLatin1Char('.')))
            e.remove(0, 1);
        if (h == e || h.endsWith(QLatin1Char('.') + e))
            return true;
    }
    return false;
}

} // namespace

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void EasyDeleter::operator()(CURL* handle) const
{
    if (handle)
        curl_easy_cleanup(handle);
}

namespace {

constexpr long kReceiveBufferBytes = 256 * 1024;

// Our defaults, on a new handle or one just reset.
void applyDefaults(CURL* h)
{
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    // A receive buffer that takes a feed in a few reads rather than a read and a copy each 16 kB.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    std::lock_guard lock(g_caMutex);
    if (!g_caBundle.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, g_caBundle.constData());
        curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, g_caBundle.constData());
    }
}

} // namespace

Easy newEasy()
{
    globalInit();
    Easy easy(curl_easy_init());
    if (easy)
        applyDefaults(easy.get());
    return easy;
}

namespace {

// A request may run inside another one's wait on the same thread (a login question serves
// messages), so a thread keeps a few handles rather than one.
constexpr std::size_t kKeptPerThread = 4;
thread_local std::vector<Easy> t_kept;

} // namespace

Easy takeThreadEasy()
{
    if (t_kept.empty())
        return newEasy();
    Easy easy = std::move(t_kept.back());
    t_kept.pop_back();
    applyDefaults(easy.get());
    return easy;
}

void keepThreadEasy(Easy easy)
{
    if (!easy || t_kept.size() >= kKeptPerThread)
        return;
    // Every option back to libcurl's default at once, so the kept handle points at nothing
    // of the request that used it; the connection cache stays.
    curl_easy_reset(easy.get());
    t_kept.push_back(std::move(easy));
}

namespace {

struct MultiDeleter {
    void operator()(CURLM* multi) const
    {
        if (multi)
            curl_multi_cleanup(multi);
    }
};

// The thread's transfers and their kept-alive connections; a handle is in it only while it runs.
thread_local std::unique_ptr<CURLM, MultiDeleter> t_multi;
thread_local bool t_multiBusy = false;

// libcurl's own wait cap between two runs of a transfer, so its progress callback (cancel,
// deadline) is asked at least once a second while nothing arrives.
constexpr int kLongestWaitMs = 1000;
// As many kept-alive connections as curl_easy_perform keeps by default.
constexpr long kKeptConnections = 5;

using Clock = std::chrono::steady_clock;

// How long a thread looks for an answer before it sleeps, and how often it looks meanwhile.
constexpr std::chrono::microseconds kLookBeforeSleep{150};
constexpr std::chrono::microseconds kLookEvery{2};
// The last wait of this thread's transfers ended within kLookBeforeSleep.
thread_local bool t_nearPeer = true;

// Processors this process may run on (not those the machine has: it may be held to one).
bool severalProcessors()
{
    static const bool several = usableProcessorCount() > 1;
    return several;
}

void pauseBriefly(Clock::time_point until)
{
    while (Clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

} // namespace

int performOnThread(CURL* handle)
{
    if (t_multiBusy)
        return curl_easy_perform(handle);
    if (!t_multi) {
        globalInit();
        t_multi.reset(curl_multi_init());
        if (!t_multi)
            return curl_easy_perform(handle);
        curl_multi_setopt(t_multi.get(), CURLMOPT_MAXCONNECTS, kKeptConnections);
    }
    CURLM* multi = t_multi.get();
    if (curl_multi_add_handle(multi, handle) != CURLM_OK)
        return CURLE_FAILED_INIT;
    t_multiBusy = true;
    CURLcode result = CURLE_OK;
    bool done = false;
    CURLMcode mcode = CURLM_OK;
    // Work first: a new transfer is due at once, so waiting before its first run would only
    // cost a poll.
    while (!done && mcode == CURLM_OK) {
        int running = 0;
        mcode = curl_multi_perform(multi, &running);
        if (mcode != CURLM_OK)
            break;
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (!done) {
                result = CURLE_FAILED_INIT; // ended without a word: never reported as success
                done = true;
            }
            break;
        }
        if (t_nearPeer && severalProcessors()) {
            // A near server (loopback, the LAN) answers sooner than a sleeping processor wakes
            // up again: look for its answer for a moment before sleeping. One processor alone
            // would only keep the server from answering.
            int ready = 0;
            const auto until = Clock::now() + kLookBeforeSleep;
            for (;;) {
                mcode = curl_multi_wait(multi, nullptr, 0, 0, &ready);
                if (ready > 0 || mcode != CURLM_OK || Clock::now() >= until)
                    break;
                pauseBriefly(std::min(until, Clock::now() + kLookEvery));
            }
            if (ready > 0 || mcode != CURLM_OK)
                continue;
        }
        const auto slept = Clock::now();
        mcode = curl_multi_poll(multi, nullptr, 0, kLongestWaitMs, nullptr);
        // Only a thread whose last answer came soon keeps looking: a far server costs one look,
        // not one a wait.
        t_nearPeer = Clock::now() - slept < kLookBeforeSleep;
    }
    if (mcode != CURLM_OK)
        result = mcode == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    curl_multi_remove_handle(multi, handle);
    t_multiBusy = false;
    return result;
}

void setCaBundleForTesting(const QString& pemPath)
{
    std::lock_guard lock(g_caMutex);
    g_caBundle = pemPath.toLocal8Bit(); // libcurl copies the text when it is set
}

HeaderList::~HeaderList()
{
    clear();
}

bool HeaderList::append(const QByteArray& line)
{
    curl_slist* next = curl_slist_append(m_list, line.constData());
    if (!next)
        return false;
    m_list = next;
    return true;
}

void HeaderList::clear()
{
    if (m_list)
        curl_slist_free_all(m_list);
    m_list = nullptr;
}

int internetErrorOf(int curlCode, CURL* handle)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL: {
        // An http address gets this for an answer that is not HTTP (no status line).
        char* url = nullptr;
        if (handle)
            curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
        const QByteArray u = url ? QByteArray(url).toLower() : QByteArray();
        if (u.startsWith("http://") || u.startsWith("https://"))
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    }
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = X509_V_OK;
        if (handle)
            curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify);
        switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED: // libcurl's own name check, after OpenSSL accepted the chain
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        default:
            return ERROR_INTERNET_INVALID_CA;
        }
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
        return ERROR_INTERNET_SECURE_FAILURE;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

bool ProxySettings::proxyInUse() const
{
    if ((flags & PROXY_TYPE_PROXY) && !server.trimmed().isEmpty())
        return true;
    return (flags & (PROXY_TYPE_AUTO_PROXY_URL | PROXY_TYPE_AUTO_DETECT)) != 0;
}

ProxySettings readProxySettings()
{
    ProxySettings s;
    const auto key = registry::Key::open(registry::Root::CurrentUser, proxyKeyPath());
    if (!key)
        return s;
    std::uint32_t flags = 0;
    if (key->readDword(QStringLiteral("ProxyFlags"), flags))
        s.flags = flags;
    key->readString(QStringLiteral("ProxyServer"), s.server);
    key->readString(QStringLiteral("ProxyBypass"), s.bypass);
    key->readString(QStringLiteral("AutoConfigURL"), s.autoConfigUrl);
    return s;
}

bool writeProxySettings(const ProxySettings& settings)
{
    registry::Batch batch;
    auto key = registry::Key::create(registry::Root::CurrentUser, proxyKeyPath());
    if (!key)
        return false;
    key->writeDword(QStringLiteral("ProxyFlags"), settings.flags);
    key->writeString(QStringLiteral("ProxyServer"), settings.server);
    key->writeString(QStringLiteral("ProxyBypass"), settings.bypass);
    key->writeString(QStringLiteral("AutoConfigURL"), settings.autoConfigUrl);
    return batch.commit();
}

namespace {

// "127.b.c.d" in plain decimal, as loopback addresses are written nearly always: told without
// parsing an address (asked before every request).
bool isPlainLoopbackV4(const QString& host)
{
    if (!host.startsWith(QLatin1String("127.")))
        return false;
    int parts = 1;
    int digits = 0;
    int value = 0;
    for (qsizetype i = 4; i <= host.size(); ++i) {
        const QChar c = i < host.size() ? host.at(i) : QLatin1Char('.');
        if (c == QLatin1Char('.')) {
            if (digits == 0 || value > 255 || ++parts > 4)
                return false;
            digits = value = 0;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            if (digits > 0 && value == 0)
                return false; // a leading zero: left to the full parse
            value = value * 10 + (c.unicode() - '0');
            if (++digits > 3)
                return false;
        } else {
            return false;
        }
    }
    return parts == 4;
}

} // namespace

bool isLoopbackHost(const QString& host)
{
    if (isPlainLoopbackV4(host))
        return true;
    QString h = host.toLower();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(h);
    return !address.isNull() && address.isLoopback();
}

bool bypassMatches(const QString& bypassList, const QString& host, int port)
{
    const QStringList entries = bypassList.split(QRegularExpression(QStringLiteral("[;,\\s]+")), Qt::SkipEmptyParts);
    const QString hostPort = host + QLatin1Char(':') + QString::number(port);
    for (const QString& entry : entries) {
        if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            if (!host.contains(QLatin1Char('.')) && !host.contains(QLatin1Char(':')))
                return true;
            continue;
        }
        QString pattern = entry;
        const int schemeEnd = pattern.indexOf(QLatin1String("://"));
        if (schemeEnd >= 0)
            pattern = pattern.mid(schemeEnd + 3);
        const QRegularExpression exact = QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive);
        if (exact.match(host).hasMatch() || exact.match(hostPort).hasMatch())
            return true;
    }
    return false;
}

QString environmentProxyFor(const QString& scheme, const QString& host)
{
    QString noProxy = envValue("no_proxy");
    if (noProxy.isEmpty())
        noProxy = envValue("NO_PROXY");
    if (!noProxy.isEmpty() && noProxyMatches(noProxy, host))
        return QString();
    QString value;
    if (scheme == QLatin1String("http")) {
        value = envValue("http_proxy"); // never HTTP_PROXY: a CGI environment may set it
    } else {
        const QByteArray lower = scheme.toLatin1() + "_proxy";
        value = envValue(lower.constData());
        if (value.isEmpty())
            value = envValue(lower.toUpper().constData());
    }
    if (value.isEmpty())
        value = envValue("all_proxy");
    if (value.isEmpty())
        value = envValue("ALL_PROXY");
    return asProxyUrl(value, QStringLiteral("http"));
}

QString proxyForUrl(const ProxySettings& settings, const QString& scheme, const QString& host, int port)
{
    const QString s = scheme.toLower();
    if ((settings.flags & ProxySettings::PROXY_TYPE_PROXY) && !settings.server.trimmed().isEmpty()) {
        if (bypassMatches(settings.bypass, host, port))
            return QString();
        const QString server = settings.server.trimmed();
        if (!server.contains(QLatin1Char('=')))
            return asProxyUrl(server.section(QLatin1Char(';'), 0, 0), QStringLiteral("http"));
        QString socks;
        for (const QString& part : server.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int eq = part.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString name = part.left(eq).trimmed().toLower();
            const QString value = part.mid(eq + 1).trimmed();
            if (name == s)
                return asProxyUrl(value, QStringLiteral("http"));
            if (name == QLatin1String("socks"))
                socks = value;
        }
        // SOCKS5 with names resolved by the proxy, as the web views speak it (Qt has no SOCKS4).
        return asProxyUrl(socks, QStringLiteral("socks5h"));
    }
    if (settings.flags & (ProxySettings::PROXY_TYPE_AUTO_PROXY_URL | ProxySettings::PROXY_TYPE_AUTO_DETECT)) {
        if (isLoopbackHost(host))
            return QString();
        return environmentProxyFor(s, host);
    }
    return QString();
}

QByteArray cookieHeaderFor(const QString& url)
{
    return CookieJar::global().cookiesForUrl(url).toUtf8();
}

void storeSetCookies(const QString& url, const QList<QByteArray>& setCookieValues)
{
    if (setCookieValues.isEmpty())
        return;
    CookieJar& jar = CookieJar::global();
    bool taken = false;
    for (const QByteArray& value : setCookieValues)
        taken |= jar.setCookie(url, QString::fromUtf8(value));
    if (taken)
        jar.save();
}

} // namespace platform::http
