// The real download manager, reached only through SendAction: against loopback nginx (states,
// files and store, the transition table, resume by Range) and a scripted server (how partial
// files end).
#include "tests/podcast/download_fixture.h"
#include "tests/support/full_disk.h"
#include "tests/support/loopback_http.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_ca.h"

#include "platform/http.h"
#include "podcast/download/download_transfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

using namespace dltest;

namespace {

// Runs an nginx for each test on a free port. The locations serve the same folder at different
// speeds: /slow/ and /crawl/ leave time to act in mid-transfer, and /norange/ also ignores ranges.
// /shrink/ has a file of its own, which a test can replace without touching big.bin.
class NginxDownloads : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        port = testsupport::freeLoopbackPort();
        for (int i = 0; i < 3; ++i) {
            // Size and seed differ from file to file (307,200, 307,977 and 308,754 bytes), so
            // content saved under the wrong name would show.
            files << randomBytes(300 * 1024 + i * 777, 17 + i);
            ASSERT_TRUE(site.write(QStringLiteral("www/f%1.bin").arg(i), files.back()));
        }
        big = randomBytes(2 * 1024 * 1024, 99);
        ASSERT_TRUE(site.write(QStringLiteral("www/big.bin"), big));
        ASSERT_TRUE(site.makeWritableFolder(QStringLiteral("log")));
        ASSERT_TRUE(site.write(QStringLiteral("www/shrink/s.bin"), big));
        // The log format puts path, status and Range header side by side, which lets tests search
        // the log for strings such as 416 "bytes=N-. The port fills %1 first; the second arg()
        // call then fills all places of %2 and %3.
        QString blocks = QStringLiteral(
            "  log_format dl '$request_uri $status \"$http_range\" $body_bytes_sent';\n"
            "  server { listen 127.0.0.1:%1; root %2; access_log %3 dl;\n"
            "    location /slow/ { alias %2/; limit_rate 400k; }\n"
            "    location /crawl/ { alias %2/; limit_rate 100k; }\n"
            "    location /norange/ { alias %2/; limit_rate 400k; max_ranges 0; }\n"
            "    location /shrink/ { limit_rate 400k; }\n"
            "  }\n")
                                   .arg(port)
                                   .arg(site.path(QStringLiteral("www")), site.path(QStringLiteral("log/access.log")));
        // https from a certificate of the test's own authority.
        QDir().mkpath(site.path(QStringLiteral("ca")));
        ca = std::make_unique<testsupport::TestCa>(site.path(QStringLiteral("ca")));
        // TLS is optional: if the certificate cannot be made, tlsPort stays 0 and only the https
        // part of one test is skipped.
        if (ca->ok() && ca->issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1")})) {
            tlsPort = testsupport::freeLoopbackPort();
            blocks += QStringLiteral("  server { listen 127.0.0.1:%1 ssl; ssl_certificate %2; ssl_certificate_key %3;\n"
                                     "    root %4; access_log %5 dl; }\n")
                          .arg(tlsPort)
                          .arg(ca->certPem(QStringLiteral("server")), ca->keyPem(QStringLiteral("server")),
                               site.path(QStringLiteral("www")), site.path(QStringLiteral("log/access.log")));
        }
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();
    }
    void TearDown() override
    {
        // The base class stops the manager, so no transfer is running any more when nginx goes
        // away. TearDown also runs after a skip in SetUp.
        DownloadTest::TearDown();
        platform::http::setCaBundleForTesting(QString());
        nginx.stop();
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
    QString log() const { return QString::fromUtf8(testsupport::readFile(site.path(QStringLiteral("log/access.log")))); }

    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
    QList<QByteArray> files;
    QByteArray big;
    std::unique_ptr<testsupport::TestCa> ca;
    int tlsPort = 0;
};

TEST_F(NginxDownloads, QueuedRunningCompleteWithTheServedBytesOnDiskAndInTheStore)
{
    start();
    // With a single connection the files run one after the other, which makes the queued state of
    // the second and third observable.
    setLimits(1, 0);
    std::vector<DownloadFile> added;
    for (int i = 0; i < 3; ++i)
        added.push_back(add(url(QStringLiteral("/slow/f%1.bin").arg(i)), QStringLiteral("f%1.bin").arg(i), 100 + i));
    // The records are copies from the moment of adding, so they still say queued although the
    // first download may have started since.
    for (const auto& f : added)
        EXPECT_EQ(f.state, DL_QUEUED);
    ASSERT_TRUE(waitState(added[0].file_id, DL_DOWNLOADING, 3s));
    EXPECT_EQ(stateOf(added[1].file_id), DL_QUEUED);
    EXPECT_EQ(stateOf(added[2].file_id), DL_QUEUED);
    // An upper bound, because the first transfer could end at any moment.
    EXPECT_LE(GetDManagerThread()->RunningCount(), 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitState(added[i].file_id, DL_FINISHED, 20s)) << i;
        const DownloadFile f = get(added[i].file_id);
        EXPECT_EQ(f.file_length, quint64(files[i].size()));
        EXPECT_EQ(f.file_downlength, quint64(files[i].size()));
        EXPECT_TRUE(sameFile(localFile(f.file_title), site.path(QStringLiteral("www/f%1.bin").arg(i))));
        // 3 in both tables is how a finished download is stored.
        EXPECT_EQ(storedState(f.file_id), "3|3");
        EXPECT_EQ(QFileInfo(localFile(f.file_title)).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    }
    EXPECT_EQ(frame->count("media"), 3);
    // The comparison yields 1 for a row whose two lengths match, so "1,1,1" proves both the match
    // and that there are three rows.
    EXPECT_EQ(sqlite(dbPath(), "SELECT group_concat(file_length = file_downlength) FROM FileBody"), "1,1,1");
}

