// The OPML import through its address dialog with the real channel tree offscreen: a list of
// 5,000 channels in 100 folders served by a loopback nginx, timed from Next to the new folder
// selected in the tree; paired round by round with `newsboat -i` of the same file into an empty
// list. ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5).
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
#include "tests/support/nginx_server.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_home.h"
#include "ui/black_tree_ctrl.h"
#include "ui/tree_fill.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <cstdio>

namespace {

constexpr int kFolders = 100;
constexpr int kPerFolder = 50;

QByteArray makeOpml(int port)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\"><head><title>Bench list</title></head><body>\n";
    for (int f = 0; f < kFolders; ++f) {
        xml += "<outline text=\"Folder " + QByteArray::number(f) + "\">\n";
        for (int c = 0; c < kPerFolder; ++c) {
            const QByteArray n = QByteArray::number(f * kPerFolder + c);
            xml += "  <outline type=\"rss\" text=\"Channel " + n + "\" xmlUrl=\"http://127.0.0.1:" + QByteArray::number(port) +
                   "/feeds/" + n + ".xml\" htmlUrl=\"http://127.0.0.1/" + n + "\"/>\n";
        }
        xml += "</outline>\n";
    }
    return xml + "</body></opml>\n";
}

bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

bool pumpUntil(const std::function<bool()>& done, double limitSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (benchsupport::secondsSince(start) > limitSeconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::TempHome home;
    QApplication app(argc, argv);
    if (benchsupport::findOnPath(QStringLiteral("newsboat")).isEmpty()) {
        std::fprintf(stderr, "newsboat is not installed\n");
        return 1;
    }
    testsupport::SharedFolder site;
    const int port = testsupport::freeLoopbackPort();
    const QByteArray opml = makeOpml(port);
    if (!site.isValid() || !site.write(QStringLiteral("site/list.opml"), opml)) {
        std::fprintf(stderr, "cannot write the list\n");
        return 1;
    }
    testsupport::NginxServer nginx;
    const QString blocks = QStringLiteral("  types { text/x-opml opml; }\n  access_log off;\n"
                                          "  server { listen 127.0.0.1:%1; root %2; }\n")
                               .arg(QString::number(port), site.path("site"));
    if (!nginx.start(site, blocks, port)) {
        std::fprintf(stderr, "cannot start nginx: %s\n", qPrintable(nginx.error()));
        return 1;
    }
    const QString address = QStringLiteral("http://127.0.0.1:%1/list.opml").arg(port);

    auto& roots = core::settings().root;
    roots.GGLOBALPATH = home.path(QStringLiteral("data/Zemtu"));
    roots.GRSSPATH = roots.GGLOBALPATH + QStringLiteral("/Zemtu2/RSS");
    QDir().mkpath(roots.GRSSPATH);
    if (!core::CreateRssDb())
        return 1;
    const QString rssPath = core::RssDbPath();
    const QString rssTemplate = home.path(QStringLiteral("RSS.template"));
    copyFile(rssPath, rssTemplate);
    news::RegisterNewsOperations();
    news::RegisterFeedServices();
    core::RegisterCredentialOperations();
    if (!core::CDbThread::Start())
        return 1;
    platform::setNetworkAliveTest([](std::uint32_t* flags) {
        if (flags)
            *flags = platform::kNetworkAliveLan;
        return true;
    });
    auto* view = new newsviews::CViewRssTree();
    shell::CreatePaneView(view, nullptr);
    view->resize(320, 700);
    view->show();

    const QString opmlFile = site.path(QStringLiteral("site/list.opml"));
    const QString urls = home.path(QStringLiteral("newsboat/urls"));
    QDir().mkpath(home.path(QStringLiteral("newsboat")));
    const QString cache = home.path(QStringLiteral("newsboat/cache.db"));
    const QString conf = home.path(QStringLiteral("newsboat/config"));
    QFile(conf).open(QIODevice::WriteOnly);

    std::vector<double> ours, peer, ratio;
    int channels = 0;
    for (int r = 0; r < benchsupport::rounds(); ++r) {
        // A: the import into an empty store.
        copyFile(rssTemplate, rssPath);
        std::unique_ptr<news::RSSFolders> root = news::RSSFolders::Create();
        if (!root)
            return 1;
        root->isRoot = true;
        root->SetTitle(QStringLiteral("My Subscribed Channels"));
        view->SetNewsRoot(root.get());
        news::RSSFolders* target = root.get();
        double seconds = 0;
        {
            newsviews::CDialogRssDownloadOPML dialog(QString(), view, 0, view);
            dialog.SetFolderChooserForTesting([target] { return target; });
            dialog.AddressEdit()->setText(address);
            dialog.show();
            QApplication::processEvents();
            const auto start = std::chrono::steady_clock::now();
            dialog.OnNext();
            const bool done = pumpUntil(
                [&] {
                    return !dialog.IsImporting() && dialog.ImportedFolder() &&
                           view->GetTreeCtrl()->currentItem() == view->ItemOf(dialog.ImportedFolder());
                },
                120);
            seconds = benchsupport::secondsSince(start);
            if (!done) {
                std::fprintf(stderr, "the import did not end (answer %d)\n", dialog.LastAnswer());
                return 1;
            }
        }
        channels = root->GetChannelCount();
        // B: newsboat's import of the same file into an empty list.
        QFile::remove(urls);
        QFile::remove(cache);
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
        ratio.push_back(seconds / nb.wallSeconds);
        view->SetNewsRoot(nullptr);
    }
    benchsupport::addGoalRow("OPML import, 5,000 channels in 100 folders, Next to the folder selected",
                             benchsupport::format("%.3f s", benchsupport::median(ours)),
                             benchsupport::format("newsboat -i, same file: %.3f s", benchsupport::median(peer)),
                             benchsupport::format("%.2f (ours / newsboat)", benchsupport::median(ratio)), "< 3 s",
                             benchsupport::verdict(benchsupport::median(ours) < 3.0));
    std::printf("\n%d paired rounds, %d channels in the tree after each import\n", benchsupport::rounds(), channels);
    benchsupport::printRows();
    delete view;
    nginx.stop();
    core::CDbThread::Quit();
    core::CDbThread::WaitEnded(std::chrono::seconds(10));
    std::fflush(stdout);
    std::_Exit(0);
}
