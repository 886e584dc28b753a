/*
 * Pulls one HTTP or FTP body through libcurl's multi interface, with the caller's reads setting
 * the pace. The setters come first; Open then starts the request and runs pump until the first
 * body bytes or the end, and Read runs pump until there are bytes to give. transferWrite fills the
 * caller's buffer while a Read waits, keeps the overflow in m_pending and pauses libcurl as long
 * as that is unread. Cancel may come from another thread: it sets a flag that pump and
 * transferWrite test. Read reports failures as internet error codes, while Open gives FTP outcomes
 * as HTTP-like statuses.
 */
#include "podcast/download/download_transfer.h"

#include "platform/http.h"
#include "platform/sysinfo.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>

namespace podcast {

namespace {

using Clock = std::chrono::steady_clock;

// ftp logins without an account.
constexpr const char* kAnonymousUser = "anonymous";
constexpr const char* kAnonymousPassword = "zemtu@example.com";

// Defaults for transfers yet to be made: each copies the floor when it is constructed, so a later
// change does not reach it.
std::atomic<int> g_floorBytes{512};
std::atomic<int> g_floorSeconds{60};

// Accepts digits only, so a sign is refused, and a number too large for 64 bits clears ok as well.
qint64 parseNumber(const QByteArray& text, bool* ok)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty()) {
        *ok = false;
        return -1;
    }
    for (char c : t)
        if (c < '0' || c > '9') {
            *ok = false;
            return -1;
        }
    return t.toLongLong(ok);
}

} // namespace

bool ParseContentRange(const QByteArray& value, qint64& first, qint64& last, qint64& total)
{
    first = last = total = -1;
    QByteArray v = value.trimmed();
    if (!v.toLower().startsWith("bytes "))
        return false;
    v = v.mid(6).trimmed();
    const int slash = v.indexOf('/');
    const int dash = v.indexOf('-');
    if (slash < 0 || dash < 0 || dash > slash)
        return false;
    bool ok = false;
    first = parseNumber(v.left(dash), &ok);
    if (!ok)
        return false;
    last = parseNumber(v.mid(dash + 1, slash - dash - 1), &ok);
    if (!ok || last < first)
        return false;
    const QByteArray t = v.mid(slash + 1).trimmed();
    if (t == "*")
        total = -1;
    else {
        total = parseNumber(t, &ok);
        if (!ok || total <= last)
            return false;
    }
    return true;
}

SpeedFloor DownloadSpeedFloor()
{
    return {g_floorBytes.load(), g_floorSeconds.load()};
}

void SetDownloadSpeedFloor(SpeedFloor floor)
{
    // Negative values become 0, and a 0 in either field turns the floor off.
    g_floorBytes = std::max(0, floor.bytesPerSecond);
    g_floorSeconds = std::max(0, floor.seconds);
}

struct DownloadTransfer::Curl {
    CURLM* multi = nullptr;
    platform::http::Easy easy;
    // libcurl does not copy a header list, so it is kept here beside the handle that uses it.
    platform::http::HeaderList headers;
    Clock::time_point lastByte;
    // The speed floor's window: time spent waiting for the server (never the time the caller
    // holds the transfer back between its reads) and the bytes that came meanwhile.
    Clock::duration waited{};
    qint64 windowBytes = 0;
    // The easy handle has to leave the multi handle before either is freed; the member easy is
    // destroyed after this body.
    ~Curl()
    {
        if (multi) {
            if (easy)
                curl_multi_remove_handle(multi, easy.get());
            curl_multi_cleanup(multi);
        }
    }
};

