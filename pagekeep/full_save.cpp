// Saving one page for offline reading: the page (or a document as it came), its resources in
// the page's resource folder, and its frames as pages of their own.
#include "pagekeep/content_saver.h"
#include "pagekeep/content_saver_app.h"
#include "pagekeep/document_types.h"
#include "pagekeep/page_scanner.h"
#include "pagekeep/reference_resolver.h"
#include "pagekeep/resource_files.h"
#include "pagekeep/saver_helpers.h"
#include "pagekeep/style_sheet_rewriter.h"
#include "pagekeep/web_request.h"

#include "addrlib/url_util.h"

#include <QFile>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace pagekeep {

namespace {

// A page and its frames nest at most this deep; deeper frames are saved empty.
constexpr int kMaxPageDepth = 5;
// Style sheets imported through more sheets than this are saved without looking inside.
constexpr int kMaxStyleDepth = 8;

constexpr std::int32_t kDocumentTimeout = 180;
constexpr std::int32_t kPageTimeout = 60;
constexpr std::int32_t kResourceTimeout = 30;

// The addresses of the pages being saved on this thread, outermost first: a frame that leads
// back to one of them is not saved again.
thread_local QList<QByteArray> t_pagesBeingSaved;
thread_local int t_pageDepth = 0;

QByteArray comparable(const QByteArray& address)
{
    QUrl url(QString::fromUtf8(address), QUrl::TolerantMode);
    return url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded).toUtf8();
}

class PageOnStack {
public:
    PageOnStack() : m_depth(t_pagesBeingSaved.size()) { ++t_pageDepth; }
    ~PageOnStack()
    {
        t_pagesBeingSaved.resize(m_depth);
        --t_pageDepth;
    }
    PageOnStack(const PageOnStack&) = delete;
    PageOnStack& operator=(const PageOnStack&) = delete;
    void add(const QByteArray& address)
    {
        if (!address.isEmpty())
            t_pagesBeingSaved.append(comparable(address));
    }

private:
    qsizetype m_depth;
};

bool isBeingSaved(const QByteArray& address)
{
    return t_pagesBeingSaved.contains(comparable(address));
}

bool isStyleSheet(const QString& contentType, const QByteArray& address)
{
    const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (!mime.isEmpty())
        return mime == QLatin1String("text/css");
    // Files read from disk come without a type.
    QByteArray extension;
    URLUtil_GetFileExtensionA(address, extension);
    return isFileUrl(address) && extension.toLower() == "css";
}

// "file:" followed by any number of slashes and a path, as a path of this system.
QString localPathOf(const QByteArray& fileUrl)
{
    QByteArray rest = fileUrl.mid(5);
    while (rest.startsWith('/'))
        rest.remove(0, 1);
    return QLatin1Char('/') + QString::fromUtf8(rest).replace(QLatin1String("%20"), QLatin1String(" "));
}

// Downloads of a page's resources: a few helper threads, each with connections of its own, fetch
// the entries ahead of the one being written, so the resources arrive side by side (as a
// browser fetches them), while the files are written, and style sheets read, in the list's
// order: a save stopped part-way keeps what came before the stop and nothing after it.
class ResourceDownloads {
public:
    struct Result {
        int status = 0;
        QByteArray bytes;
        QString contentType;
    };

    // The helpers use the page's reading of the settings, as its own requests do.
    ResourceDownloads(int threads, std::shared_ptr<const ConnectionScope::Settings> settings)
        : m_settings(std::move(settings))
    {
        for (int i = 0; i < threads; ++i) {
            try {
                m_threads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // fewer helpers; with none, take() downloads on the caller's thread
            }
        }
    }
    // Waits for the downloads under way; the queued ones are dropped.
    ~ResourceDownloads()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_queue.clear();
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    ResourceDownloads(const ResourceDownloads&) = delete;
    ResourceDownloads& operator=(const ResourceDownloads&) = delete;

