// The online client against the loopback member service: every failure code and the message it
// ends in, the sign-in and its stored account, the member host's allow-list, the session cookie,
// the upload, the default lists, the reports and the consent they wait for.
#include "tests/sync/online/online_fixture.h"

#include "core/credential_info.h"
#include "core/language_manager.h"
#include "news/opml_export.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"
#include "platform/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

using namespace onlinetest;
using online::CmdDataPack;
using online::OnlinePrompts;
using testsupport::LoopbackMemberService;
using testsupport::MemberPage;

namespace {

// The find-host path is asked of the web service, the others of the member host. The same strings
// script a page with setPage and pick requests out of a server's log with requestsTo, so both uses
// have to agree.
const std::string kExport = "/remoting/exportOpml.cmd";
const std::string kLogin = "/remoting/login.cmd";
const std::string kFindHost = "/remoting/findServiceUrl.cmd";
const std::string kCheckAuth = "/remoting/checkAuthStatus.cmd";
const std::string kLists = "/remoting/findDefaultChannel.cmd";
const std::string kPush = "/remoting/pushChannel.cmd";

// Builds a scripted answer for setPage. A delayMs longer than the client's time-out makes the
// service look hung, as the rows with 4000 ms do.
MemberPage xml(const std::string& body, int status = 200, int delayMs = 0)
{
    MemberPage page;
    page.body = body;
    page.status = status;
    page.delayMs = delayMs;
    return page;
}

// A file that cannot be opened reads as empty, so a check that something is absent from the bytes
// needs a check for non-empty first.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small news tree: one folder with one channel.
std::unique_ptr<news::RSSFolders> smallTree()
{
    // Each node is filled in before it is moved into its parent, because the local pointer is null
    // afterwards. The ampersands in the folder title and the feed address make the export escape
    // them.
    auto root = std::make_unique<news::RSSFolders>(true);
    root->id = 1;
    root->title = QStringLiteral("Channels");
    auto folder = std::make_unique<news::RSSFolders>();
    folder->id = 2;
    folder->title = QStringLiteral("Tech & Science");
    auto channel = std::make_unique<news::RSSChannels>();
    channel->id = 3;
    channel->title = QStringLiteral("Example feed");
    channel->xmlUrl = QStringLiteral("https://feeds.example/rss?x=1&y=2");
    folder->AddChannel(std::move(channel));
    root->AddFolder(std::move(folder));
    return root;
}

} // namespace

// Runs whole uploads for the tests and keeps what came out of them. runExport fills the last*
// fields after each task, while lastWhole and lastLocalFile change only when the writer is really
// called, so after a cancelled sign-in they still hold the values of an earlier run. failWriter is
// read by the writer of the table test, not by runExport.
class OnlineCommands : public OnlineTest {
public:
    // An upload task whose writer writes a fixed document; reports the scope it was given.
    std::int32_t runExport(int podcast = 0)
    {
        online::ExportOpmlCmd command(podcast != 0, [this](const QString& path, bool whole) {
            lastWhole = whole;
            lastLocalFile = path;
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("<opml version=\"1.0\"><body/></opml>") > 0;
        });
        // The task works on a pointer to the command, so the command is declared first and
        // outlives it. Error code and message type are copied out before both go.
        online::BasicOnlineTask task(&command);
        const std::int32_t result = task.Run();
        lastError = task.GetLastError();
        lastPackType = task.GetPack().messageType;
        return result;
    }
    // Joins title and text, so one comparison of the lists checks the number of messages, their
    // order, their kind and their wording.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const auto& s : prompts.shown)
            texts << s.title + QStringLiteral(": ") + s.text;
        return texts;
    }
    // Queues the answer to one account dialog; the 0 leaves the save box cleared, so no account
    // gets stored. A dialog that finds the queue empty counts as cancelled, so a test needs one
    // call per expected dialog.
    void signInWillSucceed() { prompts.accounts.push_back({QStringLiteral("reader"), QStringLiteral("secret"), 0}); }

    bool lastWhole = false;
    bool failWriter = false;
    QString lastLocalFile;
    // -1 stands for no error code, which is also what a cancelled task reports.
    int lastError = -1;
    int lastPackType = 0;
};