// Returning fewer bytes than given makes libcurl end the transfer, which is how a cancel takes
// effect here. If Read asks for 4096 and 16384 arrive, 4096 go to the caller's buffer and 12288 to
// m_pending, which serves the next three reads of that size.
size_t transferWrite(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<DownloadTransfer*>(user);
    const size_t n = size * count;
    if (t->m_cancel.load())
        return 0;
    const bool drained = t->m_pendingOffset == t->m_pending.size();
    // Pausing refuses the whole buffer, and libcurl offers it again after the resume in pump. This
    // keeps m_pending to about one buffer however slowly the caller reads. The first body bytes
    // are let through, since Open waits for them with no target set.
    if (t->m_bodyStarted && (t->m_target ? t->m_targetGot >= t->m_targetRoom : !drained)) {
        t->m_heldByUs = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    size_t taken = 0;
    if (t->m_target && t->m_targetRoom > t->m_targetGot && drained) {
        taken = std::min(n, size_t(t->m_targetRoom - t->m_targetGot));
        t->m_target->append(data, qsizetype(taken));
        t->m_targetGot += int(taken);
    }
    if (taken < n) {
        if (t->m_pendingOffset > 0 && t->m_pendingOffset == t->m_pending.size()) {
            t->m_pending.resize(0); // keeps its capacity
            t->m_pendingOffset = 0;
        }
        t->m_pending.append(data + taken, qsizetype(n - taken));
    }
    t->m_bodyStarted = true;
    t->m_curl->lastByte = Clock::now();
    t->m_curl->windowBytes += qint64(n);
    return n;
}

size_t transferHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<DownloadTransfer*>(user);
    const size_t n = size * count;
    const QByteArray line(data, qsizetype(n));
    t->m_curl->lastByte = Clock::now();
    t->m_curl->windowBytes += qint64(n);
    if (t->m_service == DownloadTransfer::SERVICE_FTP) {
        // The SIZE answer: "213 <bytes>".
        if (line.startsWith("213 ")) {
            bool ok = false;
            const qint64 v = parseNumber(line.mid(4), &ok);
            if (ok)
                t->m_totalSize = v;
        }
        return n;
    }
    if (line.startsWith("HTTP/")) {
        // A new answer (after a redirect or an authentication round): its head alone counts.
        t->m_rawHeaders.clear();
        t->m_contentLength = -1;
        t->m_totalSize = -1;
        t->m_rangeFirst = -1;
    }
    t->m_rawHeaders.append(line);
    const int colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A value that does not parse leaves its field at -1, which stands for not known.
        bool ok = false;
        if (name == "content-length") {
            const qint64 v = parseNumber(value, &ok);
            if (ok)
                t->m_contentLength = v;
        } else if (name == "content-range") {
            qint64 first, last, total;
            if (ParseContentRange(value, first, last, total)) {
                t->m_rangeFirst = first;
                t->m_totalSize = total;
            }
        }
    }
    return n;
}

DownloadTransfer::DownloadTransfer() : m_floor(DownloadSpeedFloor())
{
    m_headers.emplace_back(QStringLiteral("Accept"), QStringLiteral("*/*"));
}

DownloadTransfer::~DownloadTransfer()
{
    Close();
}

void DownloadTransfer::SetUserAgent(const QString& userAgent)
{
    m_userAgent = userAgent;
    AddHeader(QStringLiteral("User-Agent"), userAgent);
}