// A disk that fills mid-download: the row says why it failed, and Start All, once space was
// freed, resumes it where its file ends and completes it.
TEST_F(NginxDownloads, AFullDiskFailsWithItsCauseAndStartAllResumesIt)
{
    start();
    // 2 MiB at 400 KB a second takes about five seconds, enough time for the disk to fill while
    // the transfer is running.
    const DownloadFile f = add(url(QStringLiteral("/slow/big.bin")), QStringLiteral("big.bin"), 5);
    ASSERT_TRUE(waitState(f.file_id, DL_DOWNLOADING, 3s));
    // Without a stored position there would be nothing to keep, and the checks on the resume
    // further down would be empty.
    ASSERT_TRUE(waitResumePoint(f.file_id));
    {
        // One disk for the episodes and the download store.
        testsupport::FullDisk disk(QFileInfo(filesRoot).absolutePath());
        // The wait belongs inside this block: the failure must be reached while the disk is still
        // full.
        ASSERT_TRUE(waitState(f.file_id, DL_FAILED, 20s));
        EXPECT_GT(disk.refusedWrites(), 0);
    }
    DownloadFile failed = get(f.file_id);
    EXPECT_EQ(failed.failureCode, DR_WRITE_FAILED);
    // The code names the kind of failure and the detail carries the system's errno, so a full disk
    // can be told from other write errors.
    EXPECT_EQ(failed.failureDetail, ENOSPC);
    const quint64 kept = sqlite(dbPath(), "SELECT proc_resume FROM FileProc").toULongLong();
    EXPECT_GT(kept, 0u);
    // The stored position may lag behind the file but not lead it. Resuming beyond the end of the
    // file would leave a gap in it.
    EXPECT_LE(kept, quint64(QFileInfo(localFile("big.bin")).size()));

    // Space freed, by cutting the partial file among others: Start All takes the failed
    // download up again where its file now ends, and the file gets no hole.
    const quint64 cut = kept / 2;
    ASSERT_EQ(::truncate(QFile::encodeName(localFile("big.bin")).constData(), off_t(cut)), 0);
    EXPECT_EQ(GetDManagerThread()->SendAction(WM_DM_START_ALL), 0);
    ASSERT_TRUE(waitState(f.file_id, DL_FINISHED, 30s)) << get(f.file_id).state;
    EXPECT_TRUE(sameFile(localFile("big.bin"), site.path(QStringLiteral("www/big.bin"))));
    // A later success clears the earlier failure back to -1.
    EXPECT_EQ(get(f.file_id).failureCode, -1);
    EXPECT_TRUE(log().contains(QStringLiteral("\"bytes=%1-\"").arg(cut))) << log().toStdString();
}