    void submit(qsizetype index, const FullSaveUrl& entry, const QByteArray& referer)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({index, entry.address, referer});
        }
        m_wake.notify_one();
    }

    // The download of a submitted entry, once it is done.
    Result take(qsizetype index)
    {
        std::unique_lock lock(m_mutex);
        if (m_threads.empty()) {
            const auto job = std::find_if(m_queue.begin(), m_queue.end(), [index](const Job& j) { return j.index == index; });
            if (job == m_queue.end())
                return Result();
            const Job mine = *job;
            m_queue.erase(job);
            lock.unlock();
            return download(mine);
        }
        m_done.wait(lock, [&] { return m_results.count(index) != 0; });
        Result result = std::move(m_results[index]);
        m_results.erase(index);
        return result;
    }

private:
    struct Job {
        qsizetype index = 0;
        QByteArray address;
        QByteArray referer;
    };

    static Result download(const Job& job)
    {
        // There is no browser cache to copy from here: every resource is downloaded.
        CWebRequest request;
        prepareRequest(request, QString::fromUtf8(job.address), kResourceTimeout);
        if (!job.referer.isEmpty())
            request.SetHeader(QStringLiteral("Referer"), QString::fromUtf8(job.referer));
        Result result;
        result.status = request.Send(0, QString());
        if (result.status == 200) {
            result.bytes = request.rawResponse();
            result.contentType = request.GetContentType();
        }
        return result;
    }

    void work()
    {
        const ConnectionScope connections(m_settings);
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            Result result = download(job);
            {
                std::lock_guard lock(m_mutex);
                m_results[job.index] = std::move(result);
            }
            m_done.notify_all();
        }
    }

    const std::shared_ptr<const ConnectionScope::Settings> m_settings;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job> m_queue;
    std::map<qsizetype, Result> m_results;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// Helper threads of a page's resource downloads, and how far ahead of the entry being written
// they fetch.
constexpr int kDownloadThreads = 6;
constexpr qsizetype kDownloadsAhead = 24;

class PageSave {
public:
    PageSave(const QByteArray& pageUrl, const QString& folder, const QByteArray& resourceFolder,
             FullSaveProgressProc progress, void* user)
        : m_pageUrl(pageUrl), m_folder(folder), m_resourceFolder(resourceFolder), m_progress(progress), m_user(user)
    {
    }

    // The page scanned and rewritten; its resources and frames on disk.
    QByteArray savePage(const QByteArray& pageAddress, QByteArray body);
    // False when the callback asked to stop.
    bool fetchResources();

private:
    QByteArray saveFrame(const QByteArray& resolved);
    // Whether the entry is downloaded; a resource beside the user's own file becomes that file.
    bool prepareFetch(FullSaveUrl& entry);
    void store(const FullSaveUrl& entry, const ResourceDownloads::Result& download);
    QByteArray rewriteStyleSheetOf(const FullSaveUrl& entry, const QByteArray& css);

    QByteArray m_pageUrl;
    QString m_folder;
    QByteArray m_resourceFolder;
    FullSaveProgressProc m_progress;
    void* m_user;
    QByteArray m_pageAddress;
    bool m_filePage = false; // the user's own file: its resources may be read from disk
    ResourceMap m_map;
};

QByteArray PageSave::savePage(const QByteArray& pageAddress, QByteArray body)
{
    m_pageAddress = pageAddress;
    m_filePage = isFileUrl(m_pageUrl) && isFileUrl(pageAddress);
    return ScanAndRewritePage(pageAddress, m_resourceFolder, std::move(body), m_map,
                              [this](const QByteArray& resolved) { return saveFrame(resolved); });
}

