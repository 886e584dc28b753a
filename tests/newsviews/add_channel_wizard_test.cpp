// The add-channel wizard over a real store and the database thread: a feed is detected, stored,
// inserted into the tree and fetched by the refresh's own steps; bad addresses keep step 1 open
// and store nothing; the share box sends nothing unless checked; a store that refuses the
// channel leaves the tree alone.
#include "core/db_files.h"
#include "news/feed_channel.h"
#include "newsviews/dialog_rss01.h"
#include "tests/newsviews/subscribe_fixture.h"
#include "ui/tree_combo_box.h"
#include "ui/tree_fill.h"
#include "core/db_damage.h"
#include "core/db_status.h"
#include "platform/http.h"
#include "tests/support/full_disk.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_ca.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>

#include <sqlite3.h>

using namespace viewstest;
using newsviews::CDialogRss01;
using newsviews::CDialogRss02;

namespace {

// Serves a feed, a page without feeds and a text that is no XML from a scripted server, and splits
// the wizard into two helpers. detect() runs step 1 until its worker has answered, and finish()
// carries the detected feed through step 2 to the end of the first fetch. Between the two a test
// can check that nothing has been stored yet.
class AddChannelWizard : public SubscribeTest {
protected:
    void SetUp() override
    {
        SubscribeTest::SetUp();
        // Three items, n1 to n3. The title and the count come back in the rows and tree labels the
        // tests expect.
        server.on("GET", "/feed.xml", feedResponse(rssFeed("Loopback news", "n", 3)));
        testsupport::ScriptedResponse page;
        page.contentType = "text/html";
        page.body = "<html><head><title>no feeds</title></head><body><p>hello</p></body></html>";
        server.on("GET", "/page.html", page);
        testsupport::ScriptedResponse text;
        text.body = "this is { not xml at all";
        server.on("GET", "/text.txt", text);
    }

    // Step 1 with the address, Next, and the wait for the detection to end.
    std::unique_ptr<CDialogRss01> detect(const QString& address, news::RSSFolders* folder = nullptr)
    {
        auto step1 = std::make_unique<CDialogRss01>(QString(), folder, view);
        step1->AddressEdit()->setText(address);
        step1->OnNext();
        // Events are pumped while waiting, since the answer has to reach the dialog on this
        // thread. A time-out is recorded but the dialog is returned all the same, so callers look
        // at Detected() themselves.
        EXPECT_TRUE(pumpUntil([&] { return !step1->IsDetecting(); }, 20000));
        return step1;
    }

    // Step 2 from a successful step 1, Finish, and the wait for the worker and its fetch.
    void finish(CDialogRss01& step1, const QString& title, news::RSSFolders* folder, int share = 0)
    {
        // A failed ASSERT leaves this helper but not the calling test, whose later checks may then
        // fail as a consequence.
        ASSERT_TRUE(step1.Detected());
        // TakeFeed() hands the feed on to step 2, so each finish() needs a step 1 that has just
        // detected one.
        CDialogRss02 step2(step1.DetectedAddress(), step1.TakeFeed(), folder, step1.AccountStored(), view);
        step2.SetShareFlag(share);
        // A null title leaves the field as step 2 filled it, and the feed's own title is stored.
        if (!title.isNull())
            step2.TitleEdit()->setText(title);
        // Must be shown first: the wait below takes "not visible" as the end, and a dialog that
        // was never shown would pass it at once.
        step2.show();
        step2.OnFinish();
        ASSERT_TRUE(pumpUntil([&] { return !step2.isVisible(); }, 20000)) << "the done message closes step 2";
        // The worker is waited for before the runs, because it is the one that starts the fetch.
        // Asked in the other order, the wait for runs could find none and return too early.
        ASSERT_TRUE(core::AddChannelWorkers().WaitEmpty(400, std::chrono::milliseconds(50)));
        ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
        // Delivers what the fetch still has queued for the window, so that tree labels and list
        // are up to date when the test looks.
        QApplication::processEvents();
    }
};

// Stands in for the online client and records what would have been sent.
class FakeSharing : public newsviews::OnlineChannelSharing {
public:
    // Title and address are joined into one entry, so a single comparison checks both and the
    // number of pushes.
    void PushChannel(const QString& title, const QString& url) override { pushed << title + QLatin1Char('|') + url; }
    QStringList pushed;
};

} // namespace

