// The start of the Podcast workspace on a large store: 200 channels of 100 episodes each
// (20,000) in Podcast.db, written through the podcast store's own batch insert, beside the
// default news profile. Two kinds of fresh process of this program, paired round by round
// (A B A B ...):
//   A (--news-child): the program starts as it does, the News workspace shows its tree and its
//     first channel's list (news_startup_bench's child on the default news store), then ends.
//   B (--podcast-child): the same, then the Podcast tab opens: the frame is made and shown and
//     the first channel of its tree is chosen; the clock stops once the episode list holds that
//     channel's 100 episodes (each row is checked to be that channel's), then it ends.
// Wall time from spawn to exit and peak resident size come from small_parent. The workspace's
// start is what B does beyond A, timed inside B from the tab's opening to the filled list (B's
// whole-process wall time minus A's is printed beside it: it says the same, with the noise of
// two process starts); its memory is B's peak minus A's of the same round; A's wall time, the
// News workspace's own start, is printed beside them. One untimed pair runs first, so that the
// first A does not pay for cold caches alone.
// The profile says the podcast first run is done (FIRSTRUN 0), so the first open imports no
// default list; no update runs (UPTALL, AUTOUPT 0) and every feed address is a closed loopback
// port, so nothing leaves the machine.
// ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5).
#include "bench/bench_profile.h"
#include "bench/bench_support.h"

#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "core/task_agent.h"
#include "news/rss_channels.h"
#include "newsviews/view_rss_tree.h"
#include "podcast/download/download_store.h"
#include "podcast/playlists/playlist_db.h"
#include "podcast/podcasts/pod_nodes.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "podcast/tree/msg_task.h"
#include "podcastviews/view_podcast_report.h"
#include "podcastviews/view_podcast_tree.h"
#include "shell/frames/frame_podcast.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/vovado_rer.h"
#include "tests/support/temp_home.h"
#include "ui/black_tree_ctrl.h"
#include "ui/tree_fill.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeWidgetItemIterator>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kChannels = 200;
constexpr int kEpisodesPerChannel = 100;

// The news list's rows, kept as the news start-up bench keeps them.
class NewsRows : public newsviews::NewsListSink {
public:
    void SetCurrentNode(news::RSSCommon* node) override { m_current = node; }
    news::RSSCommon* GetCurrentNode() const override { return m_current; }
    void RemoveAllRows() override { count = 0; }
    void SetEmptyText(const QString&) override {}
    void AddRows(const news::RSSNewsList& items) override { count += int(items.size()); }
    void Redraw() override {}
    void SetListMode(int mode) override { m_mode = mode; }
    int GetListMode() const override { return m_mode; }
    void ShowNodeItems(news::RSSCommon*) override {}
    void NewsItemsAdded(news::RSSNewsList) override {}
    void WatchItemsAdded(news::RSSNewsList) override {}
    void RenameChannelSource(int, const QString&) override {}

    int count = 0;

private:
    news::RSSCommon* m_current = nullptr;
    int m_mode = 0;
};

// The News workspace's start: the program, its tree, the first news channel's list.
shell::CMainFrame* startNews(shell::VovadoRer& program, NewsRows& rows)
{
    if (!program.InitInstance({QStringLiteral("zemtu")}))
        return nullptr;
    shell::CMainFrame* window = program.GetMainWnd();
    auto* frame = window ? qobject_cast<shell::CFrameRSS*>(window->GetFrame(shell::MODE_NEWS)) : nullptr;
    newsviews::CViewRssTree* tree = frame ? frame->GetNewsTreeView() : nullptr;
    if (!tree)
        return nullptr;
    tree->SetListSink(&rows);
    for (QTreeWidgetItemIterator it(tree->GetTreeCtrl()); *it; ++it) {
        if (coreui::NodeKindOf(*it) == news::RSS_NODE_CHANNEL) {
            tree->GetTreeCtrl()->setCurrentItem(*it);
            tree->ShowSelectedNode(*it);
            break;
        }
    }
    QApplication::processEvents();
    return window;
}

int newsChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    shell::VovadoRer program;
    NewsRows rows;
    if (!startNews(program, rows))
        return 3;
    std::printf("news child: %d news rows\n", rows.count);
    std::fflush(stdout);
    std::_Exit(0);
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field) && line.size() > int(std::strlen(field)) && line[int(std::strlen(field))] == ':')
            return line.mid(int(std::strlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

int podcastChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    shell::VovadoRer program;
    NewsRows rows;
    shell::CMainFrame* window = startNews(program, rows);
    if (!window)
        return 3;
    // The resident size before the tab, to tell the workspace's own growth from the process's
    // earlier peak (which the whole-process figures cannot see under).
    const double rssBefore = statusMb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    window->OnModePodcast();
    auto* frame = qobject_cast<shell::CFramePodcast*>(window->GetFrame(shell::MODE_PODCAST));
    if (!frame || !frame->IsCreated() || !frame->isVisible())
        return 4;
    podcastviews::CViewPodcastTree* tree = frame->GetTreeView();
    podcastviews::CViewPodcastReport* report = frame->GetReportView();
    if (!tree || !report)
        return 5;
    podcast::NodePtr first;
    QTreeWidgetItem* firstItem = nullptr;
    int channelItems = 0;
    for (QTreeWidgetItemIterator it(tree->Tree()); *it; ++it) {
        const podcast::NodePtr node = tree->NodeOf(*it);
        if (node && node->IsChannel()) {
            ++channelItems;
            if (!first) {
                first = node;
                firstItem = *it;
            }
        }
    }
    if (!first)
        return 6;
    tree->Tree()->setCurrentItem(firstItem);
    // The list fills from the tree's worker; its rows count once they are all that channel's.
    auto filled = [&] {
        if (report->Model()->rowCount() != kEpisodesPerChannel)
            return false;
        for (int r = 0; r < kEpisodesPerChannel; ++r) {
            const auto* record = report->Model()->Record(r);
            if (!record || !record->item || record->item->channelId.load() != first->GetId())
                return false;
        }
        return true;
    };
    while (!filled() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const int listed = report->Model()->rowCount();
    const bool ok = filled();
    std::printf("podcast child: %d channels in the tree, %d rows for \"%s\", tab to list %.3f s, resident %.1f MB before "
                "the tab, %.1f MB after (peak %.1f MB)\n",
                channelItems, listed, qPrintable(first->GetTitle()), seconds, rssBefore, statusMb("VmRSS"),
                statusMb("VmHWM"));
    std::fflush(stdout);
    // The parent reads the in-process time from the first line of its own file.
    if (argc > 2) {
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray::number(seconds, 'f', 6));
    }
    std::_Exit(ok && channelItems == kChannels ? 0 : 7);
}

// Podcast.db with the channels and their episodes, through the store's own code.
bool fillPodcastStore()
{
    using namespace podcast;
    auto m = std::make_shared<CPodTreeManager>();
    m->CreateRoot();
    if (!m->GetStore()->Connect() || !m->SortAllTreeNode())
        return false;
    const qint64 base = 1700000000;
    for (int c = 0; c < kChannels; ++c) {
        const QString name = QStringLiteral("Cast %1").arg(c, 3, 10, QLatin1Char('0'));
        // A closed loopback port: nothing would reach the network even if a read started.
        auto channel = std::static_pointer_cast<CPodChannel>(
            m->NewChannelNode(name, QStringLiteral("http://127.0.0.1:9/cast%1.xml").arg(c)));
        if (!m->AppendChannel(m->GetRoot(), channel))
            return false;
        // The channel's counts go in with the rows, as an update stores them.
        auto batch = MakeMsg<CMsgBatchDB>(m, 3);
        batch->withCounts = true;
        for (int i = 0; i < kEpisodesPerChannel; ++i) {
            auto e = std::make_shared<CPodItem>();
            e->title = QStringLiteral("%1 episode %2").arg(name, QString::number(i));
            e->link = QStringLiteral("http://127.0.0.1:9/cast%1/ep%2.html").arg(QString::number(c), QString::number(i));
            e->description = QStringLiteral("Notes of episode %1 of %2: guests, links and the running order.").arg(QString::number(i), name);
            e->lastUpdateTime = base + 3600 * i + c;
            e->createTime = base + 3600 * i + c;
            e->enclosureLink = QStringLiteral("http://127.0.0.1:9/cast%1/ep%2.mp3").arg(QString::number(c), QString::number(i));
            e->enclosureType = QStringLiteral("audio/mpeg");
            e->enclosureLength = 20000000 + i;
            batch->items.push_back(e);
        }
        CTreeNode::DeliverTask(channel, *batch);
        if (!batch->Succeeded())
            return false;
        m->RecountUpward(channel, true);
    }
    const int channels = m->GetChannelCounts();
    const int items = m->GetItemCounts();
    m->Close();
    // The playlist and download stores too, as a profile that has used the workspace has them:
    // without them the start asks whether to make them.
    CPlaylistDB playlists;
    const bool playlistsMade = playlists.Connect();
    playlists.Close();
    if (!playlistsMade || !PrepareDownloadDB())
        return false;
    std::printf("podcast store: %d channels, %d episodes\n", channels, items);
    return channels == kChannels && items == kChannels * kEpisodesPerChannel;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--news-child") == 0 || std::strcmp(argv[1], "--podcast-child") == 0)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        benchsupport::useSoftwareWebEngine();
        return std::strcmp(argv[1], "--news-child") == 0 ? newsChild(argc, argv) : podcastChild(argc, argv);
    }
    testsupport::TempHome home;
    {
        QCoreApplication app(argc, argv);
        // The default profile with its first runs done and nothing refreshed at start.
        auto* manager = benchsupport::loadProfileWithFirstRunsDone();
        core::settings().podcast.FIRSTRUN = 0;
        core::settings().podcast.UPTALL = 0;
        core::settings().podcast.AUTOUPT = 0;
        core::settings().podcast.AUTODL = 0;
        if (!manager->SaveAll() || !core::CreateRssDb() || !core::CreateWatchDb() || !core::CreateRptDb()) {
            benchsupport::cannotMeasure("cannot make the profile");
            return benchsupport::exitStatus();
        }
        QDir().mkpath(core::PodcastDbFolder());
        const bool filled = fillPodcastStore();
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        core::WaitTaskAgentEnded(std::chrono::seconds(20));
        if (!filled) {
            benchsupport::cannotMeasure("cannot fill Podcast.db with the channels and their episodes");
            return benchsupport::exitStatus();
        }
    }
    const QString self = QString::fromLocal8Bit(argv[0]);
    const QString inProcessFile = home.path(QStringLiteral("podcast_open.txt"));
    std::vector<double> newsWall, extraWall, openInProcess, ratio, newsPeak, extraPeak;
    for (int r = -1; r < benchsupport::rounds(); ++r) {
        const benchsupport::ChildRun a = benchsupport::runChildFromSmallParent({self, QStringLiteral("--news-child")});
        QFile::remove(inProcessFile);
        const benchsupport::ChildRun b =
            benchsupport::runChildFromSmallParent({self, QStringLiteral("--podcast-child"), inProcessFile});
        QFile in(inProcessFile);
        const double open = in.open(QIODevice::ReadOnly) ? in.readAll().toDouble() : -1;
        const std::string label = r < 0 ? std::string("untimed round") : "round " + std::to_string(r + 1);
        std::printf("%s: news alone %.3f s, peak %.1f MB (exit %d); with the podcast tab %.3f s, peak %.1f MB "
                    "(exit %d, tab to list %.3f s)\n",
                    label.c_str(), a.wallSeconds, a.maxRssKb / 1024.0, a.exitCode, b.wallSeconds, b.maxRssKb / 1024.0,
                    b.exitCode, open);
        std::fflush(stdout);
        if (!a.started || a.exitCode != 0 || !b.started || b.exitCode != 0 || open < 0) {
            benchsupport::cannotMeasure("a child failed: news exit " + std::to_string(a.exitCode) + ", podcast exit "
                                        + std::to_string(b.exitCode)
                                        + " (7: the list did not hold the first channel's episodes)");
            return benchsupport::exitStatus();
        }
        if (r < 0)
            continue;
        newsWall.push_back(a.wallSeconds);
        extraWall.push_back(b.wallSeconds - a.wallSeconds);
        openInProcess.push_back(open);
        ratio.push_back(open / a.wallSeconds);
        newsPeak.push_back(a.maxRssKb / 1024.0);
        extraPeak.push_back((b.maxRssKb - a.maxRssKb) / 1024.0);
    }
    using benchsupport::format;
    using benchsupport::median;
    const std::string work = "Podcast workspace start, 200 channels / 20,000 episodes (frame shown, first channel's 100 listed)";
    benchsupport::addGoalRow(work + ": time",
                             format("%.3f s from the tab to the list (whole process: %.3f s more than the News start)",
                                    median(openInProcess), median(extraWall)),
                             format("News workspace alone: %.3f s", median(newsWall)),
                             format("%.2fx the News start", median(ratio)), "< 1.0 s",
                             benchsupport::verdict(median(openInProcess) < 1.0));
    benchsupport::addGoalRow(work + ": memory", format("%.1f MB more peak than the News start", median(extraPeak)),
                             format("News workspace alone: peak %.1f MB", median(newsPeak)),
                             format("%.2fx the News peak", median(extraPeak) / median(newsPeak)), "< 150 MB",
                             benchsupport::verdict(median(extraPeak) < 150));
    benchsupport::printRows();
    return benchsupport::exitStatus();
}
