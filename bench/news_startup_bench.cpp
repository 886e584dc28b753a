// Start-up of the real program to a usable main window. Each round starts a fresh process that
// runs the program's own main (shell::RunProgram) on a profile whose first run is done and whose
// refresh at start is off; the process counts itself usable once the main window is shown, the
// channel tree and the first list have been painted (the list with its rows when the store has
// items: that profile reopens on the channel its user chose last, as the program keeps it) and
// an event posted after both paints has been answered. The time is taken from the parent's spawn
// to that answer.
//
// Memory is the sum of the processes' PSS (/proc/<pid>/smaps_rollup): the main process and the
// web engine's helpers (every process below it), reported apart and summed, once the start has
// settled (two seconds after the window became usable) and again after the first item of the
// list was opened in the browser pane.
//
// Two profiles, paired round by round: the store of news_bench (1,000 channels in 50 folders,
// 200,000 items, same generator and seed) and a fresh store with no items. The second is the
// first's peer: their ratio says what the store's size costs the start.
// ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5).
#include "bench/bench_profile.h"
#include "bench/bench_support.h"
#include "bench/news_store_generator.h"

#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "newsviews/view_rss_report.h"
#include "newsviews/view_rss_tree.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/program_main.h"
#include "shell/vovado_rer.h"
#include "tests/support/temp_home.h"
#include "ui/base_report_control.h"
#include "ui/black_tree_ctrl.h"
#include "ui/tree_fill.h"
#include "news/rss_channels.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char* kSpawnEnv = "ZEMTU_BENCH_SPAWN_NS";

qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Memory {
    long mainPss = 0, mainRss = 0, helpersPss = 0;
    int helpers = 0;
};

Memory measureMemory()
{
    Memory m;
    const int self = int(::getpid());
    m.mainPss = std::max(0L, benchsupport::procKb(self, "smaps_rollup", "Pss"));
    m.mainRss = std::max(0L, benchsupport::procKb(self, "status", "VmRSS"));
    for (int pid : benchsupport::descendantPids(self)) {
        m.helpersPss += std::max(0L, benchsupport::procKb(pid, "smaps_rollup", "Pss"));
        ++m.helpers;
    }
    return m;
}

// Watches the paints of the start; answers the probe event; measures; ends the process.
class StartupProbe : public QObject {
public:
    // `wantRows`: the list counts as drawn only once it is painted with rows.
    explicit StartupProbe(bool wantRows) : m_wantRows(wantRows) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_posted)
            notePaint(watched);
        return false;
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != kAnswer)
            return QObject::event(event);
        m_usableNs = monotonicNs();
        // The memory once the start has settled, then after an item was opened.
        QTimer::singleShot(2000, this, [this] {
            m_atStart = measureMemory();
            showFirstChannel();
        });
        return true;
    }

