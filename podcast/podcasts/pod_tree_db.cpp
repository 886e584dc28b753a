/*
 * Stores the podcast tree, its folders, channels and episodes, in three SQLite tables and reads it
 * back into nodes. OpenDatabase tests the file and records a table state, from which CreateTables
 * decides what to set aside and make anew. The loaders turn rows into nodes by column name, and
 * the insert methods write the new row id back into the node. Larger groups of episodes pass a
 * duplicate test in memory, become ItemRow objects and go in through insertRows, several rows to a
 * statement. The inserts hold the connection lock until the new id has been read.
 */
#include "podcast/podcasts/pod_tree_db.h"

#include <QSet>
#include <QStringEncoder>

#include <map>
#include <utility>

#include "core/db_damage.h"
#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_set_aside.h"
#include "core/sqlite_execute.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace podcast {

namespace {

const QString kFolders = QStringLiteral("PodcastFolder");
const QString kChannels = QStringLiteral("PodcastChannel");
const QString kItems = QStringLiteral("PodcastItem");
// Stands in item_htmlURL for an episode without a link. Stored rows hold this text, so a different
// one would make the duplicate test miss them.
const QString kNullLink = QStringLiteral("zemtuNullLink");

// Keeps a null string away from the binding. Some columns, such as item_enclosure_link, are NOT
// NULL, and in SQL a comparison with NULL is not true, so a NULL would also slip past the
// duplicate test.
QString nonNull(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// One value for each name in kInsertColumns. insertSql writes this many placeholders and
// ItemRow::bind fills this many values, so a new column has to be added in all these places. A
// full batch binds 32 * 23 = 736 values.
constexpr int kItemValues = 23;
// Rows of one insert statement in a batch (23 values each, far below SQLite's limit of 32766).
constexpr std::size_t kBatchRows = 32;

// The columns an episode's insert writes, in the order ItemRow binds them.
const char kInsertColumns[] =
    "item_title, item_htmlURL, item_lastUpdateTime, item_createTime, item_desc, item_channelid, item_isRead, "
    "item_isPreload, item_guid, item_author, item_subject, item_comments_link, item_comments_cnt, item_favorite, "
    "item_type, item_duration, item_downloadTime, item_playTime, item_enclosure_link, item_enclosure_type, "
    "item_enclosure_leng, item_source_id, item_download_fileid";

// A statement of several rows that may stop part-way keeps a statement journal: the earlier
// image of every page it changes (the link and guid indexes put each row on a page of its own),
// in a temporary file. "OR FAIL" stops without undoing the rows before, so none is kept; every
// value bound meets its column's constraint, and a failed batch rolls its transaction back.
QString insertSql(int rows)
{
    // For two rows the text is INSERT OR FAIL INTO PodcastItem (...) VALUES (?, ...), (?, ...)
    // with 46 placeholders; for one row it is a plain INSERT, which has no earlier rows to undo.
    QString sql = QStringLiteral("INSERT%1 INTO PodcastItem (%2) VALUES ")
                      .arg(rows > 1 ? QStringLiteral(" OR FAIL") : QString(), QLatin1String(kInsertColumns));
    // The first placeholder is written here without a comma, and the loop adds the other 22.
    QString row = QStringLiteral("(?");
    for (int k = 1; k < kItemValues; ++k)
        row += QStringLiteral(", ?");
    row += QLatin1Char(')');
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            sql += QStringLiteral(", ");
        sql += row;
    }
    return sql;
}

// The UTF-8 texts of one episode row, kept until its statement has run; the stored link
// (never empty) and the enclosure link come as the duplicate test made them. The other texts
// share one buffer: an ASCII text (nearly every one) is its own UTF-8, copied in as it is; any
// other goes through toUtf8 as before and is kept apart.
struct ItemRow {
    // The number of texts besides the link and the enclosure link. Their place in the
    // constructor's array is the k that text(k) takes in bind, so both must change together.
    static constexpr int kTexts = 7;