TEST_F(NginxDownloads, StopResumeStopAllStartAllRemoveAndRestart)
{
    start();
    // At 100 KB a second the 2 MiB need about twenty seconds, so the download is still under way
    // through the stops and starts that follow.
    const DownloadFile f = add(url(QStringLiteral("/crawl/big.bin")), QStringLiteral("big.bin"), 5);
    ASSERT_TRUE(waitState(f.file_id, DL_DOWNLOADING, 3s));
    waitResumePoint(f.file_id); // past the first block written
    const auto stopAt = std::chrono::steady_clock::now();
    GetDManagerThread()->SendAction(WM_DM_STOP_FILE, const_cast<DownloadFile&>(f));
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1s) << "a stop cancels the transfer at once";
    EXPECT_EQ(stateOf(f.file_id), DL_STOPPED);
    // 0 in both tables is how a stopped download is stored.
    EXPECT_EQ(storedState(f.file_id), "0|0");
    const quint64 resume = sqlite(dbPath(), "SELECT proc_resume FROM FileProc").toULongLong();
    EXPECT_GT(resume, 0u);
    EXPECT_LE(resume, quint64(QFileInfo(localFile("big.bin")).size())) << "the store never runs ahead of the disk";

    // SendAction takes the record by non-const reference and may write to it, so a copy is sent.
    DownloadFile copy = f;
    GetDManagerThread()->SendAction(WM_DM_RESUME_FILE, copy);
    // Queued, and with a free connection started at once.
    EXPECT_THAT(stateOf(f.file_id), ::testing::AnyOf(DL_QUEUED, DL_DOWNLOADING));
    ASSERT_TRUE(waitState(f.file_id, DL_DOWNLOADING, 3s));

    GetDManagerThread()->SendAction(WM_DM_STOP_ALL);
    EXPECT_EQ(stateOf(f.file_id), DL_STOPPED);
    GetDManagerThread()->SendAction(WM_DM_START_ALL);
    EXPECT_THAT(stateOf(f.file_id), ::testing::AnyOf(DL_QUEUED, DL_DOWNLOADING));
    EXPECT_GE(frame->count("reset"), 1);
    ASSERT_TRUE(waitState(f.file_id, DL_DOWNLOADING, 3s));

    // A restart stops what was running until start-all.
    StopDownloadManager();
    EXPECT_EQ(GetDownloadManager(), nullptr);
    // No stop was sent this time: shutting the manager down has itself turned the running download
    // into a stopped one in the store.
    EXPECT_EQ(storedState(f.file_id), "0|0");
    start();
    EXPECT_EQ(stateOf(f.file_id), DL_STOPPED);
    setLimits(3, 0);
    // Owners are not stored: the podcast tree connects its episodes again, then starts all.
    DownloadFile owner;
    // The id selects the download, and the two owner fields travel in the same call.
    owner.file_id = f.file_id;
    owner.ownerChannelId = 7;
    owner.ownerItemId = 5;
    GetDManagerThread()->SendAction(WM_DM_GET_FILE, owner);
    GetDManagerThread()->SendAction(WM_DM_START_ALL);
    // Faster now: the rest from the plain location.
    ASSERT_TRUE(waitState(f.file_id, DL_FINISHED, 60s));
    EXPECT_TRUE(sameFile(localFile("big.bin"), site.path(QStringLiteral("www/big.bin"))));
    EXPECT_EQ(storedState(f.file_id), "3|3");
    // nginx logs a request when it ends: the stopped resume asked from the saved position.
    EXPECT_TRUE(log().contains(QStringLiteral("\"bytes=%1-\"").arg(resume))) << log().toStdString();

    // Removed while waiting: never started.
    setLimits(1, 0);
    // 300 KB at 100 KB a second hold the only connection for about three seconds, so the next
    // download has to wait in the queue and can be removed from there.
    const DownloadFile busy = add(url(QStringLiteral("/crawl/f0.bin")), QStringLiteral("busy.bin"), 8);
    ASSERT_TRUE(waitState(busy.file_id, DL_DOWNLOADING, 3s));
    DownloadFile other = add(url(QStringLiteral("/f1.bin")), QStringLiteral("f1.bin"), 6);
    GetDManagerThread()->SendAction(WM_DM_REMOVE_FILE, other);
    std::this_thread::sleep_for(1200ms);
    EXPECT_FALSE(log().contains(QStringLiteral("/f1.bin")));
    EXPECT_EQ(sqlite(dbPath(), QStringLiteral("SELECT COUNT(*) FROM FileBody WHERE file_id=%1").arg(other.file_id)), "0");
    // No manager: -1 at once.
    StopDownloadManager();
    CDManagerThread idle;
    EXPECT_EQ(idle.SendAction(WM_DM_STOP_ALL), -1);
}

