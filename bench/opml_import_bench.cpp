// The OPML import of a local file, as "Import from file" runs it (the dialog hidden, only the
// progress shows) with the real channel tree offscreen: a list of 5,000 channels in 100 folders,
// timed from the start to the new folder selected in the tree, and afterwards the store's rows
// checked (every channel and folder in RSS.db); paired round by round with `newsboat -i` of the
// same file into an empty list. ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5).
#include "bench/bench_support.h"

#include "core/credential_store.h"
#include "core/db_files.h"
#include "core/db_thread.h"
#include "core/schema_news.h"
#include "core/settings.h"
#include "news/feed_channel.h"
#include "news/news_operations.h"
#include "news/rss_folders.h"
#include "newsviews/dialog_rss_download_opml.h"
#include "newsviews/view_rss_tree.h"
#include "platform/sysinfo.h"
#include "tests/support/temp_home.h"
#include "ui/black_tree_ctrl.h"
#include "ui/tree_fill.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <cstdio>

namespace {

// Together these give the 5,000 channels each round checks for. The messages and the goal row at
// the end spell out 5,000 and 100 as text, so a change here needs the same change there.
constexpr int kFolders = 100;
constexpr int kPerFolder = 50;

QByteArray makeOpml()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\"><head><title>Bench list</title></head><body>\n";
    for (int f = 0; f < kFolders; ++f) {
        xml += "<outline text=\"Folder " + QByteArray::number(f) + "\">\n";
        for (int c = 0; c < kPerFolder; ++c) {
            // The number runs on across folders, so no two channels share a title or an address:
            // folder 2, channel 7 becomes 2 * 50 + 7 = 107.
            const QByteArray n = QByteArray::number(f * kPerFolder + c);
            xml += "  <outline type=\"rss\" text=\"Channel " + n + "\" xmlUrl=\"http://127.0.0.1:8080/feeds/" + n + ".xml\" htmlUrl=\"http://127.0.0.1/" + n + "\"/>\n";
        }
        xml += "</outline>\n";
    }
    return xml + "</body></opml>\n";
}

