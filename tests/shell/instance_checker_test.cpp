// One instance a user: the hand-off protocol, the command line handed to a main window, and
// a later start handing over to a first instance in another process.
#include "core/mime_cmd_line_info.h"
#include "platform/instance.h"
#include "platform/messages.h"
#include "shell/handoff.h"
#include "shell/handoff_protocol.h"
#include "shell/handoff_server.h"
#include "shell/instance_checker.h"
#include "shell/main_window_messages.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QProcess>

#include <future>

using namespace shell;
using namespace std::chrono_literals;

namespace {

// Tests the path from a parsed command line to the main window in three stages. The protocol tests
// encode and decode frames in memory. The HandoffTest cases pass parsed arguments to a recording
// target, a receiver in this process or a server on this thread, and compare what arrives. The
// TwoInstancesTest cases run a peer program as first and second instance and compare its printed
// lines. The window receiver and the document opener are registered process-wide, so the order of
// registering and clearing them matters.
core::CMIMECmdLineInfo parsed(const QStringList& args)
{
    core::CMIMECmdLineInfo info;
    core::ParseCommandLine(info, QStringList{QStringLiteral("zemtu")} + args);
    return info;
}

// An existing file whose absolute path is exactly `units` long.
QString fileOfPathLength(const QString& root, int units)
{
    // Folders of 151 units, slash included, are added until at most 200 units remain, which keeps
    // every name below the usual 255-byte limit for one path component. With a root of 30 units
    // and a target of 511, dir grows to 181 and then 332, 179 remain, and the file name gets 178
    // units: 332 + 1 + 178 = 511. The root must be at least two units shorter than the target, or
    // no file name is left.
    QString dir = root;
    while (units - dir.size() > 200) {
        dir += '/' + QString(150, 'd');
        QDir().mkpath(dir);
    }
    const QString path = dir + '/' + QString(units - dir.size() - 1, 'f');
    testsupport::writeFile(path, "<zemtu/>");
    return path;
}

// One recorded Send call. The defaulted comparison covers all four fields, so comparing two
// vectors checks the messages, their arguments and their order at once.
struct Sent {
    std::uint32_t id;
    platform::WParam w;
    platform::LParam l;
    QString path;
    bool operator==(const Sent&) const = default;
};

// Stands in for the first instance. A call is recorded even when deliver is false, and the empty
// optional then tells the sender that the message did not arrive, which differs from a delivered
// message whose result is 0.
class RecordingTarget : public CHandoffTarget {
public:
    std::vector<Sent> sent;
    bool deliver = true;
    std::optional<platform::MsgResult> Send(std::uint32_t id, platform::WParam w, platform::LParam l,
                                            const QString& path) override
    {
        sent.push_back({id, w, l, path});
        return deliver ? std::optional<platform::MsgResult>(0) : std::nullopt;
    }
};

HandoffRequest ofKind(HandoffRequestKind kind)
{
    HandoffRequest r;
    r.kind = kind;
    return r;
}

HandoffRequest message(std::uint32_t id, std::uint64_t w, std::int64_t l, const QString& path = {})
{
    HandoffRequest r;
    r.kind = HandoffRequestKind::Message;
    r.id = id;
    r.wParam = w;
    r.lParam = l;
    r.path = path;
    return r;
}

TEST(HandoffProtocol, WellFormedRequestsAndAnswersComeBackAsSent)
{
    // The clef lies outside the Basic Multilingual Plane and takes two UTF-16 units, so the round
    // trip also covers a surrogate pair. The message's lParam is the path's length in bytes, hence
    // doc.size() * 2.
    const QString doc = QStringLiteral("/home/me/Ünïcode 𝄞.zemtu");
    for (const HandoffRequest& r : {HandoffRequest{}, ofKind(HandoffRequestKind::Activate),
                                    ofKind(HandoffRequestKind::SingleInstance),
                                    message(WM_HANDOFF_SWITCH_MODE, 3, 0), message(WM_HANDOFF_SWITCH_LANGUAGE, 1031, 0),
                                    message(WM_HANDOFF_OPEN_DOCUMENT, 0, doc.size() * 2, doc)}) {
        const std::optional<HandoffRequest> back = DecodeHandoffRequest(EncodeHandoffRequest(r));
        ASSERT_TRUE(back) << int(r.kind) << ' ' << r.id;
        EXPECT_EQ(back->kind, r.kind);
        EXPECT_EQ(back->id, r.id);
        EXPECT_EQ(back->wParam, r.wParam);
        EXPECT_EQ(back->lParam, r.lParam);
        EXPECT_EQ(back->path, r.path);
    }
    // The negative result shows that the sign survives encoding.
    const std::optional<HandoffAnswer> a = DecodeHandoffAnswer(EncodeHandoffAnswer({HandoffStatus::NoWindow, -2}));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, HandoffStatus::NoWindow);
    EXPECT_EQ(a->result, -2);
}

