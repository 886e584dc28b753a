// The refresh of all channels in the real main window, offscreen, against the feed farm of
// refresh_bench (600 feeds, 30,000 items, loopback nginx): the program starts as a user starts it
// (the application object, the main window with the News workspace, the web engine), the
// farm's folder is chosen in the channel tree so that its list grows with the refresh, and the
// refresh of all channels runs cold (no item stored) and warm (nothing new, every answer a 304).
// Paired round by round, in fresh processes over the same store: the bench's own tree-only
// refresh (the channel tree alone, offscreen, as refresh_bench drives it). Each child reports the
// refresh's wall time and its process CPU (every thread of the process, from getrusage), and the
// window's child the main process's memory after the cold refresh (VmHWM, and PSS from
// /proc/self/smaps_rollup) with the web engine's helper processes (its descendants) counted apart.
// After each refresh the window must show what is stored: the folder's count in the tree and one
// list row a stored item. The window's child runs twice a round: offscreen, and under a real X
// server (xvfb-run, Qt's xcb platform), where the main process's peak is judged too.
// ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5).
#include "bench/bench_profile.h"
#include "bench/bench_support.h"
#include "bench/refresh_farm.h"

#include "core/config_data_manager.h"
#include "core/credential_store.h"
#include "core/db_files.h"
#include "core/db_thread.h"
#include "core/running_workers.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "news/feed_channel.h"
#include "news/news_operations.h"
#include "news/rss_folders.h"
#include "newsviews/rss_report_model.h"
#include "newsviews/view_rss_report.h"
#include "newsviews/view_rss_tree.h"
#include "platform/graphics.h"
#include "platform/messages.h"
#include "platform/sysinfo.h"
#include "platform/web/web_scheme.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/vovado_rer.h"
#include "tests/support/temp_home.h"
#include "ui/black_tree_ctrl.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"
#include "newsviews/zemtu_scheme_handler.h"
#include "watch/rss_watch.h"
#include "watch/watch_db.h"
#include "watch/watch_default_keyword.h"
#include "watch/watch_operations.h"

#include <QApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace {

using refreshfarm::scalar;

constexpr int kFarmFolderId = 2;

// ---- what a child measures ----

double processCpuSeconds()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct ChildResult {
    double coldWall = 0, coldCpu = 0, warmWall = 0, warmCpu = 0;
    long hwmKb = 0, pssKb = 0, helperPssKb = 0;
    int helpers = 0;
    bool ok = false;
};

// What every refresh of a child must leave: all the farm's items stored, and after a warm one
// nothing moved but 304s.
struct Checks {
    QString answersLog = QString::fromLocal8Bit(qgetenv("ZEMTU_REFRESH_FARM_ANSWERS"));
    int feeds = qgetenv("ZEMTU_REFRESH_FARM_FEEDS").toInt();
    int items = qgetenv("ZEMTU_REFRESH_FARM_ITEMS").toInt();
    refreshfarm::AnswerLog answers{answersLog};

    bool stored(const char* when) const
    {
        const int n = scalar(core::RssDbPath(), "SELECT COUNT(*) FROM RSSNews");
        if (n == items)
            return true;
        std::fprintf(stderr, "%s refresh: %d of %d items stored\n", when, n, items);
        return false;
    }
    bool onlyNotModified() const
    {
        const refreshfarm::AnswerLog::Counts c = answers.since(feeds);
        if (c.answers == feeds && c.notModified == c.answers && c.bodyBytes == 0)
            return true;
        std::fprintf(stderr, "warm refresh: %d answers, %d of them 304, %lld body bytes\n", c.answers, c.notModified,
                     (long long)c.bodyBytes);
        return false;
    }
};

// One refresh started by `start`, until no refresh thread is left: wall and process CPU seconds.
bool timedRefresh(const std::function<void()>& start, double& wall, double& cpu)
{
    const double cpuBefore = processCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    start();
    if (!platform::waitUntil([] { return core::RefreshThreadCount() == 0; }, std::chrono::minutes(30)))
        return false;
    wall = benchsupport::secondsSince(begin);
    cpu = processCpuSeconds() - cpuBefore;
    return true;
}

bool writeResult(const char* path, const ChildResult& r)
{
    FILE* f = std::fopen(path, "w");
    if (!f)
        return false;
    std::fprintf(f, "%.6f %.6f %.6f %.6f %ld %ld %ld %d\n", r.coldWall, r.coldCpu, r.warmWall, r.warmCpu, r.hwmKb, r.pssKb,
                 r.helperPssKb, r.helpers);
    return std::fclose(f) == 0;
}

void networkUp()
{
    platform::setNetworkAliveTest([](std::uint32_t* flags) {
        if (flags)
            *flags = platform::kNetworkAliveLan;
        return true;
    });
}

