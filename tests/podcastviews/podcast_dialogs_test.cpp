// The podcast dialogs over the real tree manager and store: the feed address check and the
// clipboard, the probe's failures over loopback answers, the share box, the title cut, the move
// and rename rules, the OPML download with one box per failure, and the storage dialog's
// workers closed while they walk.
#include "tests/podcast/pod_fixture.h"

#include "core/language_manager.h"
#include "newsviews/dialog_rss_rename.h"
#include "newsviews/rss_info_dlg.h"
#include "podcastviews/dialog_pod_dir.h"
#include "podcastviews/podcast_dialogs.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_ca.h"
#include "podcastviews/view_podcast_tree.h"
#include "tests/support/event_wait.h"
#include "tests/support/loopback_http.h"
#include "ui/basic_dialog.h"
#include "ui/tree_combo_box.h"
#include "ui/tree_fill.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace podcastviews;
using podcast::NodePtr;

namespace {

// Runs the event loop for a while.
void pause(int ms)
{
    testsupport::runEventsFor(ms);
}

// The title goes into the XML unescaped, so pass plain text: an ampersand or angle bracket in it
// would break the feed. The one item carries an enclosure, which makes it an episode.
QByteArray feedXml(const QString& title)
{
    return QStringLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>%1</title>"
                          "<link>http://127.0.0.1/</link><description>d</description>"
                          "<item><title>One</title><link>http://127.0.0.1/one.html</link><guid>g1</guid><enclosure url=\"http://127.0.0.1/1.mp3\" "
                          "length=\"10\" type=\"audio/mpeg\"/></item></channel></rss>")
        .arg(title)
        .toUtf8();
}

// Broken bodies go through here too, with the same XML content type, so those cases can fail only
// on what the body holds.
testsupport::ScriptedResponse xmlAnswer(const QByteArray& body)
{
    testsupport::ScriptedResponse r;
    r.contentType = "text/xml";
    r.body = body.toStdString();
    return r;
}

// A port that takes connections and never answers: the kernel completes them for the backlog.
class SilentPort {
public:
    // The zeroed address leaves the port at 0, which asks the kernel for a free one, and
    // getsockname then reads back which one it gave. There is no accept call: listen alone lets
    // clients connect, after which they wait for an answer that never comes.
    SilentPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        // In and out parameter: it must hold the size of the buffer before the call.
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    // The port falls silent only as long as this object lives. Keep it in scope until the last
    // probe against it has ended.
    ~SilentPort() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port nothing listens on.
int refusedPort()
{
    // Binding first yields a number that was free a moment ago. Once the socket is closed, a
    // connect to it is refused at once instead of running into the timeout.
    SilentPort p;
    return p.port(); // closed again when p goes
}

// A file that cannot be opened gives an empty array, not an error, so two missing files compare as
// equal.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Sends the event straight to the widget, so its handler has run when this returns and neither a
// shown window nor real focus is needed.
void activate(QWidget& w)
{
    QEvent e(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &e);
}

// Keeps one "title|address" entry per push, so comparing the whole list checks content, order and
// number of pushes at once.
class RecordingSharing : public OnlinePodcastSharing {
public:
    void PushPodcast(const QString& title, const QString& feedUrl) override { pushed << title + u'|' + feedUrl; }
    QStringList pushed;
};

// Records every box it answers.
class BoxRecorder : public tasktest::ScriptedDialogHost {
public:
    struct Box {
        QString title, content;
    };
    // Notes the box first and leaves the answer to the scripted base class. The inner scope
    // releases the lock before the base runs, so a reader is not held up while the box is being
    // answered.
    int showBox(int style, const QString& title, const QString& text, const std::vector<core::DialogButton>& buttons) override
    {
        {
            std::lock_guard lock(m_lock);
            m_shown.push_back({title, text});
        }
        return tasktest::ScriptedDialogHost::showBox(style, title, text, buttons);
    }
    // Returns a copy taken under the lock, so a test can go on reading it after clear() or after
    // further boxes.
    std::vector<Box> boxes() const
    {
        std::lock_guard lock(m_lock);
        return m_shown;
    }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_shown.clear();
    }

private:
    // Mutable so that the const reader boxes() can lock it.
    mutable std::mutex m_lock;
    std::vector<Box> m_shown;
};

// Gives each test an opened podcast manager, its root node and a recorder in place of real message
// boxes. Dialogs that the code under test opens itself go to the function set with
// SetPodDialogRunner. Dialogs built by a test are driven by calling their handlers directly.
class PodDialogs : public podtest::PodTest {
protected:
    // The recorder is installed after the base setup, so nothing in there can replace it. If the
    // root is missing, the fatal check here keeps the test body from running.
    void SetUp() override
    {
        PodTest::SetUp();
        core::setDialogHost(&recorder);
        manager = openPodcasts();
        root = manager->GetRoot();
        ASSERT_TRUE(root);
    }
    // The runner and the sharing client are set through free functions and would outlive the
    // fixture. The runners also capture locals of the test body by reference, and those are gone
    // by now, so both are cleared before the base tears down.
    void TearDown() override
    {
        SetPodDialogRunner({});
        SetOnlinePodcastSharing(nullptr);
        PodTest::TearDown();
    }
    // AddFolder reports only success, so the new folder is read back as the manager's current
    // node. Calling this therefore moves the current node.
    NodePtr addFolder(const NodePtr& parent, const QString& title)
    {
        EXPECT_TRUE(manager->AddFolder(parent, title));
        return manager->GetCurrentNode();
    }
    // The node is created, adopted and then appended, in that order. The caller gets the same
    // object the manager holds, so a later rename or move shows on it. The cast is unchecked and
    // relies on this manager making CPodChannel nodes.
    podcast::PodChannelPtr addChannel(const NodePtr& folder, const QString& url, const QString& title)
    {
        auto c = std::static_pointer_cast<podcast::CPodChannel>(manager->NewChannelNode(title, url));
        manager->Adopt(c);
        EXPECT_TRUE(manager->AppendChannel(folder, c));
        return c;
    }
    // The item of the node in a dialog's tree, selected.
    static void select(DialogTreeHost* host, QTreeWidget* tree, const NodePtr& node)
    {
        // Makes the item current, which is what the dialogs react to when they switch their
        // buttons.
        tree->setCurrentItem(host->ItemOf(node));
    }