// Sorts the link by scheme and splits it. A link without a scheme gets http, while an unknown
// scheme becomes SERVICE_NONE, which Open refuses. Server name and port serve Open's choice of
// proxy; libcurl reads m_url itself.
void DownloadTransfer::SetURL(const QString& url)
{
    m_url = url.trimmed();
    const QString lower = m_url.toLower();
    m_secure = false;
    if (lower.startsWith(QLatin1String("ftp:")))
        m_service = SERVICE_FTP;
    else if (lower.startsWith(QLatin1String("mms:")))
        m_service = SERVICE_MMS;
    else if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        m_service = SERVICE_HTTP;
    else if (lower.contains(QLatin1String("://")) || lower.startsWith(QLatin1String("http")))
        m_service = SERVICE_NONE; // another scheme: never transferred
    else {
        m_url.prepend(QLatin1String("http://"));
        m_service = SERVICE_HTTP;
    }
    if (lower.startsWith(QLatin1String("https")))
        m_secure = true;
    const int hostStart = m_url.indexOf(QLatin1String("://"));
    QString host = hostStart >= 0 ? m_url.mid(hostStart + 3) : QString();
    const int slash = host.indexOf(QLatin1Char('/'));
    m_objectName = slash >= 0 ? host.mid(slash) : QString();
    if (slash >= 0)
        host.truncate(slash);
    if (const int at = host.lastIndexOf(QLatin1Char('@')); at >= 0)
        host = host.mid(at + 1);
    m_port = m_service == SERVICE_FTP ? 21 : m_secure ? 443 : 80;
    // A closing bracket at the end means an IPv6 address without a port, which must not be cut at
    // its last colon. A port outside 1 to 65535 is dropped and the default kept.
    if (const int colon = host.lastIndexOf(QLatin1Char(':')); colon >= 0 && !host.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        const int p = host.mid(colon + 1).toInt(&ok);
        if (ok && p > 0 && p < 65536)
            m_port = p;
        host.truncate(colon);
    }
    m_serverName = host;
    AddHeader(QStringLiteral("HOST"), m_serverName);
}

void DownloadTransfer::AddHeader(const QString& name, const QString& value)
{
    m_headers.emplace_back(name, value);
}

void DownloadTransfer::SetAccount(const QString& user, const QString& password)
{
    m_user = user;
    m_password = password;
}

void DownloadTransfer::SetProxyAccount(const QString& user, const QString& password)
{
    m_proxyUser = user;
    m_proxyPassword = password;
}

int DownloadTransfer::fail(int error)
{
    // Marking the transfer done stops further pumping; a later Read that finds nothing pending
    // returns this code.
    m_done = true;
    m_doneCode = error;
    return error;
}

// Judged once a window of waiting is full; the next window starts afresh.
bool DownloadTransfer::belowSpeedFloor()
{
    if (m_floor.bytesPerSecond <= 0 || m_floor.seconds <= 0)
        return false;
    Curl& c = *m_curl;
    if (c.waited < std::chrono::seconds(m_floor.seconds))
        return false;
    // With 512 bytes per second over 60 seconds the window must have brought 30720 bytes; 30719
    // are too few.
    const bool slow = c.windowBytes < qint64(m_floor.bytesPerSecond) * m_floor.seconds;
    c.waited = {};
    c.windowBytes = 0;
    return slow;
}

// True means that the awaited bytes are there or that libcurl has finished, well or not, with its
// code in m_doneCode; false means no transfer, a cancel or a timeout. With untilBody the wait is
// for the start of the body, without it for bytes that Read can hand out.
bool DownloadTransfer::pump(bool untilBody)
{
    if (!m_curl || !m_curl->multi)
        return false;
    while (!m_done) {
        const auto roundStart = Clock::now();
        if (m_cancel.load()) {
            fail(platform::http::ERROR_INTERNET_OPERATION_CANCELLED);
            return false;
        }
        // The flag is cleared first because transferWrite can run inside curl_easy_pause and set
        // it again.
        if (m_heldByUs) {
            // The held buffer is handed over again from inside the resume.
            m_heldByUs = false;
            curl_easy_pause(m_curl->easy.get(), CURLPAUSE_CONT);
            if (untilBody ? m_bodyStarted : (m_targetGot > 0 || m_pendingOffset < m_pending.size()))
                return true;
        }
        int running = 0;
        curl_multi_perform(m_curl->multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_curl->multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                m_done = true;
                m_doneCode = msg->data.result;
            }
        }
        if (m_done)
            break;
        if (m_cancel.load())
            continue;
        if (untilBody ? m_bodyStarted : (m_targetGot > 0 || m_pendingOffset < m_pending.size()))
            return true;
        // The stall limit looks at the time since the last body or header byte, while the speed
        // floor looks at the amount over a window.
        const auto quiet = Clock::now() - m_curl->lastByte;
        if (quiet > std::chrono::seconds(m_stallLimit)) {
            fail(platform::http::ERROR_INTERNET_TIMEOUT);
            return false;
        }
        // Sleeps for at most 100 ms, so a cancel is noticed soon without anything having to wake
        // libcurl.
        curl_multi_poll(m_curl->multi, nullptr, 0, 100, nullptr);
        // Reached only by rounds that brought nothing to hand out, so a transfer that delivers
        // quickly hardly fills the window.
        m_curl->waited += Clock::now() - roundStart;
        if (belowSpeedFloor()) {
            fail(platform::http::ERROR_INTERNET_TIMEOUT);
            return false;
        }
    }
    return true;
}