TEST_F(NginxDownloads, HttpsOnTheTestCaA416AndAServerWithoutRanges)
{
    start();
    // A resume of a stopped download: what it asked for and got is in nginx's log.
    auto stopPartWay = [&](const DownloadFile& f) {
        // EXPECT, because ASSERT cannot be used in a lambda that returns a value.
        EXPECT_TRUE(waitState(f.file_id, DL_DOWNLOADING, 3s));
        waitResumePoint(f.file_id);
        DownloadFile copy = f;
        GetDManagerThread()->SendAction(WM_DM_STOP_FILE, copy);
        const quint64 at = sqlite(dbPath(), QStringLiteral("SELECT proc_resume FROM FileProc WHERE proc_fileid=%1").arg(f.file_id))
                               .toULongLong();
        // The position must lie strictly inside the file: at 0 the resume would have no Range to
        // find in the log, and at full size there would be nothing left to fetch.
        EXPECT_GT(at, 0u);
        EXPECT_LT(at, quint64(big.size()));
        return at;
    };

    // max_ranges 0: the Range gets the whole file with 200, so the download starts over once.
    const DownloadFile whole = add(url(QStringLiteral("/norange/big.bin")), QStringLiteral("norange.bin"), 11);
    const quint64 wholeAt = stopPartWay(whole);
    DownloadFile copy = whole;
    GetDManagerThread()->SendAction(WM_DM_RESUME_FILE, copy);
    ASSERT_TRUE(waitState(whole.file_id, DL_FINISHED, 30s));
    EXPECT_TRUE(sameFile(localFile(get(whole.file_id).file_title), site.path(QStringLiteral("www/big.bin"))));
    // Status 200 next to a Range header shows that the server was asked to resume and sent
    // everything. The file comparison above shows that the old part was not kept in front of it.
    EXPECT_TRUE(log().contains(QStringLiteral("/norange/big.bin 200 \"bytes=%1-").arg(wholeAt))) << log().toStdString();
    EXPECT_EQ(storedState(whole.file_id), "3|3");

    // A file that shrank below the saved position: 416, then the new file from its first byte.
    const DownloadFile shrunk = add(url(QStringLiteral("/shrink/s.bin")), QStringLiteral("shrink.bin"), 12);
    const quint64 shrunkAt = stopPartWay(shrunk);
    const QByteArray small = randomBytes(1000, 3);
    // Replaced only after the stop, so the resume asks for a position that the 1,000-byte file no
    // longer has.
    ASSERT_TRUE(site.write(QStringLiteral("www/shrink/s.bin"), small));
    copy = shrunk;
    GetDManagerThread()->SendAction(WM_DM_RESUME_FILE, copy);
    ASSERT_TRUE(waitState(shrunk.file_id, DL_FINISHED, 30s));
    EXPECT_EQ(testsupport::readFile(localFile(get(shrunk.file_id).file_title)), small);
    EXPECT_TRUE(log().contains(QStringLiteral("/shrink/s.bin 416 \"bytes=%1-").arg(shrunkAt))) << log().toStdString();
    // The length from the first attempt, 2,097,152, has to give way to the size of the new file.
    EXPECT_EQ(get(shrunk.file_id).file_length, 1000u);

    // The skip ends the test at this point, which is why the https part comes last: the range
    // checks above have already run.
    if (!tlsPort)
        GTEST_SKIP() << "no test CA: " << ca->error().toStdString();
    // https: verified against the test CA; without it the certificate is refused and nothing is kept.
    platform::http::setCaBundleForTesting(ca->caPem());
    const QString secure = QStringLiteral("https://127.0.0.1:%1/f0.bin").arg(tlsPort);
    const DownloadFile trusted = add(secure, QStringLiteral("tls.bin"), 13);
    ASSERT_TRUE(waitState(trusted.file_id, DL_FINISHED, 20s));
    EXPECT_TRUE(sameFile(localFile(get(trusted.file_id).file_title), site.path(QStringLiteral("www/f0.bin"))));
    platform::http::setCaBundleForTesting(QString());
    const DownloadFile refused = add(secure, QStringLiteral("untrusted.bin"), 14);
    ASSERT_TRUE(waitState(refused.file_id, DL_FAILED, 20s));
    // size() is also 0 for a file that does not exist, so this holds whether an empty file was
    // left or none.
    EXPECT_LE(QFileInfo(localFile(get(refused.file_id).file_title)).size(), 0);
    EXPECT_NE(storedState(refused.file_id), "3|3");
}

TEST_F(NginxDownloads, NetworkLostMidTransferKeepsWhatWasWritten)
{
    start();
    const DownloadFile f = add(url(QStringLiteral("/crawl/big.bin")), QStringLiteral("big.bin"), 5);
    ASSERT_TRUE(waitState(f.file_id, DL_DOWNLOADING, 3s));
    waitResumePoint(f.file_id);
    // The server goes on sending; only the answer of the network test changes, and that alone must
    // end the transfer.
    network = false;
    ASSERT_TRUE(waitState(f.file_id, DL_FAILED, 10s));
    // The query needs no id because this test's store holds one download.
    const QString row = sqlite(dbPath(), "SELECT proc_resume FROM FileProc");
    EXPECT_GT(row.toULongLong(), 0u);
    // Equal, not just lower: after this failure the stored position is exactly the end of the
    // file, so a resume fetches nothing twice.
    EXPECT_EQ(row.toULongLong(), quint64(QFileInfo(localFile("big.bin")).size()));
}

TEST_F(NginxDownloads, PastTheSizeLimitADownloadFails)
{
    // big.bin has 2,048 kB, about twenty times this limit. TearDown restores the setting with the
    // others.
    core::settings().podcast.DLMAXSIZE = 100; // kB
    start();
    const DownloadFile f = add(url(QStringLiteral("/big.bin")), QStringLiteral("big.bin"), 5);
    ASSERT_TRUE(waitState(f.file_id, DL_FAILED, 10s));
    EXPECT_NE(storedState(f.file_id), "3|3");
}

// The scripted server: one row per way a transfer can end.
class ScriptedDownloads : public DownloadTest {};