    // Declared before the manager, so it is destroyed after it; setDialogHost gets only a plain
    // pointer to it.
    BoxRecorder recorder;
    podcast::PodManagerPtr manager;
    NodePtr root;
};

} // namespace

// Plain functions only, so no fixture is needed.
TEST(PodcastDialogTexts, AddressCheckAndTheTextsOfEveryResult)
{
    // 0 stands for nothing typed, -1 for an address that is refused and 1 for one that passes.
    // Blanks around the address and the case of the scheme do not matter, while a missing scheme,
    // ftp and feed are refused.
    const struct {
        const char* text;
        int want;
    } checks[] = {{"", 0}, {"   ", 0}, {"ftp://127.0.0.1/f.xml", -1}, {"127.0.0.1/f.xml", -1},
                  {"HTTP://127.0.0.1/F.XML", 1}, {"  https://127.0.0.1/f  ", 1}, {"feed://127.0.0.1/f", -1}};
    for (const auto& c : checks)
        EXPECT_EQ(CheckFeedUrlText(QString::fromLatin1(c.text)), c.want) << c.text;

    // Pairs a probe result with a text id, where id 0 means the result has no text of its own.
    // Several results share one text: -1 and -101 to -103 all give 6537.
    const struct {
        int result;
        int text;
    } probe[] = {{-1, 6537}, {-101, 6537}, {-102, 6537}, {-103, 6537}, {-2, 6539}, {-3, 31011}, {-4, 6519}, {-7, 0}};
    // The function ends its text with a line break even when there is none to show, so -7 gives a
    // lone line break.
    for (const auto& p : probe)
        EXPECT_EQ(AddChannelErrorText(p.result), (p.text ? LoadText(p.text) : QString()) + u'\n') << p.result;
    // The loop above compares LoadText with itself and would pass even if the texts were wrong or
    // empty. These two literals tie the ids to real wording.
    EXPECT_EQ(LoadText(6537), QStringLiteral("Invalid RSS Feed."));
    EXPECT_EQ(LoadText(6519), QStringLiteral("Connection Timeout!"));

    // These texts come without the trailing line break that the feed errors have.
    const struct {
        int result;
        const char* text;
    } opml[] = {{-1, "Invalid OPML URL."}, {-2, "Unable to connect to OPML Server."},
                {-3, "Unable to connect to OPML URL."}, {-4, "Connection Timeout!"}, {-101, "Invalid OPML format."},
                {-102, "Invalid OPML format."}};
    for (const auto& o : opml)
        EXPECT_EQ(DownloadOpmlErrorText(o.result), QString::fromLatin1(o.text)) << o.result;
}

TEST_F(PodDialogs, ClipboardFillsOnlyAnAddressAtTheStartAndOnlyItsFirstLine)
{
    // One dialog serves all cases, which works because each case sets both the clipboard and the
    // edit before activating it.
    CDialogPodcastAddChannel dialog(manager, QString());
    // The clipboard is taken only if it starts with an address and also with whatever is already
    // typed. In the first case the text up to the line break is taken with its case kept. In the
    // last one two leading blanks are enough to leave the edit empty, although the address check
    // itself would accept them.
    const struct {
        const char* clip;
        const char* typed;
        const char* want;
    } cases[] = {
        {"HTTP://127.0.0.1/Cast.XML\nsecond line", "", "HTTP://127.0.0.1/Cast.XML"},
        {"see http://127.0.0.1/cast.xml", "", ""},
        {"https://127.0.0.1/s.xml", "", "https://127.0.0.1/s.xml"},
        {"http://127.0.0.1/other.xml", "https://", "https://"}, // does not begin with the typed text
        {"  http://127.0.0.1/x.xml", "", ""},
    };
    for (const auto& c : cases) {
        QApplication::clipboard()->setText(QString::fromLatin1(c.clip));
        dialog.UrlEdit()->setText(QString::fromLatin1(c.typed));
        activate(dialog);
        EXPECT_EQ(dialog.UrlEdit()->text(), QString::fromLatin1(c.want)) << c.clip;
    }
    // The OPML download dialog reads the clipboard the same way.
    QApplication::clipboard()->setText(QStringLiteral("HTTP://127.0.0.1/List.opml\r\nmore"));
    CDialogPodDownloadOPML opml(manager, QString());
    activate(opml);
    // The clipboard line ends in CR LF, so cutting at the line feed alone would leave a carriage
    // return at the end of the address.
    EXPECT_EQ(opml.UrlEdit()->text(), QStringLiteral("HTTP://127.0.0.1/List.opml"));
    // The clipboard belongs to the whole application, and an address left on it could fill the
    // edit of a dialog activated in a later test.
    QApplication::clipboard()->clear();
}

