// Start-up of the program on a large store: 1,000 channels in 50 folders with 200,000 items
// (the store of news_bench, same generator and seed). A fresh process of this program
// (--startup-child) starts the application as the program does, with the refresh at start off,
// and ends as soon as the channel tree is filled and the first channel's items are listed;
// its wall time from spawn to exit and its peak resident size are taken by the parent, paired
// round by round with the sqlite3 tool reading the same rows (the tree's three tables and the
// first channel's items) into memory.
// ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5).
#include "bench/bench_support.h"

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

constexpr int kFolders = 50;
constexpr int kChannels = 1000;
constexpr int kItemsPerChannel = 200;

void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "generator: %s: %s\n", sql, sqlite3_errmsg(db));
}

// The same store on every run (fixed seed).
void generateStore(const QString& rssPath, const QString& pagesPath)
{
    static const char* const words[] = {"release", "update", "kernel",   "network", "storage", "market", "council",
                                        "report",  "study",  "energy",   "climate", "science", "library", "browser",
                                        "security", "patch", "database", "server",  "desktop", "privacy", "policy",
                                        "art",     "modern", "gallery",  "festival", "music",  "history", "travel"};
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> pick(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> descLength(720, 880);
    auto text = [&](int length) {
        std::string s;
        while (int(s.size()) < length)
            s += std::string(words[pick(rng)]) + ' ';
        s.resize(std::size_t(length));
        return s;
    };

    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(rssPath).constData(), &db);
    sqlite3* pages = nullptr;
    sqlite3_open(QFile::encodeName(pagesPath).constData(), &pages);
    exec(db, "BEGIN;");
    exec(pages, "BEGIN;");
    for (int f = 0; f < kFolders; ++f) {
        const std::string sql = "INSERT INTO RSSFolder(folder_id, folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                                "folder_parentid, folder_type) VALUES (" +
                                std::to_string(f + 2) + ", 'Folder " + std::to_string(f) + "', 0, 0, 0, 1, 1)";
        exec(db, sql.c_str());
    }
    sqlite3_stmt* channel = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO RSSChannel(channel_id, channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                       "channel_htmlURL, channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, "
                       "channel_setUtime, channel_desc, channel_kind) VALUES (?, ?, 0, ?, ?, '', 0, 0, 0, ?, 0, '', 0)",
                       -1, &channel, nullptr);
    sqlite3_stmt* item = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO RSSNews(news_id, news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                       "news_channelid, news_isRead, news_isPreload, news_guid, news_author, news_subject, "
                       "news_comments_cnt, news_comments_link) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, '', '', 0, '')",
                       -1, &item, nullptr);
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(pages, "INSERT INTO NewsFile(news_id, file_length, file_content, file_type) VALUES (?, ?, ?, 'htm')", -1,
                       &page, nullptr);
    const std::string pageBytes = "<html><body>" + text(2000) + "</body></html>";
    int newsId = 0;
    const qint64 base = 1700000000;
    for (int c = 0; c < kChannels; ++c) {
        const int channelId = c + 1;
        const std::string title = "Channel " + std::to_string(c);
        const std::string url = "http://feeds.example/" + std::to_string(c) + ".xml";
        sqlite3_bind_int(channel, 1, channelId);
        sqlite3_bind_text(channel, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(channel, 3, kItemsPerChannel);
        sqlite3_bind_text(channel, 4, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(channel, 5, 2 + c % kFolders);
        sqlite3_step(channel);
        sqlite3_reset(channel);
        for (int i = 0; i < kItemsPerChannel; ++i) {
            ++newsId;
            const std::string t = text(60);
            const std::string link = "http://news.example/" + std::to_string(newsId);
            const std::string desc = "<p>" + text(descLength(rng) - 7) + "</p>";
            const bool preloaded = newsId % 20 == 0;
            sqlite3_bind_int(item, 1, newsId);
            sqlite3_bind_text(item, 2, t.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(item, 3, link.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(item, 4, base + i * 600);
            sqlite3_bind_int64(item, 5, base + i * 600);
            sqlite3_bind_text(item, 6, desc.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(item, 7, channelId);
            sqlite3_bind_int(item, 8, preloaded ? 1 : 0);
            sqlite3_bind_text(item, 9, link.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(item);
            sqlite3_reset(item);
            if (preloaded) {
                sqlite3_bind_int(page, 1, newsId);
                sqlite3_bind_int(page, 2, int(pageBytes.size()));
                sqlite3_bind_blob(page, 3, pageBytes.data(), int(pageBytes.size()), SQLITE_STATIC);
                sqlite3_step(page);
                sqlite3_reset(page);
            }
        }
    }
    sqlite3_finalize(channel);
    sqlite3_finalize(item);
    sqlite3_finalize(page);
    exec(db, "COMMIT;");
    exec(pages, "COMMIT;");
    sqlite3_close(db);
    sqlite3_close(pages);
}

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
    benchsupport::printRows();
    return 0;
}