TEST_F(ScriptedDownloads, PartialFilesAreNeverShownAsFinished)
{
    // What the handlers use is declared before the server, so the server's threads have
    // stopped before it goes (a retry may still be served as the test ends).
    std::atomic<int> shortCalls{0};
    const QByteArray body = randomBytes(200000, 5);
    const std::string bodyS = body.toStdString();
    // Builds the answer that the handlers below vary. With honour unset, a Range is ignored and
    // the whole body is sent. The body is captured by value, so the handler does not depend on the
    // local string.
    auto ranged = [bodyS](const testsupport::RecordedRequest& r, bool honour) {
        testsupport::ScriptedResponse s;
        s.ownRanges = true;
        s.contentType = "application/octet-stream";
        const std::string range = r.header("range");
        // rfind with position 0 tests for a prefix only, without searching the rest of the header.
        if (honour && range.rfind("bytes=", 0) == 0) {
            // stoul stops at the dash, so "bytes=1000-" gives 1000. The answer then carries "bytes
            // 1000-199999/200000", where the middle number is the last index and not the size.
            const size_t from = std::stoul(range.substr(6));
            s.status = 206;
            s.body = bodyS.substr(from);
            s.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(bodyS.size() - 1)
                                                      + "/" + std::to_string(bodyS.size())});
        } else {
            s.body = bodyS;
        }
        return s;
    };
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/ignore-range", [&](const testsupport::RecordedRequest& r) { return ranged(r, false); });
    server.on("GET", "/elsewhere", [&](const testsupport::RecordedRequest& r) {
        testsupport::ScriptedResponse s = ranged(r, false);
        if (!r.header("range").empty()) {
            // Claims partial content but starts at 0 instead of the position asked for. A client
            // that trusted the status alone would append the whole body to its 1,000 bytes.
            s.status = 206;
            s.headers.push_back({"Content-Range", "bytes 0-" + std::to_string(bodyS.size() - 1) + "/" + std::to_string(bodyS.size())});
        }
        return s;
    });
    server.on("GET", "/short-once", [&](const testsupport::RecordedRequest& r) {
        testsupport::ScriptedResponse s = ranged(r, true);
        // The old value is tested, so only the first request is cut off and later ones are served
        // in full. The counter is atomic because handlers run on the server's threads.
        if (shortCalls++ == 0)
            s.dropConnection = true;
        return s;
    });
    server.on("GET", "/short-always", [&](const testsupport::RecordedRequest& r) {
        testsupport::ScriptedResponse s = ranged(r, true);
        s.dropConnection = true;
        return s;
    });
    server.on("GET", "/stall", [&](const testsupport::RecordedRequest& r) {
        testsupport::ScriptedResponse s = ranged(r, true);
        // Longer than the fixture's stall limit allows, so the download has to give up before the
        // answer comes.
        s.delayMs = 5000;
        return s;
    });
    testsupport::ScriptedResponse denied;
    denied.status = 401;
    denied.headers.push_back({"WWW-Authenticate", "Basic realm=\"x\""});
    server.on("GET", "/auth", denied);
    testsupport::ScriptedResponse toFile;
    toFile.status = 302;
    // A redirect to a local file must not be followed; the search for "root:" below would reveal
    // its content.
    toFile.headers.push_back({"Location", "file:///etc/passwd"});
    server.on("GET", "/to-file", toFile);

    // The store is created before the manager starts, so records can be inserted as if an earlier
    // run had left them.
    ASSERT_TRUE(PrepareDownloadDB());
    // A download that stopped after 1,000 bytes, for the servers that do not resume.
    auto stopped = [&](const QString& path, const QString& name) {
        DownloadRecord r;
        r.file.file_link = QString::fromStdString(server.url(path.toStdString()));
        r.file.file_path = QStringLiteral("chan");
        r.file.file_title = name;
        r.file.ownerItemId = 1;
        // The record and the file on disk agree on 1,000 bytes. A resume that wrongly appended the
        // full body would end with 201,000 bytes and fail the comparison.
        r.proc.proc_length = r.proc.proc_resume = 1000;
        EXPECT_TRUE(InsertDownloadFile(r));
        EXPECT_TRUE(testsupport::writeFile(localFile(name), body.left(1000)));
        return r.file.file_id;
    };
    const int ignoreId = stopped("/ignore-range", "ignore.bin");
    const int elsewhereId = stopped("/elsewhere", "elsewhere.bin");
    start();
    // Ten connections for nine downloads, so a stalled row does not keep another one waiting.
    setLimits(10, 0);
    for (int id : {ignoreId, elsewhereId}) {
        DownloadFile f;
        f.file_id = id;
        GetDManagerThread()->SendAction(WM_DM_RESUME_FILE, f);
    }
    struct Row {
        const char* path;
        int state;
        bool complete;
        // Left out of the table below and filled in when the row's download is added.
        int id = 0;
    } rows[] = {
        {"/short-once", DL_FINISHED, true},
        {"/short-always", DL_FAILED, false},
        {"/stall", DL_FAILED, false},
        {"/missing", DL_FAILED, false},
        {"/auth", DL_FAILED, false},
        {"/to-file", DL_FAILED, false},
        {"mms://127.0.0.1/x", DL_FAILED, false},
    };
    for (auto& row : rows) {
        const QString p = QString::fromLatin1(row.path);
        const QString link = p.startsWith('/') ? QString::fromStdString(server.url(row.path)) : p;
        row.id = add(link, p.mid(p.lastIndexOf('/') + 1) + QStringLiteral(".bin"), 2).file_id;
    }
    for (int id : {ignoreId, elsewhereId}) {
        ASSERT_TRUE(waitState(id, DL_FINISHED, 20s)) << id;
        const DownloadFile f = get(id);
        EXPECT_EQ(testsupport::readFile(localFile(f.file_title)), body) << f.file_title.toStdString();
        EXPECT_EQ(storedState(id), "3|3");
    }
    for (const auto& row : rows) {
        ASSERT_TRUE(waitState(row.id, row.state, 30s)) << row.path << " ends in " << stateOf(row.id);
        const DownloadFile f = get(row.id);
        const QByteArray onDisk = testsupport::readFile(localFile(f.file_title));
        // A failed row may leave part of the data on disk, as long as it does not pass for the
        // complete file.
        if (row.complete)
            EXPECT_EQ(onDisk, body) << row.path;
        else
            EXPECT_NE(onDisk, body) << row.path;
        EXPECT_EQ(storedState(row.id), QStringLiteral("%1|%1").arg(row.state)) << row.path;
        EXPECT_FALSE(onDisk.contains("root:")) << row.path;
    }
    // 401 without an account fails at once: one request, no retry.
    int authRequests = 0, rangeRequests = 0;
    std::vector<std::string> ignoreRanges;
    for (const auto& r : server.requests()) {
        // The comparison adds 0 or 1, so this counts the matching requests.
        authRequests += r.path == "/auth";
        if (r.path == "/ignore-range")
            ignoreRanges.push_back(r.header("range"));
        if (r.path == "/short-once" && !r.header("range").empty())
            ++rangeRequests;
    }
    EXPECT_EQ(authRequests, 1);
    // A 200 to a Range: one restart from the first byte.
    EXPECT_EQ(ignoreRanges, (std::vector<std::string>{"bytes=1000-", ""}));
    // The first request had no Range, so this one is the single resume after the dropped
    // connection.
    EXPECT_EQ(rangeRequests, 1);
}

