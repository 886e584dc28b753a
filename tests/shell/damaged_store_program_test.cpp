// Every store of the program damaged where only SQLite's full check sees it (a page of an index
// overwritten by a page of its table), marked as a running program marks it, then started twice:
// both starts end in the main window, every row comes back, and a refresh or update after the
// repair stores its new items. The program starts once a process, so each start is a process of
// this test program of its own (the hidden test below) over the same home.
#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/language_manager.h"
#include "core/running_workers.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "platform/sysinfo.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "podcastviews/view_podcast_tree.h"
#include "search/search_history_db.h"
#include "shell/frames/frame_podcast.h"
#include "shell/main_frame.h"
#include "shell/vovado_rer.h"
#include "tests/core/db_files_fixture.h"
#include "tests/shell/quiet_profile.h"
#include "tests/support/event_wait.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"
#include "ui/basic_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <iostream>

namespace {

using dbtest::rawExec;
using dbtest::rawQuery;
using testsupport::waitFor;

// Confirms every box that comes up (the question's "Continue", the report's OK) and keeps its text.
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<coreui::CBasicDialog*>(QApplication::activeModalWidget());
            if (!box || box == m_last || !box->isVisible())
                return;
            // Progress boxes (the close's) have no button and go by themselves.
            QAbstractButton* ok = box->button(core::IDC_BASICDIALOG_OK);
            if (!ok)
                return;
            m_last = box;
            texts << box->GetContent();
            QTimer::singleShot(0, ok, &QAbstractButton::click);
        });
        m_timer.start(20);
    }
    // Before the close: its "Shutting down" box goes by itself.
    void stop() { m_timer.stop(); }
    QStringList texts;

private:
    QTimer m_timer;
    QPointer<QWidget> m_last;
};


// The home and what to do, handed to a start by its parent test.
constexpr const char* kHomeVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
QByteArray handedName(const char* var) { return QByteArray("ZEMTU_DAMAGE_TEST_") + var; }
constexpr char kRefreshVar[] = "ZEMTU_DAMAGE_TEST_REFRESH"; // "news", "podcast" or empty
constexpr char kReportVar[] = "ZEMTU_DAMAGE_TEST_REPORT";   // where the start writes what it saw
constexpr char kBoxSeparator[] = "\n\x1e\n";

} // namespace

// One start of the program in this process, for DamagedStoreProgram: to its main window, the
// refresh or update asked for, and its close. It writes "window 1|0" and the texts of the boxes
// it confirmed to the report file.
TEST(DamagedStoreProgramStart, DISABLED_OneStart)
{
    const QByteArray report = qgetenv(kReportVar);
    if (report.isEmpty())
        GTEST_SKIP() << "started by DamagedStoreProgram only";
    for (const char* var : kHomeVars)
        ::setenv(var, qgetenv(handedName(var).constData()).constData(), 1);
    const QByteArray refresh = qgetenv(kRefreshVar);
    core::SetDbExitAction([](int code) { ADD_FAILURE() << "the program ended with " << code; });
    platform::setNetworkAliveTest([](std::uint32_t* flags) {
        if (flags)
            *flags = platform::kNetworkAliveLan;
        return true;
    });
    bool window = false;
    BoxAnswerer boxes;
    {
        shell::VovadoRer app;
        const bool started = app.InitInstance({QStringLiteral("zemtu")});
        EXPECT_TRUE(started && app.GetMainWnd());
        if (started && app.GetMainWnd()) {
            shell::CMainFrame* main = app.GetMainWnd();
            window = waitFor([&] { return main->isVisible(); }, 10000);
            if (refresh == "news") {
                main->StartRefreshAll(main->NewsTreeRoot());
                EXPECT_TRUE(waitFor([&] {
                    return rawQuery(core::RssDbPath(), "SELECT COUNT(*) FROM RSSNews WHERE news_title LIKE 'Fresh %';").toInt() >= 3 &&
                           core::RefreshThreadCount() == 0;
                }, 30000));
            } else if (refresh == "podcast") {
                main->OnModePodcast();
                auto* frame = qobject_cast<shell::CFramePodcast*>(main->GetFrame(shell::MODE_PODCAST));
                EXPECT_TRUE(frame && frame->IsCreated());
                if (frame && frame->IsCreated()) {
                    podcastviews::CViewPodcastTree* tree = frame->GetTreeView();
                    EXPECT_TRUE(waitFor([&] { return !tree->GetTreeManager()->IsBusy(); }));
                    tree->UpdateNode(tree->GetTreeManager()->GetRoot());
                    EXPECT_TRUE(waitFor([&] {
                        return rawQuery(core::PodcastDbPath(), "SELECT COUNT(*) FROM PodcastItem WHERE item_guid IN "
                                                               "('Episode-31', 'Episode-32', 'Episode-33');").toInt() >= 3;
                    }, 30000));
                    EXPECT_TRUE(waitFor([&] { return !tree->GetTreeManager()->IsBusy(); }));
                }
            }
            boxes.stop();
            QTimer::singleShot(0, main, [main] { main->close(); });
            EXPECT_TRUE(waitFor([&] { return !(app.GetMainWnd() && app.GetMainWnd()->isVisible()); }, 60000));
        }
        EXPECT_EQ(app.ExitInstance(0), 0);
    }
    core::SetDbExitAction(nullptr);
    platform::setNetworkAliveTest({});
    ASSERT_TRUE(testsupport::writeFile(QString::fromLocal8Bit(report),
                                       (QStringLiteral("window %1").arg(window ? 1 : 0) + QLatin1String(kBoxSeparator) +
                                        boxes.texts.join(QLatin1String(kBoxSeparator)))
                                           .toUtf8()));
}

