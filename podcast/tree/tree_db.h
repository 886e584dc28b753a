// The base of the SQLite store of one tree: its file, its three tables (folders, channels,
// items), the check and repair at connection, and the one connection kept open while the tree
// lives. The connection serves one thread at a time: a batch holds it from BEGIN to COMMIT, so
// no other thread's statement lands inside the transaction.
#pragma once

#include "core/db_salvage.h"
#include "core/sqlite_connection.h"
#include "core/sqlite_execute.h"
#include "core/sqlite_result_set.h"
#include "core/sqlite_variant.h"
#include "podcast/tree/tree_node.h"

#include <QString>

#include <map>
#include <mutex>
#include <vector>

namespace podcast {

class CFolderNode;

enum TableState : int {
    TABLE_STATE_OK = 0,
    TABLE_STATE_NO_FILE = 9,
    TABLE_STATE_FOLDERS = 35,
    TABLE_STATE_CHANNELS = 36,
    TABLE_STATE_ITEMS = 37,
    TABLE_STATE_READ_ONLY = 38,
    TABLE_STATE_UNCHECKED = 255,
};

class CTreeDB {
public:
    CTreeDB(QString folder, QString path, QString folderTable, QString channelTable, QString itemTable);
    virtual ~CTreeDB();
    CTreeDB(const CTreeDB&) = delete;
    CTreeDB& operator=(const CTreeDB&) = delete;

    // Check, repair (up to ten rounds, then the program ends after its box), open.
    bool Connect();
    void Close();
    bool IsConnected() const;
    // Sets the file aside (never deleted); true when there is nothing in the way afterwards.
    bool DeleteFile();
    void Rollback();

    // Check of the file and the three tables; sets the table state.
    virtual bool OpenDatabase();
    // Creates the tables, or sets the one bad table aside and makes it anew.
    virtual bool CreateTables();

    virtual bool LoadFolders(std::map<int, NodePtr>& folders) = 0;
    virtual bool LoadChannels(std::vector<NodePtr>& channels) = 0;
    virtual bool InsertFolder(CFolderNode& folder) = 0;
    virtual bool UpdateFolder(CFolderNode& folder) = 0;
    virtual bool InsertChannel(ChannelNode& channel) = 0;
    virtual bool UpdateChannel(ChannelNode& channel) = 0;
    virtual bool DeleteFolder(CFolderNode& folder) = 0;
    virtual bool DeleteChannel(ChannelNode& channel) = 0;
    virtual bool DeleteChannelItems(ChannelNode& channel) = 0;
    virtual bool InsertItem(CItemNode& item) = 0;
    // The items in order, as InsertItem takes them one by one (its default); false at the first
    // that fails.
    virtual bool InsertItems(const std::vector<ItemPtr>& items);
    // Fills `out` with new item nodes for the channel's rows.
    virtual bool LoadChannelItems(ChannelNode& channel, std::vector<ItemPtr>& out) = 0;
    virtual bool UpdateItem(CItemNode& item) = 0;
    virtual bool DeleteItem(CItemNode& item) = 0;
    virtual int CountItems() = 0;
    virtual int CountChannels() = 0;
    // Remove the channel's items older than `days` / beyond `amount`, except the referenced ones;
    // fill the two lists; answer the number removed, negative on failure.
    virtual int SelectItemsOlderThan(int days, ChannelNode& channel, const std::vector<int>& references,
                                     std::vector<int>& downloadFileIds, std::vector<int>& removedIds);
    virtual int SelectOldestItems(int amount, ChannelNode& channel, const std::vector<int>& references,
                                  std::vector<int>& downloadFileIds, std::vector<int>& removedIds);

    virtual NodePtr CreateFolderNode() = 0;
    virtual NodePtr CreateChannelNode() = 0;
    virtual ItemPtr CreateItemNode() = 0;

    int GetTableState() const { return m_tableState.load(); }
    QString GetPath() const { return m_path; }
    QString GetFolderTable() const { return m_folderTable; }
    QString GetChannelTable() const { return m_channelTable; }
    QString GetItemTable() const { return m_itemTable; }

    // The kept connection, for one thread at a time (recursive: a batch's own statements).
    std::unique_lock<std::recursive_mutex> LockConnection() { return std::unique_lock(m_connectionLock); }
    // One statement on the kept connection; tabs are taken out first. A closed connection
    // answers SQLITE_MISUSE (21) and runs nothing.
    int Execute(const QString& sql, const std::vector<core::SQLiteVariant>& params = {},
                core::SQLiteResultSet* result = nullptr);
    bool ExecuteOk(const QString& sql, const std::vector<core::SQLiteVariant>& params = {},
                   core::SQLiteResultSet* result = nullptr);
    // One INSERT or UPDATE on the kept connection with its values bound as they are
    // (core::ExecuteSqlValues); a closed connection answers SQLITE_MISUSE (21).
    int ExecuteValues(const QString& sql, int count, const core::SqlValue* values);
    // The id of the row the last INSERT made on the kept connection.
    qint64 LastInsertId();

protected:
    void SetTableState(int state) { m_tableState.store(state); }
    QString GetFolder() const { return m_folder; }
    // Where the kept connection opens (a "file:" URI may stand for the path).
    virtual QString ConnectionPath() const { return m_path; }
    // Statements that create each table (and its indexes), for CreateTables.
    virtual QStringList CreateFolderTableSql() const = 0;
    virtual QStringList CreateChannelTableSql() const = 0;
    virtual QStringList CreateItemTableSql() const = 0;

    // Called under the connection's lock once it is open: the statements an update runs are
    // prepared and kept here, so that the update does not read their texts.
    virtual void PrepareStatements() {}
    // Prepares the text on the kept connection and keeps it for its first use; a text that does
    // not prepare is left to that use, which reports it.
    void KeepPrepared(const QString& sql);

    // A damaged file goes aside whole; the new file gets the tables and the rows that the old
    // one still holds, with their ids (playlist entries and downloads name episodes by id).
    // False when the file could not be set aside.
    bool ReplaceDamagedFile();
    // Inside the repair's transaction: the bad table of `state` goes aside whole, and the rows
    // that would hang on nothing go aside beside their tables. True when nothing was bad.
    bool SetBadTableAside(core::SQLiteConnection& db, int state) const;
    // The report's line of what came back from a damaged file.
    virtual QString DescribeSalvage(const core::SalvageResult& result) const;

private:
    bool probeTable(core::SQLiteConnection& db, const QString& column, const QString& table);

    QString m_folder;
    QString m_path;
    QString m_folderTable;
    QString m_channelTable;
    QString m_itemTable;
    std::recursive_mutex m_connectionLock;
    core::SQLiteConnection m_connection;
    std::atomic<int> m_tableState{TABLE_STATE_UNCHECKED};
};

} // namespace podcast