// One row per failure code and per message a task can show.
TEST_F(OnlineCommands, EveryFailureEndsInItsCodeAndItsMessage)
{
    // Codes 0, 1 and 4 end in the same general text, so the expected message is built once. Text
    // 6016 is the title of the warnings.
    const QString warning = LoadText(6016) + QStringLiteral(": ");
    const QString later = warning + QStringLiteral("Connection failed, please try later!");
    struct Row {
        const char* name;
        std::function<void(OnlineCommands&)> setUp;
        std::int32_t result;
        int code; // -1: none
        QStringList shown;
    };
    // The results are 3 for done, 4 for failed and 5 for cancelled. A cancelled row is named after
    // code 6 but expects result 5 and code -1, since a cancel leaves no error behind. A warning is
    // the other mixed case: result 4, yet also code -1.
    const std::vector<Row> rows = {
        {"accepted upload", [](OnlineCommands& t) { t.signInWillSucceed(); }, 3, -1,
         {LoadText(32306) + QStringLiteral(": Your channels are online.")}},
        {"answer WARN in lower case", [](OnlineCommands& t) {
             t.signInWillSucceed();
             t.member->setPage(kExport, xml(LoopbackMemberService::answer("warn", "Half of it stored")));
         }, 4, -1, {warning + QStringLiteral("Half of it stored")}}, // shown, but not done
        {"0: the writer fails", [](OnlineCommands& t) {
             // The sign-in is queued so that the task gets past the account dialog; without it the
             // row would end as cancelled, with 5, and say nothing about the writer.
             t.signInWillSucceed();
             t.prompts.exportAnswer = OnlinePrompts::EXPORT_ALL;
             t.failWriter = true;
         }, 4, 0, {later}},
        {"1: root without version", [](OnlineCommands& t) {
             // The fourth argument of answer is the version. Empty, or "1" without a point in the
             // next row, it gives code 1, while the well-formed "2.3" further down is read and
             // then rejected with code 2.
             t.signInWillSucceed();
             t.member->setPage(kExport, xml(LoopbackMemberService::answer("INFO", "x", "", "")));
         }, 4, 1, {later}},
        {"1: version without a point", [](OnlineCommands& t) {
             t.signInWillSucceed();
             t.member->setPage(kExport, xml(LoopbackMemberService::answer("INFO", "x", "", "1")));
         }, 4, 1, {later}},
        {"1: not XML", [](OnlineCommands& t) {
             t.signInWillSucceed();
             t.member->setPage(kExport, xml("<html><body>maintenance</body"));
         }, 4, 1, {later}},
        {"2: version 2.3", [](OnlineCommands& t) {
             t.signInWillSucceed();
             t.member->setPage(kExport, xml(LoopbackMemberService::answer("INFO", "x", "", "2.3")));
         }, 4, 2,
         {warning + QStringLiteral("Zemtu version is out-of-date, please upgrade to the latest version first to use Zemtu service.")}},
        {"3: network down", [](OnlineCommands& t) { t.networkUp = false; }, 4, 3,
         {warning + QStringLiteral("Unable to connect to Zemtu Online, please check your network status.")}},
        {"4: status 500", [](OnlineCommands& t) {
             // The body is a good INFO answer, so the row shows that the HTTP status decides
             // before the content does.
             t.signInWillSucceed();
             t.member->setPage(kExport, xml(LoopbackMemberService::answer("INFO"), 500));
         }, 4, 4, {later}},
        {"4: slow answer past the time-out", [](OnlineCommands& t) {
             // The time-out is 1 s and the answer comes after 4 s. The elapsed bound of 3500 ms
             // lies between them, so waiting for the answer would fail the row.
             t.signInWillSucceed();
             core::settings().general.OnlineTimeout = 1;
             t.member->setPage(kExport, xml(LoopbackMemberService::answer("INFO"), 200, 4000));
         }, 4, 4, {later}},
        {"5: type Error", [](OnlineCommands& t) {
             // The service's own words are shown, as with a warning, but an error also sets code
             // 5.
             t.signInWillSucceed();
             t.member->setPage(kExport, xml(LoopbackMemberService::answer("Error", "Quota exceeded")));
         }, 4, 5, {warning + QStringLiteral("Quota exceeded")}},
        {"6: export question cancelled", [](OnlineCommands& t) {
             t.signInWillSucceed();
             t.prompts.exportAnswer = OnlinePrompts::EXPORT_CANCEL;
         }, 5, -1, {}},
        {"6: account dialog cancelled", [](OnlineCommands&) {}, 5, -1, {}},
        {"6: wait box cancelled", [](OnlineCommands& t) {
             // Cancel comes after 300 ms, while the answer is held for 4000 ms and the time-out
             // stands at 5 s. Finishing inside 3500 ms is therefore possible only through the
             // cancel.
             t.signInWillSucceed();
             t.prompts.cancelAfterMs = 300;
             t.member->setPage(kExport, xml(LoopbackMemberService::answer("INFO"), 200, 4000));
         }, 5, -1, {}},
        {"refused sign-in, then cancelled", [](OnlineCommands& t) {
             // The first dialog sends a wrong password and its refusal is shown. The second finds
             // no queued account and cancels, so the row expects result 5 together with one
             // message.
             t.prompts.accounts.push_back({QStringLiteral("reader"), QStringLiteral("wrong"), 0});
         }, 5, -1, {warning + QStringLiteral("wrong account or password")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows share the servers and the process-wide state, so everything a row can change is put
        // back before its setUp runs. A session cookie left in the jar, for example, would skip
        // the next sign-in, and its queued account would go unused.
        prompts = ScriptedPrompts();
        failWriter = false;
        networkUp = true;
        core::settings().general.OnlineTimeout = 5;
        member->clearPage(kExport);
        member->clearRequests();
        web->clearRequests();
        platform::CookieJar::global().clear();
        online::ResetMemberServiceHostForTesting();
        row.setUp(*this);

        // This writer tests failWriter before it opens the file, so a failing row creates none.
        // The task is built here rather than through runExport because that writer ignores the
        // flag.
        online::ExportOpmlCmd command(false, [this](const QString& path, bool) {
            QFile f(path);
            return !failWriter && f.open(QIODevice::WriteOnly) && f.write("<opml version=\"1.0\"><body/></opml>") > 0;
        });
        online::BasicOnlineTask task(&command);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(task.Run(), row.result);
        EXPECT_LT(clock.elapsed(), 3500); // the time-out and the Cancel both end the wait early
        EXPECT_EQ(task.GetLastError(), row.code);
        EXPECT_EQ(shownTexts(), row.shown);
        // With the network down the task has to stop before the find-host request too, so the logs
        // of both servers must be empty.
        if (!networkUp) {
            EXPECT_TRUE(member->requests().empty() && web->requests().empty());
        }
        // The upload's file never outlives the command.
        EXPECT_TRUE(QDir(platform::privateTempFolder()).entryList({QStringLiteral("*.opml")}, QDir::Files).isEmpty());
    }
}

// The messages of the service task (reports, default lists) when it shows them, and the codes
// that never reach the caller.
TEST_F(OnlineCommands, ServiceTaskCodesAndTheFindHostThatIsNotNeeded)
{
    core::settings().general.SendUsageData = 1;
    {
        // 3 in a service task has its own text.
        networkUp = false;
        // The same code 3 reads differently in an upload, where the text speaks of Zemtu Online.
        // The network is switched back on at the end of the block because the next two need the
        // servers.
        online::PushChannelCmd command(QStringLiteral("t"), QStringLiteral("https://x.example/rss"));
        online::BasicServiceTask task(&command);
        EXPECT_EQ(task.Run(), 4);
        EXPECT_EQ(task.GetLastError(), 3);
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Connection failed, please check your internet connection!"));
        networkUp = true;
    }
    {
        // 0: default lists without locales, before any request of the command itself.
        prompts.shown.clear();
        // The empty locale list fails inside the command, after the task has looked up the host.
        // That lookup is the single find-host request the next block counts, so the order of the
        // blocks matters.
        online::FindDefaultChannelCmd command({});
        online::BasicServiceTask task(&command);
        // With errors switched off the code is still kept in GetLastError, but no message box
        // appears.
        task.SetShowErrors(false);
        EXPECT_EQ(task.Run(), 4);
        EXPECT_EQ(task.GetLastError(), 0);
        EXPECT_TRUE(prompts.shown.empty());
        EXPECT_TRUE(member->requestsTo(kLists).empty());
    }
    {
        // 7: once a find-host answer named the host, it is not asked again this run.
        ASSERT_EQ(web->requestsTo(kFindHost).size(), 1u);
        // The remembered host is the one find-host named. The report that follows reaches the
        // member host while the find-host count stays at 1.
        EXPECT_EQ(online::GetMemberServiceHost(), QString::fromStdString(member->hostPort()));
        online::PushChannelCmd command(QStringLiteral("t"), QStringLiteral("https://x.example/rss"));
        online::BasicServiceTask task(&command);
        EXPECT_EQ(task.Run(), 3);
        EXPECT_EQ(web->requestsTo(kFindHost).size(), 1u);
        EXPECT_EQ(member->requestsTo(kPush).size(), 1u);
    }
}

// Covers the parsing alone, without a server. Types compare without regard to case: info gives 0,
// warn 1, error 2 and an unknown word -1.
TEST_F(OnlineCommands, PackReadsVersionAndTypeAsTheServiceWritesThem)
{
    struct Case {
        QString version, type;
        int major, minor, messageType;
    };
    // A version needs a point to be read at all, so "1" leaves 0 and 0. Around the point the
    // leading digits count: "12a.7b" gives 12 and 7, and ".5" gives 0 and 5.
    const QList<Case> cases = {
        {QStringLiteral("1.0"), QStringLiteral("warn"), 1, 0, 1}, {QStringLiteral("2.3"), QStringLiteral("INFO"), 2, 3, 0},
        {QStringLiteral("1"), QStringLiteral("Error"), 0, 0, 2},  {QStringLiteral("12a.7b"), QStringLiteral("info"), 12, 7, 0},
        {QStringLiteral(".5"), QStringLiteral("NOTE"), 0, 5, -1},
    };
    // Each case gets a new pack, so numbers from the previous version cannot hide one that was not
    // read.
    for (const Case& c : cases) {
        CmdDataPack pack;
        pack.CheckVersion(c.version);
        pack.SetMessageType(c.type);
        EXPECT_EQ(pack.versionMajor, c.major) << c.version.toStdString();
        EXPECT_EQ(pack.versionMinor, c.minor) << c.version.toStdString();
        EXPECT_EQ(pack.messageType, c.messageType) << c.type.toStdString();
    }
}

// ---- sign-in ----

TEST_F(OnlineCommands, SignInOverHttpsFromTheStoredAccountKeepsTheNewPasswordOnlyEnciphered)
{
    const int stored = addAccount(core::AUTH_TYPE_WEB, memberBase(), QStringLiteral("reader"), QStringLiteral("old-pass"));
    ASSERT_GE(stored, 0);
    // The service now accepts a password other than the stored one, so the dialog's answer has to
    // be sent and has to replace the old record. The final 1 in the queued account ticks the save
    // box.
    member->setAccount("reader", "n3w-Secret");
    prompts.accounts.push_back({QStringLiteral("reader"), QStringLiteral("n3w-Secret"), 1});

    EXPECT_EQ(runExport(), 3);
    // The dialog opened with the stored name and password filled in, and once only.
    EXPECT_EQ(prompts.offered, QStringList{QStringLiteral("reader|old-pass")});
    EXPECT_EQ(prompts.prompts, QStringList{QStringLiteral("Please enter Zemtu member service account ID and password.")});
    const auto logins = member->requestsTo(kLogin);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].method, "POST");
    EXPECT_EQ(logins[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(logins[0].field("account"), "reader");
    EXPECT_EQ(logins[0].field("password"), "n3w-Secret");
    // Presence and value are checked apart, because field alone might not tell an empty field from
    // one that was left out.
    EXPECT_TRUE(logins[0].hasField("language_gui"));
    EXPECT_EQ(logins[0].field("language_gui"), ""); // a language only with consent
    // The password travels in the form body. Searching for a piece of it in every request's path
    // would show it if it had been put into the address.
    for (const auto& r : member->requests())
        EXPECT_EQ(r.path.find("Secret"), std::string::npos);

    // The same record, updated; the store holds no clear text.
    const core::RSSAuthInfo row = account(stored);
    EXPECT_EQ(row.type, core::AUTH_TYPE_WEB);
    EXPECT_EQ(row.password, QStringLiteral("n3w-Secret"));
    // Still one account: saving changed the existing row instead of adding a second for the same
    // host.
    EXPECT_EQ(allAccounts().size(), 1);
    const QByteArray db = fileBytes(core::settings().root.GRSSPATH.get() + QStringLiteral("/RSS.db"));
    // A missing or unreadable database would read as empty and pass the next check without proving
    // anything.
    ASSERT_FALSE(db.isEmpty());
    EXPECT_FALSE(db.contains("n3w-Secret"));
}

TEST_F(OnlineCommands, SignInWithTheSaveBoxClearedOrCancelledStoresNothing)
{
    // Cancelled on the first sign-in: no message, nothing stored.
    EXPECT_EQ(runExport(), 5);
    // No account is queued here, so the dialog counts as cancelled and the export page is never
    // asked for.
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(allAccounts().isEmpty());
    EXPECT_TRUE(member->requestsTo(kExport).empty());

    // Accepted with the box cleared: an earlier account stays as it was.
    const int stored = addAccount(core::AUTH_TYPE_WEB, memberBase(), QStringLiteral("older"), QStringLiteral("older-pass"));
    // The service accepts this account, so the upload succeeds with it, but the 0 keeps the save
    // box cleared. The stored row must keep its older name and password.
    prompts.accounts.push_back({QStringLiteral("reader"), QStringLiteral("secret"), 0});
    EXPECT_EQ(runExport(), 3);
    const core::RSSAuthInfo row = account(stored);
    EXPECT_EQ(row.userName, QStringLiteral("older"));
    EXPECT_EQ(row.password, QStringLiteral("older-pass"));
    EXPECT_EQ(allAccounts().size(), 1);
}

TEST_F(OnlineCommands, TheSessionCookieGoesToTheMemberHostOnly)
{
    // Find-host names nobody allowed: it is asked on every task, and the built-in host serves.
    web->setMemberHost("members.evil.example");
    // This setting is the host used when the find-host answer is refused. Without it pointing at
    // the test's server, the uploads below would have nowhere to go.
    core::settings().general.OnlineMemberHost = QString::fromStdString(member->hostPort());
    signInWillSucceed();
    EXPECT_EQ(runExport(), 3);
    EXPECT_EQ(runExport(), 3); // signed in already: no second account dialog
    // One account was queued for two uploads, so the second could succeed only through the session
    // of the first.
    EXPECT_EQ(prompts.offered.size(), 1);
    const auto checks = member->requestsTo(kCheckAuth);
    // Each upload starts with one status check. The first comes before the sign-in and has no
    // session to send; the second carries the cookie the sign-in set.
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].cookie.find("ZSESSION"), std::string::npos);
    EXPECT_NE(checks[1].cookie.find("ZSESSION=s3ss10n"), std::string::npos);
    const auto finds = web->requestsTo(kFindHost);
    // Two tasks made two lookups, since a refused answer is not remembered. Neither request may
    // carry the session, which belongs to the member host.
    ASSERT_EQ(finds.size(), 2u);
    for (const auto& r : finds)
        EXPECT_EQ(r.cookie.find("ZSESSION"), std::string::npos);
}

