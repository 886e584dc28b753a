/*
 * Downloads the page behind a news item and keeps it in the database, for two stores that differ
 * in the operations and records they use. A derived constructor fills m_item and then calls Init,
 * which counts the task as waiting. DoTask reads the item again, downloads, stores and marks it,
 * and does no further step once a result is not above 200. Whichever comes first, the end of the
 * work or Cancel, takes the task out of the waiting count, and Settle lets that happen once.
 */
#include "news/preload_task.h"

#include "addrlib/url_util.h"
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/shared_utils.h"
#include "core/web_request.h"
#include "news/feed_reader_fetch.h"
#include "news/news_operations.h"
#include "news/preload_info_center.h"
#include "news/preload_watch_records.h"
#include "pagekeep/content_saver.h"

#include <QHash>

#include <exception>

namespace news {

using core::DbOperation;

// Parameters after the semicolon are dropped and case is ignored, so "Text/HTML; charset=utf-8" is
// accepted. An empty type is refused, and so is text/xml, which is not in the list.
bool IsPreloadContentType(const QString& contentType)
{
    if (contentType.isEmpty())
        return false;
    const qsizetype semicolon = contentType.indexOf(QLatin1Char(';'));
    const QString type = (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed();
    return type.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0 ||
           type.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0 ||
           type.compare(QLatin1String("application/xml"), Qt::CaseInsensitive) == 0;
}

// An empty result means the address does not tell, and makes DownloadPage ask the server. A known
// type that is no page, such as application/pdf, lets it refuse the link without a request.
QString ContentTypeFromAddress(const QString& url)
{
    // The types the system registers for common file extensions; an unknown extension says
    // nothing, and the server's Content-Type decides.
    static const QHash<QString, QString> types = {
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("xml"), QStringLiteral("text/xml")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pps"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pptx"), QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        {QStringLiteral("rtf"), QStringLiteral("application/rtf")},
        {QStringLiteral("ps"), QStringLiteral("application/postscript")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("gz"), QStringLiteral("application/x-gzip")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("avi"), QStringLiteral("video/avi")},
        {QStringLiteral("wmv"), QStringLiteral("video/x-ms-wmv")},
        {QStringLiteral("exe"), QStringLiteral("application/octet-stream")},
    };
    QString extension;
    URLUtil_GetFileExtension(url, extension);
    return types.value(extension.toLower());
}

// The page buffer comes from the content saver and has to go back to it, not to delete or free.
void PreloadDownTask::PageFree::operator()(char* page) const
{
    ContentSaver_MemFree(page);
}

PreloadDownTask::~PreloadDownTask() = default;

// True for one caller at most: exchange returns the old value, so when DoTask and Cancel meet on
// two threads only the first sees false. A task that was not counted as waiting gets false and
// leaves the counters alone.
bool PreloadDownTask::Settle()
{
    return m_counted && !m_settled.exchange(true);
}

void PreloadDownTask::Init()
{
    SetName(QStringLiteral("PreloadDownTask"));
    SetKind(19);
    // Needs m_item filled already. An item without an id, or one already preloaded, is left
    // uncounted; IsNeeded then returns false and DoTask ends without a download.
    if (m_item.id != 0 && !m_item.isPreload) {
        m_counted = true;
        PreloadInfoCenter::GetInstance().CountWaiting();
    } else {
        PreloadInfoCenter::GetInstance().NotifyListeners();
    }
}

bool PreloadDownTask::IsNeeded()
{
    if (IsCancelled() || !m_counted)
        return false;
    // The record is read afresh because the item may have been deleted or preloaded by another
    // task while this one waited.
    if (LoadItemInfo(m_item.id) && m_item.id != 0 && !m_item.isPreload)
        return true;
    // Gone, or preloaded meanwhile: counted as failed.
    if (Settle())
        PreloadInfoCenter::GetInstance().CountDone(false);
    return false;
}

int PreloadDownTask::DownloadPage()
{
    // Fails only when two checks in a row find no network, so a single negative answer is not
    // enough.
    if (!core::IsNetworkUp() && !core::IsNetworkUp())
        return PRELOAD_DOWNLOAD_FAILED;
    // A link from a feed is fetched over http and https only.
    if (!IsHttpAddress(m_item.link))
        return PRELOAD_DOWNLOAD_FAILED;
    const QByteArray link = m_item.link.toUtf8();
    try {
        core::CWebRequest request(true);
        request.m_nConnectTimeout = 30;
        request.m_nSendTimeout = 30;
        request.m_nReceiveTimeout = 30;
        request.SetUserAgent(core::BrowserUserAgent());
        // The page itself is fetched once, by the saver below, whose answer must be a 200 too.
        // Only a type the address does not tell is asked for beforehand, with HEAD; a server that
        // answers HEAD with anything but a 200 is asked again with GET, as many treat HEAD apart.
        QString contentType = ContentTypeFromAddress(m_item.link);
        if (contentType.isEmpty()) {
            request.m_bHeadForCheck = true;
            int status = request.CheckURL(m_item.link);
            if (status != 200) {
                request.m_bHeadForCheck = false;
                status = request.CheckURL(m_item.link);
            }
            if (status != 200)
                return PRELOAD_DOWNLOAD_FAILED;
            contentType = request.GetContentType();
        }
        if (!IsPreloadContentType(contentType))
            return PRELOAD_DOWNLOAD_FAILED;

        char* page = nullptr;
        std::int32_t length = 0;
        std::int32_t isDocument = 0;
        const char* extension = nullptr;
        const std::int32_t saved = ContentSaver_TextSave(link.constData(), &page, &length, &isDocument, &extension);
        // Taken over before the result is checked, so the buffer is freed on the failure path too.
        m_page.reset(page);
        if (saved != 0)
            return PRELOAD_DOWNLOAD_FAILED;
        m_pageLength = length;
        m_fileType = extension ? QByteArray(extension) : QByteArray();
        return PRELOAD_OK;
    } catch (const std::exception&) {
        return PRELOAD_DOWNLOAD_FAILED;
    }
}

void PreloadDownTask::ReportResult(int result)
{
    if (Settle())
        PreloadInfoCenter::GetInstance().CountDone(result >= PRELOAD_OK);
}

int PreloadDownTask::DoTask()
{
    if (!IsNeeded())
        return core::TASK_STATE_CANCELLED;
    int r = DownloadPage();
    // Marking comes after storing, so an item is not flagged as preloaded without its page. A
    // failed step leaves its own code in r, which skips the rest and goes to ReportResult.
    if (r > 200)
        r = SaveContent();
    if (r > 200)
        r = MarkPreloaded();
    if (!IsCancelled()) {
        ReportResult(r);
        if (r > 200 && m_view.isAlive())
            m_view.post(static_cast<std::uint32_t>(PreloadMessage::WM_ITEM_PRELOADED), platform::WParam(m_item.id), 0);
    }
    // Frees the page now; the task object may outlive its run.
    m_page.reset();
    return core::TASK_STATE_FINISHED;
}

void PreloadDownTask::Cancel()
{
    CTaskItem::Cancel();
    if (Settle())
        PreloadInfoCenter::GetInstance().CountDone(false);
}

// ---- news store ----

RSSPreloadDownTask::RSSPreloadDownTask(int itemId, platform::ReceiverHandle view) : PreloadDownTask(std::move(view))
{
    // Must come before Init, which decides by m_item whether the task counts. The base constructor
    // could not make this call, as virtual calls do not reach a derived class from there.
    LoadItemInfo(itemId);
    Init();
}

RSSPreloadDownTask::RSSPreloadDownTask(const RSSNews& item, platform::ReceiverHandle view) : PreloadDownTask(std::move(view))
{
    m_item = item;
    Init();
}

bool RSSPreloadDownTask::LoadItemInfo(int itemId)
{
    RssNewsItemRecord record;
    // An id of zero or less means the item already held. m_item is replaced only after the action,
    // its result and the returned id have been checked, so a failed read leaves the old item in
    // place.
    record.newsId = itemId > 0 ? itemId : m_item.id;
    if (core::CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &record) < 1 || !record.result || record.item.id == 0)
        return false;
    m_item = record.item;
    return true;
}

