// The purge sheet and the watch pane, offscreen:
// - the sheet's purge of every channel down to 100 items (progress task, trees relabelled from
//   the recounted model, rows written back, result box) on the generated store of 1,000
//   channels and 200,000 items, paired round by round with the store's own purge by count
//   (the news benchmark's BM_PurgeByCountWholeStore) on a fresh copy of the same files;
// - a watch of 10,000 items listed by the watch pane into the news list, paired with a channel
//   of 10,000 items listed by the channel tree into the same list.
// ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5).
#include "bench/bench_support.h"
#include "bench/news_store_generator.h"

#include "core/db_files.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "core/task_agent.h"
#include "news/news_operations.h"
#include "news/rss_db.h"
#include "news/rss_folders.h"
#include "newsviews/purge_runner.h"
#include "newsviews/rss_report_model.h"
#include "newsviews/view_rss_report.h"
#include "newsviews/view_rss_tree.h"
#include "ui/command_bars_view.h"
#include "watch/rss_watch.h"
#include "watch/views/view_watch_tree.h"
#include "watch/watch_operations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Every box answers OK at once; the progress box returns as the work goes on.
class QuietDialogs : public core::DialogHost {
public:
    int showBox(int, const QString&, const QString&, const std::vector<core::DialogButton>&) override
    {
        return core::IDC_BASICDIALOG_OK;
    }
    void systemMessageBox(const QString&, const QString&) override {}
    // Answers without touching the progress box, so the purge task goes on with no window shown
    // for it.
    int runProgressBox(core::ProgressBox&) override { return core::IDC_BASICDIALOG_OK; }
};

// The paths of the news and watch stores follow this setting, as main shows by creating databases
// straight after setting it. Changing it moves the store calls that come next to another folder.
void useFolder(const QString& folder)
{
    core::settings().root.GRSSPATH = folder;
}

void freshCopy(const QString& master, const QString& folder)
{
    // QFile::copy refuses to overwrite an existing file, so the previous round's folder has to go
    // first; otherwise the copies would fail and the round would purge a store that is already
    // purged.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile::copy(master + "/RSS.db", folder + "/RSS.db");
    QFile::copy(master + "/RSSFile.db", folder + "/RSSFile.db");
    QFile::copy(master + "/Watch.db", folder + "/Watch.db");
    QFile::copy(master + "/WatchFile.db", folder + "/WatchFile.db");
    // From here the store calls work on the copy, which leaves the master unpurged for the next
    // round.
    useFolder(folder);
}

// Runs a whole script over its own SQLite connection, apart from the program's database layer, to
// fill the small stores.
void run(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // The UTF-8 bytes are a temporary that lives until this call returns, long enough for the
    // script to run.
    benchsupport::exec(db, sql.toUtf8().constData());
    sqlite3_close(db);
}