TEST_F(OnlineCommands, AFindHostAnswerOutsideTheAllowListNeverGetsThePassword)
{
    // The certificate comes from the test's own trusted authority and fits the address, so TLS
    // would accept this server. The allow-list is what has to keep it out.
    ASSERT_TRUE(ca->issue(QStringLiteral("evil"), {QStringLiteral("IP:127.0.0.3")}));
    LoopbackMemberService evil(ca->certPem(QStringLiteral("evil")).toStdString(), ca->keyPem(QStringLiteral("evil")).toStdString(),
                               "127.0.0.3");
    web->setMemberHost(evil.hostPort());
    core::settings().general.OnlineMemberHost = QString::fromStdString(member->hostPort());
    signInWillSucceed();
    EXPECT_EQ(runExport(), 3);
    EXPECT_TRUE(evil.requests().empty());
    // The upload still worked, through the configured host, and the password was sent there once.
    EXPECT_EQ(member->requestsTo(kLogin).size(), 1u);
    // Neither the refused host nor the configured one that stepped in is kept as an answered host.
    EXPECT_TRUE(online::GetMemberServiceHost().isEmpty());
    evil.stop();

    const QString port = QString::number(member->port());
    struct Case {
        QString answer;
        bool allowed;
    };
    // Entries are separated by semicolons, and the blank after one is ignored. A bare domain
    // covers itself and its subdomains without a port; an entry with a port matches that port
    // alone.
    core::settings().general.OnlineHostDomains = QStringLiteral("zemtu.example; 127.0.0.1:") + port;
    const QList<Case> cases = {
        {QStringLiteral("member.zemtu.example"), true},
        {QStringLiteral("zemtu.example"), true},
        {QStringLiteral("MEMBER.Zemtu.Example"), true},
        {QStringLiteral("127.0.0.1:") + port, true},
        {QStringLiteral("127.0.0.1"), false},               // a port the setting does not name
        {QStringLiteral("127.0.0.1:1") + port, false},
        {QStringLiteral("member.zemtu.example:8443"), false},
        {QStringLiteral("evilzemtu.example"), false},
        {QStringLiteral("zemtu.example.evil.example"), false},
        {QStringLiteral("https://member.zemtu.example"), false},
        {QStringLiteral("member.zemtu.example/login"), false},
        {QStringLiteral("user@member.zemtu.example"), false},
        {QStringLiteral("member.zemtu.example?x"), false},
        {QStringLiteral(".zemtu.example"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(online::IsAllowedMemberHost(c.answer), c.allowed) << c.answer.toStdString();
}

// ---- upload ----

TEST_F(OnlineCommands, TheUploadIsTheFileOurOpmlExportWritesThroughThePrivateTemporaryFolder)
{
    // The same tree is exported twice, once here to a reference file and once through the upload,
    // so the bytes that arrive can be compared whole.
    const auto tree = smallTree();
    const QString reference = home().path(QStringLiteral("reference.opml"));
    ASSERT_TRUE(news::ExportRssOpml(reference, tree.get()));
    signInWillSucceed();
    prompts.exportAnswer = OnlinePrompts::EXPORT_SELECTED;
    QString written;
    // Starts as true so that the check for false below proves the callback was given the choice of
    // selected channels.
    bool whole = true;
    const std::int32_t result = online::OnlineManager::ExportOpml(0, [&](const QString& path, bool wholeTree) {
        written = path;
        whole = wholeTree;
        return news::ExportRssOpml(path, tree.get());
    });
    EXPECT_EQ(result, 3);
    EXPECT_FALSE(whole);
    // The writer receives a path inside the private temporary folder, and the file is gone again
    // once the upload returns.
    EXPECT_EQ(QFileInfo(written).absolutePath(), QFileInfo(platform::privateTempFolder()).absoluteFilePath());
    EXPECT_FALSE(QFile::exists(written));
    const auto uploads = member->requestsTo(kExport);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].method, "POST");
    // rfind with position 0 tests for a prefix; the boundary after it differs from upload to
    // upload.
    EXPECT_EQ(uploads[0].contentType.rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(uploads[0].files.size(), 1u);
    EXPECT_EQ(uploads[0].files[0].field, "content");
    EXPECT_EQ(QByteArray::fromStdString(uploads[0].files[0].content), fileBytes(reference));
    EXPECT_EQ(uploads[0].field("folderType"), "Channel_PC");

    // The podcast tree's upload says so.
    member->clearRequests();
    // No further account is queued: the session of the first upload still holds. The log was
    // cleared, so the single request counted below is the podcast one.
    prompts.exportAnswer = OnlinePrompts::EXPORT_ALL;
    EXPECT_EQ(runExport(1), 3);
    EXPECT_TRUE(lastWhole);
    ASSERT_EQ(member->requestsTo(kExport).size(), 1u);
    EXPECT_EQ(member->requestsTo(kExport)[0].field("folderType"), "Podcast_PC");
}

// ---- default lists ----

TEST_F(OnlineCommands, DefaultListsAreFetchedOverHttpsUnderSafeNamesAndCapped)
{
    const std::string base = "https://" + member->hostPort();
    const std::string list = "<?xml version=\"1.0\"?><opml version=\"1.0\"><body><outline text=\"a\" xmlUrl=\"https://a.example/rss\"/></body></opml>";
    member->setListFile("/lists/en.opml", list);
    member->setListFile("/lists/de:list.opml", list); // as the server decodes the address
    // Ten bytes over the cap, so the download must be given up and leave no file behind.
    member->setListFile("/lists/big.opml", std::string(std::size_t(online::FindDefaultChannelCmd::kMaxListBytes) + 10, 'x'));
    member->setDefaultList(1033, base + "/lists/en.opml");
    member->setDefaultList(1031, base + "/lists/de%3Alist.opml"); // a name with a character files may not have
    member->setDefaultList(1041, "http://" + member->hostPort() + "/lists/en.opml"); // not https
    member->setDefaultList(2052, base + "/lists/");                // no file name
    member->setDefaultList(1036, base + "/lists/missing.opml");    // 404
    member->setDefaultList(3082, base + "/lists/big.opml");        // over the cap
    member->setDefaultList(1049, base + "/lists/noextension");     // no "." in the name

    QMap<int, QString> files;
    // The order is mixed on purpose for the form check below, and 1046 has no list at all. Only
    // 1033 and 1031 have a usable address, yet the result is 3: lists that cannot be fetched are
    // left out without failing the query.
    const QList<std::int32_t> locales = {3082, 1033, 2052, 1041, 1031, 1036, 1049, 1046};
    EXPECT_EQ(online::OnlineManager::QueryDefaultChannels(locales, files), 3);
    EXPECT_EQ(files.keys(), (QList<int>{1031, 1033}));
    const QString folder = core::settings().root.GGLOBALPATH.get() + QStringLiteral("/DownloadPacks/config");
    for (const QString& path : files) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath()) << path.toStdString();
        EXPECT_EQ(fileBytes(path), QByteArray::fromStdString(list));
    }
    // The address holds "%3A", which decodes to a colon; the local name has an underscore in its
    // place.
    EXPECT_EQ(QFileInfo(files.value(1031)).fileName(), QStringLiteral("de_list.opml"));
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("big*")}).isEmpty());
    EXPECT_TRUE(prompts.shown.empty());

    // The form: every locale in list order; no installation code without consent.
    const auto asked = member->requestsTo(kLists);
    ASSERT_EQ(asked.size(), 1u);
    // The locales go out in the order given, not sorted, whereas the map of files is sorted by its
    // keys.
    EXPECT_EQ(asked[0].values("localeId"), (std::vector<std::string>{"3082", "1033", "2052", "1041", "1031", "1036", "1049", "1046"}));
    EXPECT_FALSE(asked[0].hasField("internalCode"));
    // Only https list addresses were fetched.
    EXPECT_TRUE(member->requestsTo("/lists/noextension").empty());

    // The list form of the same answer, in ascending locale order; with consent the code goes too.
    core::settings().general.SendUsageData = 1;
    // The locales are passed as 1033, 1031 but the paths come back with 1031 first. back() picks
    // the latest request, the one sent with consent.
    QStringList paths;
    EXPECT_EQ(online::OnlineManager::FindDefaultChannels({1033, 1031}, paths), 3);
    EXPECT_EQ(paths, (QStringList{files.value(1031), files.value(1033)}));
    EXPECT_TRUE(member->requestsTo(kLists).back().hasField("internalCode"));

    // The podcast lists: their own page, the same answer.
    QStringList podcasts;
    // The expected path is the one the channel query gave for 1033, since the same list name lands
    // in the same folder.
    EXPECT_EQ(online::OnlineManager::FindDefaultPodcasts({1033}, podcasts), 3);
    EXPECT_EQ(podcasts, QStringList{files.value(1033)});
    EXPECT_EQ(member->requestsTo("/remoting/findDefaultPodcast.cmd").size(), 1u);
}