namespace {

struct StoreCase {
    const char* file;
    QString (*path)();
};

const StoreCase kStores[] = {
    {"RSS.db", core::RssDbPath}, // also the stored credentials (RSSAuthInfo)
    {"Watch.db", core::WatchDbPath},
    {"RPT.db", core::RptDbPath},
    {"SearchHistory.db", core::SearchHistoryDbPath},
    {"Podcast.db", core::PodcastDbPath},
    {"Playlist.db", core::PlaylistDbPath},
    {"Dmanager.db", core::DmanagerDbPath},
};

QString itemsXml(const QString& title, int from, int to, bool enclosures, const QString& base)
{
    QString items;
    for (int i = from; i <= to; ++i) {
        items += QStringLiteral("<item><title>%1 %2</title><link>%3/%2.html</link><guid>%1-%2</guid>"
                                "<pubDate>Mon, 01 Jun 2026 08:%4:00 +0000</pubDate><description>d</description>")
                     .arg(title)
                     .arg(i)
                     .arg(base)
                     .arg(i, 2, 10, QLatin1Char('0'));
        if (enclosures)
            items += QStringLiteral("<enclosure url=\"%1/%2.mp3\" length=\"10\" type=\"audio/mpeg\"/>").arg(base).arg(i);
        items += QStringLiteral("</item>");
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>%1</title>"
                          "<link>%2</link><description>c</description>%3</channel></rss>")
        .arg(title, base, items);
}

class DamagedStoreProgram : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(testsupport::MakeQuietProfile());
        auto& p = core::settings().podcast;
        p.UPTALL = 0;
        p.AUTOUPT = 0;
        p.FIRSTRUN = 0; // no default podcast list (its addresses are not ours)
        ASSERT_TRUE(core::GetConfigDataManager()->SaveAll());
        platform::setNetworkAliveTest([](std::uint32_t* flags) {
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return true;
        });
        core::SetDbExitAction([this](int code) { exitCodes.push_back(code); });
        // Every other store file, made as the program makes them.
        podcast::InstallPodcastStore();
        ASSERT_TRUE(core::RecreatePodcastDbs());
        ASSERT_TRUE(search::SearchHistoryDB::CreateTables());
        core::SetPodcastStoreChecks(nullptr);
        base = QString::fromStdString(server.baseUrl());
        server.on("GET", "/news.xml", testsupport::ScriptedResponse{200, "application/rss+xml", {},
                                                                    itemsXml("Fresh", 1, 3, false, base).toStdString()});
        server.on("GET", "/cast.xml", testsupport::ScriptedResponse{200, "application/rss+xml", {},
                                                                    itemsXml("Episode", 1, 33, true, base).toStdString()});
    }
    void TearDown() override
    {
        core::SetDbExitAction(nullptr);
        platform::setNetworkAliveTest({});
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }

    // Rows in every table of the file: 30 in the item tables, 3 elsewhere. Keys are the store's
    // own, parents and channels name row 1, each text names its column and row.
    void seed(const QString& path)
    {
        const QStringList tables = rawQuery(path, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT IN "
                                                  "('sqlite_sequence', 'DBVersion') ORDER BY rowid;")
                                       .split('\n', Qt::SkipEmptyParts);
        for (const QString& table : tables) {
            const QStringList columns = rawQuery(path, QStringLiteral("SELECT name || '|' || lower(type) || '|' || pk FROM "
                                                                      "pragma_table_info('%1');")
                                                           .arg(table))
                                            .split('\n', Qt::SkipEmptyParts);
            const int rows = table == QLatin1String("RSSNews") || table == QLatin1String("PodcastItem") ? 30 : 3;
            for (int r = 1; r <= rows; ++r) {
                QStringList names, values;
                for (const QString& c : columns) {
                    const QStringList f = c.split('|');
                    const QString name = f[0];
                    names << name;
                    if (f[2] != QLatin1String("0") && f[1] == QLatin1String("integer"))
                        values << QStringLiteral("NULL");
                    else if (name.endsWith(QLatin1String("parentid"), Qt::CaseInsensitive) ||
                             name.endsWith(QLatin1String("folderid"), Qt::CaseInsensitive) ||
                             name.endsWith(QLatin1String("channelid"), Qt::CaseInsensitive))
                        values << QStringLiteral("1");
                    else if (name.compare(QLatin1String("channel_xmlURL"), Qt::CaseInsensitive) == 0)
                        values << QStringLiteral("'%1/%2'").arg(base, path.endsWith(QLatin1String("RSS.db")) ? "news.xml" : "cast.xml");
                    else if (name.contains(QLatin1String("enclosure_link")))
                        values << QStringLiteral("'%1/%2.mp3'").arg(base).arg(r);
                    else if (name.contains(QLatin1String("guid")))
                        values << QStringLiteral("'%1-%2'").arg(table.startsWith(QLatin1String("Podcast")) ? "Episode" : "Old").arg(r);
                    else if (f[1].startsWith(QLatin1String("int")))
                        values << QStringLiteral("0");
                    else if (f[1] == QLatin1String("blob"))
                        values << QStringLiteral("x'41'");
                    else
                        values << QStringLiteral("'%1 %2'").arg(name).arg(r);
                }
                ASSERT_EQ(rawExec(path, QStringLiteral("INSERT INTO %1(%2) VALUES (%3);")
                                            .arg(table, names.join(','), values.join(','))),
                          0)
                    << table.toStdString();
            }
        }
    }

    // Every row's key and texts, table by table (all tables, or those named): what must come back.
    static QString rowsOf(const QString& path, const QStringList& only = {})
    {
        QStringList out;
        const QStringList tables = rawQuery(path, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                                                  "'sqlite\\_%' ESCAPE '\\' AND name NOT LIKE '%\\_damaged\\_%' ESCAPE '\\' "
                                                  "AND name NOT LIKE '%\\_removed\\_%' ESCAPE '\\' ORDER BY name;")
                                       .split('\n', Qt::SkipEmptyParts);
        for (const QString& table : tables) {
            if (!only.isEmpty() && !only.contains(table))
                continue;
            const QStringList texts = rawQuery(path, QStringLiteral("SELECT group_concat(name, ' || ''|'' || ') FROM "
                                                                    "pragma_table_info('%1') WHERE pk > 0 OR lower(type) = 'text';")
                                                         .arg(table))
                                          .split('\n');
            const QString columns = texts.value(0).isEmpty() ? QStringLiteral("COUNT(*)") : texts.value(0);
            out << table + QStringLiteral(": ") +
                       rawQuery(path, QStringLiteral("SELECT %1 FROM %2 ORDER BY 1;").arg(columns, table)).replace('\n', ' ');
        }
        return out.join('\n');
    }

    // An index of one page overwritten by the one page of its table: quick check "ok", full check
    // "malformed". The mark is the one a statement that meets the damage leaves.
    static void damage(const QString& path)
    {
        const QString pair = rawQuery(path, "SELECT t.pageno || '|' || i.pageno FROM sqlite_master m "
                                            "JOIN dbstat i ON i.name = m.name JOIN dbstat t ON t.name = m.tbl_name "
                                            "WHERE m.type = 'index' AND (SELECT COUNT(*) FROM dbstat WHERE name = m.name) = 1 "
                                            "AND (SELECT COUNT(*) FROM dbstat WHERE name = m.tbl_name) = 1 "
                                            "AND t.ncell > 0 LIMIT 1;");
        const QStringList pages = pair.split('|');
        ASSERT_EQ(pages.size(), 2) << "no index of one page over a table with rows: " << pair.toStdString();
        ASSERT_TRUE(dbtest::copyPageOver(path, pages[0].toInt(), pages[1].toInt()));
        ASSERT_EQ(dbtest::sqliteTool(path, "PRAGMA quick_check;"), QStringLiteral("ok"));
        ASSERT_NE(dbtest::sqliteTool(path, "PRAGMA integrity_check;"), QStringLiteral("ok"));
        ASSERT_TRUE(testsupport::writeFile(path + QStringLiteral(".damage-found"), "found by a statement\n"));
    }

    struct Start {
        bool window = false;
        bool passed = false; // the start's own checks
        QStringList boxes;
    };
    // One start in a process of its own; `refresh`: "news", "podcast" or empty.
    Start start(const QString& refresh)
    {
        static int n = 0;
        const QString runtime = home().path(QStringLiteral("runtime-%1").arg(++n));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString report = home().path(QStringLiteral("start-%1.txt").arg(n));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* var : kHomeVars)
            env.insert(QString::fromLatin1(handedName(var)), qEnvironmentVariable(var));
        env.insert(QString::fromLatin1(handedName("XDG_RUNTIME_DIR")), runtime);
        env.insert(QString::fromLatin1(kRefreshVar), refresh);
        env.insert(QString::fromLatin1(kReportVar), report);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=DamagedStoreProgramStart.DISABLED_OneStart"),
                       QStringLiteral("--gtest_also_run_disabled_tests")});
        Start s;
        if (!program.waitForStarted(30000) || !program.waitForFinished(240000)) {
            program.kill();
            program.waitForFinished(10000);
            ADD_FAILURE() << "the start did not end";
            return s;
        }
        const QString output = QString::fromUtf8(program.readAll());
        s.passed = program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
        EXPECT_TRUE(s.passed) << output.right(6000).toStdString();
        const QStringList parts = QString::fromUtf8(testsupport::readFile(report)).split(QLatin1String(kBoxSeparator));
        s.window = parts.value(0) == QLatin1String("window 1");
        s.boxes = parts.mid(1);
        s.boxes.removeAll(QString());
        return s;
    }

    static QString asideFiles(const QString& path)
    {
        return QDir(QFileInfo(path).absolutePath())
            .entryList({QFileInfo(path).fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden, QDir::Name)
            .join(' ');
    }

    testsupport::LoopbackHttpServer server;
    QString base;
    std::vector<int> exitCodes;
};

} // namespace