TEST_F(PodDialogs, ProbeFailuresShowTheirTextKeepTheDialogOpenAndNextEnabled)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/feed.xml", xmlAnswer(feedXml(QStringLiteral("Loop Cast"))));
    server.on("GET", "/notxml.xml", xmlAnswer("this is { not xml"));
    // Lives until the end of the test, since the last case connects to it.
    SilentPort silent;
    // Taken while the silent port is still held, so the two numbers differ.
    const int refused = refusedPort();
    const struct {
        QString url;
        int text; // 0: no box
    } cases[] = {
        {QStringLiteral("   "), 0},
        {QStringLiteral("ftp://127.0.0.1/f.xml"), 6537},
        {QString::fromStdString(server.url("/missing.xml")), 31011}, // not found, said so
        {QStringLiteral("http://127.0.0.1:%1/f.xml").arg(refused), 6539},
        {QString::fromStdString(server.url("/notxml.xml")), 6537},
        {QStringLiteral("http://127.0.0.1:%1/f.xml").arg(silent.port()), 6519}, // 30 s
    };
    for (const auto& c : cases) {
        recorder.clear();
        const int progressBefore = recorder.boxesRun.load();
        CDialogPodcastAddChannel dialog(manager, c.url);
        // Runs the probe to its end before returning, which is why the result and the boxes can be
        // read on the next lines.
        dialog.OnNext();
        // Rejected is 0, which is also the result of a dialog never closed. So this shows that the
        // dialog was not accepted, not that it was dismissed.
        EXPECT_EQ(dialog.result(), int(QDialog::Rejected)) << c.url.toStdString();
        EXPECT_FALSE(dialog.Channel());
        EXPECT_TRUE(dialog.NextButton()->isEnabled());
        const auto shown = recorder.boxes();
        // A blank address is not treated as an error: Next does nothing visible and there is no
        // box to check.
        if (!c.text) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        // Must be the fatal form, as the lines below index the first box.
        ASSERT_EQ(shown.size(), 1u) << c.url.toStdString();
        EXPECT_EQ(shown[0].title, LoadText(6001));
        // The scheme check needs no probe; every other failure came through the progress box.
        const bool probed = !c.url.startsWith(QLatin1String("ftp"));
        // The two paths differ by a line break. The ftp address shows text 6537 bare, while
        // /notxml.xml shows the same text followed by a line break because it came through
        // AddChannelErrorText.
        EXPECT_EQ(shown[0].content, probed ? LoadText(c.text) + u'\n' : LoadText(6537));
        // The message box does not add to this counter: a failed probe shows one message and still
        // raises it by just 1.
        EXPECT_EQ(recorder.boxesRun.load() - progressBefore, probed ? 1 : 0);
    }
    // None of the failed probes left a channel behind in the manager.
    EXPECT_EQ(manager->GetChannelCounts(), 0);

    // An https feed whose certificate is refused says so, and why.
    testsupport::SharedFolder site;
    testsupport::TestCa ca(site.path());
    // This part runs only where the test certificate can be made and nginx starts. Elsewhere it is
    // passed over and the rest of the test still runs.
    if (site.isValid() && ca.ok() && ca.issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1")})) {
        const int tlsPort = testsupport::freeLoopbackPort();
        testsupport::NginxServer nginx;
        // nginx ends the TLS connection and hands the request to the plain loopback server, whose
        // /feed.xml is a good feed. That leaves the certificate as the one thing that can be
        // refused. The two paths are filled in by a single arg call, so a percent sign in the
        // first is not taken for a placeholder.
        const QString blocks = QStringLiteral("  server { listen 127.0.0.1:%1 ssl; ssl_certificate %2; ssl_certificate_key %3;\n"
                                              "    location / { proxy_pass http://127.0.0.1:%4; } }\n")
                                   .arg(tlsPort)
                                   .arg(ca.certPem(QStringLiteral("server")), ca.keyPem(QStringLiteral("server")))
                                   .arg(server.port());
        if (nginx.start(site, blocks, tlsPort)) {
            recorder.clear();
            CDialogPodcastAddChannel dialog(manager, QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(tlsPort));
            dialog.OnNext();
            const auto shown = recorder.boxes();
            ASSERT_EQ(shown.size(), 1u);
            // Text 31012 has a place for the reason, filled here with 31015, and the usual line
            // break follows.
            EXPECT_EQ(shown[0].content, LoadText(31012).arg(LoadText(31015)) + u'\n');
        }
    }

    // A feed that answers: the dialog closes with the probed channel and its feed title.
    CDialogPodcastAddChannel ok(manager, QString::fromStdString(server.url("/feed.xml")));
    ok.OnNext();
    EXPECT_EQ(ok.result(), int(QDialog::Accepted));
    ASSERT_TRUE(ok.Channel());
    EXPECT_EQ(ok.Channel()->feedTitle, QStringLiteral("Loop Cast"));
}

