/*
 * Writes an OPML document for one chosen record, reading its items from the program's SQLite
 * stores. WriteDocument builds head and body, WriteOutline adds the outline and passes it to the
 * item writer of the record's kind, and the file is saved only if that succeeded.
 * ExportPodcastItems and ExportPlaylistItems apply similar filters but return episode records
 * instead of XML. SetSourcePaths has to come before WriteDocument, and a false from either route
 * leaves its reason in m_error.
 */
#include "sync/sync_export.h"

#include "core/db_files.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "watch/main_text_extract.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>

namespace devsync {

using platform::xml::Document;
using platform::xml::Node;

namespace {

// Bound to the itunes prefix on the root element, which the itunes:author and itunes:image
// elements of a podcast outline depend on.
const char* const kItunesNamespace = "http://www.itunes.com/dtds/podcast-1.0.dtd";
// "My Subscribed Channels", the head's title.
constexpr int kHeadTitleText = 1202;

// Takes a copy because MakeXmlSafeText changes its argument in place; the record keeps its
// original text.
QString safe(QString text)
{
    XmlProcesser::MakeXmlSafeText(text);
    return text;
}

} // namespace

// One store opened read-only, with a statement whose columns are read by name.
struct CZemtuSyncExport::Store {
    // Both handles belong to this object and are released by its destructor, so a Store must not
    // be copied.
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    QHash<QString, int> columns;
    QString error;

    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    // Both calls accept null, so a store that never opened needs no special case.
    ~Store()
    {
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    bool open(const QString& given)
    {
        const QString path = given.trimmed();
        if (path.isEmpty()) {
            error = QStringLiteral("no store path");
            return false;
        }
        // Catches a missing file or a folder early, with a plainer message than SQLite would give.
        if (!QFileInfo(path).isFile()) {
            error = path + QStringLiteral(": no such store");
            return false;
        }
        // SQLite usually hands out a handle even when opening fails. The message is read from it
        // and the destructor closes it; a null handle means there was no memory for one.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            error = path + QStringLiteral(": ") + QString::fromUtf8(db ? sqlite3_errmsg(db) : "cannot open");
            return false;
        }
        // A locked store is retried for up to 3000 milliseconds before a step reports it as busy.
        sqlite3_busy_timeout(db, 3000);
        m_path = path;
        return true;
    }
    // Prepares the query; `texts` and `ints` are bound in the order of their "?" marks, texts
    // first.
    bool query(const char* sql, const std::vector<int>& ints, const QStringList& texts = {})
    {
        // A Store holds one statement at a time. A new query ends the previous one, so values of
        // the old row must be copied out before it.
        sqlite3_finalize(st);
        st = nullptr;
        columns.clear();
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            return failed();
        // Integers take the first marks and texts the ones after them: with one id and one kind,
        // the id goes to mark 1 and the kind to mark 2. The SQL passed in has to keep that order.
        int at = 1;
        for (const int v : ints)
            sqlite3_bind_int(st, at++, v);
        for (const QString& t : texts) {
            const QByteArray utf8 = t.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone
            // at the end of each pass.
            sqlite3_bind_text(st, at++, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        // Looking columns up by name lets the queries use SELECT * without depending on the column
        // order of the table.
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            columns.insert(QString::fromUtf8(sqlite3_column_name(st, i)), i);
        return true;
    }
    // 1 a row, 0 the end, -1 a failure (a busy or locked store past the wait is one).
    int next()
    {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            return 1;
        if (rc == SQLITE_DONE)
            return 0;
        failed();
        return -1;
    }
    QString text(const char* name) const
    {
        // A column the table does not have and a NULL value look the same to the caller: both give
        // an empty text.
        const int i = columns.value(QLatin1String(name), -1);
        if (i < 0)
            return QString();
        const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(st, i));
        // The text call comes before the byte count, so the count is that of the UTF-16 form. Two
        // bytes make one unit: 10 bytes give 5.
        return p ? QString(reinterpret_cast<const QChar*>(p), sqlite3_column_bytes16(st, i) / 2) : QString();
    }
    int i32(const char* name) const
    {
        const int i = columns.value(QLatin1String(name), -1);
        // Keeps the low 32 bits, so 3000000000 arrives as -1294967296 and the unsigned cast at
        // writing restores it. A missing column and NULL both give 0.
        return i < 0 ? 0 : static_cast<int>(static_cast<std::uint32_t>(sqlite3_column_int64(st, i)));
    }
    QByteArray blob(const char* name) const
    {
        const int i = columns.value(QLatin1String(name), -1);
        if (i < 0)
            return QByteArray();
        // The bytes are copied because SQLite's pointer holds only until the next step or the end
        // of the statement.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        return p ? QByteArray(p, sqlite3_column_bytes(st, i)) : QByteArray();
    }
    bool failed()
    {
        error = m_path + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }

private:
    QString m_path;
};

SyncRegData DefaultSyncRegData(const QString& tempFolder)
{
    SyncRegData d;
    d.rssDb = core::RssDbPath();
    d.rssFileDb = core::RssFileDbPath();
    d.watchDb = core::WatchDbPath();
    d.watchFileDb = core::WatchFileDbPath();
    d.podcastDb = core::PodcastDbPath();
    d.playlistDb = core::PlaylistDbPath();
    d.rptDb = core::RptDbPath();
    d.exportFile = QDir(tempFolder).filePath(QStringLiteral("syncData.xml"));
    // Other code appends file names to this folder directly, as Remoter::DeleteLocalSyncFiles
    // does, so it must end in a slash: "/tmp/x" becomes "/tmp/x/".
    d.tempFolder = tempFolder.endsWith(QLatin1Char('/')) ? tempFolder : tempFolder + QLatin1Char('/');
    d.episodeFolder = core::settings().root.GPODFILEPATH;
    d.libraryFolder = core::settings().root.GBMPATH;
    // An empty setting stays empty; adding the slash would turn it into the root folder.
    if (!d.libraryFolder.isEmpty() && !d.libraryFolder.endsWith(QLatin1Char('/')))
        d.libraryFolder += QLatin1Char('/');
    return d;
}

void CZemtuSyncExport::SetSourcePaths(const SyncRegData& paths)
{
    m_paths = paths;
}

// Always answers false, so a caller can record the reason and return in one statement.
bool CZemtuSyncExport::fail(const QString& reason)
{
    m_error = reason;
    return false;
}

bool CZemtuSyncExport::WriteTitleDocument(const SyncChannel& source, const QString& exportPath)
{
    Document document;
    Node opml = AppendElement(document, document.asNode(), QStringLiteral("opml"));
    Node head = AppendElement(document, opml, QStringLiteral("head"));
    Node title = AppendElement(document, head, QStringLiteral("title"));
    if (!AppendText(document, title, safe(source.GetTitle())))
        return fail(QStringLiteral("the title document could not be built"));
    // Placed beside the main document, whatever name that one has.
    const QString path = QFileInfo(exportPath).dir().filePath(QStringLiteral("syncDataTitle.xml"));
    if (!document.save(path))
        return fail(path + QStringLiteral(": cannot be written"));
    return true;
}

// Zero switches off countLimit, earliestTime, largestEnclosure and leastRating, and an empty
// libraryKind takes every file type. The two counters are only added to, so the caller sets them
// before the call, and they may have grown even when the answer is false.
bool CZemtuSyncExport::WriteDocument(const QString& exportPath, SyncChannel& source, int& contentCount, int& itemCount,
                                     int countLimit, std::int64_t earliestTime, int largestEnclosure, int leastRating,
                                     const QString& libraryKind)
{
    // Cleared so that m_error speaks of this call alone. The title document comes first, and a
    // failure there means the main one is not begun.
    m_error.clear();
    if (titleDocumentWanted && !WriteTitleDocument(source, exportPath))
        return false;
    Document document;
    Node opml = AppendElement(document, document.asNode(), QStringLiteral("opml"));
    if (opml.isNull() || !opml.setAttribute(QStringLiteral("xmlns:itunes"), QLatin1String(kItunesNamespace)))
        return fail(QStringLiteral("the document could not be built"));
    Node head = AppendElement(document, opml, QStringLiteral("head"));
    Node version = AppendElement(document, head, QStringLiteral("version"));
    if (!AppendText(document, AppendElement(document, version, QStringLiteral("major")), QStringLiteral("2")) ||
        !AppendText(document, AppendElement(document, version, QStringLiteral("minor")), QStringLiteral("1")) ||
        !AppendText(document, AppendElement(document, head, QStringLiteral("title")), safe(LoadText(kHeadTitleText))))
        return fail(QStringLiteral("the document could not be built"));
    Node body = AppendElement(document, opml, QStringLiteral("body"));
    if (body.isNull())
        return fail(QStringLiteral("the document could not be built"));
    if (!WriteOutline(document, body, source, contentCount, itemCount, countLimit, earliestTime, largestEnclosure, leastRating,
                      libraryKind))
        return false;
    // Saving comes last, so a failed build leaves a file from an earlier run as it was. Only the
    // return value tells whether the file on disk is new.
    if (!document.save(exportPath))
        return fail(exportPath + QStringLiteral(": cannot be written"));
    return true;
}

bool CZemtuSyncExport::WriteOutline(Document& document, Node parent, SyncChannel& source, int& contentCount, int& itemCount,
                                    int countLimit, std::int64_t earliestTime, int largestEnclosure, int leastRating,
                                    const QString& libraryKind)
{
    const int kind = source.GetKind();
    const char* type = nullptr;
    switch (kind) {
    case SYNC_KIND_NEWS_CHANNEL:
        type = "rss";
        break;
    case SYNC_KIND_WATCH:
        type = "watch";
        break;
    case SYNC_KIND_PODCAST_CHANNEL:
        type = "podcast";
        break;
    case SYNC_KIND_PLAYLIST:
        type = "playlist";
        break;
    case SYNC_KIND_LIBRARY_FOLDER:
        type = "library";
        break;
    default:
        return fail(QStringLiteral("no document for a record of kind %1").arg(kind));
    }
    // Only these two kinds carry addresses and an update time.
    const bool feed = kind == SYNC_KIND_NEWS_CHANNEL || kind == SYNC_KIND_PODCAST_CHANNEL;
    QString updated;
    if (feed) {
        // The first time that is not 0 wins, in the order update, newest item, publication. With
        // 0, 1700000000 and 1600000000 the attribute is "1700000000"; if all three are 0 it stays
        // empty.
        for (const int t : {source.GetLastUpdateTime(), source.GetLastNewsTime(), source.GetPubDate()})
            if (t != 0) {
                updated = QString::number(static_cast<std::uint32_t>(t));
                break;
            }
    }
    Node outline = document.createElement(QStringLiteral("outline"));
    // The same six attributes are set for each kind; those that do not apply get an empty value
    // instead of being left out.
    const std::pair<const char*, QString> attributes[] = {
        {"type", QLatin1String(type)},
        {"text", safe(source.GetTitle())},
        {"xmlUrl", feed ? safe(source.GetXmlUrl()) : QString()},
        {"htmlUrl", feed ? safe(source.GetHtmlUrl()) : QString()},
        {"lastUpdateTime", updated},
        {"parent", safe(source.GetParentName())},
    };
    for (const auto& [name, value] : attributes)
        if (outline.isNull() || !outline.setAttribute(QLatin1String(name), value))
            return fail(QStringLiteral("the outline could not be built"));
    if (parent.appendChild(outline).isNull())
        return fail(QStringLiteral("the outline could not be built"));
    switch (kind) {
    case SYNC_KIND_NEWS_CHANNEL:
        return WriteRssNews(document, outline, source, contentCount, itemCount, countLimit, earliestTime, false);
    case SYNC_KIND_WATCH:
        return WriteRssNews(document, outline, source, contentCount, itemCount, countLimit, earliestTime, true);
    case SYNC_KIND_PODCAST_CHANNEL:
        // These elements stand ahead of the items inside the outline, since the items are appended
        // afterwards.
        if (!AppendText(document, AppendElement(document, outline, QStringLiteral("channel_filepath")), safe(source.GetFilePath())) ||
            !AppendText(document, AppendElement(document, outline, QStringLiteral("itunes:author")), safe(source.GetITunesAuthor())) ||
            !AppendText(document, AppendElement(document, outline, QStringLiteral("itunes:image")), safe(source.GetITunesImage())))
            return fail(QStringLiteral("the outline could not be built"));
        return WritePodcastItems(document, outline, source, contentCount, itemCount, countLimit, earliestTime, largestEnclosure);
    case SYNC_KIND_PLAYLIST:
        return WritePlaylistItems(document, outline, source, itemCount, leastRating);
    // Only the library kind can get here: the first switch has already refused unknown kinds.
    default:
        return WriteLibraryDocuments(document, outline, source, itemCount, libraryKind);
    }
}

namespace {

// The columns a news item and an episode share, named with their table's prefix.
void readFeedItem(const auto& store, const char* prefix, SyncFeedItem& item)
{
    // The prefix "news_" with "title" reads news_title, and "item_" reads item_title. The joined
    // name is a temporary that lasts until the lookup it is passed to has returned.
    const auto column = [prefix](const char* name) { return QByteArray(prefix) + name; };
    item.SetId(store.i32(column("id").constData()));
    item.SetTitle(store.text(column("title").constData()));
    item.link = store.text(column("htmlURL").constData());
    item.lastUpdateTime = store.i32(column("lastUpdateTime").constData());
    item.createTime = store.i32(column("createTime").constData());
    item.description = store.text(column("desc").constData());
    item.read = store.i32(column("isRead").constData()) != 0;
    item.preloaded = store.i32(column("isPreload").constData()) != 0;
    item.guid = store.text(column("guid").constData());
    item.author = store.text(column("author").constData());
    item.subject = store.text(column("subject").constData());
    item.commentCount = store.i32(column("comments_cnt").constData());
    item.commentsLink = store.text(column("comments_link").constData());
}

} // namespace

bool CZemtuSyncExport::WriteRssNews(Document& d, Node outline, SyncChannel& source, int& contentCount, int& itemCount,
                                    int countLimit, std::int64_t earliestTime, bool watch)
{
    // News and watches share one routine because their tables use the same column names; only the
    // store and the table differ.
    Store store;
    if (!store.open(watch ? m_paths.watchDb : m_paths.rssDb))
        return fail(store.error);
    QByteArray sql = watch ? "SELECT * FROM WatchNews WHERE news_channelid=? " : "SELECT * FROM RSSNews WHERE news_channelid=? ";
    // Values are pushed in the order their marks join the SQL: id, time, limit. Channel 7 with
    // start 1700000000 and limit 20 gives {7, 1700000000, 20}. A new condition has to keep both in
    // step.
    std::vector<int> ints{source.GetId()};
    if (earliestTime != 0) {
        sql += "AND news_lastUpdateTime>=? ";
        ints.push_back(static_cast<int>(static_cast<std::uint32_t>(earliestTime)));
    }
    // The id as second key settles the order of items with equal times, so the limit cuts at the
    // same place each time.
    sql += "ORDER BY news_lastUpdateTime DESC, news_id ASC";
    if (countLimit > 0) {
        sql += " LIMIT ? ";
        ints.push_back(countLimit);
    }
    if (!store.query(sql.constData(), ints))
        return fail(store.error);
    // A read error in the middle fails the whole document, so a list cut short is not taken for a
    // complete one.
    for (int row; (row = store.next()) != 0;) {
        if (row < 0)
            return fail(store.error);
        SyncNews record;
        readFeedItem(store, "news_", record);

        // An item whose later children cannot be made stays with what it has, uncounted.
        Node item = AppendElement(d, outline, QStringLiteral("item"));
        // The chain stops at the first child that fails. Note that pubDate carries the row's
        // createTime.
        const bool whole =
            AppendText(d, AppendElement(d, item, QStringLiteral("title")), safe(record.GetTitle())) &&
            AppendText(d, AppendElement(d, item, QStringLiteral("link")), safe(record.link)) &&
            AppendText(d, AppendElement(d, item, QStringLiteral("pubDate")), QString::number(static_cast<std::uint32_t>(record.createTime))) &&
            AppendText(d, AppendElement(d, item, QStringLiteral("lastUpdateTime")),
                       QString::number(static_cast<std::uint32_t>(record.lastUpdateTime))) &&
            AppendText(d, AppendElement(d, item, QStringLiteral("subject")), safe(record.subject)) &&
            AppendText(d, AppendElement(d, item, QStringLiteral("description")), safe(record.description));
        if (!whole)
            continue;
        // The page is fetched only for preloaded items. If it cannot be read, the item is still
        // counted but gets no content element; contentCount rises only when the content was added.
        if (record.preloaded && WriteNewsFiles(record, watch)) {
            const QString text = safe(watch::ExtractMainTextOrEmpty(record.pageText, record.GetTitle(), QString()));
            if (!AppendCData(d, AppendElement(d, item, QStringLiteral("content")), text))
                continue;
            ++contentCount;
        }
        ++itemCount;
        PumpMessages(10);
    }
    return true;
}

// Reads the stored page of one item into the record and decodes it; nothing is written. A missing
// store, table or row answers false without setting m_error, because the document can do without
// the page.
bool CZemtuSyncExport::WriteNewsFiles(SyncNews& record, bool watch)
{
    Store store;
    if (!store.open(watch ? m_paths.watchFileDb : m_paths.rssFileDb) ||
        !store.query(watch ? "SELECT * FROM WatchFile WHERE news_id=?" : "SELECT * FROM NewsFile WHERE news_id=?", {record.GetId()}) ||
        store.next() != 1) {
        record.preloaded = false; // the content is skipped, the item stays
        return false;
    }
    record.pageFileType = store.text("file_type");
    QByteArray page = store.blob("file_content");
    // Cut at the first zero byte, so the bytes "abc", 0, "xy" leave "abc". This comes before the
    // charset detection, which therefore sees only the text part.
    if (const int nul = page.indexOf('\0'); nul >= 0)
        page.truncate(nul);
    record.pageText = MultiByteToWide(page, DetectPageCharset(page));
    return true;
}

namespace {

// Reads the store's current row, so next must have answered 1 just before. Fields from elsewhere,
// such as the download title and the channel's path, are left alone.
void readEpisode(const auto& store, SyncPodcastItem& item)
{
    readFeedItem(store, "item_", item);
    item.channelId = store.i32("item_channelid");
    item.rating = store.i32("item_favorite");
    item.mediaType = store.i32("item_type");
    item.duration = store.i32("item_duration");
    item.downloadTime = store.i32("item_downloadTime");
    item.playTime = store.i32("item_playTime");
    item.enclosureLink = store.text("item_enclosure_link");
    item.enclosureType = store.text("item_enclosure_type");
    item.enclosureLength = store.i32("item_enclosure_leng");
    item.sourceId = store.i32("item_source_id");
    item.downloadFileId = store.i32("item_download_fileid");
}

QString number(int value)
{
    return QString::number(value);
}

// Times are written unsigned: -1294967296 comes out as 3000000000, where number would keep the
// minus sign.
QString time(int value)
{
    return QString::number(static_cast<std::uint32_t>(value));
}

} // namespace

bool CZemtuSyncExport::GetDownloadTitle(SyncPodcastItem& item)
{
    item.downloadTitle.clear();
    // An id of 0 or less means there is no download entry to look up, which is a success with an
    // empty title.
    if (item.downloadFileId <= 0)
        return true;
    Store store;
    // A path in m_downloadDb takes the place of the program's own download store.
    const QString path = m_downloadDb.isEmpty() ? core::DmanagerDbPath() : m_downloadDb;
    // Callers in this file ignore a false answer: the episode still goes out, with an empty title.
    if (!store.open(path) || !store.query("SELECT file_title FROM FileBody WHERE file_id=?", {item.downloadFileId}) ||
        store.next() != 1)
        return false;
    item.downloadTitle = store.text("file_title");
    return true;
}

// Fills an item node made by the caller and does not count it. On false the node can be partly
// filled, so the caller decides what becomes of it.
bool CZemtuSyncExport::WritePodcastItem(Document& d, Node item, const SyncPodcastItem& record, bool playlistEntry)
{
    if (item.isNull())
        return false;
    const auto text = [&](const char* name, const QString& value) {
        return AppendText(d, AppendElement(d, item, QLatin1String(name)), value);
    };
    if (!text("title", safe(record.GetTitle())) || !text("link", safe(record.link)) || !text("pubDate", time(record.createTime)) ||
        !text("lastUpdateTime", time(record.lastUpdateTime)) || !text("subject", safe(record.subject)) ||
        !AppendCData(d, AppendElement(d, item, QStringLiteral("description")), safe(record.description)))
        return false;
    Node enclosure = AppendElement(d, item, QStringLiteral("enclosure"));
    if (enclosure.isNull() || !enclosure.setAttribute(QStringLiteral("url"), safe(record.enclosureLink)) ||
        !enclosure.setAttribute(QStringLiteral("type"), safe(record.enclosureType)) ||
        !enclosure.setAttribute(QStringLiteral("length"), number(record.enclosureLength)))
        return false;
    // Set from the download time, so 1 means the episode was downloaded; the record's own
    // preloaded field plays no part.
    if (!text("preload", record.downloadTime != 0 ? QStringLiteral("1") : QStringLiteral("0")))
        return false;
    // The cast is unchecked: playlistEntry may be true only when the record really is a
    // SyncPlaylistItem.
    if (playlistEntry && !text("sortOrder", number(static_cast<const SyncPlaylistItem&>(record).sortOrder)))
        return false;
    return text("rate", number(record.rating)) && text("filedownname", safe(record.downloadTitle));
}

namespace {

// A channel's episodes, newest first, within the filters; `ints` gets the values to bind.
QByteArray episodeQuery(int channelId, std::int64_t earliestTime, int largestEnclosure, int countLimit, std::vector<int>& ints)
{
    // Shared by WritePodcastItems and ExportPodcastItems, so that the document and the list of
    // files start from the same rows. Changing a filter here changes both.
    QByteArray sql = "SELECT * FROM PodcastItem WHERE item_channelid=? ";
    // Assigned, not appended: values the caller left in the vector are dropped, so the id is
    // always at mark 1.
    ints = {channelId};
    if (earliestTime != 0) {
        sql += "AND item_lastUpdateTime>=? ";
        ints.push_back(static_cast<int>(static_cast<std::uint32_t>(earliestTime)));
    }
    // The limit is in the unit of item_enclosure_leng. A row with length 0 passes, while one with
    // NULL does not, as SQL comparisons with NULL are not true.
    if (largestEnclosure > 0) {
        sql += "AND item_enclosure_leng<=? ";
        ints.push_back(largestEnclosure);
    }
    sql += "ORDER BY item_lastUpdateTime DESC, item_id ASC";
    if (countLimit > 0) {
        sql += " LIMIT ?";
        ints.push_back(countLimit);
    }
    return sql;
}

} // namespace

bool CZemtuSyncExport::WritePodcastItems(Document& d, Node outline, SyncChannel& source, int& contentCount, int& itemCount,
                                         int countLimit, std::int64_t earliestTime, int largestEnclosure)
{
    Store store;
    if (!store.open(m_paths.podcastDb))
        return fail(store.error);
    std::vector<int> ints;
    const QByteArray sql = episodeQuery(source.GetId(), earliestTime, largestEnclosure, countLimit, ints);
    if (!store.query(sql.constData(), ints))
        return fail(store.error);
    for (int row; (row = store.next()) != 0;) {
        if (row < 0)
            return fail(store.error);
        SyncPodcastItem record;
        readEpisode(store, record);
        GetDownloadTitle(record);
        // The item is already in the outline when it is filled, so one that fails stays there
        // uncounted. contentCount here counts the episodes that have a download time.
        if (WritePodcastItem(d, AppendElement(d, outline, QStringLiteral("item")), record, false)) {
            ++itemCount;
            if (record.downloadTime != 0)
                ++contentCount;
        }
        PumpMessages(10);
    }
    return true;
}

bool CZemtuSyncExport::WritePlaylistItems(Document& d, Node outline, SyncChannel& playlist, int& itemCount, int leastRating)
{
    // Two stores are needed because the playlist rows are still being read while the podcast store
    // is queried anew for each entry; a shared one would lose its place.
    Store entries;
    if (!entries.open(m_paths.playlistDb))
        return fail(entries.error);
    Store podcasts;
    if (!podcasts.open(m_paths.podcastDb))
        return fail(podcasts.error);
    if (!entries.query("SELECT * FROM PlaylistItem WHERE item_channelid=? ORDER BY item_sort_order", {playlist.GetId()}))
        return fail(entries.error);
    for (int row; (row = entries.next()) != 0;) {
        if (row < 0)
            return fail(entries.error);
        std::unique_ptr<SyncPlaylistItem> record = MakeSyncPlaylistItem();
        record->sortOrder = entries.i32("item_sort_order");
        const int channelId = entries.i32("item_source_channel_id");
        const int episodeId = entries.i32("item_source_id");
        int found = 0;
        // A failed query leaves found at 0 but still ends the export through the first half of the
        // condition. After that, 0 can only mean no such channel.
        if (!podcasts.query("SELECT * FROM PodcastChannel WHERE channel_id=?", {channelId}) || (found = podcasts.next()) < 0)
            return fail(podcasts.error);
        if (found == 0)
            continue; // the entry's channel is gone
        // Copied now, because the next query on this store discards the channel row.
        const QString filePath = podcasts.text("channel_filepath");
        const bool rated = leastRating > 0;
        // The number of values must match the marks. A least rating of 3 binds two values and
        // keeps favourites of 3 and more; 0 drops the condition, so unrated episodes pass too.
        if (!podcasts.query(rated ? "SELECT * FROM PodcastItem WHERE item_id=? AND item_favorite>=?" : "SELECT * FROM PodcastItem WHERE item_id=?",
                            rated ? std::vector<int>{episodeId, leastRating} : std::vector<int>{episodeId}) ||
            (found = podcasts.next()) < 0)
            return fail(podcasts.error);
        if (found == 0)
            continue; // deleted, or below the rating
        // Only the fields an episode row has are filled, so the sortOrder taken from the playlist
        // row stays.
        readEpisode(podcasts, *record);
        record->sourceChannelFilePath = filePath;
        GetDownloadTitle(*record);
        // Built outside the tree and appended once complete, so an entry that fails leaves no
        // half-filled item in the outline.
        Node item = d.createElement(QStringLiteral("item"));
        if (!AppendText(d, AppendElement(d, item, QStringLiteral("channel_filepath")), safe(filePath)))
            continue;
        if (WritePodcastItem(d, item, *record, true) && !outline.appendChild(item).isNull())
            ++itemCount;
        PumpMessages(10);
    }
    return true;
}

// The append is the last link of the chain, so a document with a failed element never enters the
// outline and is not counted.
bool CZemtuSyncExport::WriteLibraryItem(Document& d, Node outline, const SyncLibItem& record, int& itemCount)
{
    Node item = d.createElement(QStringLiteral("item"));
    const auto text = [&](const char* name, const QString& value) {
        return AppendText(d, AppendElement(d, item, QLatin1String(name)), value);
    };
    if (item.isNull() || !text("title", safe(record.GetTitle())) || !text("link", safe(record.link)) ||
        !text("pubDate", time(record.createTime)) || !text("lastUpdateTime", time(record.lastUpdateTime)) ||
        !AppendCData(d, AppendElement(d, item, QStringLiteral("description")), safe(record.description)) ||
        !text("filetype", safe(record.fileType)) || !text("filepath", safe(record.filePath)) ||
        !text("filename", safe(record.fileName)) || !text("source", safe(record.source)) || !text("author", safe(record.author)) ||
        !text("subject", safe(record.subject)) || outline.appendChild(item).isNull())
        return false;
    ++itemCount;
    return true;
}

bool CZemtuSyncExport::WriteLibraryDocuments(Document& d, Node outline, SyncChannel& folder, int& itemCount,
                                             const QString& libraryKind)
{
    Store store;
    if (!store.open(m_paths.rptDb))
        return fail(store.error);
    // Without a kind the text list is empty as well, keeping the bound values equal in number to
    // the marks.
    const bool byKind = !libraryKind.isEmpty();
    const char* sql = byKind ? "SELECT * FROM RPTDocument WHERE doc_folderid=? AND doc_Filetype=? ORDER BY doc_lastUpdateTime DESC, doc_id ASC"
                             : "SELECT * FROM RPTDocument WHERE doc_folderid=? ORDER BY doc_lastUpdateTime DESC, doc_id ASC";
    if (!store.query(sql, {folder.GetId()}, byKind ? QStringList{libraryKind} : QStringList{}))
        return fail(store.error);
    // After the first write failure the remaining rows are still read into the folder but no
    // longer written, and the call ends as failed.
    bool ok = true;
    for (int row; (row = store.next()) != 0;) {
        if (row < 0)
            return fail(store.error);
        auto record = std::make_unique<SyncLibItem>();
        record->SetId(store.i32("doc_id"));
        record->SetTitle(store.text("doc_title"));
        record->link = store.text("doc_htmlURL");
        record->lastUpdateTime = store.i32("doc_lastUpdateTime");
        record->createTime = store.i32("doc_createTime");
        record->description = store.text("doc_desc");
        record->fileType = store.text("doc_Filetype");
        record->filePath = store.text("doc_Filepath");
        record->fileName = store.text("doc_Filename");
        record->source = store.text("doc_Source");
        record->author = store.text("doc_author");
        record->subject = store.text("doc_subject");
        // The folder takes the record over, so it outlives this call. The cast holds because the
        // item just added is a SyncLibItem.
        auto* kept = static_cast<SyncLibItem*>(folder.AddItem(std::move(record)));
        if (ok && !WriteLibraryItem(d, outline, *kept, itemCount))
            ok = false;
        PumpMessages(10);
    }
    return ok ? true : fail(QStringLiteral("a library document could not be written"));
}

// Episodes are appended to out and earlier entries stay. If reading fails midway, those already
// read remain there, so the return value has to be checked.
bool CZemtuSyncExport::ExportPodcastItems(int largestEnclosure, const QString& podcastDb, const SyncChannel& channel,
                                          std::vector<std::unique_ptr<SyncPodcastItem>>& out, int countLimit,
                                          std::int64_t earliestTime)
{
    Store store;
    if (!store.open(podcastDb))
        return fail(store.error);
    std::vector<int> ints;
    const QByteArray sql = episodeQuery(channel.GetId(), earliestTime, largestEnclosure, countLimit, ints);
    if (!store.query(sql.constData(), ints))
        return fail(store.error);
    for (int row; (row = store.next()) != 0;) {
        if (row < 0)
            return fail(store.error);
        // With a limit of 10 and 4 of those 10 not downloaded, the caller gets 6; older episodes
        // do not fill the gap.
        if (store.i32("item_downloadTime") == 0)
            continue; // after the limit, as the document's own query counts
        auto item = std::make_unique<SyncPodcastItem>();
        readEpisode(store, *item);
        item->sourceChannelFilePath = channel.GetFilePath();
        GetDownloadTitle(*item);
        out.push_back(std::move(item));
    }
    return true;
}

bool CZemtuSyncExport::ExportPlaylistItems(const SyncChannel& playlist, const QString& playlistDb, const QString& podcastDb,
                                           std::vector<std::unique_ptr<SyncPodcastItem>>& out, int leastRating)
{
    Store entries;
    Store podcasts;
    if (!entries.open(playlistDb))
        return fail(entries.error);
    if (!podcasts.open(podcastDb))
        return fail(podcasts.error);
    // No order is asked for, so the list need not follow item_sort_order as the document does.
    if (!entries.query("SELECT * FROM PlaylistItem WHERE item_channelid=? ", {playlist.GetId()}))
        return fail(entries.error);
    for (int row; (row = entries.next()) != 0;) {
        if (row < 0)
            return fail(entries.error);
        const int channelId = entries.i32("item_source_channel_id");
        const int episodeId = entries.i32("item_source_id");
        int found = 0;
        // One column is enough, since only the folder name of the episode's own channel is wanted.
        if (!podcasts.query("SELECT channel_filepath FROM PodcastChannel WHERE channel_id=?", {channelId}) ||
            (found = podcasts.next()) < 0)
            return fail(podcasts.error);
        if (found == 0)
            continue;
        const QString filePath = podcasts.text("channel_filepath");
        // The same rule as in WritePlaylistItems, and it has to stay the same, or the list and the
        // document would name different episodes.
        const bool rated = leastRating > 0;
        if (!podcasts.query(rated ? "SELECT * FROM PodcastItem WHERE item_id=? AND item_favorite>=? "
                                  : "SELECT * FROM PodcastItem WHERE item_id=? ",
                            rated ? std::vector<int>{episodeId, leastRating} : std::vector<int>{episodeId}) ||
            (found = podcasts.next()) < 0)
            return fail(podcasts.error);
        if (found == 0)
            continue;
        // Unlike ExportPodcastItems, episodes without a download time are kept, so the caller has
        // to look at downloadTime itself.
        auto item = std::make_unique<SyncPodcastItem>();
        readEpisode(podcasts, *item);
        item->sourceChannelFilePath = filePath;
        GetDownloadTitle(*item);
        out.push_back(std::move(item));
    }
    return true;
}

} // namespace devsync
