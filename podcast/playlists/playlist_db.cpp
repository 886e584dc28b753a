/*
 * Stores the playlist tree in one SQLite file with a table each for folders, playlists and
 * entries. OpenDatabase checks the file and leaves its finding in the table state, which
 * CreateTables then uses to choose what to set aside and rebuild. The load functions turn rows
 * into the node types made at the end of the file, and the insert functions write the new row id
 * back into the node. Deletes touch one table at a time, so removing a playlist with its entries
 * takes two calls.
 */
#include "podcast/playlists/playlist_db.h"

#include "core/db_damage.h"
#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_set_aside.h"
#include "core/language_manager.h"
#include "core/sqlite_execute.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

namespace podcast {

namespace {

// The CREATE statements below spell these names out again, so a changed name must be changed there
// as well.
const QString kFolders = QStringLiteral("PlaylistFolder");
const QString kChannels = QStringLiteral("PlaylistChannel");
const QString kItems = QStringLiteral("PlaylistItem");

// Naming the columns makes SQLite reject the statement when the table or one of them is missing,
// so this tests the table's shape; LIMIT 1 keeps it cheap on a long table.
bool probe(core::SQLiteConnection& db, const char* columns, const QString& table)
{
    core::SQLiteResultSet rs;
    return core::IsSqlSuccess(core::ExecuteSql(db, QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(QLatin1String(columns), table), rs));
}

} // namespace

CPlaylistDB::CPlaylistDB() : CPlaylistDB(core::PlaylistDbPath()) {}

CPlaylistDB::CPlaylistDB(const QString& path) : CTreeDB(QFileInfo(path).absolutePath(), path, kFolders, kChannels, kItems) {}

// Folder ids 1 and 2 are fixed: the root has parent 0, "Default" sits under it, and CreateTables
// puts the default playlist into folder 2. OR IGNORE leaves both rows alone when they exist, so a
// renamed or collapsed folder keeps its values on a second run.
QStringList CPlaylistDB::CreateFolderTableSql() const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS PlaylistFolder (folder_id integer PRIMARY KEY AUTOINCREMENT, folder_title "
                           "text NOT NULL, folder_expand integer NOT NULL, folder_parentid integer NOT NULL, folder_type integer "
                           "NOT NULL)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_playlist_folder_parentid\" ON PlaylistFolder(folder_parentid)"),
            QStringLiteral("INSERT OR IGNORE INTO PlaylistFolder (folder_id, folder_title, folder_expand, folder_parentid, "
                           "folder_type) VALUES (1, 'root', 1, 0, 0)"),
            QStringLiteral("INSERT OR IGNORE INTO PlaylistFolder (folder_id, folder_title, folder_expand, folder_parentid, "
                           "folder_type) VALUES (2, 'Default', 1, 1, 1)")};
}

// AUTOINCREMENT keeps SQLite from giving a deleted playlist's id to a new one, so entry rows left
// behind cannot turn up in a playlist made later.
QStringList CPlaylistDB::CreateChannelTableSql() const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS PlaylistChannel (channel_id integer PRIMARY KEY AUTOINCREMENT, "
                           "channel_title text NOT NULL, channel_iconid integer NOT NULL, channel_parentid integer NOT NULL, "
                           "channel_desc text, channel_sort_order integer NOT NULL)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_playlist_channel_parentid\" ON PlaylistChannel(channel_parentid)")};
}

// The source columns carry no foreign key, so a row may outlive the episode it names. The index
// serves the two statements that pick rows by playlist, the load and DeleteChannelItems.
QStringList CPlaylistDB::CreateItemTableSql() const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS PlaylistItem (item_id integer PRIMARY KEY AUTOINCREMENT, item_channelid "
                           "integer NOT NULL, item_sort_order integer, item_source_channel_id integer, item_source_id integer)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_playlist_item_channelid\" ON PlaylistItem(item_channelid)")};
}