TEST_F(PodDialogs, TheShareBoxStartsClearIsOffWithoutAClientOrConsentAndOnlyACheckedBoxSends)
{
    {
        // No sharing client is set at this point, and that alone keeps the box off.
        CDialogPodcastAddChannel dialog(manager, QString());
        EXPECT_FALSE(dialog.ShareBox()->isChecked());
        EXPECT_FALSE(dialog.ShareBox()->isEnabled());
        EXPECT_EQ(dialog.ShareBox()->text(), LoadText(6134));
    }
    auto sharing = std::make_shared<RecordingSharing>();
    SetOnlinePodcastSharing(sharing);
    // Without the consent to send, the box cannot be ticked and says why, as the news one does.
    {
        // Written before the dialog is built, because the state of the box is checked right after
        // construction.
        core::settings().general.SendUsageData = 0;
        CDialogPodcastAddChannel dialog(manager, QString());
        EXPECT_FALSE(dialog.ShareBox()->isEnabled());
        EXPECT_EQ(dialog.ShareBox()->toolTip(), LoadText(6135));
    }
    core::settings().general.SendUsageData = 1;
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/a.xml", xmlAnswer(feedXml(QStringLiteral("Shared Cast"))));
    server.on("GET", "/b.xml", xmlAnswer(feedXml(QStringLiteral("Kept Cast"))));
    CViewPodcastTree tree;
    ASSERT_TRUE(tree.LoadTree(false));
    const auto treeManager = tree.GetTreeManager();
    // The order matters: the shared feed is added first, so the wait below expects 1 channel after
    // the first round and 2 after the second.
    for (const bool share : {true, false}) {
        const QString url = QString::fromStdString(server.url(share ? "/a.xml" : "/b.xml"));
        // AddChannel opens two dialogs in turn and both arrive here. The address dialog is probed
        // through OnNext, and only if it is accepted does the save dialog follow. The returned
        // result is what tells the tree to go on or stop.
        SetPodDialogRunner([&](QDialog& d) {
            if (auto* add = qobject_cast<CDialogPodcastAddChannel*>(&d)) {
                EXPECT_TRUE(add->ShareBox()->isEnabled());
                EXPECT_TRUE(add->ShareBox()->toolTip().isEmpty());
                EXPECT_FALSE(add->ShareBox()->isChecked());
                add->ShareBox()->setChecked(share);
                add->OnNext();
            } else if (auto* save = qobject_cast<CDialogPodcastSaveChannel*>(&d)) {
                save->accept();
            }
            return d.result();
        });
        tree.AddChannel(treeManager->GetRoot(), url);
        // The add may still be running when AddChannel returns, so events are pumped until the
        // manager is idle and the new channel is counted.
        ASSERT_TRUE(testsupport::waitFor([&] {
            QApplication::processEvents();
            return !treeManager->IsBusy() && treeManager->GetChannelCounts() == (share ? 1 : 2);
        }));
    }
    // A single entry proves both rounds: /a.xml was sent with its feed title, and /b.xml was added
    // but not sent.
    EXPECT_EQ(sharing->pushed, QStringList{QStringLiteral("Shared Cast|") + QString::fromStdString(server.url("/a.xml"))});
    // Cancelled in the save dialog: nothing is added and nothing sent.
    SetPodDialogRunner([&](QDialog& d) {
        // The save dialog matches no branch here, so its untouched result, 0, goes back as a
        // cancel.
        if (auto* add = qobject_cast<CDialogPodcastAddChannel*>(&d)) {
            add->ShareBox()->setChecked(true);
            add->OnNext();
        }
        return d.result();
    });
    server.on("GET", "/c.xml", xmlAnswer(feedXml(QStringLiteral("Dropped Cast"))));
    tree.AddChannel(treeManager->GetRoot(), QString::fromStdString(server.url("/c.xml")));
    // A cancelled add changes nothing that could be waited for, so a fixed pause gives a wrong
    // late add or push time to show up.
    pause(300);
    EXPECT_EQ(treeManager->GetChannelCounts(), 2);
    EXPECT_EQ(sharing->pushed.size(), 1);
    // Closed while the tree, the server and the locals captured by the runner still exist.
    treeManager->Close();
}