    ItemRow(const CPodItem& i, QByteArray link, QByteArray enclosure) : link(std::move(link)), enclosure(std::move(enclosure))
    {
        const QString* texts[kTexts] = {&i.title,   &i.description,  &i.guid,         &i.author,
                                        &i.subject, &i.commentsLink, &i.enclosureType};
        // Sized for the sum of the UTF-16 lengths. An ASCII text needs one byte for each unit, so
        // the buffer is large enough; the share of a text that is not ASCII stays unused.
        qsizetype room = 0;
        for (const QString* t : texts)
            room += t->size();
        ascii.resize(room);
        // For ASCII the Latin-1 bytes and the UTF-8 bytes are the same, so this encoder yields
        // valid UTF-8 for the texts that pass the isAscii test.
        QStringEncoder latin1(QStringEncoder::Latin1, QStringEncoder::Flag::Stateless);
        qsizetype used = 0;
        for (int k = 0; k < kTexts; ++k) {
            const QString& t = *texts[k];
            if (!QtPrivate::isAscii(QStringView(t))) {
                // Not null here, since an empty text counts as ASCII and does not reach this line.
                // text() relies on that to tell the two kinds apart.
                others[k] = t.toUtf8();
                continue;
            }
            char* const from = ascii.data() + used;
            const qsizetype n = latin1.appendToBuffer(from, t) - from;
            // With the title "abc", an empty description and the guid "12", the spans are {0, 3},
            // {3, 0} and {3, 2}, and used ends at 5.
            spans[k] = {used, n};
            used += n;
        }
    }
    // Offsets, not views, into the buffer: a row may be copied or moved before it is bound.
    QByteArrayView text(int k) const
    {
        // The view points into this row's own buffers, so the row must neither move nor go away
        // between bind and the end of the statement.
        if (!others[k].isNull())
            return others[k];
        return QByteArrayView(ascii.constData() + spans[k].first, spans[k].second);
    }
    // The row's kItemValues values, in the order of kInsertColumns: the integer columns take
    // integers, the texts '' for a null text.
    void bind(const CPodItem& i, core::SqlValue* v) const
    {
        using V = core::SqlValue;
        // The position alone ties a value to its column. The comments link stands before the
        // comment count here, as in kInsertColumns, while the table and ItemColumns have them the
        // other way round. The fields with load() are atomics, read once for the row.
        const V values[kItemValues] = {
            V::utf8(text(0)), V::utf8(link), V::integer(i.lastUpdateTime), V::integer(i.createTime), V::utf8(text(1)),
            V::integer(i.channelId.load()), V::integer(i.read.load() ? 1 : 0), V::integer(i.preload.load() ? 1 : 0),
            V::utf8(text(2)), V::utf8(text(3)), V::utf8(text(4)), V::utf8(text(5)), V::integer(i.commentCount),
            V::integer(i.favourite), V::integer(i.mediaKind.load()), V::integer(i.duration.load()),
            V::integer(i.downloadTime.load()), V::integer(i.playTime.load()), V::utf8(enclosure), V::utf8(text(6)),
            V::integer(i.enclosureLength.load()), V::integer(i.sourceItemId.load()), V::integer(i.downloadFileId.load())};
        std::copy(std::begin(values), std::end(values), v);
    }
    // Owned by the row, so the bytes outlive the caller's temporary conversions.
    QByteArray link, enclosure;
    QByteArray ascii;
    // Start and length within the shared buffer; it stays {0, 0} for a text kept in others.
    std::pair<qsizetype, qsizetype> spans[kTexts] = {};
    QByteArray others[kTexts];
};

// A batch's rows go in by statements of kBatchRows, the rest by the halves of that (16, 8, 4,
// 2, 1), so that a tail takes five statements at most. One text for each number of rows, so
// that the connection's prepared statement is reused.
constexpr int kRowCounts[] = {int(kBatchRows), 16, 8, 4, 2, 1};

// rows must be one of kRowCounts. Another value makes find return the end, and the index would
// then lie one past the last text.
const QString& insertSqlFor(int rows)
{
    // Built on the first call and kept for the life of the program, in the order of kRowCounts, so
    // a position in that array is also the position of its text. The reference handed out stays
    // valid.
    static const std::vector<QString> texts = [] {
        std::vector<QString> out;
        for (int n : kRowCounts)
            out.push_back(insertSql(n));
        return out;
    }();
    const auto at = std::find(std::begin(kRowCounts), std::end(kRowCounts), rows);
    return texts[std::size_t(at - std::begin(kRowCounts))];
}

// The channel's stored pairs that the batch's duplicate test reads.
const QString kStoredPairsSql = QStringLiteral("SELECT item_htmlURL, item_enclosure_link FROM PodcastItem WHERE item_channelid=?");

// The channel row as an update stores it, every value bound, so that one statement serves
// every channel and every update.
const QString kUpdateChannelSql = QStringLiteral(
    "UPDATE PodcastChannel SET channel_title=?, channel_rcnt=?, channel_tcnt=?, channel_xmlURL=?, channel_htmlURL=?, "
    "channel_pubDate=?, channel_lastUpdateTime=?, channel_lastPNewsTime=?, channel_parentid=?, channel_setUtime=0, "
    "channel_desc=?, channel_kind=0, channel_filepath=?, channel_source_id=?, channel_iTunesAuthor=?, "
    "channel_iTunesImage=? WHERE channel_id=?");

// n is one of kRowCounts.
bool insertRows(CPodTreeDB& db, CPodItem* const* items, const ItemRow* rows, int n)
{
    // One flat array for the whole statement: row r starts at r * 23, so the third row's title is
    // value 46. The caller keeps the item rows alive until ExecuteValues returns, because the
    // values are made from their buffers.
    std::vector<core::SqlValue> values(std::size_t(n) * kItemValues);
    for (int r = 0; r < n; ++r)
        rows[r].bind(*items[r], &values[std::size_t(r) * kItemValues]);
    if (!core::IsSqlSuccess(db.ExecuteValues(insertSqlFor(n), static_cast<int>(values.size()), values.data())))
        return false;
    // The rows of one statement take consecutive ids, the last one's reported.
    const qint64 last = db.LastInsertId();
    // With four rows and a last id of 103 the items get 100, 101, 102 and 103. This holds only
    // while the caller has the connection lock, as another insert in between would change the
    // reported id. On a failed statement no item's id is touched.
    for (int r = 0; r < n; ++r)
        items[std::size_t(r)]->itemId = static_cast<int>(last - (n - 1) + r);
    return true;
}

// SQLite refuses to prepare a SELECT that names an unknown table or column, so success proves that
// the names exist. An empty table passes as well, since the rows themselves are not looked at.
bool probe(core::SQLiteConnection& db, const QStringList& columns, const QString& table)
{
    core::SQLiteResultSet rs;
    return core::IsSqlSuccess(
        core::ExecuteSql(db, QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(columns.join(QLatin1Char(',')), table), rs));
}

} // namespace

CPodTreeDB::CPodTreeDB() : CPodTreeDB(core::PodcastDbPath()) {}

// The folder handed to the base comes from the file's absolute path, so a relative path does not
// depend on a later change of the working directory for its folder.
CPodTreeDB::CPodTreeDB(const QString& path)
    : CTreeDB(QFileInfo(path).absolutePath(), path, kFolders, kChannels, kItems)
{
}

// Registers the statements whose text stays the same from call to call: the six insert sizes, the
// read of stored pairs and the channel update. The other statements here put numbers into their
// text, so their text differs from row to row and would gain little from being kept.
void CPodTreeDB::PrepareStatements()
{
    for (int rows : kRowCounts)
        KeepPrepared(insertSqlFor(rows));
    KeepPrepared(kStoredPairsSql);
    KeepPrepared(kUpdateChannelSql);
}

// Asked for by OpenDatabase's probe. A name added here that an existing file lacks makes that file
// fail with TABLE_STATE_FOLDERS, so this list and CreateFolderTableSql must agree.
QStringList CPodTreeDB::FolderColumns()
{
    return {QStringLiteral("folder_id"), QStringLiteral("folder_title"), QStringLiteral("folder_rcnt"),
            QStringLiteral("folder_tcnt"), QStringLiteral("folder_expand"), QStringLiteral("folder_parentid"),
            QStringLiteral("folder_type")};
}

