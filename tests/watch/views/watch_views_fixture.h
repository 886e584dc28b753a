// The watch pane over fresh watch and news stores with the real database thread and task
// agent, a recording news list and scripted boxes; the watch dialogs answered in code.
#pragma once

#include "core/db_thread.h"
#include "news/news_operations.h"
#include "newsviews/news_list_sink.h"
#include "tests/watch/watch_fixture.h"
#include "ui/black_tree_ctrl.h"
#include "ui/command_bars_view.h"
#include "watch/views/view_watch_tree.h"
#include "watch/watch_operations.h"

#include <QDialog>
#include <QProcess>
#include <QTreeWidgetItem>

#include <functional>

namespace watchviewstest {

// The sqlite3 tool, waiting out the row writes that the views post to the database thread.
inline QString sqlite3Tool(const QString& path, const QString& sql)
{
    // The timeout goes in through -cmd because that runs before the SQL argument, so a query that
    // meets a lock held by the database thread waits up to five seconds. Only standard output is
    // returned: a statement that fails reads as empty text.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), path, sql});
    // A tool that hangs or cannot start gives a marker text, which no expected value matches,
    // where an empty string could pass for an empty answer.
    if (!p.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The news list: rows as item ids, in the order the pane added them.
class RecordingList : public newsviews::NewsListSink {
public:
    void SetCurrentNode(news::RSSCommon* node) override { current = node; }
    news::RSSCommon* GetCurrentNode() const override { return current; }
    void RemoveAllRows() override { rows.clear(); }
    void SetEmptyText(const QString& text) override { emptyText = text; }
    // Appends without clearing, so rows added twice with no RemoveAllRows between them show up
    // twice in the list.
    void AddRows(const news::RSSNewsList& items) override
    {
        for (const auto& item : items)
            rows << item.id;
    }
    void Redraw() override {}
    void SetListMode(int m) override { mode = m; }
    int GetListMode() const override { return mode; }
    // Only notes which node was asked for; the rows change through AddRows and RemoveAllRows
    // alone.
    void ShowNodeItems(news::RSSCommon* node) override { listed = node; }
    void NewsItemsAdded(news::RSSNewsList) override {}
    void WatchItemsAdded(news::RSSNewsList) override {}
    void RenameChannelSource(int, const QString&) override {}
    void BlankBrowser() override { ++blanks; }
    void ShowStartPage(news::RSSCommon*) override { ++startPages; }

    news::RSSCommon* current = nullptr;
    news::RSSCommon* listed = nullptr;
    QList<int> rows;
    QString emptyText;
    int mode = -1;
    int blanks = 0;
    int startPages = 0;
};

// Owns the model, the list and the pane for one test. A test fills the stores first, then calls
// makePane, because the watches are read from the file at that moment.
class WatchViewsTest : public watchtest::WatchStoreTest {
protected:
    // Both sets of operations are registered before the thread starts, so it finds them with its
    // first request.
    void SetUp() override
    {
        WatchStoreTest::SetUp();
        news::RegisterNewsOperations();
        watch::RegisterWatchOperations();
        ASSERT_TRUE(core::CDbThread::Start());
    }
    // The order matters: the pane holds raw pointers to the root and the list, so it goes first,
    // and the thread stops before the root is freed, so that no request still queued can reach a
    // freed watch.
    void TearDown() override
    {
        // The runner is static and would otherwise answer dialogs in the next test.
        watchviews::CViewWatchTree::SetDialogRunner({});
        delete pane;
        pane = nullptr;
        storetest::StopDbThread();
        root.reset();
        WatchStoreTest::TearDown();
    }

    // Loads the watches from Watch.db into a new pane.
    void makePane()
    {
        root = watch::RSSWatch::Create();
        // A failure here leaves makePane only, not the test, and pane stays null.
        ASSERT_TRUE(root);
        root->SetTitle(QStringLiteral("My Monitored Channels"));
        pane = new watchviews::CViewWatchTree();
        shell::CreatePaneView(pane, nullptr);
        pane->SetModel(root.get(), &list);
        pane->resize(300, 400);
    }
    QString label(int watchId) const
    {
        // A watch without a tree item gives a marker, which keeps it apart from an item with an
        // empty label.
        QTreeWidgetItem* item = pane->ItemOfWatch(watchId);
        return item ? item->text(0) : QStringLiteral("<none>");
    }
    // The root's text comes first, then its direct children in tree order; deeper levels are not
    // visited. Without a root item the list is empty.
    QStringList labels() const
    {
        QStringList out;
        QTreeWidgetItem* r = pane->RootItem();
        if (!r)
            return out;
        out << r->text(0);
        for (int i = 0; i < r->childCount(); ++i)
            out << r->child(i)->text(0);
        return out;
    }
    // A stored news channel with its row in RSS.db.
    int insertChannel(const QString& title) const
    {
        // The title fills both places marked %1, the name and the end of the feed address, and is
        // pasted into the SQL as it is, so it must hold no single quote.
        return insertRow(core::RssDbPath(), QStringLiteral("INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, "
                                                           "channel_xmlURL, channel_htmlURL, channel_pubDate, "
                                                           "channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, "
                                                           "channel_setUtime, channel_desc, channel_kind) VALUES "
                                                           "('%1', 0, 0, 'http://127.0.0.1/%1', '', 0, 0, 0, 1, 0, '', 0)")
                                                .arg(title));
    }
    QString tool(const QString& sql) const { return sqlite3Tool(watchDb(), sql); }
    QString rssTool(const QString& sql) const { return sqlite3Tool(core::RssDbPath(), sql); }
    const std::vector<dbtest::ShownBox>& boxes() const { return dialogs.boxes; }

    RecordingList list;
    std::unique_ptr<watch::RSSWatch> root;
    // Null until makePane has run; TearDown's delete accepts that.
    watchviews::CViewWatchTree* pane = nullptr;
};

} // namespace watchviewstest
