/*
 * Prepares an HTTP request object and handles its answer: stored settings, headers and parameters,
 * cancellation, the body buffer and local files. The sending functions differ only in the
 * arguments they give to Execute. Proxy settings and data folder come from a cache shared by all
 * threads under a mutex, while the spare body buffer belongs to one thread. A cancel token keeps
 * plain pointers to its requests, so each request must leave its token before it goes away.
 */
#include "core/web_request.h"

#include "core/settings.h"
#include "platform/registry.h"

#include <QFile>
#include <QIODevice>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace core {

namespace {

// What every request reads from the user's settings file: the proxy settings and the data
// folder. They are read again only when the file is another one or has changed (every write
// replaces it), so a run of requests does not parse the settings for each one.
struct RequestSettings {
    platform::http::ProxySettings proxy;
    // Empty when no folder is stored.
    QString dataFolder;
};

// Tells whether a file is still the same: device and inode reveal a replacement, size and times a
// change in place. Two stamps of a missing file at one path are equal, so what was read without
// the file is cached too.
struct FileStamp {
    QString path;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    bool operator==(const FileStamp& o) const
    {
        return path == o.path && exists == o.exists && dev == o.dev && ino == o.ino && size == o.size
               && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec
               && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileStamp stampOf(const QString& path)
{
    FileStamp stamp;
    stamp.path = path;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return stamp;
}

RequestSettings requestSettings()
{
    static std::mutex mutex;
    static std::optional<FileStamp> readAt;
    static RequestSettings cached;
    // Taken before reading, so that a change during the read shows as a difference from the second
    // stamp. If it grows old while waiting for the lock, the only cost is another read.
    const FileStamp now = stampOf(platform::registry::currentUserFile());
    std::lock_guard lock(mutex);
    if (!readAt || !(*readAt == now)) {
        cached.proxy = platform::http::readProxySettings();
        cached.dataFolder = ReadDataFolderPath(QStringLiteral("Software\\Zemtu\\Zemtu2")).value_or(QString());
        // The file may change while it is read: the next request reads it again.
        const FileStamp after = stampOf(now.path);
        readAt = after == now ? std::optional<FileStamp>(now) : std::nullopt;
    }
    // Returns a copy made under the lock; another thread may refill the cache right afterwards.
    return cached;
}

// One receive buffer that a thread keeps between its requests: bodies read one after another
// reuse its memory, rather than the allocator handing the pages back after each body and
// faulting them in again for the next.
constexpr qsizetype kKeptBufferBytes = qsizetype(4) << 20;
thread_local QByteArray t_spareBody;

} // namespace

CWebRequest::CWebRequest(bool useDbThread) : m_bUseDbThread(useDbThread)
{
    // Negative settings become 0, which means no limit.
    m_nDeadline = std::max(0, int(settings().general.RequestDeadline));
    m_nMaxBodyBytes = std::max(0, int(settings().general.RequestMaxBody));
    const RequestSettings stored = requestSettings();
    m_proxySettings = stored.proxy;
    m_bProxyInUse = m_proxySettings.proxyInUse();
    m_strDataFolder = stored.dataFolder;
}

void CWebRequest::closeSession()
{
    if (m_session)
        platform::http::keepThreadEasy(std::move(m_session));
}

CWebRequest::~CWebRequest()
{
    // First of all, leaves the token: its Cancel may run on another thread and would otherwise
    // call into a destroyed request.
    SetCancelToken(nullptr);
    releaseResponse();
}

void CancelToken::Cancel()
{
    // Held during the loop, so a request being destroyed waits in detach and stays valid until its
    // flag is set. A request attached later is not in the list, but its IsCancelled also asks the
    // token.
    std::lock_guard lock(m_lock);
    m_cancelled.store(true);
    // The requests' own flags end the waits that watch only them (the login questions).
    for (CWebRequest* request : m_requests)
        request->Cancel();
}

void CancelToken::attach(CWebRequest* request)
{
    std::lock_guard lock(m_lock);
    m_requests.push_back(request);
}

void CancelToken::detach(CWebRequest* request)
{
    std::lock_guard lock(m_lock);
    std::erase(m_requests, request);
}

void CWebRequest::SetCancelToken(std::shared_ptr<CancelToken> token)
{
    // Leaves the old token before the pointer to it is overwritten. Setting the same token again
    // therefore still leaves one entry in its list.
    if (m_cancelToken)
        m_cancelToken->detach(this);
    m_cancelToken = std::move(token);
    if (m_cancelToken)
        m_cancelToken->attach(this);
}

void CWebRequest::appendResponse(const char* data, qsizetype size, qint64 expected)
{
    // A null body means that its first bytes are arriving; only then is the spare buffer taken and
    // room reserved.
    if (m_response.isNull() && size > 0) {
        if (!t_spareBody.isNull())
            m_response = std::move(t_spareBody);
        // Room for the announced length, within reason: the server's word is not trusted further.
        qint64 room = std::min<qint64>(expected, kKeptBufferBytes);
        // An announced 10 MiB reserves 4 MiB at most, or less under a smaller body limit, and
        // append grows the rest. An unknown length of -1 reserves nothing.
        if (m_nMaxBodyBytes > 0)
            room = std::min(room, m_nMaxBodyBytes);
        if (room > 0)
            m_response.reserve(qsizetype(room));
    }
    m_response.append(data, size);
}

void CWebRequest::releaseResponse()
{
    // Only a buffer that no answer shares, and not a large one.
    if (m_response.isDetached() && m_response.capacity() <= kKeptBufferBytes && t_spareBody.isNull()) {
        // resize(0) keeps the allocated memory, which is the point of the spare buffer; clear()
        // would free it.
        m_response.resize(0);
        t_spareBody = std::move(m_response);
    }
    // Leaves the body null in every case, as appendResponse expects. A body shared with a caller
    // lives on there.
    m_response = QByteArray();
}

void CWebRequest::SetHeader(const QString& name, const QString& value)
{
    // Names are compared with case, so "Accept" and "accept" are two entries. A replaced value
    // keeps its place in the order.
    for (auto& entry : m_headers) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}

void CWebRequest::AddParam(const QString& name, const QString& value)
{
    m_params.append(name + QLatin1Char('=') + value);
}

void CWebRequest::RemoveParam(const QString& name)
{
    const QString prefix = name + QLatin1Char('=');
    // Goes backwards so that a removal does not shift entries still to be visited. The "=" in the
    // prefix keeps "id" from removing "idx=1".
    for (qsizetype i = m_params.size() - 1; i >= 0; --i) {
        if (m_params.at(i).startsWith(prefix))
            m_params.removeAt(i);
    }
}

int CWebRequest::Send(int mode, const QString& url)
{
    return Execute(mode, url, QString(), false);
}

int CWebRequest::CheckURL(const QString& url)
{
    return Execute(MODE_GET, url, QString(), true);
}

int CWebRequest::UploadFile(const QString& filePath, const QString& url)
{
    return Execute(MODE_UPLOAD, url, filePath, false);
}

int CWebRequest::DownloadToFile(const QString& filePath, const QString& url)
{
    return Execute(MODE_DOWNLOAD, url, filePath, false);
}

void CWebRequest::DetectBOM(CWebRequest& request, QByteArray& body)
{
    // The qualifier selects the free function; the plain name would find this member.
    core::DetectBOM(body, request.m_bom);
}

bool CWebRequest::CopyResponseTo(QIODevice& file)
{
    DetectBOM(*this, m_response);
    // A short write counts as failure, while an empty body succeeds without writing.
    if (!m_response.isEmpty() && file.write(m_response) != m_response.size())
        return false;
    return true;
}

QByteArray CWebRequest::ResponseBody()
{
    DetectBOM(*this, m_response);
    return m_response;
}

bool CWebRequest::GetResponseText(QByteArray& text)
{
    DetectBOM(*this, m_response);
    // The text ends at the first zero byte: "ab\0cd" gives "ab". ResponseBody does not cut there.
    const qsizetype zero = m_response.indexOf('\0');
    text = zero < 0 ? m_response : m_response.left(zero);
    return true;
}

bool CWebRequest::QueryProxySettings(int& mode, QString& server, QString& bypass)
{
    using PS = platform::http::ProxySettings;
    const PS s = platform::http::readProxySettings();
    int m = 0;
    if (s.flags & PS::PROXY_TYPE_AUTO_DETECT)
        m = 8;
    // The values add up, and the named proxy comes last: with a script as well the mode is 6, and
    // server holds the proxy list instead of the script address. Outputs without a matching flag
    // keep the caller's values.
    if (s.flags & PS::PROXY_TYPE_AUTO_PROXY_URL) {
        m += 4;
        server = s.autoConfigUrl;
    }
    if (s.flags & PS::PROXY_TYPE_PROXY) {
        m += 2;
        server = s.server;
        bypass = s.bypass;
    }
    // No flag at all means a direct connection, which is 1.
    mode = m == 0 ? 1 : m;
    return true;
}

// Clears what the last answer left, with -1 as the status until a new one is known. The effective
// URL and the last system error are not touched.
void CWebRequest::resetAnswer()
{
    m_nStatus = -1;
    m_bBodyOverCap = false;
    m_strRefusedRedirect.clear();
    m_strContentType.clear();
    m_strRawHeaders.clear();
    m_strSetCookie.clear();
    m_strCookie.clear();
    releaseResponse();
    m_bom.beginAttempt();
}

void CWebRequest::post(WebRequestStatus id, platform::LParam lParam) const
{
    if (m_bNotifyWndSet)
        m_hNotifyWnd.post(static_cast<std::uint32_t>(id), 0, lParam);
}

int CWebRequest::readLocalFile(const QString& url, bool headersOnly)
{
    QString path = url.mid(7).trimmed();
    path.replace(QLatin1String("%20"), QLatin1String(" "));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_nStatus = -4;
        return -4;
    }
    // Opening the file is enough for a check. Otherwise the chunks are added to m_response, so an
    // earlier body has to be released before.
    if (!headersOnly) {
        constexpr qint64 kChunk = 524288;
        for (;;) {
            const QByteArray chunk = file.read(kChunk);
            if (chunk.isEmpty())
                break;
            m_response.append(chunk);
        }
    }
    m_nStatus = 200;
    return 200;
}

} // namespace core
