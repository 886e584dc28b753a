// The tree tests' own world: a store with the three tables, channels whose feed step is
// scripted, a manager of those classes, a host that records every call with its thread, and
// the real task agent with its database worker.
#pragma once

#include "core/db_repair.h"
#include "core/settings.h"
#include "core/task_agent.h"
#include "platform/sysinfo.h"
#include "podcast/tree/tree_manager.h"
#include "tests/core/task_test_support.h"
#include "tests/support/temp_home.h"

#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace podtest {

using namespace podcast;
using namespace std::chrono_literals;

// ---- the store ----

class TestStore : public CTreeDB {
public:
    // The SQL in this class spells out the three table names literally, so a name passed here has
    // to be changed there as well. The database file lies directly in the given folder.
    explicit TestStore(const QString& folder)
        : CTreeDB(folder, folder + QStringLiteral("/Test.db"), QStringLiteral("TFolder"), QStringLiteral("TChannel"),
                  QStringLiteral("TItem"))
    {
    }

    // Read by ConnectionPath, so it matters for connections opened after it is set. The tests
    // therefore set it first and then call ReconnectStore.
    std::atomic<bool> readOnly{false};

    // Fills the map by folder id. A node gets only its parent's id here; linking parents and
    // children is left to the caller, which is why a row may name a parent that does not exist. If
    // the query fails, the map stays untouched.
    bool LoadFolders(std::map<int, NodePtr>& folders) override
    {
        core::SQLiteResultSet rs;
        if (!ExecuteOk(QStringLiteral("SELECT folder_id, parent_id, title, read_count, item_count, expanded FROM TFolder ORDER BY folder_id"), {}, &rs))
            return false;
        for (int i = 0; i < rs.rowCount(); ++i) {
            auto f = std::static_pointer_cast<CFolderNode>(CreateFolderNode());
            f->SetId(rs.value(i, "folder_id").toInt());
            f->SetParentId(rs.value(i, "parent_id").toInt());
            f->SetTitle(rs.value(i, "title").toText());
            f->SetCounts(rs.value(i, "read_count").toInt(), rs.value(i, "item_count").toInt());
            f->SetExpanded(rs.value(i, "expanded").toInt() != 0);
            folders[f->GetId()] = f;
        }
        return true;
    }
    bool LoadChannels(std::vector<NodePtr>& channels) override
    {
        core::SQLiteResultSet rs;
        if (!ExecuteOk(QStringLiteral("SELECT channel_id, parent_id, title, feed_url, read_count, item_count, newest_time FROM TChannel ORDER BY channel_id"), {}, &rs))
            return false;
        for (int i = 0; i < rs.rowCount(); ++i) {
            // The cast is unchecked: CreateChannelNode has to return a ChannelNode or a class
            // derived from it.
            auto c = std::static_pointer_cast<ChannelNode>(CreateChannelNode());
            c->SetId(rs.value(i, "channel_id").toInt());
            c->SetParentId(rs.value(i, "parent_id").toInt());
            c->SetTitle(rs.value(i, "title").toText());
            c->SetFeedUrl(rs.value(i, "feed_url").toText());
            c->SetCounts(rs.value(i, "read_count").toInt(), rs.value(i, "item_count").toInt());
            c->newestItemTime = rs.value(i, "newest_time").toInt64();
            channels.push_back(c);
        }
        return true;
    }
    bool InsertFolder(CFolderNode& f) override
    {
        // The connection stays locked from the insert until LastInsertId has been read. Without
        // that, an insert by another thread could come between the two and this folder would take
        // the other row's id.
        auto lock = LockConnection();
        // Numbers are pasted into the text, but the title is bound to the question mark, so quotes
        // or percent signs in a title cannot change the statement.
        if (!ExecuteOk(QStringLiteral("INSERT INTO TFolder (parent_id, title, read_count, item_count, expanded) VALUES (%1, ?, %2, %3, %4)")
                           .arg(f.GetParentId()).arg(f.GetReadCount()).arg(f.GetItemCount()).arg(f.IsExpanded() ? 1 : 0),
                       {f.GetTitle()}))
            return false;
        f.SetId(static_cast<int>(LastInsertId()));
        return true;
    }
    // Writes all columns of the row with the node's id. A node whose id matches no row is no SQL
    // error; the statement then simply changes nothing.
    bool UpdateFolder(CFolderNode& f) override
    {
        return ExecuteOk(QStringLiteral("UPDATE TFolder SET parent_id=%1, title=?, read_count=%2, item_count=%3, expanded=%4 WHERE folder_id=%5")
                             .arg(f.GetParentId()).arg(f.GetReadCount()).arg(f.GetItemCount()).arg(f.IsExpanded() ? 1 : 0).arg(f.GetId()),
                         {f.GetTitle()});
    }
    bool InsertChannel(ChannelNode& c) override
    {
        auto lock = LockConnection();
        // An empty feed URL is stored as a loopback placeholder. The node in memory keeps its
        // empty URL, so the two differ until the channel is loaded again.
        if (!ExecuteOk(QStringLiteral("INSERT INTO TChannel (parent_id, title, feed_url, read_count, item_count, newest_time) VALUES (%1, ?, ?, %2, %3, %4)")
                           .arg(c.GetParentId()).arg(c.GetReadCount()).arg(c.GetItemCount()).arg(c.newestItemTime.load()),
                       {c.GetTitle(), c.GetFeedUrl().isEmpty() ? QStringLiteral("http://127.0.0.1/") : c.GetFeedUrl()}))
            return false;
        c.SetId(static_cast<int>(LastInsertId()));
        return true;
    }
    // Runs on the database worker before a channel's row is written.
    std::function<void(ChannelNode&)> whileChannelSaved;
    bool UpdateChannel(ChannelNode& c) override
    {
        // The hook runs before the statement is built, so a title or count that it changes on the
        // channel is already part of the row written below. The feed URL is not among the updated
        // columns and stays as it was inserted.
        if (whileChannelSaved)
            whileChannelSaved(c);
        return ExecuteOk(QStringLiteral("UPDATE TChannel SET parent_id=%1, title=?, read_count=%2, item_count=%3, newest_time=%4 WHERE channel_id=%5")
                             .arg(c.GetParentId()).arg(c.GetReadCount()).arg(c.GetItemCount()).arg(c.newestItemTime.load()).arg(c.GetId()),
                         {c.GetTitle()});
    }
    // Takes the folder's own row only. The tables declare no foreign keys, so the rows of
    // subfolders and channels below it stay until their own deletes run.
    bool DeleteFolder(CFolderNode& f) override
    {
        return ExecuteOk(QStringLiteral("DELETE FROM TFolder WHERE folder_id=%1").arg(f.GetId()));
    }
    bool DeleteChannel(ChannelNode& c) override
    {
        return ExecuteOk(QStringLiteral("DELETE FROM TChannel WHERE channel_id=%1").arg(c.GetId()));
    }
    // Runs on the database worker while a delete or clear takes a channel's rows.
    std::function<void()> whileItemsGo;
    bool DeleteChannelItems(ChannelNode& c) override
    {
        // Called before the delete, so the channel's rows are still in the table while the hook
        // runs. A hook that blocks holds up the removal for that long.
        if (whileItemsGo)
            whileItemsGo();
        return ExecuteOk(QStringLiteral("DELETE FROM TItem WHERE channel_id=%1").arg(c.GetId()));
    }
    // Empty guids and links are stored as "-", and come back as "-" when the items are loaded. The
    // item gets its id only after the insert succeeded; on failure it keeps the one it had.
    bool InsertItem(CItemNode& i) override
    {
        auto lock = LockConnection();
        if (!ExecuteOk(QStringLiteral("INSERT INTO TItem (channel_id, title, guid, link, is_read, update_time, create_time) VALUES (%1, ?, ?, ?, %2, %3, %4)")
                           .arg(i.channelId.load()).arg(i.read.load() ? 1 : 0).arg(i.lastUpdateTime).arg(i.createTime),
                       {i.title, i.guid.isEmpty() ? QStringLiteral("-") : i.guid, i.link.isEmpty() ? QStringLiteral("-") : i.link}))
            return false;
        i.itemId = static_cast<int>(LastInsertId());
        return true;
    }
    // Appends to the list in the order of insertion, without clearing it first. Only channelId is
    // set on an item; its channel pointer is left to the caller.
    bool LoadChannelItems(ChannelNode& c, std::vector<ItemPtr>& out) override
    {
        core::SQLiteResultSet rs;
        if (!ExecuteOk(QStringLiteral("SELECT item_id, title, guid, link, is_read, update_time, create_time FROM TItem WHERE channel_id=%1 ORDER BY item_id").arg(c.GetId()), {}, &rs))
            return false;
        for (int r = 0; r < rs.rowCount(); ++r) {
            ItemPtr i = CreateItemNode();
            i->itemId = rs.value(r, "item_id").toInt();
            i->channelId = c.GetId();
            i->title = rs.value(r, "title").toText();
            i->guid = rs.value(r, "guid").toText();
            i->link = rs.value(r, "link").toText();
            i->read = rs.value(r, "is_read").toInt() != 0;
            i->lastUpdateTime = rs.value(r, "update_time").toInt64();
            i->createTime = rs.value(r, "create_time").toInt64();
            out.push_back(i);
        }
        return true;
    }
    bool UpdateItem(CItemNode& i) override
    {
        // Only the read flag and the title are written; changes to an item's guid, link or times
        // do not reach its row.
        return ExecuteOk(QStringLiteral("UPDATE TItem SET is_read=%1, title=? WHERE item_id=%2").arg(i.read.load() ? 1 : 0).arg(i.itemId.load()), {i.title});
    }
    bool DeleteItem(CItemNode& i) override
    {
        return ExecuteOk(QStringLiteral("DELETE FROM TItem WHERE item_id=%1").arg(i.itemId.load()));
    }
    int CountItems() override { return count(QStringLiteral("TItem")); }
    int CountChannels() override { return count(QStringLiteral("TChannel")); }
    int SelectItemsOlderThan(int days, ChannelNode& c, const std::vector<int>& refs, std::vector<int>& files,
                             std::vector<int>& removed) override
    {
        // The cast makes the product 64 bits wide; as an int it would overflow from 24856 days on.
        // For days = 1 the limit is 86400 seconds before now, and an item dated exactly at the
        // limit stays, as the comparison is strict.
        const qint64 limit = QDateTime::currentSecsSinceEpoch() - qint64(days) * 86400;
        return removeWhere(QStringLiteral("SELECT item_id FROM TItem WHERE channel_id=%1 AND update_time < %2").arg(c.GetId()).arg(limit),
                           refs, files, removed);
    }
    int SelectOldestItems(int amount, ChannelNode& c, const std::vector<int>& refs, std::vector<int>& files,
                          std::vector<int>& removed) override
    {
        // The amount is the number of items to keep, not to remove. Rows come newest first, with
        // the higher id first among equal times, and the offset skips the ones that stay: with 5
        // items and amount 3, the two oldest are selected. SQLite accepts OFFSET only after LIMIT,
        // and -1 means no limit. Items named in refs are spared by removeWhere, so more than the
        // amount can remain.
        return removeWhere(QStringLiteral("SELECT item_id FROM TItem WHERE channel_id=%1 ORDER BY update_time DESC, item_id DESC LIMIT -1 OFFSET %2")
                               .arg(c.GetId()).arg(amount),
                           refs, files, removed);
    }
    NodePtr CreateFolderNode() override { return std::make_shared<CFolderNode>(); }
    // Only declared here, because make_shared needs the complete TestChannel, which is defined
    // further down.
    NodePtr CreateChannelNode() override;
    ItemPtr CreateItemNode() override { return std::make_shared<CItemNode>(); }

protected:
    QString ConnectionPath() const override
    {
        // A file URI with mode=ro makes SQLite open an existing database for reading only: queries
        // work and writes fail. SQLite understands it as a URI only on connections opened with URI
        // names enabled.
        return readOnly ? QStringLiteral("file:%1?mode=ro").arg(GetPath()) : GetPath();
    }
    QStringList CreateFolderTableSql() const override
    {
        // Both statements can be repeated on an existing database: the table is kept, and the root
        // row is ignored when id 1 is already there, so its stored counts survive. The root has
        // parent 0 and has to keep id 1, which TestManager::CreateRoot gives to its node.
        return {QStringLiteral("CREATE TABLE IF NOT EXISTS TFolder (folder_id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER, "
                               "title TEXT, read_count INTEGER, item_count INTEGER, expanded INTEGER)"),
                QStringLiteral("INSERT OR IGNORE INTO TFolder VALUES (1, 0, 'Podcasts', 0, 0, 1)")};
    }
    QStringList CreateChannelTableSql() const override
    {
        // The order of the columns counts, since tests insert rows without naming them.
        // AUTOINCREMENT keeps the id of a deleted row from being given out again, so an old id
        // cannot come to mean a new channel.
        return {QStringLiteral("CREATE TABLE IF NOT EXISTS TChannel (channel_id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER, "
                               "title TEXT, feed_url TEXT, read_count INTEGER, item_count INTEGER, newest_time INTEGER)")};
    }
    QStringList CreateItemTableSql() const override
    {
        return {QStringLiteral("CREATE TABLE IF NOT EXISTS TItem (item_id INTEGER PRIMARY KEY AUTOINCREMENT, channel_id INTEGER, "
                               "title TEXT, guid TEXT, link TEXT, is_read INTEGER, update_time INTEGER, create_time INTEGER)")};
    }

private:
    // Returns -1 on failure, to tell it from the 0 of an empty table. The table name goes into the
    // SQL as text, so only fixed names may be passed.
    int count(const QString& table)
    {
        core::SQLiteResultSet rs;
        if (!ExecuteOk(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(table), {}, &rs) || rs.rowCount() == 0)
            return -1;
        return rs.value(0, "n").toInt();
    }
    // Deletes the selected items one by one, skipping ids in refs, and returns how many went, or
    // -1 on failure. The query has to deliver a column item_id. The list of files is never filled.
    // There is no transaction here: when a later delete fails, the ids already deleted stay in
    // removed, and undoing them is up to the caller.
    int removeWhere(const QString& select, const std::vector<int>& refs, std::vector<int>&, std::vector<int>& removed)
    {
        core::SQLiteResultSet rs;
        if (!ExecuteOk(select, {}, &rs))
            return -1;
        int n = 0;
        for (int r = 0; r < rs.rowCount(); ++r) {
            const int id = rs.value(r, "item_id").toInt();
            if (std::find(refs.begin(), refs.end(), id) != refs.end())
                continue;
            if (!ExecuteOk(QStringLiteral("DELETE FROM TItem WHERE item_id=%1").arg(id)))
                return -1;
            removed.push_back(id);
            ++n;
        }
        return n;
    }
};

