// Mode switches of the main window with the program's own frames over empty stores: 20
// switches between News and Search (the menu bar rebuilt, the frames' layouts kept and
// reloaded) beside a bare page switch of the same frames, in paired rounds A B A B. Layout
// writes and applies are counted over each round; the goal is under 20 ms a switch.
#include "bench_support.h"

#include "core/db_files.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "shell/frames/base_frame.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTemporaryDir>

namespace {

// Even on purpose of the loops below: i = 0 goes to Search and i = 19 back to News, so each loop
// ends on the page where it began.
constexpr int kSwitches = 20;

// Runs the event loop three times, since handling one event can post others, such as layout
// requests and repaints. Both timed loops call it after each switch, so its cost is in both
// figures.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this has to be set
    // earlier. No display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Settings, data and cache looked up through these variables land in the temporary folder, not
    // in the user's own.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8() + "/" + name);
    QApplication app(argc, argv);
    auto& root = core::settings().root;
    root.GGLOBALPATH = home.path() + "/data";
    root.GRSSPATH = home.path() + "/data/RSS";
    root.GBMPATH = home.path() + "/data/Scrapbook";
    root.GSHISTORYPATH = home.path() + "/data/SearchHistory";
    core::settings().rss.UPTALL = 0;
    core::settings().rss.AUTOUPT = 0;
    for (const QString& folder : {root.GRSSPATH.get(), root.GBMPATH.get(), root.GSHISTORYPATH.get()})
        QDir().mkpath(folder);
    if (!core::CreateRssDb() || !core::CreateWatchDb() || !core::CreateRptDb()) {
        std::fprintf(stderr, "could not make the stores\n");
        return 1;
    }
    shell::CMainFrame window;
    // Replaces the exit action with one that does nothing, so main keeps control until its own
    // return.
    window.SetExitAction([](int) {});
    if (!window.Create()) {
        std::fprintf(stderr, "no main window\n");
        return 1;
    }
    window.resize(1280, 800);
    window.show();
    settle();
    QWidget* news = window.GetFrame(1);
    QWidget* search = window.GetFrame(3);
    if (!news || !search) {
        std::fprintf(stderr, "no News or Search frame\n");
        return 1;
    }
    // One switch each way first: the stored layouts exist from then on.
    window.OnCommand(shell::ID_VIEW_SEARCH);
    // Ends on News, so the first timed switch, to Search, is a real change of page.
    window.OnCommand(shell::ID_VIEW_NEWS);
    settle();

    const int n = benchsupport::rounds();
    std::vector<double> ours, peer, ratio, writes, applies;
    for (int round = 0; round < n; ++round) {
        // The counters are running totals; the difference after the loop is the round's own count.
        // It is taken before the bare page switches start, so those cannot add to it.
        const int writesBefore = shell::BaseFrame::LayoutWrites();
        const int appliesBefore = shell::BaseFrame::LayoutApplies();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSwitches; ++i) {
            window.OnCommand(i % 2 ? shell::ID_VIEW_NEWS : shell::ID_VIEW_SEARCH);
            settle();
        }
        ours.push_back(benchsupport::secondsSince(start) / kSwitches);
        writes.push_back(shell::BaseFrame::LayoutWrites() - writesBefore);
        applies.push_back(shell::BaseFrame::LayoutApplies() - appliesBefore);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSwitches; ++i) {
            // Sets the page on the stack directly, without OnCommand, in the same order and with
            // the same settling. Ending on News leaves the stack as the last command left it,
            // ready for the next round.
            window.FramePages()->setCurrentWidget(i % 2 ? news : search);
            settle();
        }
        peer.push_back(benchsupport::secondsSince(start) / kSwitches);
        ratio.push_back(ours.back() / peer.back());
    }
    window.OnCommand(shell::ID_VIEW_NEWS);
    settle();

    // The goal is judged on the absolute median in seconds, not on the ratio: 0.0125 prints as
    // 12.50 ms and passes, while exactly 0.020 does not.
    benchsupport::addGoalRow("mode switch News <-> Search (menu bar, layouts kept)",
                             benchsupport::format("%.2f ms", benchsupport::median(ours) * 1000),
                             benchsupport::format("%.2f ms bare page switch", benchsupport::median(peer) * 1000),
                             benchsupport::format("%.2f", benchsupport::median(ratio)), "< 20 ms a switch",
                             benchsupport::verdict(benchsupport::median(ours) < 0.020));
    // Medians of whole rounds, so the counts are for 20 switches together and not for one.
    benchsupport::addRow("layout writes / applies in 20 switches",
                         benchsupport::format("%.0f / %.0f", benchsupport::median(writes), benchsupport::median(applies)),
                         "-", "-", "a write only for a changed layout");
    benchsupport::printRows();
    return 0;
}