// True only when the file exists, passes the probes and is writable. Otherwise the state names the
// first obstacle met, and CreateTables relies on it, so this must run first.
bool CPlaylistDB::OpenDatabase()
{
    const QString path = GetPath();
    if (!GetFolder().isEmpty())
        platform::makePrivatePath(GetFolder());
    // Tested before any connection is opened, so that a missing file is reported as missing and
    // not as one with bad tables.
    if (!QFileInfo::exists(path)) {
        SetTableState(TABLE_STATE_NO_FILE); // "db file not found~"
        return false;
    }
    // A file that a statement or the background check found damaged must pass the full check
    // (after a rebuild of its indexes) before its tables are trusted; failing it, the whole
    // file is repaired.
    if (core::IsMarkedDamaged(path)) {
        if (!core::CheckMarkedDbFile(path)) {
            // The state for a bad folder table stands in here for the whole file. The damage mark
            // stays, since only a passed check clears it, and the next open checks again.
            SetTableState(TABLE_STATE_FOLDERS);
            return false;
        }
        core::ClearDamageMark(path);
    }
    {
        // The probes go from folders to playlists to entries and stop at the first failure, so the
        // state names one table even when several are bad.
        core::SQLiteConnection db;
        if (!db.Open(path) || !probe(db, "folder_id,folder_title,folder_expand,folder_parentid,folder_type", kFolders)) {
            SetTableState(TABLE_STATE_FOLDERS);
            return false;
        }
        if (!probe(db, "channel_id,channel_title,channel_iconid,channel_parentid,channel_desc,channel_sort_order", kChannels)) {
            SetTableState(TABLE_STATE_CHANNELS);
            return false;
        }
        if (!probe(db, "item_id,item_channelid,item_sort_order,item_source_channel_id,item_source_id", kItems)) {
            SetTableState(TABLE_STATE_ITEMS);
            return false;
        }
    }
    // Checked last, so a write-protected file with a bad table reports the table. This looks at
    // the owner's write permission alone; a file without it is refused here even though its tables
    // could be read.
    if (!(QFileInfo(path).permissions() & QFileDevice::WriteOwner)) {
        SetTableState(TABLE_STATE_READ_ONLY);
        return false;
    }
    SetTableState(TABLE_STATE_OK);
    return true;
}

// Makes the tables the last OpenDatabase found missing or bad. A read-only file is left untouched.
// The state member is not changed here, so OpenDatabase has to run again to report the file as
// good.
bool CPlaylistDB::CreateTables()
{
    int state = GetTableState();
    if (state == TABLE_STATE_READ_ONLY)
        return false;
    const QString path = GetPath();
    if (!GetFolder().isEmpty())
        platform::makePrivatePath(GetFolder());
    // A damaged file goes aside whole; what it still holds comes back into the new one.
    if (core::InspectDbFile(path) == core::DbFileState::Damaged && ReplaceDamagedFile())
        state = TABLE_STATE_NO_FILE;
    core::SQLiteConnection db;
    if (!db.Open(path))
        return false;
    // One transaction covers setting the bad table aside, creating the tables and adding the
    // default playlist, so a failure halfway does not leave the old table moved away with nothing
    // in its place.
    return core::RunInTransaction(db, [&] {
        // Has to come before the CREATE statements: IF NOT EXISTS looks only at the name, so a
        // table with the wrong columns would count as present and stay.
        if (!SetBadTableAside(db, state))
            return false;
        // All three lists run whatever the state was; tables, indexes and rows that exist already
        // are passed over. Folders come first because the default playlist needs folder 2.
        if (!core::RunStatements(db, CreateFolderTableSql() + CreateChannelTableSql() + CreateItemTableSql()))
            return false;
        // A new (or emptied) playlist table gets the default playlist.
        core::SQLiteResultSet rs;
        // The SELECT yields its single row only while the table has no playlist at all, so one
        // surviving playlist is enough to keep the default from being added.
        return core::IsSqlSuccess(core::ExecuteSql(
            db,
            QStringLiteral("INSERT INTO PlaylistChannel (channel_title, channel_iconid, channel_parentid, channel_sort_order) "
                           "SELECT ?, 0, 2, 0 WHERE NOT EXISTS (SELECT 1 FROM PlaylistChannel)"),
            rs, {LoadText(4311)}));
    });
}