// ---- channels with a scripted feed step ----

struct FeedStep {
    // Made anew by each fetch that is neither cancelled nor failed, so two fetches with the same
    // step give twice as many items.
    int newItems = 0;
    // Only the sign is tested: zero and positive values both let the fetch go on to make its
    // items.
    int result = 0;                              // negative: the fetch or parse failed
    std::chrono::milliseconds delay{0};          // before the answer, cut short by a cancel
    // Replaces the delay by a limit of 20 seconds. If the cancel never comes, the fetch then
    // answers like any other instead of hanging the test.
    bool waitUntilCancelled = false;
};

// Replaces just the fetch: an append message with code 3 is answered from the current FeedStep,
// while the remaining codes run the real ChannelNode code. The counters and the step can be used
// from the test's thread while a worker is fetching.
class TestChannel : public ChannelNode {
public:
    // Takes effect with the next fetch; one already waiting goes on with the copy it took at its
    // start.
    void SetStep(const FeedStep& s)
    {
        std::lock_guard lock(m_stepLock);
        m_step = s;
    }
    // Counts fetches as they start, so a cancelled or failed one is included.
    std::atomic<int> fetches{0};
    std::atomic<int> fetchesCancelled{0};
    // Rises by 10 for each item over the channel's whole life, so later fetches give newer items.
    // The first item gets time 1000010, the second 1000020.
    std::atomic<qint64> nextTime{1000000};