// Must agree with CreateChannelTableSql; a missing column is reported as TABLE_STATE_CHANNELS.
QStringList CPodTreeDB::ChannelColumns()
{
    return {QStringLiteral("channel_id"), QStringLiteral("channel_title"), QStringLiteral("channel_rcnt"),
            QStringLiteral("channel_tcnt"), QStringLiteral("channel_xmlURL"), QStringLiteral("channel_htmlURL"),
            QStringLiteral("channel_pubDate"), QStringLiteral("channel_lastUpdateTime"),
            QStringLiteral("channel_lastPNewsTime"), QStringLiteral("channel_parentid"), QStringLiteral("channel_setUtime"),
            QStringLiteral("channel_desc"), QStringLiteral("channel_kind"), QStringLiteral("channel_filepath"),
            QStringLiteral("channel_source_id"), QStringLiteral("channel_iTunesAuthor"), QStringLiteral("channel_iTunesImage")};
}

// Must agree with CreateItemTableSql; a missing column is reported as TABLE_STATE_ITEMS. The order
// does not matter to the probe and differs from the order in which an insert binds.
QStringList CPodTreeDB::ItemColumns()
{
    return {QStringLiteral("item_id"), QStringLiteral("item_title"), QStringLiteral("item_htmlURL"),
            QStringLiteral("item_lastUpdateTime"), QStringLiteral("item_createTime"), QStringLiteral("item_desc"),
            QStringLiteral("item_channelid"), QStringLiteral("item_isRead"), QStringLiteral("item_isPreload"),
            QStringLiteral("item_guid"), QStringLiteral("item_author"), QStringLiteral("item_subject"),
            QStringLiteral("item_comments_cnt"), QStringLiteral("item_comments_link"), QStringLiteral("item_favorite"),
            QStringLiteral("item_type"), QStringLiteral("item_duration"), QStringLiteral("item_downloadTime"),
            QStringLiteral("item_playTime"), QStringLiteral("item_enclosure_link"), QStringLiteral("item_enclosure_type"),
            QStringLiteral("item_enclosure_leng"), QStringLiteral("item_source_id"), QStringLiteral("item_download_fileid")};
}

// The last statement makes the root, id 1 with parent 0. OR IGNORE leaves a root that is already
// there with its counts and expanded state, so the list can run again on a file that has its
// tables.
QStringList CPodTreeDB::CreateFolderTableSql() const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS PodcastFolder (folder_id integer PRIMARY KEY AUTOINCREMENT, "
                           "folder_title text NOT NULL, folder_rcnt integer NOT NULL, folder_tcnt integer NOT NULL, "
                           "folder_expand integer NOT NULL, folder_parentid integer NOT NULL, folder_type integer NOT NULL)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_podcast_folder_parentid\" ON PodcastFolder(folder_parentid)"),
            QStringLiteral("INSERT OR IGNORE INTO PodcastFolder (folder_id, folder_title, folder_rcnt, folder_tcnt, "
                           "folder_expand, folder_parentid, folder_type) VALUES (1, 'root', 0, 0, 1, 0, 0)")};
}

// The index on channel_xmlURL serves InsertChannel's search for a feed that is already stored.
QStringList CPodTreeDB::CreateChannelTableSql() const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS PodcastChannel (channel_id integer PRIMARY KEY AUTOINCREMENT, "
                           "channel_title text NOT NULL, channel_rcnt integer NOT NULL, channel_tcnt integer NOT NULL, "
                           "channel_xmlURL text NOT NULL, channel_htmlURL text, channel_pubDate integer, "
                           "channel_lastUpdateTime integer, channel_lastPNewsTime integer, channel_parentid integer NOT NULL, "
                           "channel_setUtime integer, channel_desc text, channel_kind integer NOT NULL, channel_filepath text, "
                           "channel_source_id integer, channel_iTunesAuthor text, channel_iTunesImage text)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_podcast_channel_parentid\" ON PodcastChannel(channel_parentid)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_podcast_channel_xmlURL\" ON PodcastChannel(channel_xmlURL)")};
}

// The index on item_htmlURL carries InsertItem's duplicate test, and the one on item_channelid
// carries loading, counting and clearing a channel. The link and the enclosure link are NOT NULL,
// which is why an episode without a link is stored with kNullLink.
QStringList CPodTreeDB::CreateItemTableSql() const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS PodcastItem (item_id integer PRIMARY KEY AUTOINCREMENT, item_title text, "
                           "item_htmlURL text NOT NULL, item_lastUpdateTime integer, item_createTime integer NOT NULL, "
                           "item_desc text, item_channelid integer NOT NULL, item_isRead integer NOT NULL, "
                           "item_isPreload integer NOT NULL, item_guid text, item_author text, item_subject text, "
                           "item_comments_cnt integer, item_comments_link text, item_favorite integer, item_type integer NOT NULL, "
                           "item_duration integer, item_downloadTime integer, item_playTime integer, "
                           "item_enclosure_link text NOT NULL, item_enclosure_type text, item_enclosure_leng integer, "
                           "item_source_id integer, item_download_fileid integer)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_podcast_item_channelid\" ON PodcastItem(item_channelid)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_podcast_item_createTime\" ON PodcastItem(item_createTime)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_podcast_item_htmlURL\" ON PodcastItem(item_htmlURL)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_podcast_item_guid\" ON PodcastItem(item_guid)")};
}

// ---- check and repair ----