QString CPlaylistDB::DescribeSalvage(const core::SalvageResult& r) const
{
    // The counts go in as folders, playlists, entries, so a translated text must use %1, %2 and %3
    // in that sense.
    return LoadText(30641).arg(QString::number(r.rowsOf(kFolders)), QString::number(r.rowsOf(kChannels)),
                               QString::number(r.rowsOf(kItems)));
}

bool CPlaylistDB::LoadFolders(std::map<int, NodePtr>& folders)
{
    core::SQLiteResultSet rs;
    if (!ExecuteOk(QStringLiteral("SELECT * FROM %1 ORDER BY folder_id").arg(kFolders), {}, &rs))
        return false;
    for (int r = 0; r < rs.rowCount(); ++r) {
        // The unchecked cast holds because CreateFolderNode makes a CPlayFolder; a change there
        // must keep to a CFolderNode.
        auto f = std::static_pointer_cast<CFolderNode>(CreateFolderNode());
        f->SetId(rs.value(r, QStringLiteral("folder_id")).toInt());
        f->SetParentId(rs.value(r, QStringLiteral("folder_parentid")).toInt());
        f->SetTitle(rs.value(r, QStringLiteral("folder_title")).toText());
        f->SetExpanded(rs.value(r, QStringLiteral("folder_expand")).toInt() == 1);
        // Parent 0 is legal for the root alone. A row with id 5 and parent 0 has no place in the
        // tree and is skipped, while "Default" (id 2, parent 1) is kept.
        if (f->GetId() == 0 || f->GetId() == 1 || f->GetParentId() != 0)
            folders[f->GetId()] = f;
    }
    return true;
}

bool CPlaylistDB::LoadChannels(std::vector<NodePtr>& channels)
{
    core::SQLiteResultSet rs;
    if (!ExecuteOk(QStringLiteral("SELECT * FROM %1 ORDER BY channel_id").arg(kChannels), {}, &rs))
        return false;
    // Columns are fetched by name, so their order in the table does not matter. Playlists come in
    // id order; the stored sort order is only handed on in the node.
    for (int r = 0; r < rs.rowCount(); ++r) {
        auto c = std::static_pointer_cast<CPlayChannel>(CreateChannelNode());
        c->SetId(rs.value(r, QStringLiteral("channel_id")).toInt());
        c->SetParentId(rs.value(r, QStringLiteral("channel_parentid")).toInt());
        c->SetTitle(rs.value(r, QStringLiteral("channel_title")).toText());
        c->description = rs.value(r, QStringLiteral("channel_desc")).toText();
        c->iconId = rs.value(r, QStringLiteral("channel_iconid")).toInt();
        c->sortOrder = rs.value(r, QStringLiteral("channel_sort_order")).toInt();
        // A playlist without a parent folder is left out of the tree, but its row stays in the
        // file.
        if (c->GetId() == 0 || c->GetParentId() != 0)
            channels.push_back(c);
    }
    return true;
}

bool CPlaylistDB::InsertFolder(CFolderNode& f)
{
    if (f.GetTitle().isEmpty() || f.GetParentId() == 0)
        return false; // "folder title is empty", "Not valid parent ID"
    // The last insert id belongs to the connection, so the lock is held until it has been read;
    // otherwise an insert from another thread could slip in and this folder would get the wrong
    // id.
    auto lock = LockConnection();
    // The title is bound as a parameter because it is free text and may hold quotes; only numbers
    // and the table name are put into the statement itself. Folders made here get type 1, like
    // "Default".
    if (!ExecuteOk(QStringLiteral("INSERT INTO %1 (folder_title, folder_expand, folder_parentid, folder_type) VALUES (?, %2, %3, 1)")
                       .arg(kFolders, QString::number(f.IsExpanded() ? 1 : 0), QString::number(f.GetParentId())),
                   {f.GetTitle()}))
        return false;
    f.SetId(static_cast<int>(LastInsertId()));
    return true;
}