private:
    static constexpr QEvent::Type kAnswer = QEvent::Type(QEvent::User + 491);

    shell::CFrameRSS* newsFrame() const
    {
        shell::VovadoRer* app = shell::VovadoRer::instance();
        shell::CMainFrame* window = app ? app->GetMainWnd() : nullptr;
        if (!window || !window->isVisible())
            return nullptr;
        return qobject_cast<shell::CFrameRSS*>(window->GetFrame(shell::MODE_NEWS));
    }

    void notePaint(QObject* watched)
    {
        shell::CFrameRSS* frame = newsFrame();
        if (!frame || !frame->GetNewsTreeView() || !frame->GetNewsListView())
            return;
        shell::CBlackTreeCtrl* tree = frame->GetNewsTreeView()->GetTreeCtrl();
        shell::BaseReportControl* list = frame->GetNewsListView()->GetReportCtrl();
        if (!tree || !list)
            return;
        if (watched == tree->viewport() && tree->isVisible())
            m_treePainted = true;
        if (watched == list->viewport() && list->isVisible() &&
            (!m_wantRows || (list->model() && list->model()->rowCount() > 0))) {
            m_listPainted = true;
            m_rowsAtPaint = list->model() ? list->model()->rowCount() : 0;
        }
        if (m_treePainted && m_listPainted) {
            m_posted = true;
            m_paintedNs = monotonicNs();
            QCoreApplication::postEvent(this, new QEvent(kAnswer));
        }
    }

    // As a user's first click: the first channel of the tree, then its first item once listed.
    void showFirstChannel()
    {
        shell::CFrameRSS* frame = newsFrame();
        newsviews::CViewRssTree* tree = frame ? frame->GetNewsTreeView() : nullptr;
        QTreeWidgetItem* first = nullptr;
        for (QTreeWidgetItemIterator it(tree ? tree->GetTreeCtrl() : nullptr); tree && *it && !first; ++it) {
            if (coreui::NodeKindOf(*it) == news::RSS_NODE_CHANNEL)
                first = *it;
        }
        if (!first) { // the empty store has none
            QTimer::singleShot(1000, this, [this] { finish(0); });
            return;
        }
        tree->GetTreeCtrl()->setCurrentItem(first);
        tree->ShowSelectedNode(first);
        waitForRows(0);
    }

    void waitForRows(int tries)
    {
        shell::CFrameRSS* frame = newsFrame();
        shell::BaseReportControl* list = frame && frame->GetNewsListView() ? frame->GetNewsListView()->GetReportCtrl() : nullptr;
        if (list && list->model() && list->model()->rowCount() > 0) {
            openFirstItem();
            QTimer::singleShot(3000, this, [this] { finish(0); });
            return;
        }
        if (tries > 200) {
            finish(0);
            return;
        }
        QTimer::singleShot(25, this, [this, tries] { waitForRows(tries + 1); });
    }

    void openFirstItem()
    {
        shell::CFrameRSS* frame = newsFrame();
        shell::BaseReportControl* list = frame && frame->GetNewsListView() ? frame->GetNewsListView()->GetReportCtrl() : nullptr;
        if (list && list->model() && list->model()->rowCount() > 0) {
            list->setFocus();
            list->setCurrentIndex(list->model()->index(0, 0));
            m_opened = true;
        }
    }

public:
    void finish(int code)
    {
        const Memory item = measureMemory();
        const double spawn = qgetenv(kSpawnEnv).toDouble();
        auto seconds = [spawn](qint64 ns) { return ns ? (double(ns) - spawn) / 1e9 : -1.0; };
        std::printf("usable %.4f paint %.4f start %ld %ld %ld %d item %ld %ld %ld %d opened %d rows %d\n",
                    seconds(m_usableNs), seconds(m_paintedNs), m_atStart.mainPss, m_atStart.mainRss, m_atStart.helpersPss,
                    m_atStart.helpers, item.mainPss, item.mainRss, item.helpersPss, item.helpers, m_opened ? 1 : 0,
                    m_rowsAtPaint);
        std::fflush(stdout);
        for (int pid : benchsupport::descendantPids(int(::getpid())))
            ::kill(pid, SIGKILL);
        std::_Exit(code);
    }

private:
    bool m_wantRows = false;
    int m_rowsAtPaint = 0;
    bool m_treePainted = false;
    bool m_listPainted = false;
    bool m_posted = false;
    bool m_opened = false;
    qint64 m_paintedNs = 0;
    qint64 m_usableNs = 0;
    Memory m_atStart;
};

int startupChild(int argc, char** argv, bool withItems)
{
    benchsupport::useSoftwareWebEngine();
    StartupProbe* probe = nullptr;
    // Not usable within a minute: the round fails.
    return shell::RunProgram(argc, argv, [&probe, withItems] {
        probe = new StartupProbe(withItems);
        qApp->installEventFilter(probe);
        QTimer::singleShot(60000, probe, [&probe] { probe->finish(6); });
    });
}

