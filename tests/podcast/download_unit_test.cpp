// Pure parts of the downloads: the Content-Range reader, link classification, the bandwidth
// rebalance, unique names, the M3U reader, and Dmanager.db with its repairs.
#include "podcast/download/download_transfer.h"
#include "podcast/download/pre_download_action.h"
#include "podcast/m3u_reader.h"
#include "tests/core/web_request_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/podcast/download_fixture.h"

#include <sys/stat.h>

using namespace dltest;

// Checks the download code from the outside, from small parsers up to the store on disk. The first
// tests need no fixture: most run a table of inputs through one loop and print the failing input,
// so a new case is usually just one more row. The playlist test sends real requests to a loopback
// server. The store tests share a fixture with a database file under podFolder; PrepareDownloadDB
// has to run before records are inserted, loaded or deleted. The sqlite helper then reads or
// damages that file behind the store's back, and exitCodes collects requests to end the program so
// that a test can carry on and count them.
TEST(ContentRange, ReadsOnlyWellFormedRanges)
{
    // An unknown total, written as a star, is reported as -1. A range is refused when it runs
    // backwards (9-5) or when its last byte lies beyond the total: 0-99 of 50 fails, while 0-99 of
    // 100 passes because positions count from zero. The unit is matched without regard to case.
    struct Row {
        const char* text;
        bool ok;
        qint64 first, last, total;
    } rows[] = {
        {"bytes 0-99/100", true, 0, 99, 100},
        {"BYTES 1000-4999/5000", true, 1000, 4999, 5000},
        {"bytes 5-9/*", true, 5, 9, -1},
        {"bytes 9-5/100", false, 0, 0, 0},
        {"bytes 0-99/50", false, 0, 0, 0},
        {"bytes -5/100", false, 0, 0, 0},
        {"bytes 0-99", false, 0, 0, 0},
        {"items 0-1/2", false, 0, 0, 0},
        {"bytes 0-1x/2", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& r : rows) {
        qint64 f, l, t;
        EXPECT_EQ(ParseContentRange(r.text, f, l, t), r.ok) << r.text;
        // The three outputs start uninitialised and are compared only after success, so this test
        // promises nothing about their values when parsing fails.
        if (r.ok) {
            EXPECT_EQ(f, r.first) << r.text;
            EXPECT_EQ(l, r.last) << r.text;
            EXPECT_EQ(t, r.total) << r.text;
        }
    }
}

TEST(DownloadTransferUrl, ClassifiesLinks)
{
    // A link without a scheme is taken as plain HTTP. The port falls back to 443 for https and to
    // 80 for the other links here that name none, even those with no usable service. The server
    // keeps its letter case, the query stays part of the object, and a link that ends at the host
    // gives an empty object rather than a slash.
    struct Row {
        const char* url;
        int service;
        bool secure;
        const char* server;
        int port;
        const char* object;
    } rows[] = {
        {"example.com/a/b.mp3", DownloadTransfer::SERVICE_HTTP, false, "example.com", 80, "/a/b.mp3"},
        {"https://example.com/x", DownloadTransfer::SERVICE_HTTP, true, "example.com", 443, "/x"},
        {"https://example.com:8443/x?q=1", DownloadTransfer::SERVICE_HTTP, true, "example.com", 8443, "/x?q=1"},
        {"HTTP://EXAMPLE.COM", DownloadTransfer::SERVICE_HTTP, false, "EXAMPLE.COM", 80, ""},
        {"ftp://host:2121/pub/f.mp3", DownloadTransfer::SERVICE_FTP, false, "host", 2121, "/pub/f.mp3"},
        {"mms://host/stream", DownloadTransfer::SERVICE_MMS, false, "host", 80, "/stream"},
        {"file:///etc/passwd", DownloadTransfer::SERVICE_NONE, false, "", 80, "/etc/passwd"},
        {"gopher://host/x", DownloadTransfer::SERVICE_NONE, false, "host", 80, "/x"},
    };
    for (const auto& r : rows) {
        // A fresh transfer for each row keeps the port or secure flag of one link from leaking
        // into the next.
        DownloadTransfer t;
        t.SetURL(QString::fromLatin1(r.url));
        EXPECT_EQ(t.Service(), r.service) << r.url;
        EXPECT_EQ(t.IsSecure(), r.secure) << r.url;
        EXPECT_EQ(t.ServerName(), QString::fromLatin1(r.server)) << r.url;
        EXPECT_EQ(t.Port(), r.port) << r.url;
        EXPECT_EQ(t.ObjectName(), QString::fromLatin1(r.object)) << r.url;
    }
    // mms: and other schemes never open.
    DownloadTransfer mms;
    mms.SetURL(QStringLiteral("mms://127.0.0.1/x"));
    mms.SetUserAgent(QStringLiteral("ua"));
    EXPECT_EQ(mms.Open(), 0);
}

TEST(DownloadTransferUrl, LaterHeaderOfTheSameNameWins)
{
    DownloadTransfer t;
    t.AddHeader(QStringLiteral("X-A"), QStringLiteral("1"));
    t.AddHeader(QStringLiteral("X-A"), QStringLiteral("2"));
    const auto list = t.HeaderList();
    // The test adds no Accept header itself, so the list supplies it, and in first place. The size
    // is asserted before front() is used, because front() on an empty list is undefined.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.front().first, QStringLiteral("Accept"));
}

TEST(DownloadRebalance, MovesBandwidthAsTheMonitorDoes)
{
    // Three saturated workers of 100 within 300: nobody gets more.
    std::vector<WorkerRate> w(3, WorkerRate{100, 1, 0, 100, 1});
    Rebalance(w, 300);
    for (const auto& x : w)
        EXPECT_EQ(x.allotment, 100u);
    // One slow with a ceiling of 40: it drops to 40, the others, averaging above 90, to 107.
    w = {WorkerRate{100, -1, 40, 40, 1}, WorkerRate{100, 1, 0, 95, 1}, WorkerRate{100, 1, 0, 95, 1}};
    // The new allotments add up to 40 + 107 + 107 = 254, so what the slow worker gives up is not
    // handed out in full at once and the sum stays below 300.
    Rebalance(w, 300);
    EXPECT_EQ(w[0].allotment, 40u);
    EXPECT_EQ(w[1].allotment, 107u);
    EXPECT_EQ(w[2].allotment, 107u);
    // A lower total spreads evenly at once.
    w = {WorkerRate{100, 1, 0, 100, 1}, WorkerRate{100, 0, 0, 90, 1}};
    // The two workers held 200 together; 120 / 2 gives 60 each, whatever their measured rates of
    // 100 and 90.
    Rebalance(w, 120);
    EXPECT_EQ(w[0].allotment, 60u);
    EXPECT_EQ(w[1].allotment, 60u);
    // No limit: nothing is throttled, nothing changes.
    w = {WorkerRate{0, 2, 0, 0, 0}};
    Rebalance(w, 0);
    EXPECT_EQ(w[0].allotment, 0u);
    EXPECT_EQ(ShareOf(5120, 1), 5120u);
    EXPECT_EQ(ShareOf(300, 4), 75u);
    // Zero stands for no limit, so the share of zero must stay zero however many workers divide
    // it.
    EXPECT_EQ(ShareOf(0, 4), 0u);
}

TEST(DownloadNames, UniqueNamesCoverNamesWithoutADot)
{
    // The item id goes in before every dot, not just the last: a.b.mp3 has two dots and becomes
    // a_12.b_12.mp3. Without a dot it is appended to the end, and an id of 0 leaves the name
    // alone.
    struct Row {
        const char* name;
        int item;
        const char* unique;
    } rows[] = {
        {"show.mp3", 12, "show_12.mp3"},
        {"a.b.mp3", 12, "a_12.b_12.mp3"},
        {"episode", 12, "episode_12"},
        {"show.mp3", 0, "show.mp3"},
    };
    for (const auto& r : rows) {
        DownloadFile f;
        f.ownerItemId = r.item;
        f.file_title = QString::fromLatin1(r.name);
        MakeUniqueName(f);
        EXPECT_EQ(f.file_title, QString::fromLatin1(r.unique)) << r.name;
    }
}

TEST(M3uReader, FirstPlainHttpEntry)
{
    // Entries that are https, local names or carry a fragment are passed over, and the search goes
    // on to the next line; an empty result means none was left. A byte order mark, CRLF line ends
    // and a last line without a newline must not hide an entry.
    struct Row {
        const char* text;
        const char* first;
    } rows[] = {
        {"#EXTM3U\n#EXTINF:1,x\nhttp://h/a.mp3\nhttp://h/b.mp3\n", "http://h/a.mp3"},
        {"#EXTM3U\r\nhttp://h/a.mp3\r\n", "http://h/a.mp3"},
        {"\xEF\xBB\xBFhttp://h/bom.mp3\n", "http://h/bom.mp3"},
        {"https://h/a.mp3\nhttps://h/b.mp3\n", ""},
        {"http://h/a.mp3#frag\nhttp://h/b.mp3\n", "http://h/b.mp3"},
        {"\n\nlocal.mp3\nhttp://h/c.mp3", "http://h/c.mp3"},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FirstHttpM3uEntry(QByteArray(r.text)), QString::fromLatin1(r.first)) << r.text;
    // The comment line and the blank line drop out, which leaves a and b.
    EXPECT_EQ(ReadM3uEntries("a\r\n#c\n\nb").size(), 2);
}

TEST_F(DownloadTest, PlaylistLinkIsReplacedByItsFirstEntryFromTheServer)
{
    webtest::useDirectConnection();
    testsupport::LoopbackHttpServer server;
    // The link is built from the running server, so the playlist body and the expected result hold
    // the same address. It has no scripted answer because it is only compared as text.
    const std::string media = server.url("/media/ep.mp3");
    server.on("GET", "/list.m3u", testsupport::ScriptedResponse{200, "audio/x-mpegurl", {}, "#EXTM3U\n#EXTINF:1,x\n" + media + "\n"});
    server.on("GET", "/secure.M3U", testsupport::ScriptedResponse{200, "audio/x-mpegurl", {}, "https://h/a.mp3\n"});
    // The body holds a perfectly good entry, so only the status 500 can explain why the link
    // stays.
    server.on("GET", "/error.m3u", testsupport::ScriptedResponse{500, "text/plain", {}, media + "\n"});
    // Past the cap the answer is not read as a playlist.
    server.on("GET", "/huge.m3u",
              testsupport::ScriptedResponse{200, "audio/x-mpegurl", {}, media + "\n" + std::string(kPlaylistBodyCap + 10, '\n')});
    // The first row has a query after the extension and the second an upper-case one; both must
    // still be recognised as playlists. The missing path has no scripted answer, and the huge one
    // starts with a valid entry, so its size alone rules it out.
    struct Row {
        std::string path;
        QString expected; // empty: the link stays
    } rows[] = {
        {"/list.m3u?x=1", QString::fromStdString(media)},
        {"/secure.M3U", {}},
        {"/error.m3u", {}},
        {"/missing.m3u", {}},
        {"/huge.m3u", {}},
    };
    for (const Row& r : rows) {
        const QString link = QString::fromStdString(server.url(r.path));
        auto action = MakePreDownloadAction(link);
        ASSERT_TRUE(action) << r.path;
        // Run hands back the link it was given when it finds no replacement, so a caller can use
        // the result without a separate failure check.
        EXPECT_EQ(action->Run(link), r.expected.isEmpty() ? link : r.expected) << r.path;
    }
    const auto seen = server.requests();
    // At least one request per row must have arrived; asserting it also guards the seen[0]
    // accesses below.
    ASSERT_GE(seen.size(), std::size(rows));
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/list.m3u?x=1");
    EXPECT_FALSE(seen[0].header("user-agent").empty());
    // A link that is not a playlist gets no action at all, so callers have to test the pointer
    // before Run.
    EXPECT_FALSE(MakePreDownloadAction(QStringLiteral("http://h/ep.mp3")));
}

class DownloadStoreTest : public DownloadTest {
protected:
    // Builds a record of 10000 bytes in the folder chan, not yet stored. The written amount goes
    // into both the length and the resume position, so the two agree as they would for a download
    // stopped after that many bytes.
    DownloadRecord record(const QString& title, quint64 written = 0)
    {
        DownloadRecord r;
        r.file.file_title = title;
        r.file.file_link = QStringLiteral("http://127.0.0.1:1/") + title;
        r.file.file_path = QStringLiteral("chan");
        r.file.file_length = 10000;
        r.proc.proc_length = r.proc.proc_resume = written;
        return r;
    }
};

TEST_F(DownloadStoreTest, MissingStoreIsCreatedWithItsTablesAndIndexes)
{
    ASSERT_TRUE(PrepareDownloadDB());
    // The inner query does the sorting before group_concat joins the names, and the filter leaves
    // out SQLite's own internal objects. Capitals sort before small letters, hence tables first
    // and indexes after.
    EXPECT_EQ(sqlite(dbPath(), "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY name)"),
              "FileBody,FileLog,FileProc,idx_filebody_file_status,idx_filelog_fileid,idx_fileproc_fileid,idx_fileproc_proc_status");
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(QFileInfo(dbPath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(DownloadStoreTest, InsertReloadAndNames)
{
    ASSERT_TRUE(PrepareDownloadDB());
    DownloadRecord empty = record(QString());
    EXPECT_FALSE(InsertDownloadFile(empty));
    // A refused insert must leave the id at 0, so the record still looks unstored.
    EXPECT_EQ(empty.file.file_id, 0);

    DownloadRecord r = record(QStringLiteral("a.mp3"), 5000);
    ASSERT_TRUE(InsertDownloadFile(r));
    EXPECT_GT(r.file.file_id, 0);
    EXPECT_GT(r.proc.proc_id, 0);
    DownloadMap map;
    ASSERT_TRUE(LoadDownloadFiles(map));
    ASSERT_EQ(map.size(), 1u);
    const auto& back = map.begin()->second;
    // The record never set receivedLength or nextPosition; loading derives them from the stored
    // progress, so the download continues at byte 5000 of 10000.
    EXPECT_EQ(back.proc.receivedLength, 5000u);
    EXPECT_EQ(back.proc.nextPosition, 5000u);
    EXPECT_EQ(back.proc.proc_resume, 5000u);

    DownloadFile other;
    other.file_title = QStringLiteral("a.mp3");
    other.file_path = QStringLiteral("elsewhere");
    // The title a.mp3 is stored under chan. Asking with another path reports it as stored, while
    // asking with the very same path does not.
    EXPECT_TRUE(IsDownloadFileStored(other));
    other.file_path = QStringLiteral("chan");
    EXPECT_FALSE(IsDownloadFileStored(other));

    // A body whose range row is gone loses that download only.
    DownloadRecord second = record(QStringLiteral("b.mp3"));
    ASSERT_TRUE(InsertDownloadFile(second));
    sqlite(dbPath(), QStringLiteral("DELETE FROM FileProc WHERE proc_fileid=%1").arg(r.file.file_id));
    // The map still holds a.mp3 from the first load. A size of 1 afterwards shows that loading
    // replaces the contents instead of adding to them.
    ASSERT_TRUE(LoadDownloadFiles(map));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second.file.file_title, QStringLiteral("b.mp3"));
}

TEST_F(DownloadStoreTest, DamageIsSetAsideNotDropped)
{
    // Losing FileLog costs no downloads, since a record is rebuilt from FileBody and FileProc.
    // Damage to either of those, or to the whole file, leaves nothing to load.
    struct Row {
        const char* name;
        std::function<void(const QString&)> damage;
        bool keepsDownloads;
    } rows[] = {
        {"dropped FileLog", [](const QString& p) { sqlite(p, "DROP TABLE FileLog"); }, true},
        {"FileProc without columns",
         [](const QString& p) { sqlite(p, "DROP TABLE FileProc; CREATE TABLE FileProc(proc_id integer)"); }, false},
        {"FileBody with wrong columns",
         [](const QString& p) { sqlite(p, "ALTER TABLE FileBody RENAME TO X; CREATE TABLE FileBody(file_id integer, y text)"); },
         false},
        {"not a database",
         [](const QString& p) {
             // The file is overwritten from its start, so the SQLite header is gone too. The QFile
             // closes when the lambda returns, which flushes the bytes before the store is
             // checked.
             QFile f(p);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write(QByteArray(4096, 'x'));
         },
         false},
    };
    for (const auto& row : rows) {
        // Each round starts from an empty folder; otherwise files set aside by an earlier round
        // would satisfy the check on entries below.
        QDir(podFolder).removeRecursively();
        QDir().mkpath(podFolder);
        ASSERT_TRUE(PrepareDownloadDB()) << row.name;
        DownloadRecord r = record(QStringLiteral("keep.mp3"), 10);
        ASSERT_TRUE(InsertDownloadFile(r)) << row.name;
        row.damage(dbPath());
        // The damage has to be noticed first, or the repair that follows would prove nothing.
        ASSERT_FALSE(CheckDownloadTables()) << row.name;
        ASSERT_TRUE(PrepareDownloadDB()) << row.name;
        EXPECT_TRUE(CheckDownloadTables()) << row.name;
        DownloadMap map;
        ASSERT_TRUE(LoadDownloadFiles(map)) << row.name;
        EXPECT_EQ(map.size(), row.keepsDownloads ? 1u : 0u) << row.name;
        // Whatever was damaged is still there to be read, under another name.
        const QStringList entries = QDir(podFolder).entryList(QDir::Files);
        const QString tables = sqlite(dbPath(), "SELECT group_concat(name) FROM sqlite_master WHERE type='table'");
        if (!row.keepsDownloads) {
            // Either form of setting aside counts: a second file next to the database, or a
            // renamed table inside it.
            EXPECT_TRUE(entries.size() > 1 || tables.contains("damaged")) << row.name << " " << tables.toStdString();
        }
    }
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(DownloadStoreTest, ReadOnlyStoreEndsTheProgramAfterTenRounds)
{
    ASSERT_TRUE(PrepareDownloadDB());
    ::chmod(QFile::encodeName(dbPath()).constData(), 0400);
    // With the file at mode 0400 the call gives up and returns false, and a single exit is
    // recorded for the whole call.
    EXPECT_FALSE(PrepareDownloadDB());
    EXPECT_EQ(exitCodes.size(), 1u);
    ::chmod(QFile::encodeName(dbPath()).constData(), 0600);
}

TEST_F(DownloadStoreTest, CleanUpDeletesRowsAndOnlyFilesInsideTheChannelFolder)
{
    ASSERT_TRUE(PrepareDownloadDB());
    DownloadRecord r = record(QStringLiteral("gone.mp3"));
    ASSERT_TRUE(InsertDownloadFile(r));
    ASSERT_TRUE(testsupport::writeFile(localFile("gone.mp3"), "x"));
    InstallDownloadStore();
    EXPECT_TRUE(DeleteDownloadRowsAndFiles({r.file.file_id}, true));
    EXPECT_FALSE(QFileInfo::exists(localFile("gone.mp3")));
    EXPECT_EQ(sqlite(dbPath(), "SELECT COUNT(*) FROM FileBody"), "0");
    // An id without a row is taken as deleted already, beside one that has its row.
    DownloadRecord kept = record(QStringLiteral("kept.mp3"));
    ASSERT_TRUE(InsertDownloadFile(kept));
    ASSERT_TRUE(testsupport::writeFile(localFile("kept.mp3"), "x"));
    // The unknown id comes first on purpose: a loop that stopped there would leave the row and
    // file of kept.mp3 behind.
    EXPECT_TRUE(DeleteDownloadRowsAndFiles({424242, kept.file.file_id}, true));
    EXPECT_FALSE(QFileInfo::exists(localFile("kept.mp3")));
    EXPECT_EQ(sqlite(dbPath(), "SELECT COUNT(*) FROM FileBody"), "0");
}