bool CPodTreeDB::OpenDatabase()
{
    // The tests run from the file to the details and stop at the first failure: presence, damage
    // mark, folders, channels, items, write permission. The state set on the way out tells
    // CreateTables what to mend, so a new test needs a state that CreateTables can handle.
    const QString path = GetPath();
    if (!GetFolder().isEmpty())
        platform::makePrivatePath(GetFolder());
    if (!QFileInfo::exists(path)) {
        SetTableState(TABLE_STATE_NO_FILE); // "db file not found~"
        return false;
    }
    // A file that a statement or the background check found damaged must pass the full check
    // (after a rebuild of its indexes) before its tables are trusted; failing it, the whole
    // file is repaired.
    if (core::IsMarkedDamaged(path)) {
        if (!core::CheckMarkedDbFile(path)) {
            SetTableState(TABLE_STATE_FOLDERS);
            return false;
        }
        // Cleared only after the check has passed; a file that fails keeps its mark and is checked
        // again at the next opening.
        core::ClearDamageMark(path);
    }
    {
        // Every column is asked for: a table of the right name with the wrong columns would
        // pass a probe of its key alone and fail every write.
        core::SQLiteConnection db;
        // A file that cannot be opened at all is reported like one with a bad folder table.
        if (!db.Open(path) || !probe(db, FolderColumns(), kFolders)) {
            SetTableState(TABLE_STATE_FOLDERS);
            return false;
        }
        if (!probe(db, ChannelColumns(), kChannels)) {
            SetTableState(TABLE_STATE_CHANNELS);
            return false;
        }
        if (!probe(db, ItemColumns(), kItems)) {
            SetTableState(TABLE_STATE_ITEMS);
            return false;
        }
    }
    // A file with sound tables still fails when its owner may not write to it. CreateTables
    // returns at once for this state.
    if (!(QFileInfo(path).permissions() & QFileDevice::WriteOwner)) {
        SetTableState(TABLE_STATE_READ_ONLY); // "db file is read only!"
        return false;
    }
    SetTableState(TABLE_STATE_OK);
    return true;
}

bool CPodTreeDB::CreateTables()
{
    // Works from the state that OpenDatabase recorded, so OpenDatabase has to run first on the
    // same object.
    int state = GetTableState();
    if (state == TABLE_STATE_READ_ONLY)
        return false; // never written to
    const QString path = GetPath();
    // A damaged file goes aside whole; what it still holds comes back into the new one.
    if (core::InspectDbFile(path) == core::DbFileState::Damaged && ReplaceDamagedFile())
        state = TABLE_STATE_NO_FILE;
    // Opened after the replacement above, because a connection opened earlier would still refer to
    // the file that was moved aside.
    core::SQLiteConnection db;
    if (!db.Open(path))
        return false;
    const QStringList all = CreateFolderTableSql() + CreateChannelTableSql() + CreateItemTableSql();
    // The bad table goes aside whole; rows that would hang on nothing go aside beside their
    // table. Then whatever is missing is made, in the same transaction.
    return core::RunInTransaction(db, [&] {
        // This comes before the CREATE statements, since IF NOT EXISTS would accept a bad table
        // that still has the right name and leave it in place.
        if (!SetBadTableAside(db, state))
            return false;
        return core::RunStatements(db, all);
    });
}

// ---- load ----

bool CPodTreeDB::LoadFolders(std::map<int, NodePtr>& folders)
{
    // Adds to the map by folder id, so an entry already there under the same id is replaced. On a
    // failed query the map is left as it was.
    core::SQLiteResultSet rs;
    if (!ExecuteOk(QStringLiteral("SELECT * FROM %1 ORDER BY folder_id").arg(kFolders), {}, &rs))
        return false;
    for (int r = 0; r < rs.rowCount(); ++r) {
        auto f = std::static_pointer_cast<CFolderNode>(CreateFolderNode());
        f->SetId(rs.value(r, QStringLiteral("folder_id")).toInt());
        f->SetParentId(rs.value(r, QStringLiteral("folder_parentid")).toInt());
        f->SetTitle(rs.value(r, QStringLiteral("folder_title")).toText());
        f->SetCounts(rs.value(r, QStringLiteral("folder_rcnt")).toInt(), rs.value(r, QStringLiteral("folder_tcnt")).toInt());
        f->SetExpanded(rs.value(r, QStringLiteral("folder_expand")).toInt() == 1);
        // A parent of 0 belongs to the root alone. A row with id 5 and parent 0 hangs on nothing
        // and is left out, while id 1 with parent 0 is kept; the row itself stays in the table.
        if (f->GetId() == 0 || f->GetId() == 1 || f->GetParentId() != 0)
            folders[f->GetId()] = f;
    }
    return true;
}

bool CPodTreeDB::LoadChannels(std::vector<NodePtr>& channels)
{
    core::SQLiteResultSet rs;
    if (!ExecuteOk(QStringLiteral("SELECT * FROM %1 ORDER BY channel_id").arg(kChannels), {}, &rs))
        return false;
    for (int r = 0; r < rs.rowCount(); ++r) {
        // The static cast holds because CreateChannelNode makes a CPodChannel. A changed factory
        // must still return that type or one derived from it.
        auto c = std::static_pointer_cast<CPodChannel>(CreateChannelNode());
        auto v = [&](const char* name) { return rs.value(r, QString::fromLatin1(name)); };
        c->SetId(v("channel_id").toInt());
        c->SetTitle(v("channel_title").toText());
        c->SetCounts(v("channel_rcnt").toInt(), v("channel_tcnt").toInt());
        c->SetFeedUrl(v("channel_xmlURL").toText());
        c->siteLink = v("channel_htmlURL").toText();
        c->publicationTime = v("channel_pubDate").toInt64();
        c->lastUpdateTime = v("channel_lastUpdateTime").toInt64();
        c->newestItemTime = v("channel_lastPNewsTime").toInt64();
        c->SetParentId(v("channel_parentid").toInt());
        c->updateSetting = v("channel_setUtime").toInt();
        c->description = v("channel_desc").toText();
        c->channelKind = v("channel_kind").toInt();
        c->SetFolderName(v("channel_filepath").toText());
        c->sourceChannelId = v("channel_source_id").toInt();
        c->iTunesAuthor = v("channel_iTunesAuthor").toText();
        c->iTunesImage = v("channel_iTunesImage").toText();
        // The same rule as for folders: a channel without a parent is not shown, and its row stays
        // in the table.
        if (c->GetParentId() == 0 && c->GetId() != 0)
            continue;
        channels.push_back(c);
    }
    // Runs after the loop so that one grouped query covers the whole list.
    recountChannels(channels);
    return true;
}