TEST_F(PodDialogs, TitlesAreCutTo80WithTheEllipsisAndTheSaveDialogNamesTheChannel)
{
    const QString longTitle = QString(100, u'x');
    // The limit counts the text without the dots, so a title of 100 characters ends up 83 long: 80
    // kept and 3 dots.
    const QString cut = QString(80, u'x') + QStringLiteral("...");
    EXPECT_EQ(coreui::TruncateWithEllipsis(longTitle, 80), cut);
    const NodePtr news = addFolder(root, QStringLiteral("News"));
    // The selected node is where both dialogs below start, which the checks for the News folder
    // rely on.
    manager->SetSelectedNode(news);

    CDialogPodcastAddFolder folder(manager);
    EXPECT_EQ(DialogTreeHost::NodeOf(folder.Tree()->currentItem()), news);
    // The same dialog is used for both attempts, to show that a refused accept leaves it usable.
    folder.TitleEdit()->setText(QStringLiteral("   "));
    folder.accept();
    EXPECT_EQ(folder.result(), int(QDialog::Rejected)); // nothing after the trim: stays open
    folder.TitleEdit()->setText(longTitle);
    folder.accept();
    EXPECT_EQ(folder.result(), int(QDialog::Accepted));
    EXPECT_EQ(folder.FolderTitle(), cut);
    EXPECT_EQ(folder.ParentFolder(), news);
    ASSERT_TRUE(manager->AddFolder(folder.ParentFolder(), folder.FolderTitle()));
    // Looks for the full cut title, so it also shows that the store keeps all 83 characters.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastFolder WHERE folder_title = '%1'").arg(cut)),
              QStringLiteral("1"));

    auto channel = std::static_pointer_cast<podcast::CPodChannel>(
        manager->NewChannelNode(QString(), QStringLiteral("http://127.0.0.1/c.xml")));
    // The channel has no title of its own and is not in the tree yet, so the save dialog has to
    // fall back on the feed title.
    channel->feedTitle = QStringLiteral("Feed Title");
    CDialogPodcastSaveChannel save(manager, channel);
    EXPECT_EQ(save.windowTitle(), LoadText(4209) + u' ' + LoadText(33110));
    EXPECT_EQ(save.TitleEdit()->text(), QStringLiteral("Feed Title"));
    save.TitleEdit()->setText(longTitle);
    save.accept();
    EXPECT_EQ(save.result(), int(QDialog::Accepted));
    // Accepting writes the cut title into the channel object that was passed in.
    EXPECT_EQ(channel->GetTitle(), cut);
    EXPECT_EQ(save.ChosenFolder(), news);
}

TEST_F(PodDialogs, AMoveIntoItselfItsParentOrBelowItselfIsRefused)
{
    const NodePtr a = addFolder(root, QStringLiteral("A"));
    const NodePtr inner = addFolder(a, QStringLiteral("Inner"));
    const NodePtr b = addFolder(root, QStringLiteral("B"));
    const auto channel = addChannel(a, QStringLiteral("http://127.0.0.1/m.xml"), QStringLiteral("Cast"));
    {
        CDialogPodMoveNode move(manager, a);
        const struct {
            NodePtr target;
            bool ok;
        } cases[] = {{a, false}, {root, false}, {inner, false}, {b, true}};
        // Folder A already lies in the root, and Inner lies below A, so moving A there would
        // change nothing or form a loop. B is the one valid target.
        for (const auto& c : cases) {
            select(move.Host(), move.Tree(), c.target);
            EXPECT_EQ(move.OkButton()->isEnabled(), c.ok) << c.target->GetTitle().toStdString();
        }
        // Calls accept directly, past the disabled button, to show that the rule is enforced there
        // as well and not just by the button.
        select(move.Host(), move.Tree(), inner);
        move.accept();
        EXPECT_FALSE(move.ChosenFolder()); // refused: no result
    }
    CDialogPodMoveNode move(manager, channel);
    EXPECT_FALSE(move.OkButton()->isEnabled()); // starts on its own folder
    select(move.Host(), move.Tree(), b);
    move.accept();
    // This dialog ends with 0 even after a valid move, the same value as Rejected. Whether a move
    // was chosen must be read from ChosenFolder, not from the result.
    EXPECT_EQ(move.result(), 0);
    EXPECT_EQ(move.ChosenFolder(), b);
}

TEST_F(PodDialogs, NodeEditMovesRenamesAndAddsAndARenameToTheSameTitleWritesNothing)
{
    const NodePtr a = addFolder(root, QStringLiteral("A"));
    const NodePtr b = addFolder(root, QStringLiteral("B"));
    const auto channel = addChannel(a, QStringLiteral("http://127.0.0.1/e.xml"), QStringLiteral("Cast"));
    // The runner captures these three by reference, so each step below sets the one it needs
    // before calling the handler.
    QString renameTo;
    NodePtr moveTo;
    QString folderTitle;
    // Answers each dialog the editor opens by its type: it fills in the prepared value and
    // confirms.
    SetPodDialogRunner([&](QDialog& d) -> int {
        if (auto* rename = qobject_cast<coreui::CDialogRssRename*>(&d)) {
            rename->Edit()->setText(renameTo);
            rename->OnOK();
            // The rename further down succeeds although 0 is returned here, so the editor takes
            // the outcome from the dialog and not from this value.
            return 0;
        }
        if (auto* move = qobject_cast<CDialogPodMoveNode*>(&d)) {
            move->Tree()->setCurrentItem(move->Host()->ItemOf(moveTo));
            move->accept();
            return d.result();
        }
        if (auto* add = qobject_cast<CDialogPodcastAddFolder*>(&d)) {
            add->TitleEdit()->setText(folderTitle);
            add->accept();
            return d.result();
        }
        // A dialog of another type is cancelled, so it cannot hang the test.
        return QDialog::Rejected;
    });
    CDialogPodNodeEdit edit(manager, root, {});
    // The root: no Move, Delete or Rename.
    edit.Tree()->setCurrentItem(edit.Host()->ItemOf(root));
    for (int id : {32941, 258, 259})
        EXPECT_FALSE(edit.Button(id)->isEnabled()) << id;
    // The same dialog and the same three buttons, so their state must follow the selection.
    edit.Tree()->setCurrentItem(edit.Host()->ItemOf(channel));
    for (int id : {32941, 258, 259})
        EXPECT_TRUE(edit.Button(id)->isEnabled()) << id;

    // The same title: the store files stay byte for byte as they were.
    const auto storeHash = [&] { return fileHash(podPath()) + fileHash(podPath() + QStringLiteral("-wal")); };
    // Both files are hashed because SQLite in write-ahead mode puts a commit into the -wal file
    // first, and the main file alone would hide a write. A missing -wal file counts as empty.
    const QByteArray before = storeHash();
    renameTo = QStringLiteral("Cast");
    // Works on the current item, still the channel selected above.
    edit.OnRename();
    EXPECT_EQ(storeHash(), before);

    renameTo = QStringLiteral("Renamed");
    // The item is looked up again before each step instead of being kept, so no step depends on
    // the item surviving the edit before it.
    edit.Tree()->setCurrentItem(edit.Host()->ItemOf(channel));
    edit.OnRename();
    EXPECT_EQ(channel->GetTitle(), QStringLiteral("Renamed"));
    // Compares just the start, so anything the tree adds after the title does not matter.
    EXPECT_TRUE(edit.Host()->ItemOf(channel)->text(0).startsWith(QStringLiteral("Renamed")));

    moveTo = b;
    edit.Tree()->setCurrentItem(edit.Host()->ItemOf(channel));
    edit.OnMove();
    EXPECT_EQ(channel->GetParent(), b);
    // The node and the widget are checked separately: the model could be right while the shown
    // tree is stale.
    EXPECT_EQ(edit.Host()->ItemOf(channel)->parent(), edit.Host()->ItemOf(b));

    folderTitle = QStringLiteral("Added");
    // The runner sets only the title, so the new folder's parent comes from this selection, as the
    // query below confirms through folder_parentid.
    edit.Tree()->setCurrentItem(edit.Host()->ItemOf(b));
    edit.OnAdd();
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastFolder WHERE folder_title = 'Added' AND folder_parentid = %1")
                                    .arg(b->GetId())),
              QStringLiteral("1"));
    // One query covers two edits: the row is found by its new parent and returned with its new
    // title.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT channel_title FROM PodcastChannel WHERE channel_parentid = %1").arg(b->GetId())),
              QStringLiteral("Renamed"));
}