TEST_F(AddChannelWizard, APastedFeedIsStoredInsertedAndFetched)
{
    // The row is written before the view is made, so the folder is in the tree from the start.
    const int tech = insertFolder(QStringLiteral("Tech"), 1);
    makeView();
    // The scheme in capitals passes.
    const QString address = feedUrl("/feed.xml").replace(QStringLiteral("http://"), QStringLiteral("HTTP://"));
    auto step1 = detect(address);
    EXPECT_TRUE(step1->Detected());
    EXPECT_EQ(step1->result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.boxes().empty());
    // The feed has been read in full by now, but it is held by the dialog; rows appear after
    // Finish.
    EXPECT_EQ(channelRows(), 0) << "detection stores nothing";

    finish(*step1, QString(), folder(tech));

    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM RSSChannel")), QStringLiteral("Loopback news"));
    EXPECT_EQ(q(QStringLiteral("SELECT channel_parentid FROM RSSChannel")), QString::number(tech));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews")), 3);
    news::RSSChannels* added = folder(tech)->GetFirstChannel();
    ASSERT_TRUE(added);
    EXPECT_EQ(label(added), QStringLiteral("Loopback news (3/3)"));
    EXPECT_EQ(label(folder(tech)), QStringLiteral("Tech (3/3)"));
    // The new channel is also the selected one, though it went into a subfolder.
    EXPECT_EQ(view->GetTreeCtrl()->currentItem(), view->ItemOf(added));
    // The three items reach the list in one call, not in three.
    ASSERT_EQ(list.added.size(), 1);
    EXPECT_EQ(list.added.first(), (QStringList{QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3")}));
    EXPECT_FALSE(added->updating.load()) << "the fetch let the channel go";
    // The tray animation: the wizard's start and the worker's stop, and the run's own pair.
    int starts = 0, stops = 0;
    for (const auto& [id, w] : mainWindow.messages()) {
        starts += id == newsviews::WM_TRAY_ANIMATION_START;
        stops += id == newsviews::WM_TRAY_ANIMATION_STOP;
    }
    // Starts and stops have to balance, or the tray icon would go on moving after the work is
    // done.
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(stops, 2);
}

TEST_F(AddChannelWizard, BadAddressesKeepStepOneOpenAndStoreNothing)
{
    makeView();
    // A port nobody listens on.
    const int closed = testsupport::freeLoopbackPort();
    // fetches tells whether the address may lead to a request at all. It is checked when false,
    // since the refused port does not reach this server either.
    struct Case {
        const char* name;
        QString address;
        QString text; // the box's text; null: no box
        bool fetches;
    };
    // An address turned down for its form gives the bare text, while a failed fetch adds a line
    // break after it. Blanks alone are ignored without a box.
    const QList<Case> cases = {
        {"ftp", QStringLiteral("ftp://127.0.0.1/feed.xml"), LoadText(6537), false},
        {"blanks", QStringLiteral("   "), QString(), false},
        {"bare host", QStringLiteral("127.0.0.1:%1/feed.xml").arg(server.port()), LoadText(6537), false},
        // Not found is said as such; a refused connection keeps the general text.
        {"404", feedUrl("/missing.xml"), LoadText(31011) + QLatin1Char('\n'), true},
        {"page without feeds", feedUrl("/page.html"), LoadText(6537) + QLatin1Char('\n'), true},
        {"not XML", feedUrl("/text.txt"), LoadText(6537) + QLatin1Char('\n'), true},
        {"refused port", QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(closed), LoadText(6539) + QLatin1Char('\n'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The boxes and the request log are shared by all cases; without clearing them the counts
        // below would add up from case to case.
        boxes.clear();
        server.clearRequests();
        auto step1 = detect(c.address);
        EXPECT_FALSE(step1->Detected());
        EXPECT_NE(step1->result(), QDialog::Accepted) << "step 1 stays open";
        // Step 1 is disabled while it detects, so it has to be enabled again for the address to be
        // corrected.
        EXPECT_TRUE(step1->isEnabled());
        EXPECT_TRUE(step1->NextButton()->isEnabled());
        if (c.text.isNull()) {
            EXPECT_TRUE(boxes.boxes().empty());
        } else {
            ASSERT_EQ(boxes.boxes().size(), 1u);
            EXPECT_EQ(boxes.boxes()[0].title, LoadText(6001));
            EXPECT_EQ(boxes.boxes()[0].text, c.text);
        }
        if (!c.fetches) {
            EXPECT_TRUE(server.requests().empty()) << "nothing is fetched";
        }
        EXPECT_EQ(channelRows(), 0);
    }

    // A time-out (the client waits 30 s for a silent peer: the fetch answers it here).
    newsviews::SetFeedDetectionFetchForTesting([](const QString&, news::FeedChannel& feed, bool) {
        // The feed is partly filled in on purpose: a title read before the time-out must not pass
        // for a detected feed.
        feed.title = QStringLiteral("half read");
        return std::int32_t(news::FEED_FETCH_TIMEOUT);
    });
    boxes.clear();
    auto step1 = detect(feedUrl("/feed.xml"));
    EXPECT_FALSE(step1->Detected());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, LoadText(6519) + QLatin1Char('\n'));
    EXPECT_EQ(channelRows(), 0);
}

TEST_F(AddChannelWizard, CancelDuringDetectionDropsTheFeedOnce)
{
    makeView();
    // Holds the worker inside its fetch until the dialog has been destroyed.
    std::atomic<bool> release{false};
    newsviews::SetFeedDetectionFetchForTesting([&](const QString&, news::FeedChannel& feed, bool) {
        // With a title and the result 0 this looks like a good feed, so it would be taken if a
        // cancelled detection still listened.
        feed.title = QStringLiteral("late");
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::int32_t(0);
    });
    auto step1 = std::make_unique<CDialogRss01>(QString(), nullptr, view);
    step1->AddressEdit()->setText(feedUrl("/feed.xml"));
    step1->OnNext();
    EXPECT_TRUE(step1->IsDetecting());
    // The disabled dialog takes no second Next while a worker is out, yet reject() still gets
    // through.
    EXPECT_FALSE(step1->isEnabled());
    step1->reject();
    // Cancelling ends the detection at once and does not wait for the fetch, which is still held.
    EXPECT_FALSE(step1->IsDetecting());
    step1.reset(); // the dialog goes before the worker answers
    release.store(true);
    // Gives the released worker time to answer. The events processed next would deliver that
    // answer, and it must find no dialog and store nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QApplication::processEvents();
    EXPECT_EQ(channelRows(), 0);
}

TEST_F(AddChannelWizard, TheShareBoxStartsUncheckedAndSendsOnlyWhenChecked)
{
    makeView();
    // Shared ownership lets the test go on reading the pushes after the client has been handed to
    // the wizard.
    auto client = std::make_shared<FakeSharing>();

    // Without a client the box cannot be checked.
    {
        CDialogRss01 step1(QString(), nullptr, view);
        EXPECT_FALSE(step1.ShareBox()->isChecked());
        EXPECT_FALSE(step1.ShareBox()->isEnabled());
        EXPECT_EQ(step1.ShareFlag(), 0);
    }
    newsviews::SetOnlineChannelSharing(client);
    // Without the consent to send, the box cannot be ticked and says why.
    {
        // A client is set by now, so the missing consent is what keeps the box disabled.
        core::settings().general.SendUsageData = 0;
        CDialogRss01 step1(QString(), nullptr, view);
        EXPECT_FALSE(step1.ShareBox()->isEnabled());
        EXPECT_EQ(step1.ShareBox()->toolTip(), LoadText(6135));
    }
    core::settings().general.SendUsageData = 1;
    // The destructor takes the consent back on any way out of the test, an early return from an
    // ASSERT included.
    struct NoConsentAfter {
        ~NoConsentAfter() { core::settings().general.SendUsageData = 0; }
    } restore;
    auto step1 = detect(feedUrl("/feed.xml"));
    EXPECT_TRUE(step1->ShareBox()->isEnabled());
    EXPECT_TRUE(step1->ShareBox()->toolTip().isEmpty());
    EXPECT_FALSE(step1->ShareBox()->isChecked());
    // The flag comes from the box and not from a constant, so this covers the way from step 1 to
    // the push.
    finish(*step1, QStringLiteral("Unshared"), root.get(), step1->ShareFlag());
    EXPECT_TRUE(client->pushed.isEmpty()) << "an unchecked box sends nothing";

    auto again = detect(feedUrl("/feed.xml"));
    again->ShareBox()->click();
    EXPECT_EQ(again->ShareFlag(), 1);
    finish(*again, QStringLiteral("Shared"), root.get(), again->ShareFlag());
    // The title sent is the one typed, "Shared", without the mark the store adds to its own row.
    // One entry also shows that the channel was pushed once.
    EXPECT_EQ(client->pushed, QStringList{QStringLiteral("Shared|") + feedUrl("/feed.xml")});
    // The second subscription of the same address is marked by the store.
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM RSSChannel ORDER BY channel_id")),
              QStringLiteral("Unshared\nShared (exist)"));
}

TEST_F(AddChannelWizard, PreviousReturnsWithTheAddressAndTheBoxUnchecked)
{
    makeView();
    newsviews::SetOnlineChannelSharing(std::make_shared<FakeSharing>());
    core::settings().general.SendUsageData = 1;
    struct NoConsentAfter {
        ~NoConsentAfter() { core::settings().general.SendUsageData = 0; }
    } restore;
    auto step1 = detect(feedUrl("/feed.xml"));
    step1->ShareBox()->click();
    CDialogRss02 step2(step1->DetectedAddress(), step1->TakeFeed(), nullptr, false, view);
    // The ticked state has gone over to step 2, so a leak back into the new step 1 would be
    // visible below.
    step2.SetShareFlag(step1->ShareFlag());
    step2.OnPrevious();
    EXPECT_EQ(step2.GetEnding(), CDialogRss02::EndedPrevious);
    // Going back drops the feed, so it has to be detected again; the address is what survives.
    EXPECT_FALSE(step2.HasFeed());
    CDialogRss01 back(step2.Step1Address(), nullptr, view);
    EXPECT_EQ(back.AddressEdit()->text(), feedUrl("/feed.xml"));
    // The tick is not remembered: sharing has to be chosen again on each pass through step 1.
    EXPECT_FALSE(back.ShareBox()->isChecked());
    EXPECT_EQ(back.ShareFlag(), 0);
    EXPECT_EQ(channelRows(), 0);
}

TEST_F(AddChannelWizard, TitleRuleCutsAndFallsBack)
{
    // The typed title wins once trimmed, then the feed's title, then the address. Blanks alone
    // count as nothing typed.
    EXPECT_EQ(newsviews::WizardChannelTitle(QStringLiteral("  mine "), QStringLiteral("feed"), QStringLiteral("u")),
              QStringLiteral("mine"));
    EXPECT_EQ(newsviews::WizardChannelTitle(QStringLiteral("   "), QStringLiteral("feed"), QStringLiteral("u")),
              QStringLiteral("feed"));
    EXPECT_EQ(newsviews::WizardChannelTitle(QString(), QString(), QStringLiteral("http://a/f")), QStringLiteral("http://a/f"));

    makeView();
    auto step1 = detect(feedUrl("/feed.xml"));
    finish(*step1, QString(100, QLatin1Char('t')), root.get());
    // 100 characters are cut to 80 and three dots are added, so 83 are stored.
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM RSSChannel")), QString(80, QLatin1Char('t')) + QStringLiteral("..."));
}

TEST_F(AddChannelWizard, OverTheThreadLimitTheChannelIsAddedWithoutItems)
{
    makeView();
    // A limit of 0 is reached with no thread running, so Finish takes the path without a fetch.
    core::settings().rss.MAXTHREAD = 0;
    auto step1 = detect(feedUrl("/feed.xml"));
    CDialogRss02 step2(step1->DetectedAddress(), step1->TakeFeed(), nullptr, false, view);
    step2.OnFinish();
    // Put back before the checks, so a failing one cannot leave the limit at 0 for later tests.
    core::settings().rss.MAXTHREAD = 10;
    // There is no wait before this: on this path the channel is stored and the dialog accepted by
    // the time OnFinish returns.
    EXPECT_EQ(step2.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.texts().contains(LoadText(6551)));
    EXPECT_EQ(channelRows(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews")), 0);
    // Stored and shown, but empty, with the box having told the user why.
    EXPECT_EQ(label(root->GetFirstChannel()), QStringLiteral("Loopback news (0/0)"));
}

TEST_F(AddChannelWizard, AStoreThatRefusesTheChannelGetsNothingInserted)
{
    makeView();
    auto step1 = detect(feedUrl("/feed.xml"));
    ASSERT_TRUE(step1->Detected());
    // Another process holds RSS.db locked past the store's busy window.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(core::RssDbPath().toUtf8().constData(), &other), SQLITE_OK);
    // The lock is taken after detection, which stores nothing, so it is Finish that runs into it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    const int itemsBefore = view->GetTreeCtrl()->topLevelItem(0)->childCount();
    {
        CDialogRss02 step2(step1->DetectedAddress(), step1->TakeFeed(), nullptr, false, view);
        step2.show();
        step2.OnFinish();
        // Step 2 is disabled while the worker tries and enabled again when it gives up. The long
        // limit leaves room for the store's busy wait.
        ASSERT_TRUE(pumpUntil([&] { return step2.isEnabled(); }, 30000));
        EXPECT_TRUE(step2.isVisible()) << "step 2 stays open to be tried again";
        // The feed is kept, so another Finish needs no new detection.
        EXPECT_TRUE(step2.HasFeed());
    }
    // The worker must be through before the lock is released, or a late attempt could still store
    // the channel.
    ASSERT_TRUE(core::AddChannelWorkers().WaitEmpty(400, std::chrono::milliseconds(50)));
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(boxes.texts().contains(LoadText(30701)));
    // Compared with the number taken before Finish: a refused channel must not leave an item in
    // the tree, not even for a moment that is never undone.
    EXPECT_EQ(view->GetTreeCtrl()->topLevelItem(0)->childCount(), itemsBefore);
    EXPECT_EQ(root->channelMap().size(), 0u);
    EXPECT_EQ(channelRows(), 0);
    EXPECT_EQ(core::RefreshThreadCount(), 0) << "nothing is fetched";
}

TEST_F(AddChannelWizard, ActivationTakesAFeedAddressFromTheClipboard)
{
    QLineEdit edit;
    // The first line is used and the blanks at its end are cut.
    QApplication::clipboard()->setText(QStringLiteral("https://a.example/feed.xml  \nsecond line"));
    CDialogRss01::TakeClipboardAddress(&edit);
    EXPECT_EQ(edit.text(), QStringLiteral("https://a.example/feed.xml"));
    // Typed text must begin the clipboard text, in any letter case.
    edit.setText(QStringLiteral("HTTPS://B"));
    QApplication::clipboard()->setText(QStringLiteral("https://a.example/x"));
    CDialogRss01::TakeClipboardAddress(&edit);
    EXPECT_EQ(edit.text(), QStringLiteral("HTTPS://B"));
    // This one does begin it when case is ignored, and the clipboard's own spelling replaces it.
    edit.setText(QStringLiteral("HTTPS://A"));
    CDialogRss01::TakeClipboardAddress(&edit);
    EXPECT_EQ(edit.text(), QStringLiteral("https://a.example/x"));
    // Leading blanks or another scheme: left alone.
    edit.clear();
    // A blank at the front rules the text out, while blanks at the end were merely trimmed above.
    QApplication::clipboard()->setText(QStringLiteral(" https://a.example/x"));
    CDialogRss01::TakeClipboardAddress(&edit);
    EXPECT_TRUE(edit.text().isEmpty());
    edit.clear();
    QApplication::clipboard()->setText(QStringLiteral("ftp://a.example/x"));
    CDialogRss01::TakeClipboardAddress(&edit);
    EXPECT_TRUE(edit.text().isEmpty());
}

// An https feed whose certificate is refused is no "invalid feed": the box says the certificate
// was refused, and why.
TEST_F(AddChannelWizard, ARefusedCertificateSaysWhy)
{
    testsupport::SharedFolder site;
    ASSERT_TRUE(site.isValid());
    testsupport::TestCa ca(site.path());
    // The tools this test needs may be absent on a machine, so it is skipped there and not failed.
    if (!ca.ok())
        GTEST_SKIP() << "no test CA: " << ca.error().toStdString();
    // The first certificate fits the address the client connects to; the second, from the same
    // authority, is valid for a different name.
    ASSERT_TRUE(ca.issue(QStringLiteral("ip"), {QStringLiteral("IP:127.0.0.1")}));
    ASSERT_TRUE(ca.issue(QStringLiteral("other"), {QStringLiteral("DNS:other.example")}));
    const int ipPort = testsupport::freeLoopbackPort();
    const int otherPort = testsupport::freeLoopbackPort();
    QString blocks;
    // Both servers pass requests on to the same scripted feed and differ in the certificate alone,
    // so any difference in the result comes from the TLS check.
    for (const auto& [port, name] : {std::pair{ipPort, QStringLiteral("ip")}, std::pair{otherPort, QStringLiteral("other")}})
        blocks += QStringLiteral("  server { listen 127.0.0.1:%1 ssl; ssl_certificate %2; ssl_certificate_key %3;\n"
                                 "    location / { proxy_pass http://127.0.0.1:%4; } }\n")
                      .arg(port)
                      .arg(ca.certPem(name), ca.keyPem(name))
                      .arg(server.port());
    testsupport::NginxServer nginx;
    if (!nginx.start(site, blocks, ipPort))
        GTEST_SKIP() << "nginx cannot run here: " << nginx.error().toStdString();
    makeView();
    const auto https = [](int port) { return QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(port); };

    // An authority this computer does not know.
    auto step1 = detect(https(ipPort));
    EXPECT_FALSE(step1->Detected());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    // The general text takes the reason as its argument: 31015 for the unknown authority here,
    // 31014 for the wrong name below.
    EXPECT_EQ(boxes.boxes()[0].text, LoadText(31012).arg(LoadText(31015)) + QLatin1Char('\n'));

    // A known authority, a certificate for another name.
    platform::http::setCaBundleForTesting(ca.caPem());
    // With the authority now known, the name is the one thing left to refuse.
    boxes.clear();
    step1 = detect(https(otherPort));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, LoadText(31012).arg(LoadText(31014)) + QLatin1Char('\n'));

    // The right name: the feed is read.
    boxes.clear();
    // Same address as the first attempt. The added authority alone turns the refusal into a
    // detected feed.
    step1 = detect(https(ipPort));
    platform::http::setCaBundleForTesting(QString());
    EXPECT_TRUE(step1->Detected());
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(channelRows(), 0);
}

// The main window's part of a store fault: it takes the notice and shows it.
class NoticeWindow {
public:
    NoticeWindow()
        : m_receiver([this](const platform::Message& m) {
              // Other messages are answered with 0 as well but leave no trace in notices.
              if (m.id == std::uint32_t(core::DbErrorMessage::WM_DATA_ACCESS_FAILED)) {
                  // Fetching the notice takes it, so an empty one means there was nothing left to
                  // tell and is not counted.
                  const QString notice = core::TakeDbNotice();
                  if (!notice.isEmpty())
                      notices << notice;
              }
              return platform::MsgResult(0);
          })
    {
        // Messages are sent to a window by name, so the receiver gets them once it is registered
        // under it.
        m_receiver.registerName(QStringLiteral("Zemtu2"));
    }
    QStringList notices;

private:
    // Declared after notices and so destroyed before it: the callback writes to that list through
    // this and must not outlive it.
    platform::Receiver m_receiver;
};

// A full disk at Finish: the fault is told once, step 2 stays open with what it showed, and
// Finish after space was freed adds the channel.
TEST_F(AddChannelWizard, AFullDiskAtFinishIsToldOnceAndKeepsStepTwoOpen)
{
    makeView();
    // Faults remembered from earlier would change how often this one is told.
    core::ForgetDbFaults(QString());
    NoticeWindow window;
    auto step1 = detect(feedUrl("/feed.xml"));
    ASSERT_TRUE(step1->Detected());
    CDialogRss02 step2(step1->DetectedAddress(), step1->TakeFeed(), nullptr, step1->AccountStored(), view);
    step2.show();
    step2.TitleEdit()->setText(QStringLiteral("Typed title"));
    {
        // The disk is full within this block alone, after the feed has been detected.
        testsupport::FullDisk disk(QFileInfo(rssDb()).absolutePath());
        step2.OnFinish();
        ASSERT_TRUE(pumpUntil([&] { return step2.isEnabled(); }, 20000));
        // Waits while the disk is still full, so no write of the first attempt can slip through
        // once space is back.
        ASSERT_TRUE(core::AddChannelWorkers().WaitEmpty(400, std::chrono::milliseconds(50)));
        // Shows that the writes really were refused; without it the test could pass with no fault
        // at all.
        EXPECT_GT(disk.refusedWrites(), 0);
    }
    // The notice arrives as a message, so it has to be delivered before it is counted.
    QApplication::processEvents();
    // The fault may be told by the main window or by a box of the wizard. The sum is what counts,
    // since two messages about one fault are as wrong as none.
    EXPECT_EQ(window.notices.size() + int(boxes.boxes().size()), 1)
        << window.notices.join('|').toStdString() << " / " << boxes.texts().join('|').toStdString();
    EXPECT_TRUE(step2.isVisible()) << "the address need not be typed again";
    EXPECT_EQ(step2.AddressEdit()->text(), feedUrl("/feed.xml"));
    EXPECT_EQ(step2.TitleEdit()->text(), QStringLiteral("Typed title"));
    EXPECT_TRUE(step2.HasFeed());
    EXPECT_EQ(channelRows(), 0);

    // Space freed: the same Finish stores it.
    step2.OnFinish();
    // This time the dialog closes, on the same step 2 and with the feed it had kept.
    ASSERT_TRUE(pumpUntil([&] { return !step2.isVisible(); }, 20000));
    ASSERT_TRUE(core::AddChannelWorkers().WaitEmpty(400, std::chrono::milliseconds(50)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    // The typed title, not the feed's, shows that the second Finish used what the user had entered
    // before the fault.
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM RSSChannel")), QStringLiteral("Typed title"));
    // Leaves no remembered fault behind for the next test.
    core::ForgetDbFaults(QString());
}
