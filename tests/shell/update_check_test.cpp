// The update check: where its address comes from, what it sends, what it reads of the answer,
// and how it starts the installed updater.
#include "core/settings.h"
#include "shell/update_check.h"
#include "platform/http.h"
#include "tests/support/loopback_http.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/temp_home.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

using namespace shell;

// Runs the update check from its small helpers up to whole runs. The first two tests call the
// address reader, the answer parser and the builders for the query and the updater's arguments
// directly, on tables of inputs. The UpdateCheckRun tests then pass CheckForUpdate an environment
// whose settings file, installation codes and question belong to the test, mostly against a
// loopback HTTP server. The fixture notes each version asked about and gives a preset answer, both
// kept between runs, so a test with several runs has to reset them. The https test also changes
// process-wide settings and puts them back.
TEST_F(TempHomeTest, TheAddressIsReadAsTheProfileFunctionsReadIt)
{
    const QString ini = home().path(QStringLiteral("update/settings.ini"));
    // The file holds decoys: the same key in another section, a note line, a key in other letter
    // case, spaces around the equals sign and quotes. Only the value under updateinfo may come
    // back, without its quotes.
    testsupport::writeFile(ini, "[Other]\nurl_test=http://wrong.example/\n[updateinfo]\n; note\n"
                                "URL_TEST = \"http://u.example/check?a=1,b=2\"\n");
    EXPECT_EQ(ReadUpdateAddress(ini), QStringLiteral("http://u.example/check?a=1,b=2")) << "commas stay";
    EXPECT_TRUE(ReadUpdateAddress(home().path(QStringLiteral("none.ini"))).isEmpty());

    // Two conditions apply: more than 10 characters, and http or https as the scheme. The ftp and
    // file rows have 17 and 18 characters, so only their scheme can refuse them.
    struct Case {
        const char* address;
        bool usable;
    } cases[] = {
        {"http://a.b", false},  // 10 characters
        {"http://a.bc", true},  // 11
        {"ftp://a.example/x", false},
        {"file:///etc/passwd", false},
        {"https://a.example/x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUsableUpdateAddress(QString::fromLatin1(c.address)), c.usable) << c.address;
}

TEST(UpdateCheck, AnswerQueryAndUpdaterArguments)
{
    // No value means no update: zero, a negative number, a word or blanks. A byte order mark and
    // white space around the answer are passed over. In both accepted rows the version is what
    // follows the first two characters: "1," leaves 2.6.0 and "12" leaves .6.0, so a missing comma
    // is not refused.
    struct Answer {
        QByteArray body;
        std::optional<QString> version;
    } answers[] = {
        {"0", std::nullopt},
        {"  \r\n ", std::nullopt},
        {"-3,9.9", std::nullopt},
        {"soon", std::nullopt},
        {"\xEF\xBB\xBF  1,2.6.0 \n", QStringLiteral("2.6.0")},
        {"12.6.0", QStringLiteral(".6.0")},
    };
    for (const Answer& a : answers)
        EXPECT_EQ(ParseUpdateAnswer(a.body), a.version) << a.body.toStdString();

    // The header carries no control characters; without consent only the versions go.
    EXPECT_EQ(BuildUpdateQuery("IC", "BC", 1033, "2.5.0.1", "Ven\r\nX-Evil: 1", "Mod", 7, "6.1", true),
              QStringLiteral("I=IC&B=BC&L=1033&V=2.5.0.1&A=VenX-Evil: 1&M=Mod&C=7&OSv=6.1"));
    // The keys stay in place with empty values, so the layout is the same with and without
    // consent; the run tests below match on that beginning.
    EXPECT_EQ(BuildUpdateQuery("IC", "BC", 1033, "2.5.0.1", "Ven", "Mod", 7, "6.1", false),
              QStringLiteral("I=&B=&L=&V=2.5.0.1&A=&M=&C=&OSv=6.1"));

    // Of these flags only 2 adds proxy arguments; with 4 the given server and account are ignored.
    // An empty server drops -proxyip but keeps -proxytype. The account goes to standard input, and
    // only in a proxy row that has one. The order of the arguments is compared too.
    struct Launch {
        int flags;
        const char* server;
        bool account;
        QStringList arguments;
        QByteArray input;
    } launches[] = {
        {1, "", false, {"-applocation", "/opt/zemtu", "-httpusername", "zemtu:Q"}, ""},
        {4, "proxy:8080", true, {"-applocation", "/opt/zemtu", "-httpusername", "zemtu:Q"}, ""},
        {2, "proxy:8080", false, {"-proxytype", "3", "-proxyip", "proxy:8080", "-applocation", "/opt/zemtu", "-httpusername", "zemtu:Q"}, ""},
        {2, "", true, {"-proxytype", "3", "-applocation", "/opt/zemtu", "-httpusername", "zemtu:Q"}, "username=me\npassword=s3cret\n"},
    };
    for (const Launch& l : launches) {
        const UpdaterLaunch got = BuildUpdaterLaunch(l.flags, QString::fromLatin1(l.server), l.account,
                                                     QStringLiteral("me"), QStringLiteral("s3cret"),
                                                     QStringLiteral("/opt/zemtu"), QStringLiteral("Q"));
        EXPECT_EQ(got.arguments, l.arguments) << l.flags;
        EXPECT_EQ(got.standardInput, l.input) << l.flags;
        // Other processes can read a command line, so the password may appear in standard input
        // alone. Joining the list first also finds it inside a longer argument.
        EXPECT_FALSE(got.arguments.join(' ').contains(QLatin1String("s3cret")));
    }
}

class UpdateCheckRun : public TempHomeTest {
protected:
    // Writes the settings file anew on each call, so a loop can change the address. The start
    // function and the updater's path are left for each test to set. The question's lambda holds
    // this fixture and reads the answer when it is called, not when the environment is built.
    UpdateCheckEnvironment environment(const std::string& url)
    {
        const QString ini = home().path(QStringLiteral("update/settings.ini"));
        testsupport::writeFile(ini, "[UPDATEINFO]\nurl_test=" + QByteArray::fromStdString(url) + "\n");
        UpdateCheckEnvironment env;
        env.settingsPath = ini;
        env.codes = [] { return std::make_pair(QStringLiteral("IC"), QStringLiteral("BC")); };
        env.ask = [this](const QString& version) {
            asked << version;
            return accept;
        };
        return env;
    }
    // Grows over all runs of a test; still empty after a run means that it ended before the
    // question.
    QStringList asked;
    bool accept = true;
};

TEST_F(UpdateCheckRun, AsksAndStartsTheInstalledUpdaterDetached)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/check", testsupport::ScriptedResponse{200, "text/plain", {}, "\xEF\xBB\xBF 1,2.6.0 \n"});
    UpdateCheckEnvironment env = environment(server.url("/check"));

    // The updater writes what it got; it is only started, never waited for.
    const QString out = home().path(QStringLiteral("updater-ran"));
    const QString updater = home().path(QStringLiteral("update/updater"));
    // The argument list gets its final name last, after cat has seen the end of standard input.
    // The wait below therefore never finds a half-written list, and a standard input left open
    // would keep the file from appearing.
    testsupport::writeFile(updater, ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".args'\ncat > '" + out + ".in'\n"
                                     "mv '" + out + ".args' '" + out + "'\n").toUtf8());
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.updaterPath = updater;

    // The result tells only that the start succeeded; the script may still be running, hence the
    // polling below.
    EXPECT_EQ(CheckForUpdate(env), UpdateOutcome::UpdaterStarted);
    EXPECT_EQ(asked, QStringList{QStringLiteral("2.6.0")});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.header("user-agent"), "zemtu");
    const std::string query = request.header("zemtu");
    // A search from position 0 that returns 0 is a prefix test. The environment does offer the
    // codes IC and BC, so their absence comes from the missing consent.
    EXPECT_EQ(query.rfind("I=&B=&L=&V=", 0), 0u) << "no consent, no codes: " << query;

    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(out) && timer.elapsed() < 10000)
        QThread::msleep(20);
    const QStringList args = QString::fromUtf8(testsupport::readFile(out)).split('\n', Qt::SkipEmptyParts);
    // Guards the indexing below, also when the wait ran out and there is nothing to read.
    ASSERT_GE(args.size(), 4) << args.join(' ').toStdString();
    EXPECT_EQ(args[0], QStringLiteral("-applocation"));
    EXPECT_EQ(args[2], QStringLiteral("-httpusername"));
    // The updater is handed the very query the server received, with a prefix.
    EXPECT_EQ(args[3], QStringLiteral("zemtu:") + QString::fromStdString(query));
}