TEST_F(ScriptedDownloads, SiteAccountOnlyInAnswerToItsOwn401)
{
    testsupport::LoopbackHttpServer server;
    // A second loopback address counts as a different host, so the redirect leads away from the
    // site the account belongs to.
    testsupport::LoopbackHttpServer other("127.0.0.2");
    server.on("GET", "/ep/a.mp3", [](const testsupport::RecordedRequest& r) {
        testsupport::ScriptedResponse s;
        // The body is given out only once credentials arrive, so finding "episode" on disk proves
        // that they were sent after the 401.
        if (r.header("authorization").empty()) {
            s.status = 401;
            s.headers.push_back({"WWW-Authenticate", "Basic realm=\"x\""});
        } else {
            s.body = "episode";
        }
        return s;
    });
    testsupport::ScriptedResponse away;
    away.status = 302;
    away.headers.push_back({"Location", other.url("/b.mp3")});
    server.on("GET", "/ep/away.mp3", away);
    testsupport::ScriptedResponse b;
    b.body = "other";
    other.on("GET", "/b.mp3", b);
    // Set before start(), while no download thread can be reading the accounts, so the lock is not
    // needed yet.
    accounts.siteUser = QStringLiteral("me");
    accounts.sitePassword = QStringLiteral("secret");
    start();
    const DownloadFile a = add(QString::fromStdString(server.url("/ep/a.mp3")), QStringLiteral("a.mp3"), 3);
    const DownloadFile c = add(QString::fromStdString(server.url("/ep/away.mp3")), QStringLiteral("away.mp3"), 4);
    ASSERT_TRUE(waitState(a.file_id, DL_FINISHED, 10s));
    ASSERT_TRUE(waitState(c.file_id, DL_FINISHED, 10s));
    EXPECT_EQ(testsupport::readFile(localFile(get(a.file_id).file_title)), "episode");
    EXPECT_EQ(testsupport::readFile(localFile(get(c.file_id).file_title)), "other");
    const auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    // The two downloads may overlap, so the first request can belong to either; neither may open
    // with credentials.
    EXPECT_TRUE(seen.front().header("authorization").empty()) << "no account before the site asks";
    for (const auto& r : other.requests())
        EXPECT_TRUE(r.header("authorization").empty()) << "no account after a redirect elsewhere";
    // The manager is still running and its lookups append to this list under the same lock.
    std::lock_guard lock(m_accountLock);
    ASSERT_FALSE(lookups.empty());
}