// Through OnlineManager an empty list ends before the host lookup, unlike the command run directly
// in a task, which asks find-host first.
TEST_F(OnlineCommands, NoLocalesAskNobodyNotEvenForTheHost)
{
    QMap<int, QString> files;
    EXPECT_EQ(online::OnlineManager::QueryDefaultChannels({}, files), 4);
    EXPECT_EQ(online::OnlineManager::QueryDefaultPodcasts({}, files), 4);
    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(web->requests().empty());
    EXPECT_TRUE(member->requests().empty());
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(OnlineCommands, DefaultListsOfAServiceThatDoesNotAnswerAreEmptyWithoutAMessage)
{
    // Only the member host is stopped; the failure shows in the result 4 and the empty map, not in
    // a message box.
    member->stop();
    QMap<int, QString> files;
    EXPECT_EQ(online::OnlineManager::QueryDefaultPodcasts({1033}, files), 4);
    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(prompts.shown.empty());
}

// ---- reports and consent ----

TEST_F(OnlineCommands, ReportsGoOnlyWithConsentAndCarryTheirFields)
{
    // Without consent a report ends as cancelled, 5, before any connection, so even the find-host
    // log stays empty.
    EXPECT_EQ(online::OnlineManager::PushChannel(QStringLiteral("A feed"), QStringLiteral("https://a.example/rss")), 5);
    EXPECT_EQ(online::OnlineManager::PushPodcast(QStringLiteral("A show"), QStringLiteral("https://a.example/pod")), 5);
    EXPECT_TRUE(member->requests().empty());
    EXPECT_TRUE(web->requests().empty());

    core::settings().general.SendUsageData = 1;
    // The ampersand, question mark and equals sign would split the form if they were sent
    // unencoded; the service has to read back the exact title and link.
    EXPECT_EQ(online::OnlineManager::PushChannel(QStringLiteral("A feed & more"), QStringLiteral("https://a.example/rss?x=1")), 3);
    EXPECT_EQ(online::OnlineManager::PushPodcast(QStringLiteral("A show"), QStringLiteral("https://a.example/pod")), 3);
    const auto pushed = member->requestsTo(kPush);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].field("title"), "A feed & more");
    EXPECT_EQ(pushed[0].field("link"), "https://a.example/rss?x=1");
    // These fields are checked for presence only, because their values depend on the program and
    // the system it runs on.
    for (const char* name : {"zemtuVersion", "internalCode", "bundleCode", "language_gui", "language_os"})
        EXPECT_TRUE(pushed[0].hasField(name)) << name;
    EXPECT_EQ(member->requestsTo("/remoting/pushPodcast.cmd").size(), 1u);
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(OnlineCommands, TheShareAddressUsesTheAnsweredHost)
{
    // The host known before any lookup is a different one, so the change after BuildServiceUrl
    // shows that the call asked find-host and kept its answer.
    EXPECT_EQ(online::KnownMemberServiceHost(), QStringLiteral("127.0.0.1:1"));
    EXPECT_EQ(online::OnlineManager::BuildServiceUrl(QStringLiteral("/share/share.jsp"), true),
              memberBase() + QStringLiteral("/share/share.jsp"));
    EXPECT_EQ(online::KnownMemberServiceHost(), QString::fromStdString(member->hostPort()));
}