bool CPlaylistDB::UpdateFolder(CFolderNode& f)
{
    // The root must be handled before the parent check, which would refuse it for its parent 0.
    // Only its expanded state is saved; its title and parent stay as created.
    if (f.IsRoot())
        return ExecuteOk(QStringLiteral("UPDATE %1 SET folder_expand=%2 WHERE folder_id=1").arg(kFolders,
            QString::number(f.IsExpanded() ? 1 : 0)));
    if (f.GetTitle().isEmpty() || f.GetParentId() == 0)
        return false;
    return ExecuteOk(QStringLiteral("UPDATE %1 SET folder_title=?, folder_expand=%2, folder_parentid=%3 WHERE folder_id=%4")
                         .arg(kFolders, QString::number(f.IsExpanded() ? 1 : 0), QString::number(f.GetParentId()),
                              QString::number(f.GetId())),
                     {f.GetTitle()});
}

// Removes the folder's own row only; subfolders and playlists that name it as parent are for the
// caller to move or delete.
bool CPlaylistDB::DeleteFolder(CFolderNode& f)
{
    return ExecuteOk(QStringLiteral("DELETE FROM %1 WHERE folder_id=%2").arg(kFolders, QString::number(f.GetId())));
}

bool CPlaylistDB::InsertChannel(ChannelNode& node)
{
    // A channel node of another kind gives nullptr here and is refused, so nothing foreign reaches
    // the playlist table.
    auto* c = dynamic_cast<CPlayChannel*>(&node);
    if (!c || c->GetTitle().isEmpty() || c->GetParentId() == 0)
        return false; // "channel name is empty", "Not valid parent ID"
    // Held across the insert and the id query, for the same reason as in InsertFolder.
    auto lock = LockConnection();
    if (!ExecuteOk(QStringLiteral("INSERT INTO %1 (channel_title, channel_parentid, channel_desc, channel_iconid, channel_sort_order) "
                                  "VALUES (?, %2, ?, %3, %4)")
                       .arg(kChannels, QString::number(c->GetParentId()), QString::number(c->iconId.load()),
                            QString::number(c->sortOrder.load())),
                   {c->GetTitle(), c->description.isNull() ? QStringLiteral("") : c->description}))
        return false;
    c->SetId(static_cast<int>(LastInsertId()));
    return true;
}

// Refuses the same nodes as InsertChannel. The parent is written too, so moving a playlist to
// another folder is an ordinary update.
bool CPlaylistDB::UpdateChannel(ChannelNode& node)
{
    auto* c = dynamic_cast<CPlayChannel*>(&node);
    if (!c || c->GetTitle().isEmpty() || c->GetParentId() == 0)
        return false;
    return ExecuteOk(QStringLiteral("UPDATE %1 SET channel_title=?, channel_desc=?, channel_parentid=%2, channel_iconid=%3, "
                                    "channel_sort_order=%4 WHERE channel_id=%5")
                         .arg(kChannels, QString::number(c->GetParentId()), QString::number(c->iconId.load()),
                              QString::number(c->sortOrder.load()), QString::number(c->GetId())),
                     {c->GetTitle(), c->description.isNull() ? QStringLiteral("") : c->description});
}

// Leaves the entry rows in place; DeleteChannelItems removes those.
bool CPlaylistDB::DeleteChannel(ChannelNode& c)
{
    return ExecuteOk(QStringLiteral("DELETE FROM %1 WHERE channel_id=%2").arg(kChannels, QString::number(c.GetId())));
}

bool CPlaylistDB::DeleteChannelItems(ChannelNode& c)
{
    return ExecuteOk(QStringLiteral("DELETE FROM %1 WHERE item_channelid=%2").arg(kItems, QString::number(c.GetId())));
}

// Writes the entry as it stands, so its playlist id, position and source ids must be set
// beforehand; a position never assigned goes in as -1. The row id is known only afterwards.
bool CPlaylistDB::InsertItem(CItemNode& node)
{
    auto* e = dynamic_cast<CPlayItem*>(&node);
    if (!e)
        return false;
    auto lock = LockConnection();
    if (!ExecuteOk(QStringLiteral("INSERT INTO %1 (item_channelid, item_sort_order, item_source_channel_id, item_source_id) VALUES "
                                  "(%2, %3, %4, %5)")
                       .arg(kItems, QString::number(e->channelId.load()), QString::number(e->position.load()),
                            QString::number(e->sourceChannelId.load()), QString::number(e->sourceItemId.load()))))
        return false;
    e->itemId = static_cast<int>(LastInsertId());
    return true;
}