// Returns once the body has begun or the transfer has ended. When nothing could be started, the
// status stays what it was.
quint16 DownloadTransfer::Open()
{
    if (m_userAgent.isEmpty() || m_url.isEmpty())
        return m_lastStatus;
    if (m_service != SERVICE_HTTP && m_service != SERVICE_FTP)
        return m_lastStatus; // mms: and other schemes are not transferred
    if (!platform::isNetworkAlive())
        return m_lastStatus;
    Close();
    m_cancel = false;
    m_curl = std::make_unique<Curl>();
    m_curl->easy = platform::http::newEasy();
    m_curl->multi = curl_multi_init();
    if (!m_curl->easy || !m_curl->multi)
        return m_lastStatus;
    CURL* e = m_curl->easy.get();
    const QByteArray url = m_url.toUtf8();
    // libcurl copies string options, so the temporary byte arrays here and below need not outlive
    // the calls.
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, transferWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, transferHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(m_timeout));
    curl_easy_setopt(e, CURLOPT_USERAGENT, m_userAgent.toUtf8().constData());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);

    const QString scheme = m_service == SERVICE_FTP ? QStringLiteral("ftp") : m_secure ? QStringLiteral("https")
                                                                                        : QStringLiteral("http");
    const auto proxySettings = platform::http::readProxySettings();
    const QString proxy = platform::http::proxyForUrl(proxySettings, scheme, m_serverName, m_port);
    // Set even when no proxy applies: an empty string tells libcurl to use none, while an unset
    // option would let the proxy environment variables decide.
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.toUtf8().constData());
    // The proxy account only to the proxy configured, and only when it asks.
    if (!proxy.isEmpty() && !m_proxyUser.isEmpty() && !m_proxyPassword.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, m_proxyUser.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, m_proxyPassword.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }

    if (m_service == SERVICE_FTP) {
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        const bool anonymous = m_user.isEmpty();
        curl_easy_setopt(e, CURLOPT_USERNAME, anonymous ? kAnonymousUser : m_user.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, anonymous ? kAnonymousPassword : m_password.toUtf8().constData());
        // Only FTP uses m_resumeFrom; an HTTP resume comes as the Range header that the caller
        // added.
        if (m_resumeFrom > 0)
            curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, curl_off_t(m_resumeFrom));
    } else {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        // A redirect may change between http and https but may not lead to another scheme.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // The site account only in answer to the site's own 401; libcurl keeps it from other hosts.
        if (!m_user.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_USERNAME, m_user.toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_PASSWORD, m_password.toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
            curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
        }
        // Later pairs replace earlier ones; Host and User-Agent are libcurl's own (Host with
        // a port that is not the default one).
        std::map<QString, std::pair<int, QString>> latest;
        int order = 0;
        for (const auto& [name, value] : m_headers)
            latest[name.toLower()] = {order++, name + QStringLiteral(": ") + value};
        // The map is sorted by name, so the kept headers are put back in the order in which they
        // were last added.
        std::vector<std::pair<int, QString>> lines;
        for (const auto& [lower, entry] : latest)
            if (lower != QLatin1String("host") && lower != QLatin1String("user-agent"))
                lines.push_back(entry);
        std::sort(lines.begin(), lines.end());
        for (const auto& l : lines)
            m_curl->headers.append(l.second.toUtf8());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_curl->headers.get());
    }
    m_curl->lastByte = Clock::now();
    curl_multi_add_handle(m_curl->multi, e);
    pump(true);

    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    if (m_service == SERVICE_FTP) {
        // These failures get the HTTP status nearest to them, so that the worker can treat both
        // services alike; other errors leave the status as it was.
        if (m_done && m_doneCode != CURLE_OK) {
            if (m_doneCode == CURLE_REMOTE_FILE_NOT_FOUND)
                m_lastStatus = 404;
            else if (m_doneCode == CURLE_LOGIN_DENIED)
                m_lastStatus = 401;
            else if (m_doneCode == CURLE_BAD_DOWNLOAD_RESUME)
                m_lastStatus = 416;
            return m_lastStatus;
        }
        // The total is the whole file: 1000 bytes resumed at 600 leave 400 to come. The range
        // start is filled in too, as the worker compares it with its own position.
        m_contentLength = m_totalSize >= 0 ? m_totalSize - qint64(m_resumeFrom) : -1;
        if (m_resumeFrom > 0)
            m_rangeFirst = qint64(m_resumeFrom);
        m_lastStatus = m_resumeFrom > 0 ? 206 : 200;
        return m_lastStatus;
    }
    if (code > 0)
        m_lastStatus = quint16(code);
    // A redirect that could not be followed is a failed open, not the file.
    if (m_done && m_doneCode != CURLE_OK && code >= 300 && code < 400)
        return m_lastStatus;
    return m_lastStatus;
}

