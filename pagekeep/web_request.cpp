/*
 * Fetches one address with libcurl, or from disk for a "file:" address. Send works out the
 * settings and one common end time, then calls attempt for each hop until an answer is not a
 * redirect to follow or the attempt limit is passed. Each attempt uses a fresh curl handle, whose
 * callbacks fill the body and the header lines; cookies are stored before the next hop asks for
 * them. A ConnectionScope leaves its curl share and settings in thread-local variables, where the
 * requests of that thread find them, so it has to be opened before them and destroyed on the same
 * thread.
 */
#include "pagekeep/web_request.h"

#include "core/response_decoding.h"
#include "platform/cookie_jar.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>

namespace pagekeep {

namespace {

using platform::http::ERROR_INTERNET_INTERNAL_ERROR;

using Clock = std::chrono::steady_clock;

} // namespace

// What a page's requests read of the user's settings.
struct ConnectionScope::Settings {
    platform::http::ProxySettings proxy;
    std::int32_t deadline = 120; // seconds; 0 none
};

namespace {

using PageSettings = ConnectionScope::Settings;

// The connections and the settings of the scope open on this thread, if any.
thread_local CURLSH* t_connections = nullptr;
// Shared, so that a scope on a helper thread can hold the same reading, and const, since several
// threads may then read it at once.
thread_local std::shared_ptr<const PageSettings> t_pageSettings;

// What the two curl callbacks write to. It lives on the stack of attempt and has to outlast
// curl_easy_perform.
struct Transfer {
    QByteArray* body = nullptr;
    bool overflow = false;
    QList<QByteArray> headerLines; // of the last response only
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Compares with the room left instead of adding up, so the sum cannot overflow. With 100 bytes
    // of room a block of 100 is kept and one of 101 stops the transfer: answering fewer bytes than
    // were given makes curl abort, and the flag tells attempt why.
    if (qsizetype(bytes) > CWebRequest::kMaxBody - transfer->body->size()) {
        transfer->overflow = true;
        return 0;
    }
    transfer->body->append(data, qsizetype(bytes));
    return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    // Each response begins with its status line, so clearing here leaves only the headers of the
    // final one. The empty line that closes a header block is dropped below.
    if (line.startsWith("HTTP/"))
        transfer->headerLines.clear(); // an interim answer (100 Continue) or a new response
    else if (!line.isEmpty())
        transfer->headerLines.append(line);
    return bytes;
}

// The settings file and the cookie jar, read once: the user's one cookie jar lives under the
// data root that the program's settings name.
PageSettings readPageSettings()
{
    using platform::registry::Key;
    using platform::registry::Root;
    PageSettings settings;
    QString root;
    if (const auto key = Key::open(Root::CurrentUser, QStringLiteral("Software\\Zemtu\\Zemtu2")))
        key->readString(QStringLiteral("GGLOBALPATH"), root);
    if (const auto key = Key::open(Root::CurrentUser, QStringLiteral("Software\\Zemtu\\Zemtu2\\Settings"))) {
        std::uint32_t deadline = 0;
        // Capped at a day before the conversion, so that a huge stored number cannot turn
        // negative. Without a stored value the default of 120 stays; 0 is kept and means no
        // deadline.
        if (key->readDword(QStringLiteral("RequestDeadline"), deadline))
            settings.deadline = std::int32_t(std::min<std::uint32_t>(deadline, 86400));
    }
    // The root has to be set before the load, since the jar lies under it.
    platform::CookieJar::setDataRoot(platform::fromStoredPath(root));
    platform::CookieJar::global().load();
    settings.proxy = platform::http::readProxySettings();
    return settings;
}

// Compares case-sensitively, so callers pass the scheme in lower case.
bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

// A null pointer makes the other constructor read the settings itself.
ConnectionScope::ConnectionScope() : ConnectionScope(nullptr) {}

ConnectionScope::ConnectionScope(std::shared_ptr<const Settings> settings)
{
    // An inner scope leaves m_share null, by which its destructor knows that it has nothing to
    // take down. Settings passed to it are ignored in favour of the outer scope's.
    if (t_connections)
        return; // an outer scope keeps the connections
    platform::http::globalInit();
    m_share = curl_share_init();
    // Without a share the scope has no effect: requests still work, each with its own connections
    // and its own reading of the settings.
    if (!m_share)
        return;
    // No lock functions are set, so curl allows this share on one thread only; a helper thread
    // needs a scope of its own.
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    t_connections = m_share;
    t_pageSettings = settings ? std::move(settings) : std::make_shared<const PageSettings>(readPageSettings());
}

std::shared_ptr<const ConnectionScope::Settings> ConnectionScope::ThreadSettings()
{
    // Hands out a share in the ownership, so the settings stay valid for the holder even after the
    // scope has ended.
    return t_pageSettings;
}

ConnectionScope::~ConnectionScope()
{
    // Only the scope that made the share takes it down. The thread's pointer is cleared first, so
    // that no later request picks up a freed handle.
    if (!m_share)
        return;
    t_connections = nullptr;
    t_pageSettings.reset();
    curl_share_cleanup(m_share); // closes the connections kept
}

CWebRequest::CWebRequest() = default;

void CWebRequest::SetHeader(const QString& name, const QString& value)
{
    // Replaces a header of the same name in any letter case, so the list holds each name at most
    // once and keeps its order.
    for (auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}

bool CWebRequest::CopyResponseTo(QByteArray& out)
{
    // Appends to what out already holds and leaves m_body as it is. UTF-16 text is only flagged,
    // not converted.
    const core::BomMark mark = core::FindBOM(m_body);
    m_bomKind = mark.kind;
    if (mark.kind == core::BOM_UTF16_BE || mark.kind == core::BOM_UTF16_LE)
        m_wideText = true;
    out.append(m_body.constData() + mark.length, m_body.size() - mark.length);
    return true;
}

int CWebRequest::Send(int mode, const QString& url)
{
    if (!url.isEmpty())
        m_url = url;
    if (mode != 0) {
        m_status = -1;
        return m_status;
    }
    // Inside a page's scope its one reading serves; a request on its own reads for itself.
    std::optional<PageSettings> own;
    // Kept in this function because the reference below may point into it for the whole loop. The
    // reading also loads the cookie jar, which the attempts rely on.
    if (!t_pageSettings)
        own = readPageSettings();
    const PageSettings& settings = t_pageSettings ? *t_pageSettings : *own;
    // A request's own value wins when it is 0 or more, 0 meaning no deadline; a negative one falls
    // back to the setting.
    const std::int32_t seconds = deadline >= 0 ? deadline : settings.deadline;
    // One end time serves all attempts, so redirects do not start the clock anew: of 120 seconds,
    // a first hop of 50 leaves 70 for the rest.
    const std::optional<Clock::time_point> end =
        seconds > 0 ? std::optional(Clock::now() + std::chrono::seconds(seconds)) : std::nullopt;

    QString current = m_url.trimmed();
    for (int attempts = 1;; ++attempts) {
        // The first try counts too: a limit of 10 allows nine redirects, and a tenth answers -5.
        if (attemptLimit != -1 && attempts > attemptLimit) {
            m_status = -5;
            return m_status;
        }
        QString location;
        m_status = attempt(current, location, settings.proxy, end, attempts == 1);
        // Only 301 and 302 are followed. One without a usable target comes back to the caller as
        // the final status.
        if ((m_status != 301 && m_status != 302) || location.isEmpty())
            return m_status;
        current = location;
    }
}

int CWebRequest::readFile(const QString& url)
{
    QString path = url.mid(5); // behind "file:"
    if (path.startsWith(QLatin1String("//"))) {
        // Only this computer's files: an empty host or "localhost", never a name read as a
        // folder of the working directory.
        path.remove(0, 2);
        if (path.startsWith(QLatin1String("localhost/"), Qt::CaseInsensitive))
            path.remove(0, 9);
        else if (!path.startsWith(QLatin1Char('/')))
            return -4;
    }
    if (!path.startsWith(QLatin1Char('/')))
        return -4; // a relative path names nothing the user chose
    path = path.trimmed().replace(QLatin1String("%20"), QLatin1String(" "));
    m_effectiveUrl = QStringLiteral("file://") + path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -4;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(524288);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return -6;
        // The same bound as for downloads. What was read so far stays in m_body, so a caller has
        // to go by the result and not by the body.
        if (chunk.size() > kMaxBody - m_body.size())
            return -6;
        m_body.append(chunk);
        // An empty read without an error ends the loop as well, so it cannot spin on a file that
        // never reports its end.
        if (chunk.isEmpty())
            break;
    }
    // Answers like a successful web request, so callers need no separate path; the content type
    // stays empty.
    return 200;
}

int CWebRequest::attempt(const QString& url, QString& location, const platform::http::ProxySettings& proxySettings,
                         const std::optional<std::chrono::steady_clock::time_point>& end, bool first)
{
    // Cleared on each attempt, so that nothing of an earlier hop or an earlier Send shows through
    // when this one fails.
    m_contentType.clear();
    m_body.clear();
    m_bomKind = 0;

    // A local page is the caller's own address, never where a redirect led.
    if (url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return first ? readFile(url) : platform::http::ERROR_INTERNET_UNRECOGNIZED_SCHEME;

    QUrl target(url, QUrl::TolerantMode);
    if (!target.isValid() || target.isRelative() || target.host().isEmpty())
        return -2;
    const QString scheme = target.scheme().toLower();
    if (!isWebScheme(scheme))
        return platform::http::ERROR_INTERNET_UNRECOGNIZED_SCHEME; // ftp and the rest are not fetched here
    // Set before the transfer, so it names the address even if the transfer fails. User name and
    // password are left out, since callers write this address into saved pages.
    m_effectiveUrl = target.toString(QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::FullyEncoded);

    platform::http::Easy easy = platform::http::newEasy();
    if (!easy)
        return ERROR_INTERNET_INTERNAL_ERROR;
    CURL* h = easy.get();
    const QByteArray encoded = target.toEncoded(QUrl::RemoveFragment);
    curl_easy_setopt(h, CURLOPT_URL, encoded.constData());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // The handle is new for each attempt; connections and name lookups carry over only through
    // this share.
    if (t_connections)
        curl_easy_setopt(h, CURLOPT_SHARE, t_connections);

    platform::http::HeaderList headers;
    headers.append("Content-Type: application/x-www-form-urlencoded");
    if (!m_userAgent.isEmpty())
        headers.append("User-Agent: " + m_userAgent.toUtf8());
    headers.append("Cache-Control: no-cache");
    headers.append("Connection: Keep-Alive");
    headers.append("Accept: */*");
    if (scheme == QLatin1String("https"))
        headers.append("Pragma: no-cache");
    // These go behind the fixed headers and do not take the place of a fixed one with the same
    // name.
    for (const auto& [name, value] : m_headers)
        headers.append(name.toUtf8() + ": " + value.toUtf8());
    // Looked up for each hop, so cookies set by a redirect can go out with the next request.
    const QByteArray cookies = platform::http::cookieHeaderFor(target.toString());
    if (!cookies.isEmpty())
        headers.append("Cookie: " + cookies);
    // Curl does not copy this list, so headers has to live until the transfer is over.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // Makes curl unpack the body itself, so onBody sees, and its limit counts, the unpacked bytes.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");

    const QByteArray proxy =
        platform::http::proxyForUrl(proxySettings, scheme, target.host(), target.port(scheme == QLatin1String("https") ? 443 : 80))
            .toUtf8();
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData()); // "" is a direct connection

    // At least 1 here and below, since 0 has a meaning of its own in curl: the default time for
    // connecting, and no stall check at all for the low-speed time.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(std::max(1, connectTimeout)));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::max(1, receiveTimeout)));
    // With the three time-outs at 30 this gives 1000 * (30 + 10 * 60) = 630000 ms, which a
    // deadline of 120 seconds then cuts to the time that is left.
    long limitMs = 1000L * (std::max(1, connectTimeout) + 10 * (std::max(1, sendTimeout) + std::max(1, receiveTimeout)));
    if (end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end - Clock::now()).count();
        // Has to return here, because a time-out of 0 would tell curl to wait without limit.
        if (left <= 0)
            return platform::http::ERROR_INTERNET_TIMEOUT;
        limitMs = std::min<long>(limitMs, long(left));
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limitMs);