bool copyFile(const QString& from, const QString& to)
{
    // QFile::copy refuses to overwrite an existing file, so the old copy has to go first. A
    // missing target is fine, as the result of the removal is not looked at.
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the QApplication exists, because Qt picks its platform plugin while constructing
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::TempHome home;
    QApplication app(argc, argv);
    if (benchsupport::findOnPath(QStringLiteral("newsboat")).isEmpty()) {
        std::fprintf(stderr, "newsboat is not installed\n");
        return 1;
    }
    const QString opmlFile = home.path(QStringLiteral("list.opml"));
    if (!testsupport::writeFile(opmlFile, makeOpml())) {
        std::fprintf(stderr, "cannot write the list\n");
        return 1;
    }

    // The roots are pointed into the temporary home before the database is created.
    auto& roots = core::settings().root;
    roots.GGLOBALPATH = home.path(QStringLiteral("data/Zemtu"));
    roots.GRSSPATH = roots.GGLOBALPATH + QStringLiteral("/Zemtu2/RSS");
    QDir().mkpath(roots.GRSSPATH);
    if (!core::CreateRssDb())
        return 1;
    const QString rssPath = core::RssDbPath();
    const QString rssTemplate = home.path(QStringLiteral("RSS.template"));
    // The template is taken while the database holds just what CreateRssDb put there and before
    // the database thread starts. Each round copies it back, so no round sees the rows of the one
    // before.
    copyFile(rssPath, rssTemplate);
    news::RegisterNewsOperations();
    news::RegisterFeedServices();
    core::RegisterCredentialOperations();
    if (!core::CDbThread::Start())
        return 1;
    // Answers that a LAN is up, so the run does not depend on the state of the machine's network.
    platform::setNetworkAliveTest([](std::uint32_t* flags) {
        if (flags)
            *flags = platform::kNetworkAliveLan;
        return true;
    });
    auto* view = new newsviews::CViewRssTree();
    shell::CreatePaneView(view, nullptr);
    view->resize(320, 700);
    view->show();

    const QString urls = home.path(QStringLiteral("newsboat/urls"));
    QDir().mkpath(home.path(QStringLiteral("newsboat")));
    const QString cache = home.path(QStringLiteral("newsboat/cache.db"));
    const QString conf = home.path(QStringLiteral("newsboat/config"));
    QFile(conf).open(QIODevice::WriteOnly);

    std::vector<double> ours, peer, ratio;
    int channels = 0;
    bool stored = true;
    for (int r = 0; r < benchsupport::rounds(); ++r) {
        // A: the import into an empty store.
        copyFile(rssTemplate, rssPath);
        // A new root each round keeps GetChannelCount to this round's channels. The unique_ptr
        // owns it and the view is handed a plain pointer.
        std::unique_ptr<news::RSSFolders> root = news::RSSFolders::Create();
        if (!root)
            return 1;
        root->isRoot = true;
        root->SetTitle(QStringLiteral("My Subscribed Channels"));
        view->SetNewsRoot(root.get());
        news::RSSFolders* target = root.get();
        double seconds = 0;
        {
            // As "Import from file" runs it once the file and the folder are chosen.
            const auto start = std::chrono::steady_clock::now();
            // The selection starts on the target folder, so the check below that the imported
            // folder is current shows that the import moved it.
            view->SelectNodeItem(target);
            newsviews::CDialogRssDownloadOPML dialog(opmlFile, view, 1, view);
            dialog.SetTargetFolder(target);
            dialog.DoModal();
            // The clock stops before the checks and the SQL counts, which therefore cost the
            // import nothing.
            seconds = benchsupport::secondsSince(start);
            if (dialog.IsImporting() || !dialog.ImportedFolder() ||
                view->GetTreeCtrl()->currentItem() != view->ItemOf(dialog.ImportedFolder())) {
                std::fprintf(stderr, "the import did not end with its folder selected (answer %d)\n", dialog.LastAnswer());
                return 1;
            }
        }
        channels = root->GetChannelCount();
        // What the store holds: every channel in its own folder, every folder under the new one.
        const qint64 rows = benchsupport::sqliteScalar(rssPath, "SELECT COUNT(*) FROM RSSChannel");
        // A channel whose parent id matches no folder drops out of the join, which leaves this
        // count below the plain row count.
        const qint64 filed = benchsupport::sqliteScalar(rssPath, "SELECT COUNT(*) FROM RSSChannel c JOIN RSSFolder f ON "
                                                 "c.channel_parentid = f.folder_id");
        const qint64 folders = benchsupport::sqliteScalar(rssPath, "SELECT COUNT(*) FROM RSSFolder WHERE folder_id > 1");
        // A good round has 5,000 channels in the tree, 5,000 rows, 5,000 of them filed, and 101
        // folders: the 100 of the list plus the one the import makes for itself. A mismatch lets
        // the remaining rounds run, but stored stays false from then on.
        if (channels != kFolders * kPerFolder || rows != channels || filed != rows || folders != kFolders + 1) {
            std::fprintf(stderr, "round %d: %d channels in the tree, %lld rows in RSS.db (%lld in folders), %lld folders\n",
                         r + 1, channels, (long long)rows, (long long)filed, (long long)folders);
            stored = false;
        }
        // B: newsboat's import of the same file into an empty list.
        QFile::remove(urls);
        QFile::remove(cache);
        // Newsboat finds an existing but empty list; the temporary QFile closes the file at the
        // end of the statement.
        QFile(urls).open(QIODevice::WriteOnly);
        const benchsupport::ChildRun nb = benchsupport::runChild(
            {QStringLiteral("newsboat"), QStringLiteral("-u"), urls, QStringLiteral("-c"), cache, QStringLiteral("-C"), conf,
             QStringLiteral("-i"), opmlFile},
            QString(), QStringLiteral("/dev/null"));
        std::printf("round %d: import %.3f s, %d channels (newsboat -i %.3f s, exit %d)\n", r + 1, seconds, channels,
                    nb.wallSeconds, nb.exitCode);
        std::fflush(stdout);
        ours.push_back(seconds);
        peer.push_back(nb.wallSeconds);
        // Dividing within a round lets load that slows both sides largely cancel out. An import of
        // 0.2 s against 0.5 s gives 0.40, which meets the goal of at most 0.5.
        ratio.push_back(seconds / nb.wallSeconds);
        // The view has to let go of the root here, since the unique_ptr destroys it at the end of
        // this iteration.
        view->SetNewsRoot(nullptr);
    }
    if (!stored)
        benchsupport::cannotMeasure("an import did not store its 5,000 channels");
    // The row is added even after a failed check, but stored is part of the verdict, so a fast
    // import that lost rows cannot meet the goal.
    benchsupport::addGoalRow("OPML import of a local file, 5,000 channels in 100 folders, start to the folder selected, "
                             "every row checked in RSS.db",
                             benchsupport::format("%.3f s", benchsupport::median(ours)),
                             benchsupport::format("newsboat -i, same file: %.3f s", benchsupport::median(peer)),
                             benchsupport::format("%.2fx (ours / newsboat)", benchsupport::median(ratio)), "<= 0.5x newsboat",
                             benchsupport::verdict(stored && benchsupport::median(ratio) <= 0.5));
    std::printf("\n%d paired rounds, %d channels in the tree and in RSS.db after each import\n", benchsupport::rounds(),
                channels);
    benchsupport::printRows();
    // The view goes while the database thread is still running; the thread is then told to quit
    // and given up to ten seconds to end.
    delete view;
    core::CDbThread::Quit();
    core::CDbThread::WaitEnded(std::chrono::seconds(10));
    std::fflush(stdout);
    // _Exit runs no exit handlers or static destructors and need not flush stdio, hence the
    // explicit flush just before it.
    std::_Exit(benchsupport::exitStatus());
}