void CPodTreeDB::recountChannels(std::vector<NodePtr>& channels)
{
    // The number of rows per channel from the channel index alone; only a channel whose stored
    // count disagrees (a write cut short) is read again, for its read count too, and stored.
    core::SQLiteResultSet rs;
    // A failed query leaves the counts as loaded. They may be out of date, but the channels can
    // still be used.
    if (!ExecuteOk(QStringLiteral("SELECT item_channelid, COUNT(*) FROM %1 GROUP BY item_channelid").arg(kItems), {}, &rs))
        return;
    std::map<int, int> rows;
    for (int r = 0; r < rs.rowCount(); ++r)
        rows[rs.row(r).value(0).toInt()] = rs.row(r).value(1).toInt();
    for (const NodePtr& node : channels) {
        const auto it = rows.find(node->GetId());
        // GROUP BY gives no row for a channel without episodes, so a missing entry means 0.
        const int stored = it == rows.end() ? 0 : it->second;
        if (stored == node->GetItemCount())
            continue;
        const QString id = QString::number(node->GetId());
        const int read =
            count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE item_channelid=%2 AND item_isRead=1").arg(kItems, id));
        // count answers -1 on failure; the channel then keeps its loaded counts instead of a false
        // read count.
        if (read < 0)
            continue;
        // A channel stored with 12 episodes that has 10 rows, 4 of them read, becomes 4 of 10 in
        // the node and then in its row. The result of the UPDATE is not needed: if it fails, the
        // next load finds the same difference and tries again.
        node->SetCounts(read, stored);
        ExecuteOk(QStringLiteral("UPDATE %1 SET channel_rcnt=%2, channel_tcnt=%3 WHERE channel_id=%4")
                      .arg(kChannels, QString::number(read), QString::number(stored), id));
    }
}

bool CPodTreeDB::LoadChannelItems(ChannelNode& channel, std::vector<ItemPtr>& out)
{
    // Appends to out, which may already hold items. The query has no ORDER BY, so the order of the
    // episodes is not promised and a caller that needs one must sort.
    core::SQLiteResultSet rs;
    if (!ExecuteOk(QStringLiteral("SELECT * FROM %1 WHERE item_channelid=%2").arg(kItems,
        QString::number(channel.GetId())), {}, &rs))
        return false;
    out.reserve(out.size() + rs.rowCount());
    for (int r = 0; r < rs.rowCount(); ++r) {
        auto item = std::static_pointer_cast<CPodItem>(CreateItemNode());
        if (!ReadItemRow(rs, r, *item))
            return false; // "Load single item fail!"
        out.push_back(item);
    }
    return true;
}

bool CPodTreeDB::ReadItemRow(const core::SQLiteResultSet& rs, int r, CPodItem& i)
{
    // Looks columns up by name, which lets it read a SELECT * whatever the order of the table's
    // columns.
    auto v = [&](const char* name) { return rs.value(r, QString::fromLatin1(name)); };
    i.itemId = v("item_id").toInt();
    i.title = v("item_title").toText();
    // An episode stored without a link comes back with kNullLink as its link, not with an empty
    // one, so code that shows or opens links has to know that text.
    i.link = v("item_htmlURL").toText();
    i.lastUpdateTime = v("item_lastUpdateTime").toInt64();
    i.createTime = v("item_createTime").toInt64();
    i.description = v("item_desc").toText();
    i.channelId = v("item_channelid").toInt();
    // Just the value 1 counts as true, here and for the preload flag, matching the 1 or 0 that the
    // writers store.
    i.read = v("item_isRead").toInt() == 1;
    i.preload = v("item_isPreload").toInt() == 1;
    i.guid = v("item_guid").toText();
    i.author = v("item_author").toText();
    i.subject = v("item_subject").toText();
    i.commentCount = v("item_comments_cnt").toInt();
    i.commentsLink = v("item_comments_link").toText();
    i.favourite = v("item_favorite").toInt();
    i.mediaKind = v("item_type").toInt();
    i.duration = v("item_duration").toInt64();
    i.downloadTime = v("item_downloadTime").toInt64();
    i.playTime = v("item_playTime").toInt64();
    i.enclosureLink = v("item_enclosure_link").toText();
    i.enclosureType = v("item_enclosure_type").toText();
    i.enclosureLength = v("item_enclosure_leng").toInt64();
    i.sourceItemId = v("item_source_id").toInt();
    i.downloadFileId = v("item_download_fileid").toInt();
    return true;
}

// ---- folders ----

bool CPodTreeDB::InsertFolder(CFolderNode& f)
{
    // Parent 0 is refused because LoadFolders would leave such a row out at the next start.
    if (f.GetTitle().isEmpty() || f.GetParentId() == 0)
        return false; // "folder title is empty", "Not valid parent ID"
    // Held until LastInsertId has been read, so that an insert from another thread cannot put its
    // own id in between.
    auto lock = LockConnection();
    // The title is bound as a parameter since it may hold quotes; the numbers go into the text.
    // Folders made here have type 1, the root has 0.
    if (!ExecuteOk(QStringLiteral("INSERT INTO %1 (folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid, "
                                  "folder_type) VALUES (?, %2, %3, %4, %5, 1)")
                       .arg(kFolders, QString::number(f.GetReadCount()), QString::number(f.GetItemCount()),
                            QString::number(f.IsExpanded() ? 1 : 0), QString::number(f.GetParentId())),
                   {f.GetTitle()}))
        return false;
    f.SetId(static_cast<int>(LastInsertId()));
    return true;
}

bool CPodTreeDB::UpdateFolder(CFolderNode& f)
{
    // The root is the one folder allowed to have parent 0.
    if (f.GetTitle().isEmpty() || (f.GetParentId() == 0 && !f.IsRoot()))
        return false;
    // The root's title and parent stay as CreateFolderTableSql wrote them; its counts and expanded
    // state are all that changes.
    if (f.IsRoot())
        return ExecuteOk(QStringLiteral("UPDATE %1 SET folder_rcnt=%2, folder_tcnt=%3, folder_expand=%4 WHERE folder_id=1")
                             .arg(kFolders, QString::number(f.GetReadCount()), QString::number(f.GetItemCount()),
                                  QString::number(f.IsExpanded() ? 1 : 0)));
    return ExecuteOk(QStringLiteral("UPDATE %1 SET folder_title=?, folder_rcnt=%2, folder_tcnt=%3, folder_expand=%4, "
                                    "folder_parentid=%5 WHERE folder_id=%6")
                         .arg(kFolders, QString::number(f.GetReadCount()), QString::number(f.GetItemCount()),
                              QString::number(f.IsExpanded() ? 1 : 0), QString::number(f.GetParentId()),
                              QString::number(f.GetId())),
                     {f.GetTitle()});
}