// Every command goes over https with the peer's certificate verified: a member host that speaks
// plain HTTP, or one whose certificate no trusted authority signed, receives no form.
TEST_F(OnlineCommands, EveryCommandNeedsAVerifiedHttpsPeer)
{
    // Without consent the report would end with 5 and never try the connection this test is about.
    core::settings().general.SendUsageData = 1;
    LoopbackMemberService plain("127.0.0.1");
    QDir().mkpath(home().path(QStringLiteral("other-ca")));
    // This authority has its own folder and is not the fixture's trusted one. The certificate
    // names the right address, so its issuer is the one thing wrong with it.
    testsupport::TestCa otherCa(home().path(QStringLiteral("other-ca")));
    ASSERT_TRUE(otherCa.ok());
    ASSERT_TRUE(otherCa.issue(QStringLiteral("stranger"), {QStringLiteral("IP:127.0.0.1")}));
    LoopbackMemberService stranger(otherCa.certPem(QStringLiteral("stranger")).toStdString(),
                                   otherCa.keyPem(QStringLiteral("stranger")).toStdString(), "127.0.0.1");
    for (LoopbackMemberService* peer : {&plain, &stranger}) {
        // The host is set directly, so the commands go straight to the peer under test instead of
        // the one find-host would name.
        online::SetMemberServiceHost(QString::fromStdString(peer->hostPort()));
        signInWillSucceed();
        EXPECT_EQ(runExport(), 4);
        EXPECT_EQ(online::OnlineManager::PushChannel(QStringLiteral("t"), QStringLiteral("https://a.example/rss")), 4);
        EXPECT_TRUE(peer->requests().empty()) << peer->hostPort();
        // Drops the messages shown and the queued account, which was not used because the
        // connection failed before the sign-in.
        prompts = ScriptedPrompts();
    }
    plain.stop();
    stranger.stop();
}