int RSSPreloadDownTask::SaveContent()
{
    if (!m_page)
        return PRELOAD_NOTHING_TO_STORE;
    RssAddNewsFileRecord record;
    // Lent, not copied here: m_item and the page buffer have to stay alive until the action
    // returns.
    record.item = &m_item;
    record.bytes = m_page.get();
    record.length = m_pageLength;
    record.fileType = QString::fromUtf8(m_fileType);
    if (core::CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_FILE, &record) < 1 || record.result < 1)
        return PRELOAD_STORE_FAILED;
    return PRELOAD_OK;
}

int RSSPreloadDownTask::MarkPreloaded()
{
    RssNewsPreloadRecord record;
    record.newsId = m_item.id;
    record.flag = 1;
    if (core::CDbThread::DoDbAction(DbOperation::WM_DB_RSS_SET_NEWS_PRELOAD, &record) < 1 || !record.result)
        return PRELOAD_MARK_FAILED;
    return PRELOAD_OK;
}

// ---- keyword-watch store ----

WatchPreloadDownTask::WatchPreloadDownTask(int itemId, platform::ReceiverHandle view) : PreloadDownTask(std::move(view))
{
    LoadItemInfo(itemId);
    Init();
}

WatchPreloadDownTask::WatchPreloadDownTask(const RSSNews& item, platform::ReceiverHandle view) : PreloadDownTask(std::move(view))
{
    // Takes the caller's record without a database read; IsNeeded fetches the stored one before
    // the download.
    m_item = item;
    Init();
}

bool WatchPreloadDownTask::LoadItemInfo(int itemId)
{
    WatchNewsItemRecord record;
    record.newsId = itemId > 0 ? itemId : m_item.id;
    if (core::CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_GET_NEWS_ITEM, &record) < 1 || !record.result || record.item.id == 0)
        return false;
    m_item = record.item;
    return true;
}

int WatchPreloadDownTask::SaveContent()
{
    if (!m_page)
        return PRELOAD_NOTHING_TO_STORE;
    WatchAddNewsFileRecord record;
    // This record names the item by its id, where the news store's record takes a pointer to the
    // item.
    record.newsId = m_item.id;
    record.bytes = m_page.get();
    record.length = m_pageLength;
    record.fileType = QString::fromUtf8(m_fileType);
    if (core::CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_FILE, &record) < 1 || record.result < 1)
        return PRELOAD_STORE_FAILED;
    return PRELOAD_OK;
}

// Reached only once SaveContent has succeeded; a failure here leaves the page stored but reports
// that the item could not be marked.
int WatchPreloadDownTask::MarkPreloaded()
{
    WatchNewsPreloadRecord record;
    record.newsId = m_item.id;
    record.flag = 1;
    if (core::CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_SET_NEWS_PRELOAD, &record) < 1 || !record.result)
        return PRELOAD_MARK_FAILED;
    return PRELOAD_OK;
}

} // namespace news