// Removes the folder's own row alone. The tables declare no foreign keys, so subfolders and
// channels that name it as their parent stay until the caller deletes or moves them.
bool CPodTreeDB::DeleteFolder(CFolderNode& f)
{
    return ExecuteOk(QStringLiteral("DELETE FROM %1 WHERE folder_id=%2").arg(kFolders, QString::number(f.GetId())));
}

// ---- channels ----

bool CPodTreeDB::InsertChannel(ChannelNode& node)
{
    // The cast also turns away a node that is not a podcast channel. The node's id is set only
    // after the row is in.
    auto* c = dynamic_cast<CPodChannel*>(&node);
    if (!c || c->GetTitle().isEmpty() || c->GetFeedUrl().isEmpty() || c->GetParentId() == 0)
        return false; // "channel name is empty", "channel xml link is empty", "Not valid parent ID"
    auto lock = LockConnection();
    // A feed that is already stored is not refused: the new channel gets a marked title, so "News"
    // becomes "News (exist)", in the node as well as in the row. The lock taken above covers this
    // count, the insert and the reading of the id.
    if (count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE channel_xmlURL=?").arg(kChannels), {c->GetFeedUrl()}) > 0)
        c->SetTitle(c->GetTitle() + QStringLiteral(" (exist)"));
    // The bound texts follow the order of the question marks: title, feed address, site link,
    // description, folder name, author, image. The source id is put into the text just before the
    // folder name, so moving a column means checking both lists.
    if (!ExecuteOk(QStringLiteral("INSERT INTO %1 (channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, channel_htmlURL, "
                                  "channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, "
                                  "channel_setUtime, channel_desc, channel_kind, channel_source_id, channel_filepath, "
                                  "channel_iTunesAuthor, channel_iTunesImage) VALUES (?, %2, %3, ?, ?, %4, %5, %6, %7, 0, ?, 0, "
                                  "%8, ?, ?, ?)")
                       .arg(kChannels, QString::number(c->GetReadCount()), QString::number(c->GetItemCount()),
                            QString::number(c->publicationTime.load()), QString::number(c->lastUpdateTime.load()),
                            QString::number(c->newestItemTime.load()), QString::number(c->GetParentId()),
                            QString::number(c->sourceChannelId.load())),
                   {c->GetTitle(), c->GetFeedUrl(), nonNull(c->siteLink), nonNull(c->description), nonNull(c->GetFolderName()),
                    nonNull(c->iTunesAuthor), nonNull(c->iTunesImage)}))
        return false;
    c->SetId(static_cast<int>(LastInsertId()));
    return true;
}

bool CPodTreeDB::UpdateChannel(ChannelNode& node)
{
    auto* c = dynamic_cast<CPodChannel*>(&node);
    if (!c || c->GetTitle().isEmpty() || c->GetFeedUrl().isEmpty() || c->GetParentId() == 0)
        return false;
    // Named storage for the converted texts, because the values below are made from these bytes
    // and they must last until ExecuteValues returns.
    const QByteArray texts[] = {c->GetTitle().toUtf8(),   c->GetFeedUrl().toUtf8(),      c->siteLink.toUtf8(),
                                c->description.toUtf8(), c->GetFolderName().toUtf8(),   c->iTunesAuthor.toUtf8(),
                                c->iTunesImage.toUtf8()};
    using V = core::SqlValue;
    // Fifteen values in the order of the question marks in kUpdateChannelSql, the channel id last
    // for the WHERE clause. Adding a column there shifts the values after it here.
    const V values[] = {V::utf8(texts[0]),
                        V::integer(c->GetReadCount()),
                        V::integer(c->GetItemCount()),
                        V::utf8(texts[1]),
                        V::utf8(texts[2]),
                        V::integer(c->publicationTime.load()),
                        V::integer(c->lastUpdateTime.load()),
                        V::integer(c->newestItemTime.load()),
                        V::integer(c->GetParentId()),
                        V::utf8(texts[3]),
                        V::utf8(texts[4]),
                        V::integer(c->sourceChannelId.load()),
                        V::utf8(texts[5]),
                        V::utf8(texts[6]),
                        V::integer(c->GetId())};
    return core::IsSqlSuccess(ExecuteValues(kUpdateChannelSql, int(std::size(values)), values));
}

// Leaves the channel's episodes in the table; DeleteChannelItems removes those.
bool CPodTreeDB::DeleteChannel(ChannelNode& c)
{
    return ExecuteOk(QStringLiteral("DELETE FROM %1 WHERE channel_id=%2").arg(kChannels, QString::number(c.GetId())));
}

// The channel row and its stored counts are not changed here. Counts left behind would be
// corrected by recountChannels at the next load.
bool CPodTreeDB::DeleteChannelItems(ChannelNode& c)
{
    return ExecuteOk(QStringLiteral("DELETE FROM %1 WHERE item_channelid=%2").arg(kItems, QString::number(c.GetId())));
}

// ---- items ----

bool CPodTreeDB::InsertItem(CItemNode& node)
{
    auto* i = dynamic_cast<CPodItem*>(&node);
    if (!i)
        return false;
    // Covers the test and the insert together; without it two threads could both count 0 and store
    // the same episode twice.
    auto lock = LockConnection();
    // The duplicate test compares the link as it is stored, so that two link-less copies of
    // one episode are one row.
    const QString link = i->link.isEmpty() ? kNullLink : i->link;
    // "+" keeps the planner on the link's index: the channel's index would visit every row of
    // the channel for each insert.
    const int existing = count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE item_htmlURL=? AND item_enclosure_link=? AND "
                                              "+item_channelid=%2").arg(kItems, QString::number(i->channelId.load())),
                               {link, nonNull(i->enclosureLink)});
    // -1 means that the test itself failed. Taking it for 0 would insert an episode that may
    // already be there.
    if (existing < 0)
        return false;
    if (existing > 0)
        return true; // a duplicate: nothing written, the item keeps its id
    return insertRow(*i, link);
}