    bool OnAppendChild(CMsgAppendChild& msg) override
    {
        if (msg.code != 3)
            return ChannelNode::OnAppendChild(msg);
        ++fetches;
        // The step is copied and the lock released before the wait. Held through the wait, it
        // would block a SetStep call from the test for up to 20 seconds.
        FeedStep step;
        {
            std::lock_guard lock(m_stepLock);
            step = m_step;
        }
        // A message without an update counts as never cancelled, so it waits out its full time.
        auto cancelled = [&] { return msg.update && msg.update->IsCancelled(); };
        const auto end = std::chrono::steady_clock::now() + (step.waitUntilCancelled ? 20s : step.delay);
        // Waits in slices of 5 ms, so that a cancel is noticed after about one slice rather than
        // at the end of the delay.
        while (std::chrono::steady_clock::now() < end && !cancelled())
            std::this_thread::sleep_for(5ms);
        // Asked again after the loop, which also catches a cancel when there was no delay at all.
        // Result 0 together with false marks a cancel; a failure returns false with a negative
        // result.
        if (cancelled()) {
            ++fetchesCancelled;
            msg.result = 0;
            return false;
        }
        if (step.result < 0) {
            msg.result = step.result;
            return false;
        }
        std::vector<ItemPtr> parsed;
        for (int i = 0; i < step.newItems; ++i) {
            auto item = std::make_shared<CItemNode>();
            // fetch_add returns the value before the addition, hence the second 10.
            const qint64 t = nextTime.fetch_add(10) + 10;
            item->title = QStringLiteral("item %1").arg(t);
            // The channel's id is part of the guid, because every channel counts its times from
            // the same start: the first items of channels 1 and 2 are guid-1-1000010 and
            // guid-2-1000010.
            item->guid = QStringLiteral("guid-%1-%2").arg(GetId()).arg(t);
            item->lastUpdateTime = t;
            parsed.push_back(item);
        }
        CollectNewItems(parsed);
        return true;
    }

private:
    std::mutex m_stepLock;
    FeedStep m_step;
};