QByteArray PageSave::saveFrame(const QByteArray& resolved)
{
    if (!resolved.contains('/'))
        return resolved; // about:blank and the like
    QByteArray address;
    URLUtil_URLPathDecode(resolved, address);
    if (m_filePage && address.startsWith('/'))
        address = "file://" + address; // a frame of the user's own file lies beside it

    // The frame page and the folder of its resources: r.html and r_html, both new here.
    ResourceNames& names = m_map.names();
    QByteArray random;
    do {
        random = MakeRandomHexName(8);
    } while (names.isTaken(random + ".html") || names.isTaken(random + "_html"));
    const QByteArray fileName = names.take(random + ".html");
    const QByteArray frameResources = names.take(random + "_html");
    const QByteArray localName = m_resourceFolder + '/' + fileName;
    const QString frameFolder = m_folder + QLatin1Char('/') + QString::fromUtf8(m_resourceFolder);
    makeFolderInside(frameFolder, QString::fromUtf8(frameResources));

    char* page = nullptr;
    std::int32_t length = 0;
    if (t_pageDepth < kMaxPageDepth && !isBeingSaved(address)) {
        const QString wideFolder = frameFolder;
        ContentSaver_FullSave(address.constData(), address.constData(),
                              reinterpret_cast<const char16_t*>(wideFolder.utf16()), frameResources.constData(), &page,
                              &length, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    writeFileInside(m_folder, QString::fromUtf8(localName), QByteArrayView(page, page ? length : 0));
    ContentSaver_MemFree(page);
    return localName;
}

QByteArray PageSave::rewriteStyleSheetOf(const FullSaveUrl& entry, const QByteArray& css)
{
    ReferenceResolver resolver(m_pageAddress, m_resourceFolder, m_map);
    const QUrl sheet(QString::fromUtf8(entry.address), QUrl::TolerantMode);
    const bool fileSheet = sheet.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
    const int depth = entry.styleDepth + 1;
    return rewriteStyleSheet(css, [&](const QByteArray& reference) -> std::optional<QByteArray> {
        if (isInlineStyleReference(reference))
            return std::nullopt;
        const QUrl target = sheet.resolved(QUrl(QString::fromUtf8(reference.trimmed()), QUrl::TolerantMode));
        const QString scheme = target.scheme().toLower();
        const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        // A sheet from the web never leads to a file of this computer.
        if (!web && !(scheme == QLatin1String("file") && fileSheet && m_filePage))
            return std::nullopt;
        const FullSaveUrl& resource = resolver.styleSheetResource(target.toString(QUrl::FullyEncoded).toUtf8(), depth);
        if (resource.localName.endsWith('/'))
            return std::nullopt;
        // The sheet lies in the same resource folder as what it refers to.
        return resource.localName.mid(m_resourceFolder.size() + 1);
    });
}

bool PageSave::prepareFetch(FullSaveUrl& entry)
{
    // Beside the user's own file the resource may be a file too.
    if (m_filePage && entry.styleDepth == 0) {
        const qsizetype slash = m_pageAddress.lastIndexOf('/');
        const QByteArray sibling = m_pageAddress.left(slash + 1) + entry.reference;
        const QString path = localPathOf(sibling);
        if (QFile(path).open(QIODevice::ReadOnly))
            entry.address = "file://" + QFile::encodeName(path);
    }
    if (isFileUrl(entry.address) && !m_filePage)
        return false; // a page from the web never reads files of this computer
    return !entry.localName.endsWith('/');
}

void PageSave::store(const FullSaveUrl& entry, const ResourceDownloads::Result& download)
{
    if (download.status != 200)
        return;
    // The file holds the bytes as served; only style sheets are pointed at the local copies.
    QByteArray bytes = download.bytes;
    if (entry.styleDepth < kMaxStyleDepth && isStyleSheet(download.contentType, entry.address))
        bytes = rewriteStyleSheetOf(entry, bytes);
    if (writeFileInside(m_folder, QString::fromUtf8(entry.localName), bytes))
        recordFileType(m_folder, QString::fromUtf8(entry.localName), download.contentType);
}

bool PageSave::fetchResources()
{
    if (m_map.size() == 0)
        return true;
    ResourceDownloads downloads(kDownloadThreads, ConnectionScope::ThreadSettings());
    const QByteArray referer = isFileUrl(m_pageUrl) ? QByteArray() : m_pageUrl;
    std::vector<bool> fetched; // by entry: submitted for download
    // Entries go out ahead of the one being written; style sheets add entries as they are read.
    auto submitUpTo = [&](qsizetype end) {
        for (qsizetype k = qsizetype(fetched.size()); k < std::min(end, m_map.size()); ++k) {
            FullSaveUrl& entry = m_map.at(k);
            fetched.push_back(prepareFetch(entry));
            if (fetched.back())
                downloads.submit(k, entry, referer);
        }
    };
    int lastPercent = 2;
    for (qsizetype i = 0; i < m_map.size(); ++i) {
        submitUpTo(i + kDownloadsAhead);
        if (fetched[std::size_t(i)])
            store(m_map.at(i), downloads.take(i));
        if (!m_progress)
            continue;
        // Style sheets may add entries as they are read: the share done never goes back.
        const qsizetype total = m_map.size();
        const int percent = std::min(100, std::max(lastPercent, int(2 + ((i + 1) * 98) / total)));
        lastPercent = percent;
        if (m_progress(percent, m_user))
            return false;
    }
    return true;
}

} // namespace

} // namespace pagekeep