TEST_F(PodDialogs, TheOpmlDownloadImportsBehindAProgressBoxAndTellsAFailureOnce)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/list.opml",
              xmlAnswer("<opml><head><title>Web</title></head><body>"
                        "<outline type=\"rss\" text=\"W\" xmlUrl=\"http://127.0.0.1/w.xml\"/></body></opml>"));
    server.on("GET", "/bad.opml", xmlAnswer("this is not < xml"));
    const NodePtr target = addFolder(root, QStringLiteral("Target"));
    // Only whether result is zero is used below; the text expected in the box comes from the last
    // field.
    const struct {
        std::string path;
        int result; // 0 imported, else the box's text
        int text;
    } cases[] = {{"/list.opml", 0, 0}, {"/bad.opml", -1, 6542}, {"/missing.opml", -3, 6574}};
    for (const auto& c : cases) {
        recorder.clear();
        const int progressBefore = recorder.boxesRun.load();
        CDialogPodDownloadOPML dialog(manager, QString::fromStdString(server.url(c.path)));
        // Replaces asking the user for the destination. It captures target by reference, which
        // outlives each dialog of the loop.
        dialog.SetFolderChooser([&] { return target; });
        dialog.OnNext();
        // Good or bad, every download runs behind exactly one progress box.
        EXPECT_EQ(recorder.boxesRun.load() - progressBefore, 1) << c.path;
        const auto shown = recorder.boxes();
        if (c.result == 0) {
            EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
            EXPECT_TRUE(shown.empty());
            continue;
        }
        EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
        EXPECT_TRUE(dialog.NextButton()->isEnabled());
        ASSERT_EQ(shown.size(), 1u) << c.path;
        EXPECT_EQ(shown[0].title, LoadText(6011));
        // Unlike the feed dialog, this one shows its text without a trailing line break.
        EXPECT_EQ(shown[0].content, LoadText(c.text)) << c.path;
    }
    // One channel for three runs: the good list added its single outline, and neither failure left
    // anything behind.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastChannel")), QStringLiteral("1"));
    // The title in the head of the list becomes a folder below the chosen one and not directly
    // below the root.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT folder_parentid FROM PodcastFolder WHERE folder_title = 'Web'")),
              QString::number(target->GetId()));
}

