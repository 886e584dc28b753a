// Downloads against real peers that our fixture would only imitate: a manager killed with
// SIGKILL at a few moments and started again (nginx logs where each resume asks from), and FTP
// through vsftpd (anonymous, the server's size, REST to resume, a missing file).
#include "tests/podcast/download_fixture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/server_process.h"
#include "tests/support/tinyproxy_server.h"
#include "platform/http.h"

#include <QFileInfo>
#include <QProcess>

#include <spawn.h>
#include <sys/wait.h>

// Runs the download manager against live nginx, vsftpd and tinyproxy servers and checks the result
// in the store, on disk and in server logs. The kill test runs this same binary again as a child
// process, filtered down to the one child test, and steers it through DL_ environment variables.
// Parent and child share only the folders named there, so whatever a new child resumes from must
// have been on disk when the last one died. The FTP and proxy tests run the manager inside the
// test process. A test skips itself when its server program is absent or won't start.
extern char** environ;

#include <csignal>

using namespace dltest;

namespace {

// The child half of the kill test: runs the manager over the folders it is given until it is
// killed, or, with DL_FINISH, until the download is complete.
TEST(DownloadChild, RunsTheManagerUntilKilled)
{
    // In an ordinary run of the whole binary the variable is unset and the test skips. Otherwise
    // it would keep a manager running for the full 120 seconds.
    if (qEnvironmentVariableIsEmpty("DL_CHILD"))
        GTEST_SKIP() << "only as the child of the kill test";
    // This test has no fixture, so it does the setup itself. The folders come from the parent,
    // which passes the same ones to each child in turn.
    core::settings().root.GPODPATH = qEnvironmentVariable("DL_POD");
    core::settings().root.GPODFILEPATH = qEnvironmentVariable("DL_FILES");
    core::settings().podcast.MAXBW = 0;
    // A fixed answer keeps the result independent of the machine's real network state.
    platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
    SetAccountLookup([](const QString&) { return TransferAccounts{}; });
    ASSERT_TRUE(StartDownloadManager());
    auto manager = GetDManagerThread();
    std::vector<DownloadFile> all;
    manager->SendAction(WM_DM_GET_ALL_FILES, all);
    int id = 0;
    // An empty list means this is the first child, which adds the download. A later child finds
    // the stored entry and starts that one again, since adding it anew would bypass the resume
    // under test.
    if (all.empty()) {
        DownloadFile f;
        f.ownerItemId = 1;
        SetupDownloadFile(f, qEnvironmentVariable("DL_URL"), QStringLiteral("chan"), QStringLiteral("big.bin"));
        manager->SendAction(WM_DM_ADD_FILE, f);
        id = f.file_id;
    } else {
        id = all.front().file_id;
        DownloadFile owner;
        owner.file_id = id;
        owner.ownerItemId = 1;
        manager->SendAction(WM_DM_GET_FILE, owner);
        manager->SendAction(WM_DM_START_ALL);
    }
    // The deadline keeps an orphaned child from running forever. Reaching it is no test failure in
    // this process; the parent judges the outcome from the file and the store.
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        DownloadFile f;
        f.file_id = id;
        manager->SendAction(WM_DM_GET_FILE, f);
        // Without DL_FINISH the loop goes on even after the download completes, so the parent's
        // SIGKILL still meets a running process.
        if (f.state == DL_FINISHED && !qEnvironmentVariableIsEmpty("DL_FINISH"))
            break;
        std::this_thread::sleep_for(50ms);
    }
    StopDownloadManager();
}

class KilledManager : public DownloadTest {};