TEST_F(ScriptedDownloads, NamesAreSafeAndUniqueAndResumeNeverRenames)
{
    start();
    ASSERT_TRUE(testsupport::writeFile(localFile("show.mp3"), "old"));
    DownloadFile f;
    f.ownerItemId = 12;
    SetupDownloadFile(f, QStringLiteral("http://127.0.0.1:1/show.mp3"), QStringLiteral("chan"), QStringLiteral("show.mp3"));
    // The plain name is taken by a file on disk, so the item id goes in before the extension.
    EXPECT_EQ(f.file_title, QStringLiteral("show_12.mp3"));
    DownloadFile evil;
    // Decoded, the name would read ../../etc/passwd. The checks cover both the name, which may
    // hold no slash, and the full path, which must stay in the channel's folder.
    SetupDownloadFile(evil, QStringLiteral("http://h/x"), QStringLiteral("chan"), QStringLiteral("..%2f..%2fetc%2fpasswd"));
    EXPECT_FALSE(evil.file_title.contains('/'));
    EXPECT_TRUE(evil.LocalPath().startsWith(filesRoot + QStringLiteral("/chan/")));
    DownloadFile dots;
    // This name contains no slash but stands for the parent folder, so it needs a rule of its own.
    SetupDownloadFile(dots, QStringLiteral("http://h/x"), QStringLiteral("chan"), QStringLiteral(".."));
    EXPECT_NE(dots.file_title, QStringLiteral(".."));
    // Two episodes with one name without a dot never share a file.
    DownloadFile one, two;
    one.ownerItemId = 1;
    two.ownerItemId = 2;
    SetupDownloadFile(one, QStringLiteral("http://127.0.0.1:1/x"), QStringLiteral("chan"), QStringLiteral("episode"));
    // The first download is registered before the second is named, so the second naming has
    // something to clash with.
    ASSERT_EQ(GetDManagerThread()->SendAction(WM_DM_ADD_FILE, one), 0);
    SetupDownloadFile(two, QStringLiteral("http://127.0.0.1:1/x"), QStringLiteral("chan"), QStringLiteral("episode"));
    EXPECT_NE(one.file_title, two.file_title);
    // A resume keeps the stored name.
    GetDManagerThread()->SendAction(WM_DM_STOP_FILE, one);
    GetDManagerThread()->SendAction(WM_DM_RESUME_FILE, one);
    // A resume must go on writing to the file it began; a new unique name at this point would cut
    // it off from its partial data.
    EXPECT_EQ(get(one.file_id).file_title, one.file_title);
}

TEST_F(ScriptedDownloads, SuspendHoldsCallersUntilResume)
{
    start();
    ASSERT_EQ(GetDManagerThread()->SendAction(WM_DM_SUSPEND), 0);
    std::atomic<int> released{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i)
        callers.emplace_back([&] {
            // Starts at a value the manager would not report, so a call that returns without an
            // answer is not counted as released.
            int count = -1;
            GetDManagerThread()->SendAction(WM_DM_COUNT_RUNNING, count);
            if (count == 0)
                ++released;
        });
    // Gives the three threads time to reach the manager. If the gate did not hold, the counter
    // would have risen by now.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(released.load(), 0) << "held at the gate";
    // The resume action has to get past the gate that holds the other callers, or nothing could
    // open it again.
    ASSERT_EQ(GetDManagerThread()->SendAction(WM_DM_RESUME), 0);
    // The threads use local variables by reference and must end before those go out of scope.
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(released.load(), 3);
    std::vector<int> ids;
    EXPECT_EQ(GetDManagerThread()->SendAction(WM_DM_GET_ACTIVE_IDS, ids), 0);
    EXPECT_TRUE(ids.empty());
    DownloadFile unknown;
    unknown.file_id = 999;
    unknown.file_title = QStringLiteral("mine");
    GetDManagerThread()->SendAction(WM_DM_GET_FILE, unknown);
    EXPECT_EQ(unknown.file_title, QStringLiteral("mine")) << "an unknown id leaves the record as it was";
}