// Runs one paired round, appends one time to each vector and returns the number of items the
// sheet's purge reports as removed. Both sides start from a fresh copy of the same master, so they
// face the same rows.
double purgePair(const QString& master, const QString& work, std::vector<double>& ours, std::vector<double>& peer)
{
    // A: the store's own purge.
    freshCopy(master, work);
    // The clock starts after the copying, so file copying is not counted as purge time.
    auto start = Clock::now();
    news::RSSDB::CleanNewsByCount(100);
    peer.push_back(benchsupport::secondsSince(start));

    // B: the sheet's purge, with the channel tree offscreen.
    freshCopy(master, work);
    // The folder tree is built and recounted from the fresh copy before the clock is restarted, so
    // loading it does not weigh on the sheet's side.
    std::unique_ptr<news::RSSFolders> root = news::RSSFolders::Create();
    root->isRoot = true;
    root->RecountNews();
    auto* tree = new newsviews::CViewRssTree();
    // The view is given no parent, so this function has to delete it itself.
    shell::CreatePaneView(tree, nullptr);
    tree->SetNewsRoot(root.get());
    newsviews::PurgeContext context;
    context.newsTree = tree;
    context.newsRoot = root.get();
    start = Clock::now();
    int removed = 0;
    // The 100 matches the count given to CleanNewsByCount above; the two must change together or
    // the pair no longer does equal work.
    newsviews::PurgeChannelNews(context, false, 0, 100, &removed);
    ours.push_back(benchsupport::secondsSince(start));
    // The view holds a raw pointer to the root, so it goes first; the root itself is destroyed
    // when the function returns.
    delete tree;
    // Leaves no tree root registered once the root is destroyed on return.
    news::SetNewsTreeRoot(nullptr);
    return removed;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString master = dir.path() + "/master";
    QDir().mkpath(master);
    // Set before the databases are created, so that the generated store lands in the master folder
    // that freshCopy reads from.
    useFolder(master);
    core::CreateRssDb();
    core::CreateWatchDb();
    benchsupport::generateStore(core::RssDbPath(), core::RssFileDbPath());
    QuietDialogs dialogs;
    // Installed before the first purge and taken out again at the end of main, while the object
    // still exists.
    core::setDialogHost(&dialogs);
    news::RegisterNewsOperations();
    watch::RegisterWatchOperations();
    core::CDbThread::Start();
    const int rounds = benchsupport::rounds();

    std::vector<double> ours, peer, ratios;
    // Holds the count of the last round; it is a double to suit the %.0f of the result row.
    double removed = 0;
    for (int r = 0; r < rounds; ++r) {
        removed = purgePair(master, dir.path() + "/work", ours, peer);
        // Above 1 the sheet is slower than the bare store: 1.1 s against 1.0 s gives 1.10x, which
        // is within the goal of 1.20x.
        ratios.push_back(ours.back() / peer.back());
        std::printf("round %d: store purge %.3f s, sheet purge %.3f s\n", r + 1, peer.back(), ours.back());
    }
    // The verdict rests on the median of the per-round ratios, not on the ratio of the two
    // medians: ratios of 1.10, 1.30 and 1.15 give 1.15 and pass despite the one slow round.
    benchsupport::addGoalRow(benchsupport::format("sheet purge of 1,000 channels to 100 items (%.0f removed)", removed),
                             benchsupport::format("%.3f s", benchsupport::median(ours)),
                             benchsupport::format("%.3f s store purge by count", benchsupport::median(peer)),
                             benchsupport::format("%.3fx", benchsupport::median(ratios)), "under 1.20x",
                             benchsupport::verdict(benchsupport::median(ratios) < 1.20));

    // A watch and a channel of 10,000 items each, in their own small stores.
    const QString lists = dir.path() + "/lists";
    QDir().mkpath(lists);
    useFolder(lists);
    core::CreateRssDb();
    core::CreateWatchDb();
    // The rows go in as one transaction, closed by the COMMIT added below, because SQLite would
    // otherwise commit each of the 10,000 inserts on its own. The channel's total of 10000 must
    // agree with the loop count.
    QString sql = "BEGIN; INSERT INTO RSSChannel(channel_id, channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                  "channel_htmlURL, channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, "
                  "channel_setUtime, channel_desc, channel_kind) VALUES (2, 'big', 0, 10000, 'http://127.0.0.1/x', '', 0, 0, "
                  "0, 1, 0, '', 0);";
    // The watch gets the same id and the same number of items as the channel, so the two listings
    // differ in their source and not in their size.
    QString wsql = "BEGIN; INSERT INTO WatchChannel(channel_id, channel_title, channel_rcnt, channel_tcnt, channel_crtDate, "
                   "channel_parentid) VALUES (2, 'big;', 0, 10000, 1000, 1); INSERT INTO WatchKeys(channel_id, keyword) "
                   "VALUES (2, 'big');";
    for (int i = 0; i < 10000; ++i) {
        // Both arguments are filled in together and %2 appears twice: item 7 gets the title number
        // 7 and 1007 for both of its times.
        sql += QStringLiteral("INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                              "news_channelid, news_isRead, news_isPreload) VALUES ('a big item title number %1', "
                              "'http://127.0.0.1/%1', %2, %2, 'a description of the item', 2, 0, 0);")
                   .arg(QString::number(i), QString::number(1000 + i));
        wsql += QStringLiteral("INSERT INTO WatchNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                               "news_channelid, news_isRead, news_isPreload, source_channel_id, source_channel_title) VALUES "
                               "('a big item title number %1', 'http://127.0.0.1/%1', %2, %2, 'a description of the item', 2, "
                               "0, 0, 2, 'big');")
                    .arg(QString::number(i), QString::number(1000 + i));
    }
    run(core::RssDbPath(), sql + "COMMIT;");
    run(core::WatchDbPath(), wsql + "COMMIT;");
    // Both roots are created after the rows are in, since the rounds below look up channel 2 in
    // the loaded tree.
    std::unique_ptr<news::RSSFolders> newsRoot = news::RSSFolders::Create();
    newsRoot->isRoot = true;
    std::unique_ptr<watch::RSSWatch> watchRoot = watch::RSSWatch::Create();
    auto* list = new newsviews::CViewRssReport();
    shell::CreatePaneView(list, nullptr);
    auto* tree = new newsviews::CViewRssTree();
    shell::CreatePaneView(tree, nullptr);
    tree->SetNewsRoot(newsRoot.get());
    // The channel tree and the watch pane feed the same list view, so its cost is shared by both
    // sides of the pair.
    tree->SetListSink(list);
    auto* pane = new watchviews::CViewWatchTree();
    shell::CreatePaneView(pane, nullptr);
    pane->SetModel(watchRoot.get(), list);
    std::vector<double> watchTimes, channelTimes, listRatios;
    for (int r = 0; r < rounds; ++r) {
        // Selecting the root first, outside the timing, makes the next call a real change of node
        // in each round; ShowRoot does the same for the watch pane.
        tree->ShowSelectedNode(tree->ItemOf(newsRoot.get()));
        auto start = Clock::now();
        tree->ShowSelectedNode(tree->ItemOf(newsRoot->FindChannel(2)));
        channelTimes.push_back(benchsupport::secondsSince(start));
        pane->ShowRoot();
        start = Clock::now();
        pane->ShowWatch(2);
        watchTimes.push_back(benchsupport::secondsSince(start));
        listRatios.push_back(watchTimes.back() / channelTimes.back());
        // The row count is read after the watch listing, so it is the watch's: 10000 shows that
        // the time was spent on a full list.
        std::printf("round %d: channel list %.3f s, watch list %.3f s (%d rows)\n", r + 1, channelTimes.back(),
                    watchTimes.back(), list->GetModel()->RecordCount());
    }
    // The goal is an absolute 300 ms for the watch; the ratio to the channel is printed but does
    // not decide the verdict.
    benchsupport::addGoalRow("watch of 10,000 items listed", benchsupport::format("%.0f ms", benchsupport::median(watchTimes) * 1000),
                             benchsupport::format("%.0f ms channel of 10,000 items", benchsupport::median(channelTimes) * 1000),
                             benchsupport::format("%.2fx", benchsupport::median(listRatios)), "under 300 ms",
                             benchsupport::verdict(benchsupport::median(watchTimes) < 0.300));
    // The tree and the pane point at the list and at the two roots, so they are deleted before the
    // list, and the roots follow when main ends.
    delete pane;
    delete tree;
    delete list;

    std::printf("\n%d paired rounds\n", rounds);
    benchsupport::printRows();
    // The database thread and then the task agent are told to end, each with a wait of at most ten
    // seconds, before the dialog host they might still call is removed.
    core::CDbThread::Quit();
    core::CDbThread::WaitEnded(std::chrono::seconds(10));
    core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
    core::WaitTaskAgentEnded(std::chrono::seconds(10));
    core::setDialogHost(nullptr);
    return 0;
}