// The tree alone, as refresh_bench drives it.
int treeChild(int argc, char** argv, const char* resultPath)
{
    QApplication app(argc, argv);
    Checks checks;
    core::GetConfigDataManager()->LoadAll();
    news::RegisterNewsOperations();
    news::RegisterFeedServices();
    watch::RegisterWatchOperations();
    core::RegisterCredentialOperations();
    if (!core::CDbThread::Start())
        return 2;
    networkUp();
    auto watchRoot = watch::RSSWatch::Create();
    auto root = news::RSSFolders::Create();
    if (!watchRoot || !root)
        return 3;
    root->isRoot = true;
    root->RecountNews();
    auto* view = new newsviews::CViewRssTree();
    shell::CreatePaneView(view, nullptr);
    view->resize(320, 700);
    view->show();
    view->SetNewsRoot(root.get());

    ChildResult r;
    const auto refresh = [&] { view->StartRefreshAll(root.get()); };
    if (!timedRefresh(refresh, r.coldWall, r.coldCpu) || !checks.stored("cold"))
        return 4;
    checks.answers.mark();
    if (!timedRefresh(refresh, r.warmWall, r.warmCpu) || !checks.stored("warm") || !checks.onlyNotModified())
        return 5;
    std::fflush(stdout);
    std::_Exit(writeResult(resultPath, r) ? 0 : 6);
}

// What the window shows of the farm's folder: its tree label and the list's rows.
bool windowShowsStore(newsviews::CViewRssTree* tree, newsviews::CViewRssReport* list, int items, const char* when)
{
    const news::RSSCommon* folder = tree->GetCurrentNode();
    QTreeWidgetItem* item = tree->ItemOf(folder);
    const QString label = item ? item->text(0) : QString();
    const int rows = list->GetModel()->RecordCount();
    const QString counts = QStringLiteral("/%1)").arg(items);
    const bool farm = folder && folder->nodeKind == news::RSS_NODE_FOLDER &&
                      static_cast<const news::RSSFolders*>(folder)->id == kFarmFolderId;
    if (farm && label.endsWith(counts) && rows == items)
        return true;
    std::fprintf(stderr, "%s refresh: the folder shows \"%s\" and %d rows, %d items stored\n", when, qPrintable(label), rows,
                 items);
    return false;
}

// The program as a user starts it, the farm's folder chosen.
int windowChild(int argc, char** argv, const char* resultPath)
{
    // As the program starts (shell::RunProgram).
    platform::web::registerZemtuScheme();
    platform::chooseGraphicsBeforeApplication();
    QApplication app(argc, argv);
    shell::InstallZemtuSchemeHandler();
    Checks checks;
    networkUp();
    shell::VovadoRer program;
    if (!program.InitInstance({QStringLiteral("zemtu")}))
        return 2;
    shell::CMainFrame* window = program.GetMainWnd();
    auto* frame = window ? qobject_cast<shell::CFrameRSS*>(window->GetFrame(shell::MODE_NEWS)) : nullptr;
    newsviews::CViewRssTree* tree = frame ? frame->GetNewsTreeView() : nullptr;
    newsviews::CViewRssReport* list = frame ? frame->GetNewsListView() : nullptr;
    if (!tree || !list)
        return 3;
    QTreeWidgetItem* farmItem = nullptr;
    for (QTreeWidgetItemIterator it(tree->GetTreeCtrl()); *it && !farmItem; ++it) {
        const news::RSSCommon* node = coreui::RssNodeOf(*it);
        if (node && node->nodeKind == news::RSS_NODE_FOLDER &&
            static_cast<const news::RSSFolders*>(node)->id == kFarmFolderId)
            farmItem = *it;
    }
    if (!farmItem)
        return 4;
    tree->GetTreeCtrl()->setCurrentItem(farmItem);
    tree->ShowSelectedNode(farmItem);
    // The window's first paints and the web engine's start are behind us.
    settle(2000);

    ChildResult r;
    const auto refresh = [&] { window->StartRefreshAll(window->NewsTreeRoot()); };
    if (!timedRefresh(refresh, r.coldWall, r.coldCpu) || !checks.stored("cold") ||
        !windowShowsStore(tree, list, checks.items, "cold"))
        return 5;
    const int self = int(::getpid());
    r.hwmKb = benchsupport::procKb(self, "status", "VmHWM");
    r.pssKb = benchsupport::procKb(self, "smaps_rollup", "Pss");
    for (int pid : benchsupport::descendantPids(self)) {
        const long pss = benchsupport::procKb(pid, "smaps_rollup", "Pss");
        if (pss > 0) {
            r.helperPssKb += pss;
            ++r.helpers;
        }
    }
    checks.answers.mark();
    if (!timedRefresh(refresh, r.warmWall, r.warmCpu) || !checks.stored("warm") || !checks.onlyNotModified() ||
        !windowShowsStore(tree, list, checks.items, "warm"))
        return 6;
    std::fflush(stdout);
    std::_Exit(writeResult(resultPath, r) ? 0 : 7);
}