TEST_F(UpdateCheckRun, EveryFailureContinuesTheStart)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/none", testsupport::ScriptedResponse{200, "text/plain", {}, "0"});
    server.on("GET", "/blank", testsupport::ScriptedResponse{200, "text/plain", {}, "   "});
    server.on("GET", "/update", testsupport::ScriptedResponse{200, "text/plain", {}, "1,2.6.0"});
    // The body alone would announce an update, so the status has to be what ends this run.
    server.on("GET", "/gone", testsupport::ScriptedResponse{500, "text/plain", {}, "1,2.6.0"});

    // Each row spoils one step and leaves the others good; the number of questions shows how far
    // the run came. For the updater that does not start, 2.6.0 is offered and accepted, then the
    // start returns false: one question, and still Continue.
    struct Case {
        const char* what;
        std::string url;
        bool accept;
        bool codes;
        bool updater;
        int questions;
    } cases[] = {
        {"no update", server.url("/none"), true, true, true, 0},
        {"white space only", server.url("/blank"), true, true, true, 0},
        {"a failing server", server.url("/gone"), true, true, true, 0},
        {"a short address", "http://a.b", true, true, true, 0},
        {"no installation codes", server.url("/update"), true, false, true, 0},
        {"declined", server.url("/update"), false, true, true, 1},
        {"an updater that does not start", server.url("/update"), true, true, false, 1},
        {"nothing listens", "http://127.0.0.1:1/check", true, true, true, 0},
    };
    for (const Case& c : cases) {
        asked.clear();
        accept = c.accept;
        UpdateCheckEnvironment env = environment(c.url);
        // Empty codes end the run before the question, even though without consent they would not
        // have been sent.
        if (!c.codes)
            env.codes = [] { return std::make_pair(QString(), QString()); };
        int starts = 0;
        // Stands in for the process start, so no updater runs; the row decides whether the start
        // succeeds.
        env.start = [&starts, &c](const QString&, const QStringList&, const QByteArray&) {
            ++starts;
            return c.updater;
        };
        EXPECT_EQ(CheckForUpdate(env), UpdateOutcome::Continue) << c.what;
        EXPECT_EQ(asked.size(), c.questions) << c.what;
    }
    EXPECT_TRUE(CheckForUpdate({}) == UpdateOutcome::Continue) << "no settings.ini is installed";
}