// A profile whose first run is done, without the refresh at start, in the home that the
// environment names; with the big store or the program's own empty one.
int prepareChild(int argc, char** argv, bool withItems)
{
    QCoreApplication app(argc, argv);
    auto* manager = benchsupport::loadProfileWithFirstRunsDone();
    if (!manager->SaveAll() || !core::CreateRssDb() || !core::CreateWatchDb() || !core::CreateRptDb())
        return 1;
    if (withItems) {
        benchsupport::generateStore(core::RssDbPath(), core::RssFileDbPath());
        // The user left the program on the first channel of the store, its folder open.
        core::GeneralSettings& general = core::settings().general;
        general.RSSTreeExpanded = QString::number(benchsupport::folderIdOfChannel(0));
        general.RSSTreeSelected =
            QStringLiteral("%1:%2:0")
                .arg(QString::number(int(news::RSS_NODE_CHANNEL)), QString::number(benchsupport::channelIdOf(0)));
        if (!manager->SaveAll())
            return 1;
    }
    return 0;
}

void pointHomeAt(const QString& root)
{
    for (const auto& [name, sub] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                    {"XDG_RUNTIME_DIR", "runtime"}, {"XDG_CACHE_HOME", "cache"}}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(sub);
        QDir().mkpath(path);
        ::setenv(name, QFile::encodeName(path).constData(), 1);
    }
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

struct Round {
    double usable = 0, paint = 0;
    int rows = 0; // the list's rows when it was drawn
    Memory start, item;
    bool opened = false;
};

bool runRound(const QString& self, const QString& home, const QString& out, bool withItems, Round& round)
{
    pointHomeAt(home);
    ::setenv(kSpawnEnv, QByteArray::number(monotonicNs()).constData(), 1);
    const benchsupport::ChildRun run =
        benchsupport::runChild({self, QStringLiteral("--startup-child"), withItems ? QStringLiteral("items") : QStringLiteral("empty")},
                               QString(), out);
    QFile f(out);
    if (!run.started || run.exitCode != 0 || !f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "start-up child (%s) failed: exit %d\n", withItems ? "items" : "empty", run.exitCode);
        return false;
    }
    const QByteArray line = f.readAll();
    int opened = 0;
    if (std::sscanf(line.constData(), "usable %lf paint %lf start %ld %ld %ld %d item %ld %ld %ld %d opened %d rows %d",
                    &round.usable, &round.paint, &round.start.mainPss, &round.start.mainRss, &round.start.helpersPss,
                    &round.start.helpers, &round.item.mainPss, &round.item.mainRss, &round.item.helpersPss,
                    &round.item.helpers, &opened, &round.rows) != 12) {
        std::fprintf(stderr, "start-up child (%s) gave no figures: %s\n", withItems ? "items" : "empty", line.constData());
        return false;
    }
    round.opened = opened != 0;
    return round.usable > 0;
}