// Appends up to size bytes to buffer. True with a count of 0 is the end of the body; false is an
// error.
bool DownloadTransfer::Read(int size, QByteArray& buffer, int& count, int& error)
{
    count = 0;
    error = 0;
    if (!m_curl || !m_curl->multi) {
        error = platform::http::ERROR_INTERNET_INTERNAL_ERROR;
        return false;
    }
    if (m_pendingOffset >= m_pending.size() && !m_done && size > 0) {
        // Nothing held back: libcurl writes into the caller's buffer directly.
        m_target = &buffer;
        m_targetRoom = size;
        m_targetGot = 0;
        while (m_targetGot == 0 && m_pendingOffset >= m_pending.size() && !m_done)
            if (!pump(false))
                break;
        // The target belongs to the caller, so it is let go before returning; a later callback
        // then writes to m_pending.
        m_target = nullptr;
        if (m_targetGot > 0) {
            count = m_targetGot;
            m_targetGot = 0;
            return true;
        }
    }
    while (m_pendingOffset >= m_pending.size() && !m_done)
        if (!pump(false))
            break;
    // Looked at before the end or an error is reported: a 3000-byte file may have arrived whole
    // during Open, and its bytes must still be handed out.
    const int available = int(m_pending.size() - m_pendingOffset);
    if (available > 0 && size > 0) {
        const int n = std::min(size, available);
        buffer.append(m_pending.constData() + m_pendingOffset, n);
        m_pendingOffset += n;
        count = n;
        return true;
    }
    if (m_done && m_doneCode == CURLE_OK)
        return true;
    // fail() keeps internet error codes, libcurl's own codes are small.
    error = m_doneCode >= 12000 ? m_doneCode : platform::http::internetErrorOf(m_doneCode, m_curl->easy.get());
    return false;
}

void DownloadTransfer::Close()
{
    // Unread bytes are dropped together with the handles, while the last status and the sizes are
    // left alone.
    m_curl.reset();
    m_pending.clear();
    m_pendingOffset = 0;
    m_bodyStarted = false;
    m_heldByUs = false;
    m_done = false;
    m_doneCode = 0;
}

void DownloadTransfer::Cancel()
{
    // Only the atomic flag is touched, because a libcurl handle must not be used by two threads at
    // once; the thread inside pump does the ending.
    m_cancel = true;
}

} // namespace podcast