// Has to be inline, as the definition stands in a header that several test sources may include.
inline NodePtr TestStore::CreateChannelNode()
{
    return std::make_shared<TestChannel>();
}

// ---- the host ----

class RecordingHost : public TreeHost {
public:
    // One recorded host call. The id is 0 when no node was passed. Folders and channels are
    // numbered by separate tables, so the id alone does not tell folder 3 from channel 3. The
    // value depends on the call: an image, a flag as 0 or 1, a mode, a result or a number of
    // items.
    struct Call {
        std::string what;
        int nodeId = 0;
        QString text;
        int value = 0;
        std::thread::id thread;
    };

    std::atomic<bool> treeControl{true};
    // Tray calls are only counted: they do not show up in calls() and clear() does not reset them.
    std::atomic<int> trayStarts{0};
    std::atomic<int> trayStops{0};

    bool HasTreeControl() const override { return treeControl.load(); }
    void TreeSetRedraw(bool on) override { add("redraw", nullptr, {}, on); }
    // The other two nodes and the flag are dropped, so a test can check the order of inserts but
    // not where in the tree they went.
    void TreeInsertItem(const NodePtr& node, const NodePtr&, const NodePtr&, bool, const QString& text, int image) override
    {
        add("insert", node, text, image);
    }
    void TreeDeleteItem(const NodePtr& node) override { add("delete", node); }
    void TreeDeleteAllItems() override { add("deleteAll", nullptr); }
    void TreeSetExpanded(const NodePtr& node, bool on) override { add("expand", node, {}, on); }
    void TreeSelectItem(const NodePtr& node) override { add("select", node); }
    void TreeSortChildren(const NodePtr& node) override { add("sort", node); }
    void NodeChanged(const NodePtr& node, const QString& label, bool send) override { add("changed", node, label, send); }
    void NodeImage(const NodePtr& node, int image) override { add("image", node, {}, image); }
    void ReportShowChannel(int mode) override { add("reportShow", nullptr, {}, mode); }
    void ReportItemsAdded(const ChannelPtr& c, const std::vector<ItemPtr>& items) override
    {
        add("itemsAdded", c, {}, static_cast<int>(items.size()));
    }
    void ReportNewItems(const ChannelPtr& c, const std::vector<ItemPtr>& items) override
    {
        add("newItems", c, {}, static_cast<int>(items.size()));
    }
    void ReportItemsRemoved(const ChannelPtr& c, const std::vector<int>& ids) override
    {
        add("itemsRemoved", c, {}, static_cast<int>(ids.size()));
    }
    void ReportRefresh() override { add("refresh", nullptr); }
    bool HasMainWindow() const override { return true; }
    void TrayAnimationStart() override { ++trayStarts; }
    void TrayAnimationStop() override { ++trayStops; }
    void RefreshFailed(int result) override { add("refreshFailed", nullptr, {}, result); }
    void NewItemCount(const ChannelPtr& c, int n) override { add("newItemCount", c, {}, n); }