TEST_F(ScriptedDownloads, StopDuringTheAccountLookupReturnsInBoundAndOpensNothing)
{
    testsupport::LoopbackHttpServer server;
    testsupport::ScriptedResponse ok;
    ok.body = "x";
    server.on("GET", "/a.mp3", ok);
    std::atomic<bool> inLookup{false};
    // Replaces the fixture's lookup with one that blocks, so that the stop arrives after the
    // download has begun but before it has a connection.
    SetAccountLookup([&](const QString&) {
        inLookup = true;
        std::this_thread::sleep_for(4s); // the database worker is busy elsewhere
        return TransferAccounts{};
    });
    start();
    DownloadFile f = add(QString::fromStdString(server.url("/a.mp3")), QStringLiteral("a.mp3"), 1);
    const auto until = std::chrono::steady_clock::now() + 3s;
    // Without this wait the stop might hit a download that is merely queued, which would test
    // something else.
    while (!inLookup && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(inLookup.load());
    const auto t0 = std::chrono::steady_clock::now();
    GetDManagerThread()->SendAction(WM_DM_STOP_FILE, f);
    // Below the four seconds the lookup sleeps, so the stop must return without waiting for the
    // lookup to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_EQ(stateOf(f.file_id), DL_STOPPED);
    // Outlasts what is left of the lookup. The transfer has then had its chance to go on, and an
    // empty request list shows that it noticed the stop.
    std::this_thread::sleep_for(4500ms);
    EXPECT_TRUE(server.requests().empty()) << "nothing opens after the stop";
}

// A server that sends a burst and then paces the rest: `step` bytes every `interval`.
class PacedServer {
public:
    PacedServer(QByteArray body, int burst, int step, std::chrono::milliseconds interval)
        : m_body(std::move(body)), m_burst(burst), m_step(step), m_interval(interval)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        // The port was left at 0 for the system to choose. Reading it back before the thread
        // starts makes url() valid as soon as the constructor returns.
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PacedServer()
    {
        // The listening socket is closed only after the join, because the thread goes on polling
        // it until it sees the flag.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)); }

private:
    // Serves one connection at a time, one request on each. A client that connects meanwhile waits
    // in the listen queue until the current transfer ends.
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 50 ms limit brings the loop back to m_stop when no client comes; a plain accept
            // would block the destructor.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string request;
            char buffer[1024];
            // The request may arrive in pieces, so reading goes on until the blank line that ends
            // the headers, or until the client closes.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            // A resume ("Range: bytes=N-") is answered from N, burst first as well.
            qsizetype from = 0;
            // 13 is the length of "Range: bytes=", and stoll stops at the dash. Without the header
            // the answer starts at 0.
            if (const size_t r = request.find("Range: bytes="); r != std::string::npos)
                from = qsizetype(std::stoll(request.substr(r + 13)));
            std::string head = from > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-"
                    + std::to_string(m_body.size() - 1) + "/" + std::to_string(m_body.size()) + "\r\n"
                                        : std::string("HTTP/1.1 200 OK\r\n");
            // The length counts only what is still to come, not the whole body. Closing the
            // connection matches the loop, which reads a single request from it.
            head += "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(m_body.size() - from)
                + "\r\nConnection: close\r\n\r\n";
            const qsizetype burstEnd = std::min<qsizetype>(from + m_burst, m_body.size());
            // MSG_NOSIGNAL turns a write to a client that has gone into an error return; otherwise
            // SIGPIPE could end the test process.
            bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0
                && ::send(fd, m_body.constData() + from, size_t(burstEnd - from), MSG_NOSIGNAL) > 0;
            // Ends at the last byte, at a failed send, which is how a client hanging up is
            // noticed, or at the stop flag. The final piece is cut to what remains.
            for (qsizetype at = burstEnd; open && at < m_body.size() && !m_stop; at += m_step) {
                std::this_thread::sleep_for(m_interval);
                open = ::send(fd, m_body.constData() + at, size_t(std::min<qsizetype>(m_step, m_body.size() - at)), MSG_NOSIGNAL) > 0;
            }
            ::close(fd);
        }
    }

    QByteArray m_body;
    int m_burst, m_step;
    std::chrono::milliseconds m_interval;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A server that never goes silent but sends less than the speed floor fails the download and
// keeps what came; one just above the floor finishes.
TEST_F(ScriptedDownloads, ATrickleBelowTheSpeedFloorFailsAndKeepsItsResumePoint)
{
    // The floor of 1,024 lies between the rates of the two servers below, so one has to fail and
    // the other to finish.
    SetDownloadSpeedFloor({1024, 2});
    // The fixture's TearDown does not reset the floor. A destructor also runs when an ASSERT
    // leaves the test early, so later tests do not inherit it.
    struct Restore {
        ~Restore() { SetDownloadSpeedFloor({}); }
    } restore;
    const QByteArray body = randomBytes(60000, 8);
    // A byte every 400 ms keeps the stall limit from acting, so the speed floor has to end this
    // one; the 52,000 bytes after the burst would take almost six hours.
    PacedServer trickle(body, 8000, 1, 400ms); // 2.5 bytes/s, a byte well within the stall limit
    // After the burst of 1,000, the other 11,000 bytes go out in 22 pieces over about 4.4 seconds.
    PacedServer slow(body.left(12000), 1000, 500, 200ms); // 2,500 bytes/s
    start();
    setLimits(10, 0);
    const int trickleId = add(trickle.url("/t.bin"), QStringLiteral("t.bin"), 1).file_id;
    const int slowId = add(slow.url("/s.bin"), QStringLiteral("s.bin"), 2).file_id;

    ASSERT_TRUE(waitState(slowId, DL_FINISHED, 20s)) << "ends in " << stateOf(slowId);
    EXPECT_EQ(testsupport::readFile(localFile(QStringLiteral("s.bin"))), body.left(12000));
    ASSERT_TRUE(waitState(trickleId, DL_FAILED, 20s)) << "ends in " << stateOf(trickleId);
    EXPECT_EQ(storedState(trickleId), QStringLiteral("%1|%1").arg(DL_FAILED));
    const QByteArray kept = testsupport::readFile(localFile(QStringLiteral("t.bin")));
    // At least the first burst must be kept. It can be more, since a resumed request is answered
    // with a burst of its own.
    EXPECT_GE(kept.size(), 8000);
    EXPECT_LT(kept.size(), body.size());
    // Comparing with the start of the body shows that nothing was left out or written twice where
    // attempts met.
    EXPECT_EQ(kept, body.left(kept.size()));
    EXPECT_EQ(sqlite(dbPath(), QStringLiteral("SELECT proc_resume FROM FileProc WHERE proc_fileid=%1").arg(trickleId)),
              QString::number(kept.size()))
        << "the next start resumes after the bytes on disk";
}

} // namespace

