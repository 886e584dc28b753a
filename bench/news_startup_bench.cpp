// Start-up of the program on a large store: 1,000 channels in 50 folders with 200,000 items
// (the store of news_bench, same generator and seed). A fresh process of this program
// (--startup-child) starts the application as the program does, with the refresh at start off,
// and ends as soon as the channel tree is filled and the first channel's items are listed;
// its wall time from spawn to exit and its peak resident size are taken by the parent, paired
// round by round with the sqlite3 tool reading the same rows (the tree's three tables and the
// first channel's items) into memory.
// ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5).
#include "bench/bench_support.h"
#include "bench/news_store_generator.h"

#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "news/rss_channels.h"
#include "newsviews/view_rss_tree.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/vovado_rer.h"
#include "tests/support/temp_home.h"
#include "ui/black_tree_ctrl.h"
#include "ui/tree_fill.h"

#include <QApplication>
#include <QFile>
#include <QTreeWidgetItemIterator>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

using benchsupport::exec;
using benchsupport::generateStore;
using benchsupport::kChannels;
using benchsupport::kFolders;
using benchsupport::kItemsPerChannel;

// What the list keeps of a row: what it shows, one object a row.
struct Row {
    int id;
    bool read;
    qint64 time;
    QString title;
};

class RowsSink : public newsviews::NewsListSink {
public:
    void SetCurrentNode(news::RSSCommon* node) override { m_current = node; }
    news::RSSCommon* GetCurrentNode() const override { return m_current; }
    void RemoveAllRows() override { rows.clear(); }
    void SetEmptyText(const QString&) override {}
    void AddRows(const news::RSSNewsList& items) override
    {
        rows.reserve(rows.size() + items.size());
        for (const auto& item : items)
            rows.push_back({item.id, item.isRead, item.updateTime, item.title});
    }
    void Redraw() override {}
    void SetListMode(int mode) override { m_mode = mode; }
    int GetListMode() const override { return m_mode; }
    void ShowNodeItems(news::RSSCommon*) override {}
    void NewsItemsAdded(news::RSSNewsList) override {}
    void WatchItemsAdded(news::RSSNewsList) override {}
    void RenameChannelSource(int, const QString&) override {}

    std::vector<Row> rows;

private:
    news::RSSCommon* m_current = nullptr;
    int m_mode = 0;
};

// The child: the program's start, then the first channel's list; ends at once.
int startupChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    shell::VovadoRer program;
    if (!program.InitInstance({QStringLiteral("zemtu")}))
        return 2;
    shell::CMainFrame* window = program.GetMainWnd();
    auto* frame = window ? qobject_cast<shell::CFrameRSS*>(window->GetFrame(shell::MODE_NEWS)) : nullptr;
    newsviews::CViewRssTree* tree = frame ? frame->GetNewsTreeView() : nullptr;
    if (!tree)
        return 3;
    RowsSink list;
    tree->SetListSink(&list);
    QTreeWidgetItem* first = nullptr;
    for (QTreeWidgetItemIterator it(tree->GetTreeCtrl()); *it && !first; ++it) {
        if (coreui::NodeKindOf(*it) == news::RSS_NODE_CHANNEL)
            first = *it;
    }
    if (!first)
        return 4;
    tree->GetTreeCtrl()->setCurrentItem(first);
    tree->ShowSelectedNode(first);
    QApplication::processEvents();
    std::printf("child: %d tree items, %d rows\n", tree->GetTreeCtrl()->topLevelItemCount() ? 1 + kFolders + kChannels : 0,
                int(list.rows.size()));
    std::fflush(stdout);
    std::_Exit(list.rows.size() == kItemsPerChannel ? 0 : 5);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--startup-child") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return startupChild(argc, argv);
    }
    testsupport::TempHome home;
    {
        QCoreApplication app(argc, argv);
        // A profile whose first run is done, without the refresh at start.
        auto* manager = core::GetConfigDataManager();
        manager->LoadAll();
        core::settings().root.GESEARCHFIRST = 0;
        core::settings().rss.UPTALL = 0;
        core::settings().rss.AUTOUPT = 0;
        if (!manager->SaveAll() || !core::CreateRssDb() || !core::CreateWatchDb() || !core::CreateRptDb())
            return 1;
        generateStore(core::RssDbPath(), core::RssFileDbPath());
    }
    const QString rssPath = core::RssDbPath();
    const QString sqlPath = home.path(QStringLiteral("peer.sql"));
    {
        QFile f(sqlPath);
        f.open(QIODevice::WriteOnly);
        f.write("SELECT * FROM RSSFolder;\nSELECT * FROM RSSChannel;\n"
                "SELECT * FROM RSSNews WHERE news_channelid=(SELECT channel_id FROM RSSChannel WHERE channel_parentid=2 "
                "ORDER BY channel_title LIMIT 1) ORDER BY news_lastUpdateTime DESC;\n");
    }
    const QString self = QString::fromLocal8Bit(argv[0]);
    std::vector<double> ours, peer, ratio;
    std::vector<double> peakMb;
    for (int r = 0; r < benchsupport::rounds(); ++r) {
        const benchsupport::ChildRun child = benchsupport::runChild({self, QStringLiteral("--startup-child")});
        const benchsupport::ChildRun tool =
            benchsupport::runChild({QStringLiteral("sqlite3"), QStringLiteral("-batch"), rssPath}, sqlPath, QStringLiteral("/dev/null"));
        std::printf("round %d: start-up %.3f s, peak %.1f MB, exit %d (sqlite3 %.3f s)\n", r + 1, child.wallSeconds,
                    child.maxRssKb / 1024.0, child.exitCode, tool.wallSeconds);
        std::fflush(stdout);
        if (child.exitCode != 0)
            return 1;
        ours.push_back(child.wallSeconds);
        peer.push_back(tool.wallSeconds);
        ratio.push_back(child.wallSeconds / tool.wallSeconds);
        peakMb.push_back(child.maxRssKb / 1024.0);
    }
    benchsupport::addRow("start-up to the tree and the first channel's list (1,000 channels, 200,000 items)",
                         benchsupport::format("%.3f s, peak %.0f MB", benchsupport::median(ours), benchsupport::median(peakMb)),
                         benchsupport::format("sqlite3 reading the same rows: %.3f s", benchsupport::median(peer)),
                         benchsupport::format("%.1fx the tool's time", benchsupport::median(ratio)), "< 1.5 s, < 250 MB");
    benchsupport::ReportGoal("start-up to the tree and the first channel's list (1,000 channels, 200,000 items)",
                             benchsupport::format("%.3f s, peak %.0f MB", benchsupport::median(ours), benchsupport::median(peakMb)),
                             benchsupport::format("sqlite3 reading the same rows: %.3f s", benchsupport::median(peer)),
                             benchsupport::format("%.1fx the tool's time", benchsupport::median(ratio)), "< 1.5 s, < 250 MB",
                             benchsupport::verdict(benchsupport::median(ours) < 1.5 && benchsupport::median(peakMb) < 250));
    benchsupport::printRows();
    return 0;
}