bool CPodTreeDB::InsertItems(const std::vector<ItemPtr>& items)
{
    // A few episodes take the duplicate test one by one; more take the channel's stored pairs
    // in one read, compared as SQLite compares them (the bytes of their UTF-8), each inserted
    // episode joining them, so that the answers are InsertItem's.
    if (items.size() < 8)
        return CTreeDB::InsertItems(items);
    // Held over the whole run, so that the pairs read below stay true while the rows are being
    // written and the ids belong to these inserts.
    auto lock = LockConnection();
    using Key = std::pair<QByteArray, QByteArray>;
    // The stored pairs by channel id, read when a channel first turns up, since the items of one
    // call may belong to several channels.
    std::map<int, QSet<Key>> stored;
    // Goes in step with rows: rows[k] was made from pending[k]. Both are filled together below and
    // emptied together in flush.
    std::vector<CPodItem*> pending;
    std::vector<ItemRow> rows;
    pending.reserve(kBatchRows);
    rows.reserve(kBatchRows);
    auto flush = [&] {
        std::size_t done = 0;
        // Takes the largest statement that still fits, then the next smaller: 21 rows go in as 16,
        // 4 and 1. The sizes must fall and end in 1, or some rows would be left over and then
        // cleared without being written.
        for (int n : kRowCounts) {
            for (; pending.size() - done >= std::size_t(n); done += std::size_t(n)) {
                // Rows of earlier statements are already in the table at this point, so a caller
                // that wants all or nothing has to wrap the call in a transaction.
                if (!insertRows(*this, pending.data() + done, rows.data() + done, n))
                    return false;
            }
        }
        pending.clear();
        rows.clear();
        return true;
    };
    for (const ItemPtr& node : items) {
        auto* i = dynamic_cast<CPodItem*>(node.get());
        // Ends the whole call; items that were still pending are not written.
        if (!i)
            return false;
        const int channel = i->channelId.load();
        auto known = stored.find(channel);
        if (known == stored.end()) {
            core::SQLiteResultSet rs;
            // A failed read cannot be taken for an empty channel, as that would let stored
            // episodes in a second time.
            if (!ExecuteOk(kStoredPairsSql, {core::SQLiteVariant(channel)}, &rs))
                return false;
            QSet<Key> keys;
            // The batch's own rows join them: room for all, so that the set never regrows.
            keys.reserve(rs.rowCount() + static_cast<qsizetype>(items.size()));
            for (int r = 0; r < rs.rowCount(); ++r)
                keys.insert({rs.value(r, QStringLiteral("item_htmlURL")).toText().toUtf8(),
                             rs.value(r, QStringLiteral("item_enclosure_link")).toText().toUtf8()});
            known = stored.emplace(channel, std::move(keys)).first;
        }
        const QString link = i->link.isEmpty() ? kNullLink : i->link;
        // The pair decides within its channel: the same link with another enclosure, or the same
        // pair in another channel, is a different episode.
        Key key{link.toUtf8(), i->enclosureLink.toUtf8()};
        if (known->second.contains(key))
            continue; // a duplicate: nothing written, the item keeps its id
        // Set before the row is made, so that the item in memory carries the same link as its row,
        // kNullLink included.
        i->link = link;
        // Takes its own copies of the key's two arrays, so it has to come before the key is moved
        // into the set below.
        rows.emplace_back(*i, key.first, key.second);
        pending.push_back(i);
        // Makes a second copy later in the same call a duplicate even while the first is still
        // pending.
        known->second.insert(std::move(key));
        // Writing at 32 rows bounds the memory held for converted texts. With 70 new episodes two
        // full statements run here, and the last 6 go in below as 4 and 2.
        if (pending.size() == kBatchRows && !flush())
            return false;
    }
    return flush();
}

// The one-row path of InsertItem, which has already made the duplicate test and holds the lock.
// The link comes as it is to be stored and is put into the item too.
bool CPodTreeDB::insertRow(CPodItem& item, const QString& link)
{
    item.link = link;
    CPodItem* const one[] = {&item};
    const ItemRow row(item, link.toUtf8(), item.enclosureLink.toUtf8());
    return insertRows(*this, one, &row, 1);
}

bool CPodTreeDB::UpdateItem(CItemNode& node)
{
    auto* i = dynamic_cast<CPodItem*>(&node);
    if (!i)
        return false;
    // Numbers fill %1 to %16 in one call, and QString reads %10 and above as two-digit places. The
    // nine texts are bound in the order of the question marks, so the two lists are counted
    // separately. An empty link is stored as kNullLink, the same text the inserts use, or the
    // episode would no longer be recognised as a duplicate.
    return ExecuteOk(QStringLiteral("UPDATE %1 SET item_title=?, item_htmlURL=?, item_lastUpdateTime=%2, item_createTime=%3, "
                                    "item_desc=?, item_channelid=%4, item_isRead=%5, item_isPreload=%6, item_guid=?, item_author=?, "
                                    "item_subject=?, item_comments_link=?, item_comments_cnt=%7, item_favorite=%8, item_type=%9, "
                                    "item_duration=%10, item_downloadTime=%11, item_playTime=%12, item_enclosure_link=?, "
                                    "item_enclosure_type=?, item_enclosure_leng=%13, item_source_id=%14, "
                                    "item_download_fileid=%15 WHERE item_id=%16")
                         .arg(kItems, QString::number(i->lastUpdateTime), QString::number(i->createTime),
                              QString::number(i->channelId.load()), QString::number(i->read.load() ? 1 : 0),
                              QString::number(i->preload.load() ? 1 : 0), QString::number(i->commentCount),
                              QString::number(i->favourite), QString::number(i->mediaKind.load()),
                              QString::number(i->duration.load()), QString::number(i->downloadTime.load()),
                              QString::number(i->playTime.load()), QString::number(i->enclosureLength.load()),
                              QString::number(i->sourceItemId.load()), QString::number(i->downloadFileId.load()),
                              QString::number(i->itemId.load())),
                     {nonNull(i->title), i->link.isEmpty() ? kNullLink : i->link, nonNull(i->description), nonNull(i->guid),
                      nonNull(i->author), nonNull(i->subject), nonNull(i->commentsLink), nonNull(i->enclosureLink),
                      nonNull(i->enclosureType)});
}

