// Folder and channel rows: loading the tree, inserting, updating and deleting rows.
#include "news/rss_db.h"
#include "news/feed_validators.h"
#include "news/store_support.h"

#include "core/credential_store.h"
#include "core/db_files.h"
#include "core/sqlite_execute.h"
#include "news/rss_folders.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace news::RSSDB {

using namespace news::store;

namespace {

// Folder rows form a tree only as long as the file is sound: a cycle or an absurd depth in
// damaged rows must not recurse without end.
constexpr int kMaxFolderDepth = 1000;

// Guards g_renameHook, which may be replaced by one thread while another is updating a channel.
std::mutex g_hookMutex;
RenameSourceChannelHook g_renameHook;

// SQLite keeps this value per connection and the next insert overwrites it, so it must be read
// right after the insert, on the same connection.
qint64 lastRowId(SQLiteConnection& db)
{
    return sqlite3_last_insert_rowid(db.handle());
}

// channel_kind: 0 when empty, NULL or not a number. Our layer gives the values of a column
// declared "ingeter" as text, so a text that is a number counts as that number.
int channelKindOf(const SQLiteVariant& v)
{
    if (v.isInteger())
        return v.toInt();
    if (v.isText()) {
        bool ok = false;
        // Surrounding blanks are allowed: " 2 " gives 2, while "abc" or a number too large for an
        // int clears ok and gives 0.
        const int kind = v.toText().trimmed().toInt(&ok);
        return ok ? kind : 0;
    }
    return 0;
}

// Loads only the channels directly under parentId and throws Failure on error; LoadChannels is the
// form that returns a bool instead.
void loadChannelsOrFail(SQLiteConnection& db, int parentId, RSSFolders* parent)
{
    if (!parent)
        Fail(QStringLiteral("The myFolders pointer is null!"));
    SQLiteResultSet rs;
    Run(db, QStringLiteral("SELECT * FROM RSSChannel WHERE channel_parentid=%1").arg(parentId), rs);
    const Columns c(rs);
    for (int row = 0; row < rs.rowCount(); ++row) {
        auto channel = std::make_unique<RSSChannels>(0);
        channel->id = c.integer(row, "channel_id");
        channel->SetTitle(c.text(row, "channel_title"));
        channel->readCount = c.integer(row, "channel_rcnt");
        channel->totalCount = c.integer(row, "channel_tcnt");
        channel->SetXmlUrl(c.text(row, "channel_xmlURL"));
        const QString site = c.text(row, "channel_htmlURL");
        // Without a stored site address the channel keeps the htmlUrl it was constructed with.
        if (!site.isEmpty())
            channel->SetHtmlUrl(site);
        channel->pubDate = c.int64(row, "channel_pubDate");
        channel->lastUpdateTime = c.int64(row, "channel_lastUpdateTime");
        channel->lastNewsTime = c.int64(row, "channel_lastPNewsTime");
        channel->updateInterval = c.integer(row, "channel_setUTime");
        channel->description = c.text(row, "channel_desc");
        channel->channelKind = channelKindOf(c.value(row, "channel_kind"));
        parent->AddChannel(std::move(channel)); // a second row with the same id is dropped
    }
}

// Attaches each folder row to parent, then fills it by recursion before going on to the next row.
// The loaded set is shared by the whole walk, so an id is taken once wherever it turns up. A
// failure at any depth makes every level return false, but folders attached before it stay in the
// tree.
bool loadFolders(SQLiteConnection& db, int parentId, RSSFolders* parent, std::set<int>& loaded, int depth)
{
    try {
        if (!parent)
            Fail(QStringLiteral("The myFolders pointer is null!"));
        if (depth > kMaxFolderDepth)
            Fail(QStringLiteral("folder tree too deep"));
        SQLiteResultSet rs;
        Run(db, QStringLiteral("SELECT * FROM RSSFolder WHERE folder_parentid=%1").arg(parentId), rs);
        const Columns c(rs);
        for (int row = 0; row < rs.rowCount(); ++row) {
            const int id = c.integer(row, "folder_id");
            // Started at folder 2, with 3 stored under 2 and 2 stored under 3, the walk loads 3
            // and skips the second meeting with 2.
            if (!loaded.insert(id).second)
                continue; // met before: a cycle in damaged rows
            auto folder = std::make_unique<RSSFolders>(false);
            folder->id = id;
            folder->SetTitle(c.text(row, "folder_title"));
            folder->readCount = c.integer(row, "folder_rcnt");
            folder->totalCount = c.integer(row, "folder_tcnt");
            folder->expand = c.integer(row, "folder_expand") != 0;
            // Taken before the move, which leaves the unique_ptr empty; from then on the parent's
            // side owns the folder.
            RSSFolders* child = folder.get();
            // A negative result means the folder was not added, so child must not be used and its
            // subtree is left out.
            if (parent->AddFolder(std::move(folder)) < 0)
                continue;
            // The count comes first so that a folder without subfolders costs no recursion. It
            // also means the depth limit is tested only where there is really another level to
            // load.
            if (CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSFolder WHERE folder_parentid=%1").arg(id)) > 0 &&
                !loadFolders(db, id, child, loaded, depth + 1))
                Fail(QStringLiteral("Falied to get child folder!"));
            if (CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSChannel WHERE channel_parentid=%1").arg(id)) > 0 &&
                !LoadChannels(db, id, child))
                Fail(QStringLiteral("Falied to get child channel!"));
        }
        // The loop loads the channels of each folder it finds as a row, but nobody does that for
        // the starting folder. Only the root, id 1, gets its own channels here; a walk started at
        // another folder leaves that folder's channels to the caller.
        if (parentId == 1 &&
            CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSChannel WHERE channel_parentid=1")) > 0 &&
            !LoadChannels(db, 1, parent))
            Fail(QStringLiteral("Falied to get child channel in root!"));
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// Inserts the folder's row alone and gives the object its new id. Child folders and channels store
// that id as their parent, so this must run before any of them is inserted.
void insertFolderOrFail(SQLiteConnection& db, int parentId, RSSFolders* folder)
{
    SQLiteResultSet rs;
    // The title is bound because it is free text and may contain quotes; the other values are
    // numbers and can go straight into the statement.
    Run(db,
        QStringLiteral("INSERT INTO RSSFolder( folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid, "
                       "folder_type) VALUES (?, %1, %2, %3, %4, 1)")
            .arg(QString::number(folder->readCount.load()), QString::number(folder->totalCount.load()),
                 QString::number(folder->expand ? 1 : 0), QString::number(parentId)),
        rs, {SQLiteVariant(folder->title)});
    folder->id = static_cast<int>(lastRowId(db));
}

// Throws before anything is written, so a null channel or one lacking a title or feed address
// never reaches an insert. The null test has to stay first, since the other two read through the
// pointer.
void checkChannelFields(const RSSChannels* channel)
{
    if (!channel)
        Fail(QStringLiteral("myChannels is NULL!"));
    if (channel->title.isEmpty())
        Fail(QStringLiteral("Channel title is empty!"));
    if (channel->xmlUrl.isEmpty())
        Fail(QStringLiteral("Channel xml url is empty!"));
}

// The feed addresses RSS.db holds, as their rows hold them (UTF-8, compared byte for byte as
// the column compares), for a run of inserts that asks for each new channel whether its address
// is stored already: one read of the column instead of a query a channel.
using StoredFeedUrls = QSet<QByteArray>;

void readStoredFeedUrls(SQLiteConnection& db, StoredFeedUrls& urls)
{
    // The first callback empties the set, so only addresses read after its last run remain. Each
    // address is stored as a QByteArray of its own, which outlives the row it came from.
    Check(core::ExecuteSqlRows(db, QStringLiteral("SELECT channel_xmlURL FROM RSSChannel"), {}, [&urls] { urls.clear(); },
                               [&urls](const core::SQLiteRow& row) { urls.insert(row.utf8(0).toByteArray()); }),
          DbFile::Rss);
}

// A channel row's texts in UTF-8, held until its statement has run.
struct ChannelRowTexts {
    // The row's title is passed separately because it may carry the " (exist)" mark while the
    // channel object still has its old title.
    ChannelRowTexts(const RSSChannels& channel, const QString& rowTitle)
        : title(rowTitle.toUtf8()), url(channel.xmlUrl.toUtf8()), site(channel.htmlUrl.toUtf8()),
          description(channel.description.toUtf8())
    {
    }
    QByteArray title, url, site, description;
};

// Must agree with the values appended below and the question marks in channelInsertSql. A full
// group of 32 channels therefore carries 384 values.
constexpr int kChannelRowValues = 12;

// Every value bound (integers as integers, which the integer columns store as they store the
// numbers' texts), so one statement text serves every channel and stays prepared.
void appendChannelRowValues(std::vector<core::SqlValue>& values, const ChannelRowTexts& t, const RSSChannels& channel,
                            int parentId)
{
    using V = core::SqlValue;
    // A negative time is stored as 0, so -1 never gets into the time columns.
    auto time = [](std::int64_t seconds) { return V::integer(seconds < 0 ? 0 : seconds); };
    // The order of these calls is the order of the columns in channelInsertSql. Nothing checks the
    // names, so a column added or moved there needs the same change here.
    values.push_back(V::utf8(t.title));
    values.push_back(V::integer(channel.readCount.load()));
    values.push_back(V::integer(channel.totalCount.load()));
    values.push_back(V::utf8(t.url));
    values.push_back(V::utf8(t.site));
    values.push_back(time(channel.pubDate));
    values.push_back(time(channel.lastUpdateTime));
    values.push_back(time(channel.lastNewsTime));
    values.push_back(V::integer(parentId));
    values.push_back(V::integer(channel.updateInterval));
    values.push_back(V::utf8(t.description));
    values.push_back(V::integer(channel.channelKind));
}

// Built once, on first use, and kept until the program ends, so the returned reference stays
// valid. The group statements are derived from this same text, and both kinds of insert take their
// values from appendChannelRowValues.
const QString& channelInsertSql()
{
    static const QString sql = QStringLiteral(
        "INSERT INTO RSSChannel( channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, channel_htmlURL, "
        "channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, channel_setUtime, "
        "channel_desc, channel_kind) VALUES ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    return sql;
}

// The title a new row of the channel takes: " (exist)" marks an address stored already.
QString rowTitleOf(const RSSChannels& channel, bool addressStored)
{
    return addressStored ? channel.title + QStringLiteral(" (exist)") : channel.title;
}

// `stored`, when given, stands in for the query of the address and takes the new one.
void insertChannelOrFail(RSSChannels* channel, SQLiteConnection& db, int parentId, StoredFeedUrls* stored = nullptr)
{
    checkChannelFields(channel);
    const QByteArray url = channel->xmlUrl.toUtf8();
    // A single insert asks the database; a run of inserts looks in its set, which also knows the
    // addresses added earlier in the run.
    const bool exists =
        stored ? stored->contains(url)
               : CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSChannel WHERE channel_xmlURL=?"), {SQLiteVariant(channel->xmlUrl)}) > 0;
    const QString title = rowTitleOf(*channel, exists);
    const ChannelRowTexts texts(*channel, title);
    std::vector<core::SqlValue> values;
    values.reserve(kChannelRowValues);
    appendChannelRowValues(values, texts, *channel, parentId);
    Check(core::ExecuteSqlValues(db, channelInsertSql(), int(values.size()), values.data()), DbFile::Rss);
    // The address joins the set only after the insert has passed, so a failed one does not mark
    // later channels as duplicates.
    if (stored)
        stored->insert(url);
    // The object takes its row's title and id once the row is there.
    channel->title = title;
    channel->id = static_cast<int>(lastRowId(db));
}

// The most channel rows one statement inserts.
constexpr int kChannelRowsAtOnce = 32;

// The list is indexed by the number of rows, and the clamp keeps the index within 1 to 32: 0 would
// use the form for 1 and 40 the form for 32. The number of values passed with the statement must
// match the form chosen.
const QString& channelGroupInsertSql(int rows)
{
    static const std::vector<QString> texts = GroupInsertForms(channelInsertSql(), kChannelRowsAtOnce);
    return texts[std::size_t(std::clamp(rows, 1, kChannelRowsAtOnce))];
}

// The channels of a folder, a few dozen rows to a statement inside the caller's transaction
// (which holds the write lock: the folder's row went in before): one statement's rows take
// consecutive ids, and the statement's bookkeeping (the id sequence among it) is paid once for
// all of them. Rows that one statement did not write go the ordinary way, one by one, which
// retries, logs and reports as always; a failure that ended the transaction or stopped part-way
// fails the tree.
void insertChannelsOrFail(SQLiteConnection& db, RSSFolders* folder, StoredFeedUrls& stored)
{
    // Plain pointers in one array, so a group is just a start and a count. The folder's map still
    // owns the channels and must not change during the inserts.
    std::vector<RSSChannels*> channels;
    channels.reserve(folder->channelMap().size());
    for (const auto& [key, channel] : folder->channelMap())
        channels.push_back(channel.get());
    // sqlite3_get_autocommit returns nonzero outside an explicit transaction. Without a
    // transaction all channels take the one-by-one path.
    const bool grouped = !sqlite3_get_autocommit(db.handle());
    // Seventy channels are handled as groups of 32, 32 and 6. A last group of one, as with 33
    // channels, is inserted singly.
    for (std::size_t from = 0; from < channels.size(); from += kChannelRowsAtOnce) {
        const int count = int(std::min<std::size_t>(kChannelRowsAtOnce, channels.size() - from));
        RSSChannels* const* rows = channels.data() + from;
        qint64 firstId = 0;
        std::vector<QString> titles;
        QList<QByteArray> added; // the addresses this group put into `stored`
        if (grouped && count > 1) {
            std::vector<ChannelRowTexts> texts;
            // Room for the whole group at once, so the ChannelRowTexts already built stay where
            // they are while later ones are added.
            texts.reserve(std::size_t(count));
            std::vector<core::SqlValue> values;
            values.reserve(std::size_t(count) * kChannelRowValues);
            for (int i = 0; i < count; ++i) {
                // Every channel is checked while the group is being built, so a bad one throws
                // before any row of its group is written.
                checkChannelFields(rows[i]);
                const QByteArray url = rows[i]->xmlUrl.toUtf8();
                // Looked up and added row by row, so a repeat within one group is noticed too: of
                // two channels with the same new address, the first keeps its title and the second
                // gets " (exist)".
                const bool addressStored = stored.contains(url);
                titles.push_back(rowTitleOf(*rows[i], addressStored));
                appendChannelRowValues(values, texts.emplace_back(*rows[i], titles.back()), *rows[i], folder->id);
                if (!addressStored) {
                    stored.insert(texts.back().url);
                    added.append(texts.back().url);
                }
            }
            // The result is the id of the group's first row, or 0 when the rows still have to be
            // inserted one by one.
            firstId = FirstRowIdOrFail(core::InsertRowsInTransaction(db, channelGroupInsertSql(count), count,
                                                                     int(values.size()), values.data()),
                                       DbFile::Rss, QStringLiteral("DB Error!"));
        }
        if (firstId == 0) {
            // The group's addresses must leave the set before its channels are inserted singly.
            // Otherwise each channel would find its own address there and be titled " (exist)".
            // Only addresses this group added are removed; those known before it stay.
            for (const QByteArray& url : std::as_const(added))
                stored.remove(url);
            for (int i = 0; i < count; ++i)
                insertChannelOrFail(rows[i], db, folder->id, &stored);
            continue;
        }
        // The objects take their rows' titles and ids, as the one-by-one inserts give them.
        for (int i = 0; i < count; ++i) {
            // Titles wait until the rows exist, so a failed group leaves the objects as they were.
            rows[i]->title = titles[std::size_t(i)];
            // Relies on the rows being numbered in the order of the array: with a first id of 41,
            // the third channel gets 43.
            rows[i]->id = static_cast<int>(firstId + i);
        }
    }
}

// Writes the folder's row, then its child folders with all they contain, then its own channels. It
// opens no transaction, so after a false result the rows already written are still there for the
// caller to roll back, and objects already inserted keep their new ids.
bool insertFolderTree(SQLiteConnection& db, int parentId, RSSFolders* folder, int depth, StoredFeedUrls& stored)
{
    try {
        if (!folder)
            Fail(QStringLiteral("Folder is null"));
        if (folder->title.isEmpty())
            Fail(QStringLiteral("Folder name is null"));
        if (depth > kMaxFolderDepth)
            Fail(QStringLiteral("folder tree too deep"));
        // This sets folder->id, which both the recursion and the channel inserts below pass on as
        // the parent id.
        insertFolderOrFail(db, parentId, folder);
        for (const auto& [key, child] : folder->folderMap()) {
            if (!insertFolderTree(db, folder->id, child.get(), depth + 1, stored))
                Fail(QStringLiteral("Unable to write next Folder db"));
        }
        try {
            insertChannelsOrFail(db, folder, stored);
        } catch (const Failure&) {
            Fail(QStringLiteral("Unable to write next Channel db"));
        }
        // The inserts have given child folders and channels new ids, so the rekeying waits until
        // the last of them is stored. Doing it earlier would also change the maps while they are
        // being walked.
        folder->RekeyChildren();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// Writes a folder row with the given counts (the removals write 0 before memory follows).
void writeFolderRow(SQLiteConnection& db, const RSSFolders* folder, int readCount, int totalCount)
{
    // Both checks throw before any SQL runs. Ids 0 and 1 are refused here, so the root can never
    // be rewritten through this path.
    if (folder->title.isEmpty())
        Fail(QStringLiteral("the folder name is empty!"));
    if (folder->id < 2)
        Fail(QStringLiteral("the folder_id is root or invalid id!"));
    SQLiteResultSet rs;
    // A folder without a parent object is stored with parent id 0.
    Run(db,
        QStringLiteral("UPDATE RSSFolder SET folder_title=?, folder_rcnt=%1, folder_tcnt=%2, folder_expand=%3, "
                       "folder_parentid=%4 WHERE folder_id=%5")
            .arg(QString::number(readCount), QString::number(totalCount), QString::number(folder->expand ? 1 : 0),
                 QString::number(folder->parent ? folder->parent->id : 0), QString::number(folder->id)),
        rs, {SQLiteVariant(folder->title)});
}

// Removes the folder's row, then its subfolders by recursion, then its channels. It opens no
// transaction: on false, rows deleted so far are restored only if the caller rolls back.
bool deleteFolderRows(SQLiteConnection& db, int folderId, int depth)
{
    try {
        if (depth > kMaxFolderDepth)
            Fail(QStringLiteral("folder tree too deep"));
        SQLiteResultSet rs;
        Run(db, QStringLiteral("DELETE FROM RSSFolder WHERE folder_id=%1").arg(folderId), rs);
        // The row goes first, so a cycle in damaged rows ends here.
        Run(db, QStringLiteral("SELECT * FROM RSSFolder WHERE folder_parentid=%1").arg(folderId), rs);
        const SQLiteResultSet folders = rs;
        for (int row = 0; row < folders.rowCount(); ++row) {
            if (!deleteFolderRows(db, Columns(folders).integer(row, "folder_id"), depth + 1))
                Fail(QStringLiteral("Delete child folder failed"));
        }
        // Channels are listed and deleted one at a time because each also has an account, pages,
        // validators and news rows, which DeleteChannelRows removes along with it.
        Run(db, QStringLiteral("SELECT * FROM RSSChannel WHERE channel_parentid=%1").arg(folderId), rs);
        const SQLiteResultSet channels = rs;
        for (int row = 0; row < channels.rowCount(); ++row) {
            if (!DeleteChannelRows(db, Columns(channels).integer(row, "channel_id")))
                Fail(QStringLiteral("Delete child channel failed"));
        }
        return true;
    } catch (const Failure&) {
        return false;
    }
}

} // namespace

// Replaces the previous hook. Setting an empty one turns the call off, since UpdateChannelRow
// tests the hook before using it.
void SetRenameSourceChannelHook(RenameSourceChannelHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_renameHook = std::move(hook);
}

// Fills root from the file, then marks the channels whose last read failed. Root is registered as
// the news tree before anything is loaded and stays registered when loading fails, so after a
// false result it may be empty or partly filled.
bool LoadTree(RSSFolders* root)
{
    if (!root)
        return false;
    SetNewsTreeRoot(root);
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
        // Id 1 is the root's own id; starting there also brings in the channels that lie directly
        // under it.
        if (!LoadFolders(db, 1, root))
            Fail(QStringLiteral("Failed to get RSS folder!"));
        // The failed last reads, so the tree shows their sign from the start.
        QHash<int, StoredFeedFailure> failures;
        LoadFeedFailures(failures);
        // Has to follow the loading, since the channels are looked up in the finished tree. A
        // stored failure whose channel is not in the tree is passed over.
        for (const StoredFeedFailure& f : std::as_const(failures))
            if (RSSChannels* channel = root->FindChannel(f.channelId)) {
                channel->lastFetchResult.store(f.result);
                channel->lastFetchDetail.store(f.detail);
            }
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool LoadFolders(SQLiteConnection& db, int parentId, RSSFolders* parent)
{
    // The starting folder counts as loaded from the outset, so damaged rows that lead back to it
    // cannot attach it below itself.
    std::set<int> loaded{parentId};
    return loadFolders(db, parentId, parent, loaded, 0);
}

// Turns a thrown Failure into false, which lets loadFolders add its own message and pass the
// failure up.
bool LoadChannels(SQLiteConnection& db, int parentId, RSSFolders* parent)
{
    try {
        loadChannelsOrFail(db, parentId, parent);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// Reads the stored addresses once, before the first insert, and hands the set down the whole tree,
// where each insert keeps it current. If that read fails, nothing has been written. A later
// failure can leave part of the tree in the tables, so callers need a transaction around this to
// get all or nothing.
bool InsertFolderTree(SQLiteConnection& db, int parentId, RSSFolders* folder)
{
    StoredFeedUrls stored;
    try {
        readStoredFeedUrls(db, stored);
    } catch (const Failure&) {
        return false;
    }
    return insertFolderTree(db, parentId, folder, 0, stored);
}

// A null folder is turned away before the address column is read.
bool SaveFolderTree(RSSFolders* folder, SQLiteConnection& db, int parentId)
{
    return folder && InsertFolderTree(db, parentId, folder);
}

// For a single channel: the address is looked up by query instead of through a set. On success the
// object has its row's id and perhaps a title ending in " (exist)".
bool InsertChannel(RSSChannels* channel, SQLiteConnection& db, int parentId)
{
    try {
        insertChannelOrFail(channel, db, parentId);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool SaveChannel(RSSChannels* channel, SQLiteConnection& db, int parentId)
{
    return channel && InsertChannel(channel, db, parentId);
}

// Opens its own connection and stores only the folder's row; subfolders and channels held by the
// object are not written. Use InsertFolderTree for those.
bool AddFolder(RSSFolders* folder, int parentId)
{
    if (!folder)
        return false;
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
        insertFolderOrFail(db, parentId, folder);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool AddChannel(RSSChannels* channel, int parentId)
{
    SQLiteConnection db;
    try {
        // Checked before the file is opened, so an incomplete channel costs no connection. This
        // also covers a null pointer, which is why there is no separate test for it.
        checkChannelFields(channel);
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
        insertChannelOrFail(channel, db, parentId);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// Opens a connection of its own; code that already has one, perhaps inside a transaction, calls
// UpdateFolderRow instead.
bool UpdateFolder(RSSFolders* folder)
{
    if (!folder)
        return false;
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
    } catch (const Failure&) {
        return false;
    }
    return UpdateFolderRow(folder, db);
}

bool UpdateFolderRow(RSSFolders* folder, SQLiteConnection& db)
{
    if (!folder)
        return false;
    try {
        // Saves the counts as they are in memory now; writeFolderRow takes them as arguments so
        // that a removal can store 0 before the object changes.
        writeFolderRow(db, folder, folder->readCount, folder->totalCount);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// Opens its own connection and leaves the checks, the update and the rename hook to
// UpdateChannelRow.
bool UpdateChannel(RSSChannels* channel)
{
    if (!channel)
        return false;
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
    } catch (const Failure&) {
        return false;
    }
    return UpdateChannelRow(channel, db);
}

bool UpdateChannelRow(RSSChannels* channel, SQLiteConnection& db)
{
    if (!channel)
        return false;
    try {
        if (channel->title.isEmpty())
            Fail(QStringLiteral("channel name is empty!"));
        if (channel->xmlUrl.isNull())
            Fail(QStringLiteral("channl xmlurl is empty!"));
        SQLiteResultSet rs;
        // The values follow the order of the question marks, with the id last for the WHERE
        // clause. A channel without a parent object is stored with parent id 0.
        Run(db,
            QStringLiteral("UPDATE RSSChannel SET channel_title=?, channel_rcnt=?, channel_tcnt=?, channel_xmlURL=?, "
                           "channel_htmlURL=?, channel_pubDate=?, channel_lastUpdateTime=?, channel_lastPNewsTime=?, "
                           "channel_parentid=?, channel_setUtime=?, channel_desc=?, channel_kind=? WHERE channel_id=?"),
            rs,
            {SQLiteVariant(channel->title), SQLiteVariant(channel->readCount.load()), SQLiteVariant(channel->totalCount.load()),
             SQLiteVariant(channel->xmlUrl), SQLiteVariant(channel->htmlUrl), SQLiteVariant(TimeText(channel->pubDate)),
             SQLiteVariant(TimeText(channel->lastUpdateTime)), SQLiteVariant(TimeText(channel->lastNewsTime)),
             SQLiteVariant(channel->parent ? channel->parent->id : 0), SQLiteVariant(channel->updateInterval),
             SQLiteVariant(channel->description), SQLiteVariant(channel->channelKind), SQLiteVariant(channel->id)});
        // The hook is copied under the lock and called after its release. The mutex is not
        // recursive, so a hook that called SetRenameSourceChannelHook under the lock would block
        // itself, and a slow hook would hold up other threads.
        RenameSourceChannelHook hook;
        {
            std::lock_guard lock(g_hookMutex);
            hook = g_renameHook;
        }
        // Without a hook the update counts as done. If the hook returns false, so does this
        // method, although the UPDATE has already run; undoing it is up to the caller's
        // transaction.
        if (hook && !hook(channel))
            Fail(QStringLiteral("update watch news source_channel title failed!"));
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool DeleteFolderRows(SQLiteConnection& db, int folderId)
{
    return deleteFolderRows(db, folderId, 0);
}

// Removes the channel's row, account, pages and validators, and its news rows last. Each step's
// failure gives false without undoing the earlier steps on db, so the caller should hold a
// transaction and roll it back.
bool DeleteChannelRows(SQLiteConnection& db, int channelId)
{
    try {
        if (channelId < 1)
            Fail(QStringLiteral("invalid channel id"));
        SQLiteResultSet rs;
        Run(db, QStringLiteral("DELETE FROM RSSChannel WHERE channel_id=%1").arg(channelId), rs);
        if (!core::RSSDB::DeleteChannelAuthInfo(channelId, db))
            Fail(QStringLiteral("delete channel account failed"));
        // With the pages attached, one connection reaches both files and a rollback covers them
        // together. If they are not attached and the page file does not exist, only the news rows
        // remain to be removed.
        if (HasPagesAttached(db)) {
            // The pages of every item of the channel, in the caller's transaction.
            Run(db,
                QStringLiteral("DELETE FROM NewsFile WHERE news_id IN (SELECT news_id FROM RSSNews WHERE news_channelid=%1)")
                    .arg(channelId),
                rs, {}, DbFile::RssFile);
            if (!DeleteChannelFeedValidators(db, QString::fromLatin1(kPagesSchema), channelId))
                Fail(QStringLiteral("delete channel validators failed"));
        } else if (core::FileExists(core::RssFileDbPath())) {
            // A caller without the pages attached: they go in a transaction of their own.
            SQLiteConnection pages;
            OpenOrFail(pages, core::RssFileDbPath(), "Connect to rssfile.db failed!", "Connect to rssfile.db failed!");
            // Read through db, because the news rows are in the main file while the pages
            // connection has only the page file. On this path only items with news_isPreload=1
            // have their page deleted.
            Run(db, QStringLiteral("SELECT * FROM RSSNews WHERE news_channelid=%1 AND news_isPreload=1").arg(channelId), rs);
            Transaction t(pages, DbFile::RssFile);
            const Columns c(rs);
            for (int row = 0; row < rs.rowCount(); ++row) {
                if (!DeleteFile(c.integer(row, "news_id"), pages))
                    Fail(QStringLiteral("delete page failed"));
            }
            if (!DeleteChannelFeedValidators(pages, QString(), channelId))
                Fail(QStringLiteral("delete channel validators failed"));
            // This commit stands apart from the caller's transaction: a later rollback on db does
            // not bring the pages back. A failure before it throws, so the commit is not reached.
            t.Commit();
        }
        // Must stay last: both ways of deleting pages find their items through these rows, and
        // would find none once they are gone.
        Run(db, QStringLiteral("DELETE FROM RSSNews WHERE news_channelid=%1").arg(channelId), rs);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

} // namespace news::RSSDB