ChildResult readResult(const QString& path)
{
    ChildResult r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QList<QByteArray> v = f.readAll().trimmed().split(' ');
    if (v.size() != 8)
        return r;
    r = {v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(),
         v[4].toLong(),   v[5].toLong(),   v[6].toLong(),   v[7].toInt(),   true};
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchsupport::useSoftwareWebEngine();
    if (argc > 2 && std::strcmp(argv[1], "--tree-child") == 0)
        return treeChild(1, argv, argv[2]);
    if (argc > 2 && std::strcmp(argv[1], "--window-child") == 0)
        return windowChild(1, argv, argv[2]);
    if (argc > 2 && std::strcmp(argv[1], "--window-child-x") == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return windowChild(1, argv, argv[2]);
    }

    testsupport::TempHome home;
    QCoreApplication app(argc, argv);
    refreshfarm::FarmServer server;
    if (!server.start())
        return 1;
    // A profile whose first run is done, with the first run's keyword watches and the farm's
    // channels in one folder; nothing refreshed unasked, no page preloaded.
    auto* manager = benchsupport::loadProfileWithFirstRunsDone();
    core::settings().rss.PRELOAD = 0;
    if (!manager->SaveAll() || !core::CreateRssDb() || !core::CreateWatchDb() || !core::CreateRptDb())
        return 1;
    if (!refreshfarm::writeChannels(core::RssDbPath(), server.farm.urls, kFarmFolderId))
        return 1;
    watch::WatchDefaultKeyword defaults;
    if (defaults.Load(QStringLiteral(ZEMTU_SOURCE_DIR "/resources/config/Watch_Default.xml")) != 0)
        return 1;
    for (const watch::watch_item_keyword& item : defaults.items())
        watch::WatchDB::AddWatchWithKeywords(item.keywords());
    const QString data = home.dataHome(), config = home.configHome();
    const QString dataTemplate = home.path(QStringLiteral("template/data")),
                  configTemplate = home.path(QStringLiteral("template/config"));
    if (!benchsupport::copyTree(data, dataTemplate) || !benchsupport::copyTree(config, configTemplate))
        return 1;
    qputenv("ZEMTU_REFRESH_FARM_ANSWERS", QFile::encodeName(server.answers.path));
    qputenv("ZEMTU_REFRESH_FARM_FEEDS", QByteArray::number(server.farm.urls.size()));
    qputenv("ZEMTU_REFRESH_FARM_ITEMS", QByteArray::number(server.items));
    std::printf("feed farm: %lld feeds, %d items, %.1f MB, nginx on 127.0.0.1:%d\n", (long long)server.farm.urls.size(),
                server.items, double(server.farm.bytes) / 1e6, server.port);

    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString xvfbRun = benchsupport::findOnPath(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        benchsupport::cannotMeasure("xvfb-run is not installed (cmake/install_deps.sh --bench): no figure under X");
    const QString resultPath = home.path(QStringLiteral("result.txt"));
    const auto runChild = [&](const char* mode, ChildResult& out) {
        if (!benchsupport::copyTree(dataTemplate, data) || !benchsupport::copyTree(configTemplate, config))
            return false;
        // The last child's instance lock and hand-off socket go with it.
        QDir runtime(home.runtimeDir());
        for (const QString& name : runtime.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            QFile::remove(runtime.filePath(name));
        QFile::remove(resultPath);
        QStringList argv{self, QString::fromLatin1(mode), resultPath};
        // Under X: a server of its own on a free display, with a screen as a desktop has.
        if (std::strcmp(mode, "--window-child-x") == 0)
            argv = QStringList{xvfbRun, QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1080x24")} + argv;
        const benchsupport::ChildRun run = benchsupport::runChild(argv);
        out = readResult(resultPath);
        if (run.exitCode != 0 || !out.ok) {
            std::fprintf(stderr, "%s exited with %d\n", mode, run.exitCode);
            return false;
        }
        return true;
    };
    std::vector<double> coldWall, coldCpu, warmWall, warmCpu, treeColdWall, treeColdCpu, treeWarmWall, treeWarmCpu;
    std::vector<double> coldWallRatio, coldCpuRatio, warmWallRatio, warmCpuRatio, hwm, pss, helperPss, helpers;
    std::vector<double> hwmX, pssX, coldWallX;
    for (int r = 0; r < benchsupport::rounds(); ++r) {
        ChildResult tree, win, winX;
        if (!runChild("--tree-child", tree) || !runChild("--window-child", win) ||
            (!xvfbRun.isEmpty() && !runChild("--window-child-x", winX))) {
            benchsupport::cannotMeasure("a refresh did not end with every item stored and shown");
            break;
        }
        if (!xvfbRun.isEmpty()) {
            std::printf("round %d, under Xvfb: window cold %.3f s, warm %.3f s; main process VmHWM %.0f MB, PSS %.0f MB\n",
                        r + 1, winX.coldWall, winX.warmWall, winX.hwmKb / 1024.0, winX.pssKb / 1024.0);
            hwmX.push_back(winX.hwmKb / 1024.0);
            pssX.push_back(winX.pssKb / 1024.0);
            coldWallX.push_back(winX.coldWall);
        }
        std::printf("round %d: window cold %.3f s, %.2f s CPU, warm %.3f s, %.2f s CPU; tree alone cold %.3f s, %.2f s CPU, "
                    "warm %.3f s, %.2f s CPU; main process VmHWM %.0f MB, PSS %.0f MB, helpers %d, PSS %.0f MB\n",
                    r + 1, win.coldWall, win.coldCpu, win.warmWall, win.warmCpu, tree.coldWall, tree.coldCpu, tree.warmWall,
                    tree.warmCpu, win.hwmKb / 1024.0, win.pssKb / 1024.0, win.helpers, win.helperPssKb / 1024.0);
        std::fflush(stdout);
        coldWall.push_back(win.coldWall);
        coldCpu.push_back(win.coldCpu);
        warmWall.push_back(win.warmWall);
        warmCpu.push_back(win.warmCpu);
        treeColdWall.push_back(tree.coldWall);
        treeColdCpu.push_back(tree.coldCpu);
        treeWarmWall.push_back(tree.warmWall);
        treeWarmCpu.push_back(tree.warmCpu);
        coldWallRatio.push_back(win.coldWall / tree.coldWall);
        coldCpuRatio.push_back(win.coldCpu / tree.coldCpu);
        warmWallRatio.push_back(win.warmWall / tree.warmWall);
        warmCpuRatio.push_back(win.warmCpu / tree.warmCpu);
        hwm.push_back(win.hwmKb / 1024.0);
        pss.push_back(win.pssKb / 1024.0);
        helperPss.push_back(win.helperPssKb / 1024.0);
        helpers.push_back(win.helpers);
    }
    if (!coldWall.empty()) {
        using benchsupport::format;
        using benchsupport::median;
        const auto row = [](const char* work, const char* unit, const std::vector<double>& ours,
                            const std::vector<double>& tree, const std::vector<double>& ratio) {
            benchsupport::addGoalRow(work, format(unit, median(ours)),
                                     format((std::string("tree-only refresh, same run: ") + unit).c_str(), median(tree)),
                                     format("%.2fx the tree-only refresh", median(ratio)), "<= 1.5x the tree-only refresh",
                                     benchsupport::verdict(median(ratio) <= 1.5));
        };
        row("refresh all in the main window, cold (600 feeds, 30,000 items stored and shown): time", "%.3f s", coldWall,
            treeColdWall, coldWallRatio);
        row("refresh all in the main window, cold: process CPU", "%.2f s CPU", coldCpu, treeColdCpu, coldCpuRatio);
        row("refresh all in the main window, warm (nothing new): time", "%.3f s", warmWall, treeWarmWall, warmWallRatio);
        row("refresh all in the main window, warm: process CPU", "%.2f s CPU", warmCpu, treeWarmCpu, warmCpuRatio);
        benchsupport::addGoalRow(
            "main process after the 600-feed refresh (VmHWM; PSS beside)",
            format("VmHWM %.0f MB, PSS %.0f MB", median(hwm), median(pss)),
            format("web engine helpers apart: %.0f MB PSS in %.0f processes", median(helperPss), median(helpers)), "-",
            "main process under 200 MB", benchsupport::verdict(median(hwm) < 200));
        if (!hwmX.empty()) {
            benchsupport::addGoalRow("main process after the 600-feed refresh under a real X server (Xvfb; VmHWM)",
                                     format("VmHWM %.0f MB, PSS %.0f MB", median(hwmX), median(pssX)),
                                     format("offscreen, same run: VmHWM %.0f MB; cold refresh under X %.3f s", median(hwm),
                                            median(coldWallX)),
                                     "-", "main process under 200 MB", benchsupport::verdict(median(hwmX) < 200));
        }
    }
    std::printf("\n%d paired rounds (tree alone, then the window, each in a fresh process over the same store)\n",
                int(coldWall.size()));
    benchsupport::printRows();
    std::fflush(stdout);
    server.stop();
    QDir(home.root()).removeRecursively();
    std::_Exit(benchsupport::exitStatus());
}