    // Returns a copy, so a test can walk the calls while workers go on adding more.
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    // Takes no lock of its own: calls() already locks the mutex, which is not recursive, so
    // locking it here too would deadlock.
    std::vector<Call> calls(const std::string& what) const
    {
        std::vector<Call> out;
        for (const Call& c : calls())
            if (c.what == what)
                out.push_back(c);
        return out;
    }
    // The order of the named calls.
    std::vector<std::string> sequence(const std::set<std::string>& names) const
    {
        // Calls with other names are left out and repeats are kept, so a test can compare the
        // order of a few calls without listing the rest.
        std::vector<std::string> out;
        for (const Call& c : calls())
            if (names.count(c.what))
                out.push_back(c.what);
        return out;
    }
    // The label last given to the node.
    QString label(int nodeId) const
    {
        // Stays empty when the node was never given a label since the last clear().
        QString l;
        for (const Call& c : calls())
            if (c.what == "changed" && c.nodeId == nodeId)
                l = c.text;
        return l;
    }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_calls.clear();
    }

private:
    // Runs on the thread that made the host call, which is what gives the recorded thread id its
    // meaning.
    void add(const char* what, const NodePtr& node, const QString& text = {}, int value = 0)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back({what, node ? node->GetId() : 0, text, value, std::this_thread::get_id()});
    }
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
};