TEST_F(PodDialogs, StorageDialogCountsAndSumsAndClosesWhileAWorkerWalks)
{
    // Two episodes of known size and one channel.
    const auto channel = addChannel(root, QStringLiteral("http://127.0.0.1/s.xml"), QStringLiteral("Cast"));
    QDir().mkpath(filesRoot + QStringLiteral("/Cast"));
    for (int i = 0; i < 2; ++i) {
        QFile f(filesRoot + QStringLiteral("/Cast/ep%1.mp3").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 786432 bytes is 0.75 MB, so two files make 1572864 bytes, or 1.5 MB. Each file is closed
        // at the end of its round and so has its full size before the dialog starts to count.
        f.write(QByteArray(786432, 'a'));
    }
    {
        CDialogPodDir dialog(manager);
        EXPECT_EQ(dialog.windowTitle(), LoadText(32503));
        EXPECT_EQ(dialog.ChannelsText(), QStringLiteral("1"));
        // The files were only put on disk and never entered as episodes, so the item count stays 0
        // while the used space includes them.
        EXPECT_EQ(dialog.ItemsText(), QStringLiteral("0"));
        EXPECT_EQ(dialog.EpisodeFolder().path->text(), filesRoot);
        EXPECT_TRUE(dialog.EpisodeFolder().available->text().endsWith(QStringLiteral("  MB  ")));
        // A worker sums the folder in the background, and its result reaches the label only while
        // events are processed.
        ASSERT_TRUE(testsupport::waitFor([&] {
            QApplication::processEvents();
            return dialog.EpisodeFolder().used->text() == newsviews::MegabytesText(1572864, core::CurrentUILanguage());
        }, 10000)) << dialog.EpisodeFolder().used->text().toStdString();
        // The wait compares with the dialog's own formatter, so this literal pins the format
        // itself: three decimals and the spaces around the unit.
        EXPECT_EQ(dialog.EpisodeFolder().used->text(), QStringLiteral("1.500  MB  "));
        dialog.done(QDialog::Accepted);
    }
    // 20,000 files: the dialog closes long before the walk would end, and the worker's late
    // reports go nowhere.
    const QString many = filesRoot + QStringLiteral("/many");
    QDir().mkpath(many);
    for (int i = 0; i < 20000; ++i) {
        QFile f(many + QStringLiteral("/f%1").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte is enough, as the number of files makes the walk long and not their size.
        f.write("x", 1);
    }
    // Shares ownership of the worker, so it can still be waited on after the dialog is destroyed.
    std::shared_ptr<shell::CDiskInfoThread> worker;
    QElapsedTimer timer;
    {
        auto dialog = std::make_unique<CDialogPodDir>(manager);
        worker = dialog->EpisodeFolder().worker;
        ASSERT_TRUE(worker);
        timer.start();
        // Closing and destroying are timed together, since either one could block by waiting for
        // the walk.
        dialog->done(QDialog::Rejected);
        dialog.reset();
    }
    EXPECT_LT(timer.elapsed(), 3500);
    // The worker must still come to an end by itself after losing its dialog.
    EXPECT_TRUE(worker->WaitEnded(std::chrono::seconds(30)));
    // Delivers whatever the worker queued late. A report still aimed at the destroyed dialog would
    // show up here.
    QApplication::processEvents();
}

// gPodder as the peer: its OPML (as its exporter writes it: version 2.0, the channel title in
// "title", the description in "text") imports with every channel through the import behind
// the progress box, and ours imports into gPodder's "gpo import".
TEST_F(PodDialogs, OpmlRoundTripsWithGpodder)
{
    testsupport::LoopbackHttpServer server;
    QStringList urls;
    for (int i = 1; i <= 3; ++i) {
        const std::string path = "/pod" + std::to_string(i) + ".xml";
        // Each address in the list answers with a real feed, so a program that fetches while
        // importing finds one.
        server.on("GET", path, xmlAnswer(feedXml(QStringLiteral("Cast %1").arg(i))));
        urls << QString::fromStdString(server.url(path));
    }
    QString outlines;
    // The index starts at 0 and the titles at 1, as in the feeds above. Title and text differ on
    // purpose: an import that took the title from "text" would yield "About cast 1" and fail the
    // comparison below.
    for (int i = 0; i < urls.size(); ++i)
        outlines += QStringLiteral("    <outline title=\"Cast %1\" text=\"About cast %1\" type=\"rss\" xmlUrl=\"%2\"/>\n")
                        .arg(QString::number(i + 1), urls[i]);
    const QString theirs = m_home->path(QStringLiteral("gpodder.opml"));
    testsupport::writeFile(theirs, QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"2.0\">\n"
                                                  "  <head>\n    <title>gPodder subscriptions</title>\n"
                                                  "    <dateCreated>Thu, 17 Dec 2026 10:00:00 +0000</dateCreated>\n  </head>\n"
                                                  "  <body>\n%1  </body>\n</opml>\n")
                                       .arg(outlines)
                                       .toUtf8());
    const int progressBefore = recorder.boxesRun.load();
    // ImportOPMLFile is not told a folder, so the current node is set first. The same is done
    // before the export.
    manager->SetCurrentNode(root);
    EXPECT_EQ(manager->ImportOPMLFile(theirs, false), 0);
    EXPECT_EQ(recorder.boxesRun.load() - progressBefore, 1);
    EXPECT_TRUE(recorder.boxes().empty());
    QStringList imported;
    for (const auto& c : manager->GetChannels())
        imported << c->GetTitle() + u' ' + c->GetFeedUrl();
    // Sorted because the order of GetChannels is not what is being tested.
    imported.sort();
    EXPECT_EQ(imported, (QStringList{QStringLiteral("Cast 1 ") + urls[0], QStringLiteral("Cast 2 ") + urls[1],
                                     QStringLiteral("Cast 3 ") + urls[2]}));

    // Ours into gPodder.
    const QString ours = m_home->path(QStringLiteral("ours.opml"));
    manager->SetCurrentNode(root);
    ASSERT_TRUE(manager->ExportOPML(ours));
    // Checked only now, so the import and our own export are tested even where gPodder is not
    // installed.
    if (QStandardPaths::findExecutable(QStringLiteral("gpo")).isEmpty())
        GTEST_SKIP() << "gpo (Debian package gpodder) is not installed";
    const QString gpodderHome = m_home->path(QStringLiteral("gPodder"));
    QDir().mkpath(gpodderHome);
    // Child processes inherit these, which keeps gPodder's database and downloads inside the
    // test's folder and away from the user's own.
    qputenv("GPODDER_HOME", gpodderHome.toUtf8());
    qputenv("GPODDER_DOWNLOAD_DIR", (gpodderHome + QStringLiteral("/Downloads")).toUtf8());
    const auto import = platform::runProcess(QStringLiteral("gpo"), {QStringLiteral("import"), ours});
    // Not fatal, so that the variables are still removed below. The fatal check on the listing
    // comes after that for the same reason.
    EXPECT_TRUE(import.succeeded()) << import.standardError.toStdString();
    const auto list = platform::runProcess(QStringLiteral("gpo"), {QStringLiteral("list")});
    qunsetenv("GPODDER_HOME");
    qunsetenv("GPODDER_DOWNLOAD_DIR");
    ASSERT_TRUE(list.succeeded()) << list.standardError.toStdString();
    const QString listed = QString::fromUtf8(list.standardOutput);
    for (const QString& url : urls)
        EXPECT_TRUE(listed.contains(url)) << url.toStdString() << "\n" << listed.toStdString();
}

namespace {

// Creates the folder on demand. A picture of the same name from an earlier run is overwritten.
QString renderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    return folder + u'/' + name + QStringLiteral(".png");
}

// Shows the widget, lets it lay out and paint, and saves a picture of it. The return value says
// only that the file was written; nothing compares the image.
bool render(QWidget& w, const QString& name)
{
    w.show();
    pause(30);
    QApplication::processEvents();
    const bool saved = w.grab().save(renderPath(name));
    w.hide();
    return saved;
}

} // namespace