// The channel's counts are not adjusted here.
bool CPodTreeDB::DeleteItem(CItemNode& i)
{
    return ExecuteOk(QStringLiteral("DELETE FROM %1 WHERE item_id=%2").arg(kItems, QString::number(i.itemId.load())));
}

// ---- counts ----

int CPodTreeDB::count(const QString& sql, const std::vector<core::SQLiteVariant>& params)
{
    // -1 stands for a failed query or a result without a value, so callers can tell failure from a
    // true 0.
    core::SQLiteResultSet rs;
    core::SQLiteVariant v;
    if (!ExecuteOk(sql, params, &rs) || !rs.GetFirstValue(v))
        return -1;
    return v.toInt();
}

int CPodTreeDB::CountItems()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(kItems));
}

int CPodTreeDB::CountChannels()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(kChannels));
}

int CPodTreeDB::CountFolders()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(kFolders));
}

int CPodTreeDB::CountDownloadedItems()
{
    // A file id of 0 means that the episode has no download.
    return count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE item_download_fileid > 0").arg(kItems));
}

// ---- clean-ups ----

int CPodTreeDB::deleteSelected(const QString& select, const std::vector<int>& references, std::vector<int>& downloadFileIds,
                               std::vector<int>& removedIds)
{
    // The query must deliver item_id and item_download_fileid. Its whole result is read before the
    // first DELETE, so deleting does not disturb the selection.
    core::SQLiteResultSet rs;
    if (!ExecuteOk(select, {}, &rs))
        return -1;
    // Read once, so that a change of the setting during the run does not apply two rules to one
    // clean-up.
    const bool withDownloaded = PurgeIncludesDownloaded().load();
    int removed = 0;
    for (int r = 0; r < rs.rowCount(); ++r) {
        const int id = rs.value(r, QStringLiteral("item_id")).toInt();
        const int fileId = rs.value(r, QStringLiteral("item_download_fileid")).toInt();
        // Two rules. With downloads included, an episode goes unless its id is in references;
        // otherwise an episode with a file id other than 0 stays, and references is not consulted.
        if (withDownloaded) {
            if (std::find(references.begin(), references.end(), id) != references.end())
                continue;
        } else if (fileId != 0) {
            continue;
        }
        // On failure the answer is -1, but the ids of the rows already deleted stand in
        // removedIds, so the caller can still take those out of its lists.
        if (!ExecuteOk(QStringLiteral("DELETE FROM %1 WHERE item_id=%2").arg(kItems, QString::number(id))))
            return -1;
        // Hands the file id on, since deleting the row loses the link to the download; nothing is
        // done to the download itself here.
        if (withDownloaded && fileId > 0)
            downloadFileIds.push_back(fileId);
        removedIds.push_back(id);
        ++removed;
    }
    return removed;
}

int CPodTreeDB::SelectItemsOlderThan(int days, ChannelNode& channel, const std::vector<int>& references,
                                     std::vector<int>& downloadFileIds, std::vector<int>& removedIds)
{
    // The product is made in 64 bits because 30000 days are 2,592,000,000 seconds, more than an
    // int holds. The comparison is strict, so an episode created exactly at the cut stays.
    const qint64 cut = QDateTime::currentSecsSinceEpoch() - qint64(days) * 86400;
    return deleteSelected(QStringLiteral("SELECT * FROM %1 WHERE item_channelid=%2 AND item_createTime < %3")
                              .arg(kItems, QString::number(channel.GetId()), QString::number(cut)),
                          references, downloadFileIds, removedIds);
}

int CPodTreeDB::SelectOldestItems(int amount, ChannelNode& channel, const std::vector<int>& references,
                                  std::vector<int>& downloadFileIds, std::vector<int>& removedIds)
{
    // Counts by the node, not by the table, so the node's count must be up to date. With 120
    // episodes and an amount of 100 the 20 oldest are selected.
    const int total = channel.GetItemCount();
    if (total <= amount)
        return 0;
    // Of episodes with the same update time the one with the higher id goes first. Those that
    // deleteSelected keeps are not replaced by younger ones, so fewer than total - amount may be
    // removed.
    return deleteSelected(QStringLiteral("SELECT * FROM %1 WHERE item_channelid=%2 ORDER BY item_lastUpdateTime ASC, item_id DESC "
                                         "LIMIT %3")
                              .arg(kItems, QString::number(channel.GetId()), QString::number(total - amount)),
                          references, downloadFileIds, removedIds);
}

bool CPodTreeDB::FindChannelsOfDownloads(std::vector<int> fileIds, std::vector<int>& channelIds)
{
    // fileIds is a copy, used up as ids are found; the loop stops once it is empty.
    core::SQLiteResultSet rs;
    if (!ExecuteOk(QStringLiteral("SELECT * FROM %1 WHERE item_download_fileid > 0").arg(kItems), {}, &rs))
        return false;
    for (int r = 0; r < rs.rowCount() && !fileIds.empty(); ++r) {
        const int fileId = rs.value(r, QStringLiteral("item_download_fileid")).toInt();
        auto it = std::find(fileIds.begin(), fileIds.end(), fileId);
        if (it == fileIds.end())
            continue;
        // One entry for each file id found, so a channel with two of the files appears twice. An
        // id without an episode adds nothing, and the answer is still true.
        channelIds.push_back(rs.value(r, QStringLiteral("item_channelid")).toInt());
        fileIds.erase(it);
    }
    return true;
}

// ---- factories ----

NodePtr CPodTreeDB::CreateFolderNode()
{
    // The loaders cast what these three factories return without a check, so a changed type must
    // still derive from CPodFolder, CPodChannel or CPodItem respectively.
    return std::make_shared<CPodFolder>();
}

NodePtr CPodTreeDB::CreateChannelNode()
{
    return std::make_shared<CPodChannel>();
}

ItemPtr CPodTreeDB::CreateItemNode()
{
    return std::make_shared<CPodItem>();
}

} // namespace podcast