// ---- the manager ----

class TestManager : public CTreeManager {
public:
    // Makes the root in memory only, without touching the store, so it can run before the
    // connection is opened. Its id has to match the root row that the store inserts.
    NodePtr CreateRoot() override
    {
        auto root = std::make_shared<CFolderNode>();
        root->SetId(1);
        root->SetTitle(QStringLiteral("Podcasts"));
        SetRoot(root);
        return root;
    }
    NodePtr NewFolderNode(const QString& title) override
    {
        auto f = std::make_shared<CFolderNode>();
        f->SetTitle(title);
        return f;
    }
    // Gives a TestChannel, just as the store does for loaded rows; the fixture's test() casts
    // without a check and depends on both. The new channel has no row until the store inserts it.
    ChannelPtr NewChannelNode(const QString& title, const QString& link) override
    {
        auto c = std::make_shared<TestChannel>();
        c->SetTitle(title);
        c->SetFeedUrl(link);
        return c;
    }
    // Nothing is really paused; a test compares the two counters to see that each pause was
    // followed by a resume.
    void PauseBackground(bool, bool) override { ++pauses; }
    void ResumeBackground(bool, bool) override { ++resumes; }
    std::atomic<int> pauses{0};
    std::atomic<int> resumes{0};
};

// The dialog host: boxes recorded, progress boxes run as the core tests run them.
class BoxHost : public tasktest::ScriptedDialogHost {
public:
    struct Box {
        int style;
        QString title;
        QString text;
        std::vector<core::DialogButton> buttons;
    };
    // The box is recorded before it is run, so a test can already see it while it is open. The
    // lock is released first, as running the box may take long and boxes() needs the same lock.
    int showBox(int style, const QString& title, const QString& content, const std::vector<core::DialogButton>& buttons) override
    {
        {
            std::lock_guard lock(m_boxLock);
            m_boxes.push_back({style, title, content, buttons});
        }
        return tasktest::ScriptedDialogHost::showBox(style, title, content, buttons);
    }
    std::vector<Box> boxes() const
    {
        std::lock_guard lock(m_boxLock);
        return m_boxes;
    }

private:
    mutable std::mutex m_boxLock;
    std::vector<Box> m_boxes;
};