TEST_F(PodDialogs, RendersOfEveryDialog)
{
    const NodePtr talks = addFolder(root, QStringLiteral("Talks"));
    addFolder(talks, QStringLiteral("Science"));
    const auto channel = addChannel(talks, QStringLiteral("http://127.0.0.1/morning.xml"), QStringLiteral("Morning Show"));
    addChannel(root, QStringLiteral("http://127.0.0.1/night.xml"), QStringLiteral("Night Show"));
    manager->SetSelectedNode(talks);
    // Without a client the share box is always off, so one is set before the first dialog is
    // built.
    SetOnlinePodcastSharing(std::make_shared<RecordingSharing>());
    {
        // The picture is taken before the probe. The refused port then makes the probe fail
        // quickly, which supplies the error text for the next picture.
        CDialogPodcastAddChannel add(manager, QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(refusedPort()));
        EXPECT_TRUE(render(add, QStringLiteral("podcast_dialog_01_new_channel")));
        // Its error box, with the text the dialog gave it.
        add.OnNext();
        const auto shown = recorder.boxes();
        ASSERT_EQ(shown.size(), 1u);
        // The recorder answered the error box without drawing it, so a real box is rebuilt from
        // the recorded title and text.
        coreui::CBasicDialog box;
        box.SetStyle(0);
        box.SetTitle(shown[0].title);
        box.SetContent(shown[0].content);
        box.AddCustomButton(core::IDC_BASICDIALOG_OK, LoadText(3001));
        // Must be armed before DoModal, which does not return until the box closes. The 200 ms let
        // the box paint, and reject then ends the modal loop.
        QTimer::singleShot(200, &box, [&box] {
            box.grab().save(renderPath(QStringLiteral("podcast_dialog_02_new_channel_error")));
            box.reject();
        });
        box.DoModal();
        EXPECT_TRUE(QFile::exists(renderPath(QStringLiteral("podcast_dialog_02_new_channel_error"))));
    }
    auto probed = std::static_pointer_cast<podcast::CPodChannel>(
        manager->NewChannelNode(QString(), QStringLiteral("http://127.0.0.1/new.xml")));
    // With its own title empty, the save dialog shows this one.
    probed->feedTitle = QStringLiteral("A Probed Cast");
    CDialogPodcastSaveChannel save(manager, probed);
    EXPECT_TRUE(render(save, QStringLiteral("podcast_dialog_03_save_channel")));
    CDialogPodcastAddFolder folder(manager);
    EXPECT_TRUE(render(folder, QStringLiteral("podcast_dialog_04_new_folder")));
    CDialogPodImportNode import(manager, channel);
    EXPECT_TRUE(render(import, QStringLiteral("podcast_dialog_05_import_destination")));
    CDialogPodMoveNode move(manager, channel);
    EXPECT_TRUE(render(move, QStringLiteral("podcast_dialog_06_move")));
    CDialogPodNodeEdit edit(manager, root, {});
    edit.resize(460, 340);
    EXPECT_TRUE(render(edit, QStringLiteral("podcast_dialog_07_edit_channels")));
    CDialogPodProperty property(manager, channel);
    EXPECT_TRUE(render(property, QStringLiteral("podcast_dialog_08_properties")));
    CDialogPodDownloadOPML opml(manager, QStringLiteral("http://127.0.0.1/list.opml"));
    EXPECT_TRUE(render(opml, QStringLiteral("podcast_dialog_09_opml_address")));
    CDialogPodDir dir(manager);
    // Gives the background count some time to fill in the sizes before the picture is taken.
    pause(300);
    EXPECT_TRUE(render(dir, QStringLiteral("podcast_dialog_10_storage")));
}