// Over https the certificate is verified against the test's own authority, and with the user's
// consent the codes go along.
TEST_F(UpdateCheckRun, HttpsWithTheTestAuthority)
{
    testsupport::SharedFolder folder;
    ASSERT_TRUE(folder.isValid());
    testsupport::TestCa ca(folder.path());
    if (!ca.ok())
        GTEST_SKIP() << "no test CA: " << ca.error().toStdString();
    // The address in the URL is an IP number, so the certificate has to name that number for
    // verification to match.
    ASSERT_TRUE(ca.issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1")}));
    testsupport::LoopbackHttpServer backend;
    backend.on("GET", "/check", testsupport::ScriptedResponse{200, "text/plain", {}, "1,2.7.0"});
    // Chosen before nginx starts, because the server block and the URL both need it.
    const int tlsPort = testsupport::freeLoopbackPort();
    // nginx ends the TLS connection and passes plain HTTP on to the loopback server, where the
    // request can be inspected.
    const QString blocks = QStringLiteral("  server { listen 127.0.0.1:%1 ssl; ssl_certificate %2; ssl_certificate_key %3;\n"
                                          "    location / { proxy_pass http://127.0.0.1:%4; } }\n")
                               .arg(tlsPort)
                               .arg(ca.certPem(QStringLiteral("server")), ca.keyPem(QStringLiteral("server")))
                               .arg(backend.port());
    testsupport::NginxServer nginx;
    if (!nginx.start(folder, blocks, tlsPort))
        GTEST_SKIP() << "nginx cannot run here: " << nginx.error().toStdString();
    const std::string url = "https://127.0.0.1:" + std::to_string(tlsPort) + "/check";

    // Without the authority the answer is never read.
    UpdateCheckEnvironment env = environment(url);
    env.start = [](const QString&, const QStringList&, const QByteArray&) { return true; };
    // This run has to come before the authority is set. Its connection fails at verification,
    // which is why the backend has seen one request, not two, at the end.
    EXPECT_EQ(CheckForUpdate(env), UpdateOutcome::Continue);
    EXPECT_TRUE(asked.isEmpty());

    // Holds for the whole process, like the consent below; both are put back after the run so that
    // later tests do not inherit them.
    platform::http::setCaBundleForTesting(ca.caPem());
    core::settings().general.SendUsageData = 1;
    EXPECT_EQ(CheckForUpdate(env), UpdateOutcome::UpdaterStarted);
    core::settings().general.SendUsageData = 0;
    platform::http::setCaBundleForTesting(QString());
    nginx.stop();
    EXPECT_EQ(asked, QStringList{QStringLiteral("2.7.0")});
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    // With consent the same prefix test finds the codes filled in; the language value after L= is
    // left open.
    EXPECT_EQ(requests.front().header("zemtu").rfind("I=IC&B=BC&L=", 0), 0u) << requests.front().header("zemtu");
}