// ---- the fixture ----

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<testsupport::TempHome>();
        folder = m_home->path(QStringLiteral("pod"));
        // This action and the two hooks below refer to members of the fixture, so TearDown has to
        // take them back before the fixture is destroyed.
        core::SetDbExitAction([this](int code) {
            std::lock_guard lock(m_exitLock);
            exitCodes.push_back(code);
        });
        core::setDialogHost(&boxes);
        platform::setNetworkAliveTest([this](std::uint32_t* flags) {
            // The caller may pass no flags. The LAN flag is set even when networkUp is false; the
            // return value alone says whether the network is up.
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return networkUp.load();
        });
        // The settings are global to the process. Both values are kept so that a test may change
        // them without affecting the next one.
        m_maxAmount = core::settings().podcast.MAXAMT;
        m_notify = core::settings().rss.UPTNOTIFY;
        host = std::make_shared<RecordingHost>();
        store = std::make_shared<TestStore>(folder);
        manager = std::make_shared<TestManager>();
        // Store and host have to be set before the tree is used. The connection is not opened
        // here: a test calls Connect or connectAndLoad itself, and can prepare things before that.
        manager->SetStore(store);
        manager->SetHost(host);
        manager->CreateRoot();
    }
    void TearDown() override
    {
        // The order matters: the manager closes first, then the agent shuts down and is waited
        // for, and only then are the settings, hooks and dialog host put back, since a task still
        // running could use them.
        if (manager)
            manager->Close();
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        EXPECT_TRUE(core::WaitTaskAgentEnded(20s));
        core::settings().podcast.MAXAMT = m_maxAmount;
        core::settings().rss.UPTNOTIFY = m_notify;
        platform::setNetworkAliveTest({});
        core::setDialogHost(nullptr);
        core::SetDbExitAction(nullptr);
        // The temporary home goes last, because the store's database file lies inside it.
        manager.reset();
        store.reset();
        m_home.reset();
    }

    // Runs a statement on the file with the plain SQLite API.
    void sql(const QString& statement)
    {
        sqlite3* db = nullptr;
        // Opens a connection of its own, so it also works while the store is closed or read-only.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(store->GetPath()).constData(), &db), SQLITE_OK);
        char* error = nullptr;
        // Runs all statements of a string separated by semicolons, which the seeding relies on,
        // and stops at the first that fails.
        const int rc = sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << statement.toStdString() << ": " << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // Gives the first column of the first row, or -1 when the query fails or finds no row. A NULL
    // reads as 0. Having its own connection, it sees only what has been committed.
    int scalar(const QString& query)
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(store->GetPath()).constData(), &db);
        sqlite3_stmt* st = nullptr;
        int v = -1;
        if (sqlite3_prepare_v2(db, query.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int(st, 0);
        // The statement has to go before the close, since sqlite3_close refuses a connection with
        // open statements. Finalizing a null statement does nothing.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return v;
    }
    // Items of a channel as rows, oldest first by update time.
    void seedItems(int channelId, int n, qint64 firstTime = 1000, int read = 0)
    {
        // One transaction for all rows saves a commit per row. The first items, as many as read
        // says, are marked as read: seedItems(1, 5, 1000, 3) gives times 1000 to 1004 with i0 to
        // i2 read. The counts in the channel's own row are not touched.
        QString s = QStringLiteral("BEGIN;");
        for (int i = 0; i < n; ++i)
            s += QStringLiteral("INSERT INTO TItem (channel_id, title, guid, link, is_read, update_time, create_time) VALUES (%1, 'i%2', 'g%1-%2', 'l', %3, %4, 0);")
                     .arg(channelId).arg(i).arg(i < read ? 1 : 0).arg(firstTime + i);
        sql(s + QStringLiteral("COMMIT;"));
    }
    bool connectAndLoad()
    {
        return store->Connect() && manager->SortAllTreeNode();
    }
    ChannelPtr channel(int id) { return manager->FindChannel(id); }
    // The pointer is null for an unknown id and does not keep the channel alive, so it must not be
    // used after the channel is gone.
    TestChannel* test(int id) { return static_cast<TestChannel*>(channel(id).get()); }
    // Searches the manager's folders, the root included. Null means that the folder is no longer
    // in the tree, which tests use to check a delete.
    NodePtr folderNode(int id)
    {
        for (const NodePtr& f : manager->GetFolders())
            if (f->GetId() == id)
                return f;
        return nullptr;
    }
    bool waitJobsDone(std::chrono::milliseconds limit = 10s)
    {
        // Both numbers have to be zero: an update may still be waiting when no job is running.
        return tasktest::waitFor([&] { return manager->UpdateJobCount() == 0 && manager->WaitingUpdateCount() == 0; }, limit);
    }

    // Declared before the store and manager, so it is destroyed after them even when TearDown did
    // not get as far as resetting them.
    std::unique_ptr<testsupport::TempHome> m_home;
    QString folder;
    std::mutex m_exitLock;
    std::vector<int> exitCodes;
    BoxHost boxes;
    std::atomic<bool> networkUp{true};
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<TestStore> store;
    std::shared_ptr<TestManager> manager;

private:
    int m_maxAmount = 200;
    int m_notify = 1;
};

} // namespace podtest