double mb(long kb)
{
    return kb / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--startup-child") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return startupChild(1, argv, std::strcmp(argv[2], "items") == 0);
    }
    if (argc > 2 && std::strcmp(argv[1], "--prepare") == 0)
        return prepareChild(1, argv, std::strcmp(argv[2], "items") == 0);

    testsupport::TempHome scratch;
    const QString self = QString::fromLocal8Bit(argv[0]);
    const QString itemsHome = scratch.path(QStringLiteral("items"));
    const QString emptyHome = scratch.path(QStringLiteral("empty"));
    for (const auto& [home, kind] : {std::pair{itemsHome, "items"}, {emptyHome, "empty"}}) {
        pointHomeAt(home);
        if (benchsupport::runChild({self, QStringLiteral("--prepare"), QLatin1String(kind)}).exitCode != 0) {
            benchsupport::cannotMeasure(std::string("cannot prepare the profile: ") + kind);
            return benchsupport::exitStatus();
        }
    }
    const QString out = scratch.path(QStringLiteral("child.txt"));
    std::vector<double> usable, usableEmpty, ratio, mainPss, mainRss, helpersPss, itemPss, itemRss, itemHelpersPss;
    std::vector<double> emptyPss, emptyHelpersPss;
    bool allOpened = true;
    for (int r = 0; r < benchsupport::rounds(); ++r) {
        Round big, empty;
        if (!runRound(self, itemsHome, out, true, big) || !runRound(self, emptyHome, out, false, empty)) {
            benchsupport::cannotMeasure("a start-up round failed");
            return benchsupport::exitStatus();
        }
        std::printf("round %d: 200,000 items usable %.3f s (painted %.3f s, %d rows listed), main PSS %.0f MB (RSS %.0f MB), helpers "
                    "%.0f MB in %d; after opening an item main PSS %.0f MB (RSS %.0f MB), helpers %.0f MB in %d | no "
                    "items usable %.3f s, main PSS %.0f MB, helpers %.0f MB\n",
                    r + 1, big.usable, big.paint, big.rows, mb(big.start.mainPss), mb(big.start.mainRss), mb(big.start.helpersPss),
                    big.start.helpers, mb(big.item.mainPss), mb(big.item.mainRss), mb(big.item.helpersPss), big.item.helpers,
                    empty.usable, mb(empty.start.mainPss), mb(empty.start.helpersPss));
        std::fflush(stdout);
        allOpened = allOpened && big.opened;
        usable.push_back(big.usable);
        usableEmpty.push_back(empty.usable);
        ratio.push_back(big.usable / empty.usable);
        mainPss.push_back(mb(big.start.mainPss));
        mainRss.push_back(mb(big.start.mainRss));
        helpersPss.push_back(mb(big.start.helpersPss));
        itemPss.push_back(mb(big.item.mainPss));
        itemRss.push_back(mb(big.item.mainRss));
        itemHelpersPss.push_back(mb(big.item.helpersPss));
        emptyPss.push_back(mb(empty.start.mainPss));
        emptyHelpersPss.push_back(mb(empty.start.helpersPss));
    }
    if (!allOpened) {
        benchsupport::cannotMeasure("the list showed no item to open");
        return benchsupport::exitStatus();
    }
    using benchsupport::format;
    using benchsupport::median;
    const std::string goal = "usable main window (tree and first list drawn, the list with its rows, input answered) < 0.8 s";
    benchsupport::addGoalRow("start-up to a usable main window, 1,000 channels, 200,000 items",
                             format("%.3f s", median(usable)),
                             format("the same program, no items: %.3f s", median(usableEmpty)),
                             format("%.2fx the empty store's time", median(ratio)), goal,
                             benchsupport::verdict(median(usable) < 0.8));
    benchsupport::addGoalRow("start-up to a usable main window, no items", format("%.3f s", median(usableEmpty)), "-", "-",
                             goal, benchsupport::verdict(median(usableEmpty) < 0.8));
    // The memory goal is judged after the 600-feed refresh (refresh_bench); these are the start's.
    benchsupport::addGoalRow("memory at start, 200,000 items: PSS of main + web engine helpers",
                             format("%.0f MB + %.0f MB = %.0f MB", median(mainPss), median(helpersPss),
                                    median(mainPss) + median(helpersPss)) +
                                 format(" (main RSS %.0f MB)", median(mainRss)),
                             format("no items: %.0f MB + %.0f MB", median(emptyPss), median(emptyHelpersPss)), "-",
                             "main process < 200 MB", benchsupport::verdict(median(mainPss) < 200));
    benchsupport::addGoalRow("memory after opening an item, 200,000 items: PSS of main + web engine helpers",
                             format("%.0f MB + %.0f MB = %.0f MB", median(itemPss), median(itemHelpersPss),
                                    median(itemPss) + median(itemHelpersPss)) +
                                 format(" (main RSS %.0f MB)", median(itemRss)),
                             "-", "-", "main process < 200 MB", benchsupport::verdict(median(itemPss) < 200));
    benchsupport::printRows();
    return benchsupport::exitStatus();
}