TEST_F(KilledManager, ResumesFromWhatTheDiskHoldsAfterSigkill)
{
    if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
        GTEST_SKIP() << "nginx is not installed";
    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    const int port = testsupport::freeLoopbackPort();
    // 4 MiB at nginx's 600k (614,400 bytes a second) takes about 6.8 seconds on one connection.
    // The three kills come after 1.5, 2.2 and 0.9 seconds, 4.6 in total or at most about 2.8 MB,
    // so each should land in the middle of the transfer.
    const QByteArray big = randomBytes(4 * 1024 * 1024, 7);
    ASSERT_TRUE(site.write(QStringLiteral("www/big.bin"), big));
    ASSERT_TRUE(site.makeWritableFolder(QStringLiteral("log")));
    // The range header is logged inside quotes, which the final check relies on for an exact
    // match. The /slow/ location serves the same files as the root, only throttled.
    const QString blocks = QStringLiteral(
        "  log_format dl '$request_uri $status \"$http_range\" $body_bytes_sent';\n"
        "  server { listen 127.0.0.1:%1; root %2; access_log %3 dl;\n"
        "    location /slow/ { alias %2/; limit_rate 600k; } }\n")
                               .arg(port)
                               .arg(site.path(QStringLiteral("www")), site.path(QStringLiteral("log/access.log")));
    if (!nginx.start(site, blocks, port))
        GTEST_SKIP() << nginx.error().toStdString();

    // Both starters are always compiled but runChild calls just one of them, hence maybe_unused on
    // each.
    [[maybe_unused]] auto runChildHere = [&](bool finish, std::chrono::milliseconds killAfter) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DL_CHILD", "1");
        env.insert("DL_POD", podFolder);
        env.insert("DL_FILES", filesRoot);
        env.insert("DL_URL", QStringLiteral("http://127.0.0.1:%1/slow/big.bin").arg(port));
        if (finish)
            env.insert("DL_FINISH", "1");
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("/proc/self/exe"),
                    {QStringLiteral("--gtest_filter=DownloadChild.RunsTheManagerUntilKilled")});
        EXPECT_TRUE(child.waitForStarted(5000));
        if (finish) {
            EXPECT_TRUE(child.waitForFinished(120000));
            EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
            return;
        }
        // The time counts from process start, so it includes the child's own startup before any
        // byte arrives.
        std::this_thread::sleep_for(killAfter);
        ::kill(pid_t(child.processId()), SIGKILL);
        // Waiting here makes sure the child is gone before the parent reads the database and the
        // partial file.
        child.waitForFinished(5000);
    };
    // Under ThreadSanitizer a child started with Qt's vfork semantics leaves the starting thread
    // untracked (see platform::runProcess): posix_spawn starts it.
    [[maybe_unused]] auto spawnChild = [&](bool finish, std::chrono::milliseconds killAfter) {
        // env owns the strings and envp only points into them, so the pointers are taken after the
        // last push_back and env must outlive the spawn call.
        std::vector<QByteArray> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("DL_CHILD=1");
        env.push_back("DL_POD=" + QFile::encodeName(podFolder));
        env.push_back("DL_FILES=" + QFile::encodeName(filesRoot));
        env.push_back(QStringLiteral("DL_URL=http://127.0.0.1:%1/slow/big.bin").arg(port).toUtf8());
        if (finish)
            env.push_back("DL_FINISH=1");
        std::vector<char*> envp;
        for (QByteArray& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        QByteArray exe = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
        QByteArray filter("--gtest_filter=DownloadChild.RunsTheManagerUntilKilled");
        char* argv[] = {exe.data(), filter.data(), nullptr};
        pid_t pid = -1;
        // posix_spawn returns the error number itself, with 0 for success. A failed ASSERT leaves
        // only this lambda, which therefore has to return void.
        ASSERT_EQ(::posix_spawn(&pid, exe.constData(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        if (finish) {
            // This wait has no timeout of its own and depends on the child's 120 second deadline.
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            return;
        }
        std::this_thread::sleep_for(killAfter);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    };
    auto runChild = [&](bool finish, std::chrono::milliseconds killAfter) {
#if defined(__SANITIZE_THREAD__)
        spawnChild(finish, killAfter);
#else
        runChildHere(finish, killAfter);
#endif
    };
    std::vector<quint64> saved;
    // Each round continues from what the previous one left, so later kills hit a download that has
    // itself been resumed.
    for (auto moment : {1500ms, 2200ms, 900ms}) {
        runChild(false, moment);
        const QString resume = sqlite(dbPath(), "SELECT proc_resume FROM FileProc");
        const QString length = sqlite(dbPath(), "SELECT proc_length FROM FileProc");
        const quint64 onDisk = quint64(QFileInfo(localFile("big.bin")).size());
        // A file longer than the stored offset is harmless, as the surplus is fetched again. An
        // offset beyond the end of the file would leave a gap on resume.
        EXPECT_LE(resume.toULongLong(), onDisk) << "the store never runs ahead of the disk";
        EXPECT_EQ(resume, length);
        // What the store claims is what the server sent.
        const QByteArray head = testsupport::readFile(localFile("big.bin")).left(qsizetype(resume.toULongLong()));
        EXPECT_EQ(head, big.left(head.size()));
        saved.push_back(resume.toULongLong());
    }
    // The delay is ignored when finishing.
    runChild(true, 0ms);
    EXPECT_TRUE(sameFile(localFile("big.bin"), site.path(QStringLiteral("www/big.bin"))));
    EXPECT_EQ(storedState(1), "3|3");
    const QString log = QString::fromUtf8(testsupport::readFile(site.path(QStringLiteral("log/access.log"))));
    // A child killed before it saved any progress leaves 0, and then there is no offset to look
    // for. For 614400 the search is for "bytes=614400-" with both quotes, so neither a longer
    // number nor a range with an end can match.
    for (quint64 s : saved)
        if (s > 0) {
            EXPECT_TRUE(log.contains(QStringLiteral("\"bytes=%1-\"").arg(s))) << s << "\n" << log.toStdString();
        }
}

class FtpDownloads : public DownloadTest {};

TEST_F(FtpDownloads, AnonymousSizeResumeAndMissingFile)
{
    const QString vsftpd = testsupport::findProgram(QStringLiteral("vsftpd"));
    if (vsftpd.isEmpty())
        GTEST_SKIP() << "vsftpd is not installed";
    // vsftpd enters the home of its anonymous user ("ftp", made by the package) before anon_root.
    if (platform::runProcess(QStringLiteral("getent"), {QStringLiteral("passwd"), QStringLiteral("ftp")}).exitCode != 0)
        GTEST_SKIP() << "no ftp user";
    testsupport::SharedFolder folder;
    const int port = testsupport::freeLoopbackPort();
    const QByteArray body = randomBytes(5000000, 3);
    ASSERT_TRUE(folder.write(QStringLiteral("ftp/pub/f.bin"), body));
    QDir().mkpath(folder.path(QStringLiteral("empty")));
    ASSERT_TRUE(folder.makeWritableFolder(QStringLiteral("log")));
    // Data connections use the 20 ports just above the control port. background=NO keeps vsftpd in
    // the foreground as the process that was started, and its own log format records the byte
    // counts checked at the end.
    const QString conf = QStringLiteral(
        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
        "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\nanon_upload_enable=NO\nno_anon_password=YES\n"
        "anon_root=%2\nsecure_chroot_dir=%3\nseccomp_sandbox=NO\n"
        "pasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=%4\npasv_max_port=%5\n"
        "xferlog_enable=YES\nxferlog_std_format=NO\nvsftpd_log_file=%6\nconnect_from_port_20=NO\n")
                             .arg(port)
                             .arg(folder.path(QStringLiteral("ftp")), folder.path(QStringLiteral("empty")))
                             .arg(port + 1)
                             .arg(port + 20)
                             .arg(folder.path(QStringLiteral("log/vsftpd.log")));
    ASSERT_TRUE(folder.write(QStringLiteral("vsftpd.conf"), conf.toUtf8()));
    testsupport::ServerProcess server;
    if (!server.start(vsftpd, {folder.path(QStringLiteral("vsftpd.conf"))}, port))
        GTEST_SKIP() << server.error().toStdString();

    // The half-finished download is put into the store and onto the disk before start(), so the
    // manager meets it as if left over from an earlier run.
    ASSERT_TRUE(PrepareDownloadDB());
    // Stopped at 1,000,000 of 5,000,000 bytes.
    DownloadRecord r;
    r.file.file_link = QStringLiteral("ftp://127.0.0.1:%1/pub/f.bin").arg(port);
    r.file.file_path = QStringLiteral("chan");
    r.file.file_title = QStringLiteral("f.bin");
    r.file.ownerItemId = 1;
    r.proc.proc_length = r.proc.proc_resume = 1000000;
    ASSERT_TRUE(InsertDownloadFile(r));
    // These bytes must match the stored offset of 1,000,000, because the resumed transfer only
    // adds what follows them.
    ASSERT_TRUE(testsupport::writeFile(localFile("f.bin"), body.left(1000000)));
    start();
    DownloadFile f;
    f.file_id = r.file.file_id;
    GetDManagerThread()->SendAction(WM_DM_RESUME_FILE, f);
    const DownloadFile fresh = add(QStringLiteral("ftp://127.0.0.1:%1/pub/f.bin").arg(port), QStringLiteral("fresh.bin"), 2);
    const DownloadFile missing = add(QStringLiteral("ftp://127.0.0.1:%1/pub/none.bin").arg(port), QStringLiteral("none.bin"), 3);
    const QString logPath = folder.path(QStringLiteral("log/vsftpd.log"));
    ASSERT_TRUE(waitState(f.file_id, DL_FINISHED, 30s)) << stateOf(f.file_id) << " " << testsupport::readFile(logPath).toStdString();
    ASSERT_TRUE(waitState(fresh.file_id, DL_FINISHED, 30s));
    ASSERT_TRUE(waitState(missing.file_id, DL_FAILED, 30s));
    EXPECT_EQ(testsupport::readFile(localFile("f.bin")), body);
    // The title is read back from the manager, so the test does not presume that the requested
    // name was kept.
    EXPECT_EQ(testsupport::readFile(localFile(get(fresh.file_id).file_title)), body);
    EXPECT_EQ(get(fresh.file_id).file_length, 5000000u) << "the server's size";
    EXPECT_EQ(storedState(f.file_id), "3|3");
    const QString log = QString::fromUtf8(testsupport::readFile(folder.path(QStringLiteral("log/vsftpd.log"))));
    // The resumed file may transfer only 5,000,000 - 1,000,000 = 4,000,000 bytes. Had it begun
    // again from zero, both downloads would log 5000000 and this check would fail.
    EXPECT_TRUE(log.contains(QStringLiteral("4000000 bytes"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("5000000 bytes"))) << log.toStdString();
}

class ProxiedDownloads : public DownloadTest {};

TEST_F(ProxiedDownloads, TheProxyAccountGoesOnlyToTheConfiguredProxy)
{
    if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty() || testsupport::findProgram(QStringLiteral("tinyproxy")).isEmpty())
        GTEST_SKIP() << "nginx or tinyproxy is not installed";
    testsupport::SharedFolder site;
    ASSERT_TRUE(site.write(QStringLiteral("www/a.mp3"), "episode"));
    testsupport::NginxServer nginx;
    const int port = testsupport::freeLoopbackPort();
    if (!nginx.start(site, QStringLiteral("  server { listen 127.0.0.1:%1; root %2; }\n").arg(port).arg(site.path("www")), port))
        GTEST_SKIP() << nginx.error().toStdString();
    testsupport::TinyproxyServer proxy;
    const int proxyPort = testsupport::freeLoopbackPort();
    if (!proxy.start(site, proxyPort, QStringLiteral("carol"), QStringLiteral("pa55")))
        GTEST_SKIP() << proxy.error().toStdString();
    platform::http::ProxySettings settings;
    settings.flags = platform::http::ProxySettings::PROXY_TYPE_PROXY;
    settings.server = QStringLiteral("127.0.0.1:%1").arg(proxyPort);
    // The proxy is configured before the manager starts, so both downloads below run with it in
    // place.
    ASSERT_TRUE(platform::http::writeProxySettings(settings));

    start();
    const QString link = QStringLiteral("http://127.0.0.1:%1/a.mp3").arg(port);
    const DownloadFile without = add(link, QStringLiteral("without.mp3"), 1);
    // nginx itself asks for no account, so a direct request would succeed. The failure therefore
    // also shows that the request went through the proxy.
    ASSERT_TRUE(waitState(without.file_id, DL_FAILED, 15s)) << "the proxy's 407 without an account";
    {
        // The manager is already running when the account changes, so the write takes the lock,
        // and the block releases it before the next download is added.
        std::lock_guard lock(m_accountLock);
        accounts.proxyUser = QStringLiteral("carol");
        accounts.proxyPassword = QStringLiteral("pa55");
    }
    // The same link is added as a new download with its own title and owner, leaving the failed
    // one as it is. Only the account differs between the two.
    const DownloadFile with = add(link, QStringLiteral("with.mp3"), 2);
    ASSERT_TRUE(waitState(with.file_id, DL_FINISHED, 15s));
    EXPECT_EQ(testsupport::readFile(localFile(get(with.file_id).file_title)), "episode");
    EXPECT_TRUE(exitCodes.empty());
}

} // namespace