extern "C" {

std::int32_t ContentSaver_FullSave(const char* /*unused*/, const char* pageUrl, const char16_t* folder,
                                   const char* resourceFolder, char** out, std::int32_t* length,
                                   std::int32_t* isDocument, const char** extension, FullSaveProgressProc progress,
                                   void* user, const QString* urlOverride)
{
    using namespace pagekeep;
    if (!out || !length)
        return -1;
    try {
        const QByteArray pageAddress(pageUrl ? pageUrl : "");
        const bool fileUrl = isFileUrl(pageAddress);
        PageOnStack onStack;
        onStack.add(pageAddress);
        const ConnectionScope connections; // the page, its resources and frames

        CWebRequest request;
        if (progress && progress(1, user))
            return 0;

        bool document = false;
        if (const DocumentType* type = documentTypeOfExtension(pageAddress)) {
            document = true;
            if (isDocument)
                *isDocument = 1;
            if (extension)
                *extension = type->extension;
        }

        const QString requested = urlOverride ? *urlOverride : QString::fromUtf8(pageAddress);
        prepareRequest(request, requested, document ? kDocumentTimeout : kPageTimeout);
        const int status = request.Send(0, QString());
        QString contentType;
        QByteArray effective;
        QByteArray body;
        QByteArray raw;
        if (status != 200) {
            if (!fileUrl)
                return status;
        } else {
            contentType = request.GetContentType();
            effective = request.effectiveUrl().toUtf8();
            onStack.add(effective);
            if (urlOverride)
                onStack.add(urlOverride->toUtf8());
            raw = request.rawResponse();
            request.CopyResponseTo(body);
        }

        if (progress && progress(2, user))
            return 0;

        if (!contentType.isEmpty()) {
            if (const DocumentType* type = documentTypeOfMime(contentType)) {
                document = true;
                if (isDocument)
                    *isDocument = 1;
                if (extension)
                    *extension = type->extension;
            }
        }

        // A document keeps its byte-order mark, so it is empty only when nothing came.
        *length = std::int32_t((document ? raw : body).size());
        if (*length == 0)
            return 0;

        QByteArray result;
        if (document) {
            // Stored byte for byte as served: no charset element in front, nothing moved, the
            // byte-order mark and the line ends kept.
            result = raw;
            char* buffer = handOut(result);
            if (!buffer)
                return -6;
            *out = buffer;
            *length = std::int32_t(result.size());
        } else {
            body.prepend(charsetElementFor(contentType));
            MoveCharsetElementToHead(body);
            PageSave save(pageAddress, QString::fromUtf16(folder ? folder : u""), QByteArray(resourceFolder ? resourceFolder : ""),
                          progress, user);
            result = save.savePage(effective, std::move(body));
            char* buffer = handOut(result);
            if (!buffer)
                return -6;
            *out = buffer;
            *length = std::int32_t(result.size());
            if (!save.fetchResources())
                return 0;
        }
        if (progress)
            progress(100, user);
        return 0;
    } catch (const std::bad_alloc&) {
        return -6;
    }
}

} // extern "C"