// A sign-in that the member host sends on to http, or to a host outside the allow-list, is not
// followed: the password and the session cookie stay back, no answer from elsewhere is taken as
// the sign-in, no account is stored, and the message names where it was sent.
TEST_F(OnlineCommands, ASignInRedirectedToHttpOrAnotherHostEndsTheCommand)
{
    LoopbackMemberService plain("127.0.0.1");
    // As a trusted certificate covers this server, a redirect to it can be stopped by the
    // allow-list alone, just as the scheme alone stops the one to the plain server.
    ASSERT_TRUE(ca->issue(QStringLiteral("other"), {QStringLiteral("IP:127.0.0.3")}));
    LoopbackMemberService other(ca->certPem(QStringLiteral("other")).toStdString(),
                                ca->keyPem(QStringLiteral("other")).toStdString(), "127.0.0.3");
    // A client that follows 302 usually turns the POST into a GET, while 307 and 308 repeat the
    // form with its password. Both kinds are tried against both targets.
    struct Case {
        const char* name;
        LoopbackMemberService* target;
        std::string scheme;
        int status;
    } cases[] = {
        {"to http on a listed host", &plain, "http", 302},
        {"to http, 307", &plain, "http", 307},
        {"to https on an unlisted host", &other, "https", 302},
        {"to https on an unlisted host, 308", &other, "https", 308},
    };
    core::settings().general.OnlineMemberHost = QString::fromStdString(member->hostPort());
    // The plain server's host and port are listed: only the scheme keeps it out.
    core::settings().general.OnlineHostDomains =
        QStringLiteral("127.0.0.1:%1;127.0.0.1:%2").arg(member->port()).arg(plain.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts = ScriptedPrompts();
        signInWillSucceed();
        platform::CookieJar::global().clear();
        // A session the member host set earlier, which must not go out in clear.
        ASSERT_TRUE(platform::CookieJar::global().setCookie(memberBase() + QStringLiteral("/"), QStringLiteral("ZSESSION=old; path=/")));
        // Forgets the host of the previous case, so that each one starts with its own lookup.
        online::ResetMemberServiceHostForTesting();
        const std::string address = c.scheme + "://" + c.target->hostPort();
        MemberPage moved;
        moved.status = c.status;
        // The target would be asked for the same login path, where it could answer like a real
        // sign-in; its empty log shows that it was not asked.
        moved.location = address + kLogin;
        member->setPage(kLogin, moved);
        c.target->clearRequests();

        EXPECT_EQ(runExport(), 4);
        // The message names scheme, host and port of the target without the path.
        EXPECT_EQ(shownTexts(), QStringList{LoadText(6016) + QStringLiteral(": ") +
                                            LoadText(32309).arg(QString::fromStdString(address))});
        EXPECT_TRUE(c.target->requests().empty());
        // Neither an account nor an upload may follow, since the sign-in was not completed.
        EXPECT_TRUE(allAccounts().isEmpty());
        EXPECT_TRUE(member->requestsTo(kExport).empty());
    }
    member->clearPage(kLogin);
    plain.stop();
    other.stop();
}