    Transfer transfer;
    transfer.body = &m_body;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    // Tested before the curl code: the stop made by onBody also shows up there, as a write error,
    // and would be reported as a transport failure.
    if (transfer.overflow)
        return -6;
    if (code != CURLE_OK) {
        m_body.clear();
        return platform::http::internetErrorOf(code, h);
    }
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0)
        return -1;

    QList<QByteArray> setCookies;
    QByteArray locationHeader;
    // Every Set-Cookie line is collected, but of several Location lines the last one counts. Lines
    // without a name before the colon are skipped.
    for (const QByteArray& line : transfer.headerLines) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "set-cookie")
            setCookies.append(line.mid(colon + 1).trimmed());
        else if (name == "location")
            locationHeader = line.mid(colon + 1).trimmed();
    }
    // Done for every status and before the redirect is handled, so the next hop already finds
    // these cookies in the jar.
    platform::http::storeSetCookies(target.toString(), setCookies);

    if (status == 301 || status == 302) {
        m_body.clear();
        if (locationHeader.isEmpty())
            return int(status);
        const QUrl next = target.resolved(QUrl(QString::fromUtf8(locationHeader), QUrl::TolerantMode));
        // Redirects lead only to the web; a Location elsewhere counts as none.
        if (isWebScheme(next.scheme().toLower()))
            location = next.toString(QUrl::FullyEncoded);
        return int(status);
    }
    if (status == 200) {
        // The text belongs to the curl handle, so it is copied while the handle still lives.
        char* contentType = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
            m_contentType = QString::fromUtf8(contentType);
    } else {
        // The body of any other answer is dropped; the caller gets only the status.
        m_body.clear();
    }
    return int(status);
}

} // namespace pagekeep