TEST(HandoffProtocol, MalformedRequestsAndAnswersAreRefused)
{
    const QString p511(kMaxHandedOffPathUnits, 'p');
    const QString p512(kMaxHandedOffPathUnits + 1, 'p');
    // The longest accepted path: 511 units give a length of 1022 bytes. It must pass here, so that
    // the refusal of 512 units below can be put down to the limit.
    EXPECT_TRUE(DecodeHandoffRequest(EncodeHandoffRequest(message(WM_HANDOFF_OPEN_DOCUMENT, 0, 1022, p511))));

    QByteArray wrongVersion = EncodeHandoffRequest({});
    wrongVersion[0] = char(kHandoffProtocolVersion + 1);
    // Four units, so 8 is the matching byte length. The truncated and overlong cases are cut from
    // this valid frame.
    const QByteArray doc = EncodeHandoffRequest(message(WM_HANDOFF_OPEN_DOCUMENT, 0, 8, QStringLiteral("/a/b")));
    // The encoder does not reject bad requests, so it can build most of these frames. Each breaks
    // one rule and keeps the rest valid: the path with a NUL has three units and a matching length
    // of 6, while the wrong-length case claims 6 for a path that needs 8.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"version only", QByteArray(1, char(kHandoffProtocolVersion))},
        {"other version", wrongVersion},
        {"unknown kind", QByteArray::fromHex("0109")},
        {"bytes after a hello", EncodeHandoffRequest({}) + "x"},
        {"truncated message", doc.left(doc.size() - 1)},
        {"bytes after a message", doc + "xy"},
        {"not a hand-off message", EncodeHandoffRequest(message(WM_FORCED_EXIT, 0, 0))},
        {"path on the mode message", EncodeHandoffRequest(message(WM_HANDOFF_SWITCH_MODE, 1, 2, QStringLiteral("x")))},
        {"document without path", EncodeHandoffRequest(message(WM_HANDOFF_OPEN_DOCUMENT, 0, 0))},
        {"length not the path's", EncodeHandoffRequest(message(WM_HANDOFF_OPEN_DOCUMENT, 0, 6, QStringLiteral("/a/b")))},
        {"NUL in the path", EncodeHandoffRequest(message(WM_HANDOFF_OPEN_DOCUMENT, 0, 6, QStringLiteral("/a") + QChar(0)))},
        {"512 units", EncodeHandoffRequest(message(WM_HANDOFF_OPEN_DOCUMENT, 0, 1024, p512))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(DecodeHandoffRequest(c.bytes)) << c.what;

    const QByteArray answer = EncodeHandoffAnswer({});
    QByteArray badStatus = answer;
    // Byte 0 holds the version and byte 1 the status, so this leaves a frame of the right version
    // and size with a status the decoder does not know.
    badStatus[1] = 7;
    for (const QByteArray& bad : {answer.left(9), answer + "x", badStatus, QByteArray(answer).replace(0, 1, "\x09")})
        EXPECT_FALSE(DecodeHandoffAnswer(bad)) << bad.toHex().toStdString();
}

class HandoffTest : public TempHomeTest {
protected:
    void TearDown() override
    {
        // The opener outlives a test, and the one set below captures that test's locals by
        // reference. Clearing it here keeps a later test from calling into a dead stack frame.
        SetHandedOffDocumentOpener({});
        TempHomeTest::TearDown();
    }
};

TEST_F(HandoffTest, CommandLineBecomesModeLanguageAndDocumentMessagesInOrder)
{
    const QString doc = home().path("feeds.zemtu");
    ASSERT_TRUE(testsupport::writeFile(doc, "<zemtu/>"));
    // The folder carries the document extension, so its refusal has to come from its being a
    // folder and not from its name.
    const QString folder = home().path("folder.zemtu");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString p511 = fileOfPathLength(home().root(), 511);
    const QString p512 = fileOfPathLength(home().root(), 512);

    // The expected result tells only whether a document was delivered: mode and language messages
    // alone give 0. An unknown mode word is still sent, as mode 0, and an unusable document drops
    // only its own message, not the mode before it.
    const struct {
        const char* what;
        QStringList args;
        std::vector<Sent> expected;
        int result;
    } cases[] = {
        {"nothing", {}, {}, 0},
        {"all three",
         {"/t", "search", "/l", "1031", "/e", doc},
         {{WM_HANDOFF_SWITCH_MODE, 3, 0, {}}, {WM_HANDOFF_SWITCH_LANGUAGE, 1031, 0, {}},
          {WM_HANDOFF_OPEN_DOCUMENT, 0, platform::LParam(doc.size() * 2), doc}},
         1},
        {"unknown mode word", {"/t", "mail"}, {{WM_HANDOFF_SWITCH_MODE, 0, 0, {}}}, 0},
        {"missing file", {"/t", "podcast", "/e", home().path("gone.zemtu")}, {{WM_HANDOFF_SWITCH_MODE, 2, 0, {}}}, 0},
        {"a folder is no document", {"/e", folder}, {}, 0},
        {"511 units", {"/e", p511}, {{WM_HANDOFF_OPEN_DOCUMENT, 0, 1022, p511}}, 1},
        {"512 units", {"/e", p512}, {}, 0},
    };
    for (const auto& c : cases) {
        RecordingTarget target;
        EXPECT_EQ(SendFileToRunningInstance(parsed(c.args), &target), c.result) << c.what;
        EXPECT_EQ(target.sent, c.expected) << c.what;
    }

    // The first instance works in a folder of its own: a relative path goes over absolute.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home().root()));
    RecordingTarget relative;
    EXPECT_EQ(SendFileToRunningInstance(parsed({"/e", "feeds.zemtu"}), &relative), 1);
    // Restored before the ASSERT below, which returns from the test on failure and would otherwise
    // leave the process in the temporary home.
    QDir::setCurrent(before);
    ASSERT_EQ(relative.sent.size(), 1u);
    EXPECT_EQ(relative.sent[0].path, QDir(home().root()).absoluteFilePath("feeds.zemtu"));

    // A document that did not arrive is not reported as handed over.
    RecordingTarget deaf;
    deaf.deliver = false;
    EXPECT_EQ(SendFileToRunningInstance(parsed({"/e", doc}), &deaf), 0);
    // With no target there is nothing to send to, and the result is 0 rather than a crash.
    EXPECT_EQ(SendFileToRunningInstance(parsed({"/t", "rss", "/e", doc}), nullptr), 0);
}

TEST_F(HandoffTest, OwnMainWindowGetsThePathAsPayloadAndTheOpenerActsOnIt)
{
    const QString doc = home().path("own.zemtu");
    ASSERT_TRUE(testsupport::writeFile(doc, "<zemtu/>"));
    EXPECT_EQ(MakeLocalHandoffTarget(), nullptr); // no main window yet

    std::vector<std::pair<std::uint32_t, int>> handled;
    // Records for each message either its wParam or, for a document, what the opener answered. It
    // returns 0 to the sender either way, so the sender's result cannot reveal whether the
    // document was opened.
    platform::Receiver window([&](const platform::Message& m) -> platform::MsgResult {
        handled.emplace_back(m.id, m.id == WM_HANDOFF_OPEN_DOCUMENT ? OpenHandedOffDocument(m) : int(m.wParam));
        return 0;
    });
    // The local target is found by this name, so the receiver has to be registered before
    // MakeLocalHandoffTarget is called again.
    window.registerName(QString::fromLatin1(MainWindowReceiverName));
    const std::unique_ptr<CHandoffTarget> target = MakeLocalHandoffTarget();
    ASSERT_NE(target, nullptr);

    // Without an opener the document is dropped silently.
    EXPECT_EQ(SendFileToRunningInstance(parsed({"/t", "library", "/e", doc}), target.get()), 1);
    QStringList opened;
    SetHandedOffDocumentOpener([&](const QString& path) {
        opened << path;
        return path.endsWith("own.zemtu") ? 1 : 0;
    });
    EXPECT_EQ(SendFileToRunningInstance(parsed({"/e", doc}), target.get()), 1);
    EXPECT_EQ(opened, QStringList{doc});
    using Handled = std::vector<std::pair<std::uint32_t, int>>;
    // The first document reached the window without an opener and gave 0, yet its sender got 1:
    // the sender counts delivery, not opening. Mode 4 is the word "library".
    EXPECT_EQ(handled, (Handled{{WM_HANDOFF_SWITCH_MODE, 4}, {WM_HANDOFF_OPEN_DOCUMENT, 0}, {WM_HANDOFF_OPEN_DOCUMENT, 1}}));

    // Builds the message by hand, to try combinations of length and payload that the sender does
    // not produce.
    const auto open = [](platform::LParam l, std::shared_ptr<QString> path) {
        platform::Message m;
        m.id = WM_HANDOFF_OPEN_DOCUMENT;
        m.lParam = l;
        m.payload = std::move(path);
        return OpenHandedOffDocument(m);
    };
    // A zero length refuses the document even though its payload is good.
    EXPECT_EQ(open(0, MakeHandedOffDocumentPayload(doc)), 0);
    EXPECT_EQ(open(8, nullptr), 0);
    EXPECT_EQ(open(8, MakeHandedOffDocumentPayload(QString(512, 'x'))), 0);
    EXPECT_EQ(open(8, MakeHandedOffDocumentPayload(home().path("other.zemtu"))), 0); // the opener said no
    // The refused path above was recorded too, since the opener notes a path before it answers.
    opened.clear();
    // The path ends at its first NUL. Without that cut the opener would see a name ending in
    // "tail" and answer 0. The length of 8 does not match this path either, and is still accepted.
    EXPECT_EQ(open(8, MakeHandedOffDocumentPayload(doc + QChar(0) + "tail")), 1);
    EXPECT_EQ(opened, QStringList{doc});
}

// A later start's requests sent from another thread, as from another process, while this
// (UI) thread serves the server's calls.
platform::InstanceReply askServer(const HandoffRequest& request)
{
    // The request is encoded on the calling thread before the new one starts, so the reference to
    // it is not used across threads.
    auto future = std::async(std::launch::async, [bytes = EncodeHandoffRequest(request)] {
        return platform::instanceRequest(CInstanceChecker::GetMappingName(), bytes, 5s, kMaxHandoffFrame);
    });
    // Waiting must keep serving events: a plain get() would block the thread the server answers
    // on, and the request would run into its 5 s limit. The 10 s here leave room for that limit to
    // pass first.
    platform::waitUntil([&] { return future.wait_for(0ms) == std::future_status::ready; }, 10s);
    return future.get();
}

TEST_F(HandoffTest, ServerAnswersWithoutMainWindowAndRefusesWhatIsNotAHandoff)
{
    int activations = 0;
    // Returning false reports that no window could be activated, which the server turns into
    // NoWindow.
    CHandoffServer server([&] {
        ++activations;
        return false;
    });
    ASSERT_TRUE(server.Listen(CInstanceChecker::GetMappingName()));

    // Gives -1 when the reply holds no valid answer, a value outside the statuses compared below.
    const auto status = [](const platform::InstanceReply& r) {
        const std::optional<HandoffAnswer> a = DecodeHandoffAnswer(r.answer);
        return a ? int(a->status) : -1;
    };
    EXPECT_EQ(status(askServer({})), int(HandoffStatus::Ok));
    EXPECT_EQ(status(askServer(ofKind(HandoffRequestKind::Activate))), int(HandoffStatus::NoWindow));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(status(askServer(message(WM_HANDOFF_SWITCH_MODE, 1, 0))), int(HandoffStatus::NoWindow));
    // A message that no later start sends is closed unanswered, and never reaches the window.
    int reached = 0;
    // Returns the count it has just raised, so the first message to arrive answers 1. That value
    // is checked below as the result carried back through the server.
    platform::Receiver window([&](const platform::Message&) -> platform::MsgResult { return ++reached; });
    window.registerName(QString::fromLatin1(MainWindowReceiverName));
    EXPECT_EQ(askServer(message(WM_FORCED_EXIT, 0, 0)).status, platform::InstanceRequestStatus::Failed);
    EXPECT_EQ(reached, 0);
    const platform::InstanceReply ok = askServer(message(WM_HANDOFF_SWITCH_LANGUAGE, 1033, 0));
    ASSERT_TRUE(DecodeHandoffAnswer(ok.answer));
    EXPECT_EQ(DecodeHandoffAnswer(ok.answer)->result, 1);
    EXPECT_EQ(reached, 1);
}

// ---- two processes ----

QString peerProgram()
{
    return QStringLiteral(ZEMTU_TEST_BINARY_DIR "/bin/instance_peer");
}

class FirstInstance {
public:
    explicit FirstInstance(const QStringList& extra = {})
    {
        m_process.start(peerProgram(), QStringList{QStringLiteral("first")} + extra);
        m_started = m_process.waitForStarted(10000);
    }
    // Ends the peer when a failed ASSERT leaves the test early. After finish or killHard it has
    // normally ended already and nothing is done.
    ~FirstInstance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Its first line: whether it published itself.
    QString firstLine()
    {
        // Loops because a wake-up may bring only part of a line. A timeout or the peer's end stops
        // the loop, and the text returned then fails the caller's comparison.
        while (m_started && !m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Ends it as the program ends and answers everything it logged since firstLine.
    QStringList finish()
    {
        // End of input is the peer's signal to shut down in order. Call firstLine before this, or
        // the "published" line turns up in the returned list.
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
        return QString::fromUtf8(m_process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    void killHard()
    {
        // On Unix this is SIGKILL, so the peer gets no chance to remove its socket.
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    bool m_started = false;
};

// A later start with that command line; answers its one line.
QString secondStart(const QStringList& args)
{
    QProcess p;
    p.start(peerProgram(), QStringList{QStringLiteral("second")} + args);
    // The text returned on a timeout matches no expected line, so a hanging peer shows up as a
    // readable mismatch.
    if (!p.waitForFinished(60000))
        return QStringLiteral("did not end");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class TwoInstancesTest : public TempHomeTest {};

TEST_F(TwoInstancesTest, SecondStartHandsItsCommandLineToTheFirstAndEnds)
{
    const QString doc = home().path("subscribe.zemtu");
    ASSERT_TRUE(testsupport::writeFile(doc, "<zemtu/>"));
    const QString p511 = fileOfPathLength(home().root(), 511);
    const QString p512 = fileOfPathLength(home().root(), 512);

    EXPECT_EQ(secondStart({"/t", "search"}), "handed 0 sent -1"); // nobody to hand to

    FirstInstance first({QStringLiteral("minimized")});
    ASSERT_EQ(first.firstLine(), "published 1");
    // The name is taken while the first lives.
    CInstanceChecker here;
    EXPECT_FALSE(here.TrackFirstInstanceRunning(nullptr));
    EXPECT_TRUE(here.PreviousInstanceRunning());

    EXPECT_EQ(secondStart({"/t", "search", "/l", "1031", "/e", doc}), "handed 1 sent 1");
    EXPECT_EQ(secondStart({"/t", "podcast", "/e", home().path("missing.zemtu")}), "handed 1 sent 0");
    EXPECT_EQ(secondStart({"/e", p511}), "handed 1 sent 1");
    EXPECT_EQ(secondStart({"/e", p512}), "handed 1 sent 0");

    // Every later start first asks "single" and then sends its messages. The last one, with the
    // 512-unit path, therefore leaves only its "single" line, and the missing file leaves a mode
    // message without a document.
    const QStringList expected = {
        "single",
        "msg 1061 3 0",
        "msg 1062 1031 0",
        QStringLiteral("msg 1047 0 %1 %2").arg(doc.size() * 2).arg(doc),
        "open " + doc,
        "single",
        "msg 1061 2 0",
        "single",
        "msg 1047 0 1022 " + p511,
        "open " + p511,
        "single",
        "minimized 0", // activation restored the minimised window
    };
    EXPECT_EQ(first.finish().join('\n').toStdString(), expected.join('\n').toStdString());
    // Ended as the program ends: the socket went with it.
    EXPECT_FALSE(QFileInfo::exists(platform::instanceSocketPath(CInstanceChecker::GetMappingName())));
}

TEST_F(TwoInstancesTest, SocketOfAKilledFirstInstanceIsTakenOver)
{
    {
        FirstInstance killed;
        ASSERT_EQ(killed.firstLine(), "published 1");
        killed.killHard();
    }
    // The leftover socket file is the precondition of this test; without it the checks below would
    // pass without meeting a stale socket.
    ASSERT_TRUE(QFileInfo::exists(platform::instanceSocketPath(CInstanceChecker::GetMappingName())));
    CInstanceChecker checker;
    // A socket file with no process behind it does not count as a running instance.
    EXPECT_FALSE(checker.PreviousInstanceRunning());
    EXPECT_EQ(checker.ActivatePreviousInstance(), nullptr);

    FirstInstance next;
    ASSERT_EQ(next.firstLine(), "published 1");
    // Handed over, but "sent 0" because the command line names no document.
    EXPECT_EQ(secondStart({"/l", "2052"}), "handed 1 sent 0");
    EXPECT_EQ(next.finish().join('\n').toStdString(), "single\nmsg 1062 2052 0\nminimized 0");
}

} // namespace