// Appends to `out` without clearing it. The sort order only decides the sequence of the rows and
// is not copied into the node, so position stays -1 until RenumberEntries counts the entries from
// 0.
bool CPlaylistDB::LoadChannelItems(ChannelNode& channel, std::vector<ItemPtr>& out)
{
    core::SQLiteResultSet rs;
    if (!ExecuteOk(QStringLiteral("SELECT * FROM %1 WHERE item_channelid=%2 ORDER BY  item_sort_order").arg(kItems,
        QString::number(channel.GetId())),
                   {}, &rs))
        return false;
    for (int r = 0; r < rs.rowCount(); ++r) {
        auto e = std::static_pointer_cast<CPlayItem>(CreateItemNode());
        e->itemId = rs.value(r, QStringLiteral("item_id")).toInt();
        e->channelId = rs.value(r, QStringLiteral("item_channelid")).toInt();
        e->sourceChannelId = rs.value(r, QStringLiteral("item_source_channel_id")).toInt();
        e->sourceItemId = rs.value(r, QStringLiteral("item_source_id")).toInt();
        out.push_back(e);
    }
    return true;
}

// Finds the row by item id, so the entry must come from a load or an earlier insert. Everything
// but the id is rewritten, which covers a new position as well as a move to another playlist.
bool CPlaylistDB::UpdateItem(CItemNode& node)
{
    auto* e = dynamic_cast<CPlayItem*>(&node);
    if (!e)
        return false;
    return ExecuteOk(QStringLiteral("UPDATE %1 SET item_channelid=%2, item_sort_order=%3, item_source_channel_id=%4, item_source_id=%5 "
                                    "WHERE item_id=%6")
                         .arg(kItems, QString::number(e->channelId.load()), QString::number(e->position.load()),
                              QString::number(e->sourceChannelId.load()), QString::number(e->sourceItemId.load()),
                              QString::number(e->itemId.load())));
}

// Goes by the entry's own row id, so other entries for the same episode stay.
bool CPlaylistDB::DeleteItem(CItemNode& e)
{
    return ExecuteOk(QStringLiteral("DELETE FROM %1 WHERE item_id=%2").arg(kItems, QString::number(e.itemId.load())));
}

// Gives -1 when the query fails, which callers must keep apart from the 0 of an empty table.
int CPlaylistDB::count(const QString& sql)
{
    core::SQLiteResultSet rs;
    core::SQLiteVariant v;
    if (!ExecuteOk(sql, {}, &rs) || !rs.GetFirstValue(v))
        return -1;
    return v.toInt();
}

int CPlaylistDB::CountItems()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(kItems));
}

int CPlaylistDB::CountChannels()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(kChannels));
}

// An episode held by several playlists is listed once: source ids 7, 3, 7 give 3, 7. The ids are
// added to what the vector already holds, and a failed query leaves it unchanged.
bool CPlaylistDB::LoadReferencedItemIds(std::vector<int>& ids)
{
    core::SQLiteResultSet rs;
    if (!ExecuteOk(QStringLiteral("SELECT DISTINCT item_source_id FROM %1 ORDER BY item_source_id").arg(kItems), {}, &rs))
        return false;
    for (int r = 0; r < rs.rowCount(); ++r)
        ids.push_back(rs.value(r, QStringLiteral("item_source_id")).toInt());
    return true;
}

// The three functions from here on fix the node types of this tree. The load functions cast their
// results without a check, so a replacement type must derive from the one returned now.
NodePtr CPlaylistDB::CreateFolderNode()
{
    return std::make_shared<CPlayFolder>();
}

NodePtr CPlaylistDB::CreateChannelNode()
{
    return std::make_shared<CPlayChannel>();
}

ItemPtr CPlaylistDB::CreateItemNode()
{
    return std::make_shared<CPlayItem>();
}

} // namespace podcast