TEST_F(DamagedStoreProgram, EveryStoreComesBackWholeAndTakesNewItems)
{
    for (const StoreCase& store : kStores) {
        SCOPED_TRACE(store.file);
        const QString path = store.path();
        ASSERT_TRUE(QFileInfo::exists(path));
        ASSERT_NO_FATAL_FAILURE(seed(path));
        const bool news = path == core::RssDbPath();
        const bool podcast = path == core::PodcastDbPath();
        // The refresh and the update write the channels and add items: the other tables must be
        // as they were (in RSS.db the stored credentials), the old items all there.
        const QStringList untouched = news      ? QStringList{QStringLiteral("RSSAuthInfo"), QStringLiteral("RSSFolder")}
                                      : podcast ? QStringList{QStringLiteral("PodcastFolder")}
                                                : QStringList();
        const QString before = rowsOf(path, untouched);
        ASSERT_NO_FATAL_FAILURE(damage(path));

        // The repair, then the refresh or update of its store.
        const Start first = start(news ? QStringLiteral("news") : podcast ? QStringLiteral("podcast") : QString());
        EXPECT_TRUE(first.window);
        std::cout << "[" << store.file << "] first start:\n  " << first.boxes.join("\n--\n").replace('\n', "\n  ").toStdString()
                  << "\n  files: " << asideFiles(path).toStdString() << '\n';
        ASSERT_FALSE(first.boxes.isEmpty()) << "the damage was not seen";
        // What is told is what was done: no in-place promise, no box about permissions, and where
        // the damaged file was kept.
        for (const QString& box : first.boxes) {
            EXPECT_FALSE(box.contains(LoadText(6555))) << box.toStdString();
            EXPECT_FALSE(box.contains(LoadText(30622))) << box.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".damage-found")));
        EXPECT_EQ(dbtest::sqliteTool(path, "PRAGMA integrity_check;"), QStringLiteral("ok"));
        const QString aside = asideFiles(path);
        EXPECT_TRUE(aside.contains(QStringLiteral(".damaged-"))) << aside.toStdString();
        EXPECT_TRUE(first.boxes.last().startsWith(LoadText(30612) + QLatin1Char('\n') + aside.section(' ', 0, 0)))
            << first.boxes.last().toStdString();
        EXPECT_EQ(rowsOf(path, untouched), before);
        if (news) {
            EXPECT_EQ(rawQuery(path, "SELECT COUNT(*) FROM RSSNews WHERE news_title LIKE 'news_title %';"), QStringLiteral("30"));
        }
        if (podcast) {
            EXPECT_EQ(rawQuery(path, "SELECT COUNT(*) FROM PodcastItem WHERE item_title LIKE 'item_title %';"), QStringLiteral("30"));
        }

        // Nothing to ask or repair any more.
        const QString after = rowsOf(path);
        const Start second = start(QString());
        EXPECT_TRUE(second.window);
        EXPECT_TRUE(second.boxes.isEmpty()) << second.boxes.join("\n--\n").toStdString();
        std::cout << "[" << store.file << "] second start: " << second.boxes.size() << " boxes; files: "
                  << asideFiles(path).toStdString() << '\n';
        EXPECT_EQ(asideFiles(path), aside);
        EXPECT_EQ(rowsOf(path), after);
    }
}
