// The download dialog over the real download manager and a loopback nginx whose rate limits keep
// the transfers running while the dialog is open: rows that move through their states, sorting
// by value, Apply's rules, Start All and Stop All, the menu by state, Delete, and a limit set in
// the dialog that the transfers keep.
#include "tests/podcast/pod_fixture.h"

#include "core/config_data_manager.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/sqlite_error_log.h"
#include "podcast/podcasts/pod_nodes.h"
#include "podcastviews/dialog_download.h"
#include "podcastviews/download_frame_link.h"
#include "tests/support/event_wait.h"
#include "tests/support/full_disk.h"
#include "tests/support/nginx_server.h"
#include "tests/support/server_process.h"
#include "ui/base_report_control.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QElapsedTimer>
#include <QTimer>

using namespace podcastviews;

namespace {

// Runs the event loop for a while.
void pause(int ms)
{
    testsupport::runEventsFor(ms);
}

// Serves a feed of four episodes from a local nginx, subscribes to it and starts a download
// manager. SetUp makes no dialog: each test builds one itself, after its settings and any queued
// downloads are in place, because the constructor picks both up. The helpers row, cell, focus,
// menuState and refreshUntil dereference the dialog, so they may run only after that.
class DownloadDialog : public podtest::PodTest {
protected:
    void SetUp() override
    {
        PodTest::SetUp();
        // Chosen before anything is written, because the enclosure links in the feed and the
        // listen line of the nginx configuration must carry the same port.
        port = testsupport::freeLoopbackPort();
        // Sizes whose texts sort apart from their values ("10.00MB" before "9.50MB").
        const struct {
            const char* name;
            int bytes;
        } files[] = {{"big.bin", 10 * 1048576}, {"mid.bin", 9 * 1048576 + 524288}, {"short.bin", 150 * 1024},
                     {"last.bin", 4 * 1048576}};
        QString items;
        int n = 0;
        for (const auto& f : files) {
            ASSERT_TRUE(site.write(QStringLiteral("media/") + QLatin1String(f.name), QByteArray(f.bytes, 'z')));
            ++n;
            // The four-argument form of arg replaces in one pass, so text put in for one marker is
            // not searched for the next. The first file gives "Episode 1", guid e1 and 01 Jun; the
            // literal 0 before the day holds only while n has one digit.
            items += QStringLiteral("<item><title>Episode %1</title><link>http://127.0.0.1/e%1.html</link><guid>e%1</guid><pubDate>Mon, 0%1 Jun 2026 08:00:00 +0000"
                                    "</pubDate><enclosure url=\"http://127.0.0.1:%2/media/%3\" length=\"%4\" "
                                    "type=\"audio/mpeg\"/></item>")
                         .arg(QString::number(n), QString::number(port), QLatin1String(f.name), QString::number(f.bytes));
        }
        ASSERT_TRUE(site.write(QStringLiteral("feed.xml"),
                               QStringLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Slow Cast</title>"
                                              "<link>http://127.0.0.1/</link><description>d</description>%1</channel></rss>")
                                   .arg(items)
                                   .toUtf8()));
        // The exact location wins over the prefix one, so short.bin runs at 25 kB/s and the other
        // media at 100 kB/s for each transfer. That makes about 6 seconds for the 150 kB file and
        // over 100 for the 10 MB one, which is therefore still running while the short one ends.
        const QString blocks = QStringLiteral("  types { text/xml xml; application/octet-stream bin; }\n"
                                              "  server { listen 127.0.0.1:%1; root %2;\n"
                                              "    location = /media/short.bin { limit_rate 25k; }\n"
                                              "    location /media/ { limit_rate 100k; } }\n")
                                   .arg(QString::number(port), site.path());
        // Without a working nginx the tests are skipped, not failed; the skip leaves SetUp here,
        // so the members below stay unset.
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();
        manager = openPodcasts();
        core::settings().podcast.DLMAX = 0;
        // Three connections against four episodes is what leaves one row waiting in the first
        // test.
        core::settings().podcast.MAXQUEUE = 3;
        core::settings().podcast.MAXBW = 0;
        // The registered manager is cleared first, so that the one fetched below is the one
        // started here.
        podcast::SetDownloadManager(nullptr);
        // The link reaches the tree through a weak pointer, so the download manager does not keep
        // the tree alive; once the tree is gone, lock gives null.
        auto weak = std::weak_ptr<podcast::CPodTreeManager>(manager);
        ASSERT_TRUE(podcast::StartDownloadManager(std::make_shared<TreeDownloadFrameLink>([weak] { return weak.lock(); })));
        dm = podcast::GetDManagerThread();
        ASSERT_TRUE(dm);
        // Starts at a value other than success, so a call that never sets it fails the check.
        int result = -1;
        channel = manager->AddChannel(QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(port), result);
        ASSERT_EQ(result, 0);
        channel->SetTitle(channel->feedTitle);
        ASSERT_TRUE(manager->AppendChannel(manager->GetRoot(), channel));
        auto update = podcast::MakeMsg<podcast::CMsgModify>(manager, 3);
        // The update must be complete when this returns: the next line counts the items without
        // waiting.
        podcast::CTreeNode::DeliverTask(channel, *update);
        ASSERT_EQ(channel->GetItems().size(), 4u) << [] {
            // Read only when the count is wrong. The log's bytes are taken as UTF-16, hence half
            // the byte count as the length.
            const QByteArray log = testsupport::readFile(core::DbErrorLogPath());
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(log.constData()), log.size() / 2).toStdString();
        }();
        // Keyed by title for the tests. Looking up a title that is not in the feed would insert a
        // null episode, so they must use "Episode 1" to "Episode 4" exactly.
        for (const auto& i : channel->GetItems())
            episodes[i->title] = std::static_pointer_cast<podcast::CPodItem>(i);
    }
    void TearDown() override
    {
        // Runs also after a skipped or failed SetUp, when the manager may never have started.
        // Transfers are stopped before the server, so that they do not see it vanish.
        podcast::StopDownloadManager();
        nginx.stop();
        PodTest::TearDown();
    }
    // The row in the source model, whatever the view's sorting, or -1 when the title is not
    // listed.
    int row(const QString& title) const
    {
        for (int r = 0; r < dialog->RowCount(); ++r)
            if (dialog->Model()->item(r, CDialogDownload::COL_TITLE)->text() == title)
                return r;
        return -1;
    }
    // An empty result means either a blank cell or no such row; a check for blank needs the row's
    // presence settled first.
    QString cell(const QString& title, int column) const
    {
        const int r = row(title);
        return r < 0 ? QString() : dialog->Model()->item(r, column)->text();
    }
    // The view works on the sorting proxy, so the source index has to be mapped before it can be
    // made current and selected. A title that is not listed gives an invalid index and selects
    // nothing.
    void focus(const QString& title)
    {
        const QModelIndex index = dialog->SortModel()->mapFromSource(dialog->Model()->index(row(title), 0));
        dialog->Report()->setCurrentIndex(index);
        dialog->Report()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Maps each entry's text to whether it is enabled, leaving out separators; no menu gives an
    // empty map. Comparing whole maps also catches an extra or absent entry. It moves the
    // selection to the row, and the caller of CreateContextMenu owns the menu.
    std::map<QString, bool> menuState(const QString& title)
    {
        focus(title);
        std::unique_ptr<QMenu> menu(dialog->CreateContextMenu());
        std::map<QString, bool> out;
        if (menu)
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    out[a->text()] = a->isEnabled();
        return out;
    }
    // Refreshes by hand before each check instead of waiting for the dialog's one-second timer, so
    // the condition reads current rows. False means the time ran out.
    bool refreshUntil(const std::function<bool()>& done, int ms = 20000)
    {
        return testsupport::waitFor([&] {
            dialog->Refresh();
            return done();
        }, ms);
    }

    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
    podcast::PodManagerPtr manager;
    std::shared_ptr<podcast::CDManagerThread> dm;
    podcast::PodChannelPtr channel;
    std::map<QString, podcast::PodItemPtr> episodes;
    // Declared last and so destroyed first, while the tree and the download manager it was built
    // from are still held.
    std::unique_ptr<CDialogDownload> dialog;
};

} // namespace

TEST_F(DownloadDialog, RowsMoveThroughTheirStatesAndTheMenuFollowsThem)
{
    const QString big = QStringLiteral("Episode 1"), mid = QStringLiteral("Episode 2"), shortOne = QStringLiteral("Episode 3"),
                  last = QStringLiteral("Episode 4");
    // In this order: the short one, the two big ones, and the last waits for a connection.
    for (const QString& t : {shortOne, big, mid, last})
        manager->DownloadItem(episodes[t]);
    std::vector<bool> timer;
    dialog = std::make_unique<CDialogDownload>(manager, dm, [&](bool on) { timer.push_back(on); });
    EXPECT_EQ(dialog->windowTitle(), LoadText(33120));
    EXPECT_EQ(dialog->Timer()->interval(), 1000);
    EXPECT_TRUE(dialog->Timer()->isActive());
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    ASSERT_EQ(dialog->RowCount(), 4);
    // The constructor lists the downloads already queued, but leaves their status blank.
    EXPECT_EQ(cell(big, CDialogDownload::COL_STATUS), QString()); // until the first refresh
    EXPECT_EQ(cell(big, CDialogDownload::COL_BANDWIDTH), core::FormatBytesAsKilobytes(0, 2));
    const QStringList headers = {LoadText(1301), LoadText(4177), LoadText(33135), LoadText(33143), LoadText(32516), LoadText(4151)};
    for (int c = 0; c < CDialogDownload::COL_COUNT; ++c)
        EXPECT_EQ(dialog->Model()->headerData(c, Qt::Horizontal).toString(), headers[c]);

    // Three connections: three run, the fourth waits; the rates sum in the edit.
    ASSERT_TRUE(refreshUntil([&] {
        return cell(big, CDialogDownload::COL_STATUS) == LoadText(33125) && cell(mid, CDialogDownload::COL_STATUS) == LoadText(33125)
               && cell(last, CDialogDownload::COL_STATUS) == LoadText(4165) && dialog->SummedRate() > 0;
    })) << cell(last, CDialogDownload::COL_STATUS).toStdString();
    // The sum is in kilobytes while the formatter takes bytes: 225 would be passed as 230400. No
    // events run between reading the edit and the sum, so both belong to the same refresh.
    EXPECT_EQ(dialog->CurrentRateEdit()->text(), core::FormatBytesAsKilobytes(std::uint64_t(dialog->SummedRate() * 1024), 2));
    // A running row has the first entry off and the other two on. Stopping it swaps the first two,
    // and a finished row has all three off, as the later checks show.
    EXPECT_EQ(menuState(big), (std::map<QString, bool>{{LoadText(32020), false}, {LoadText(4141), true}, {LoadText(3011), true}}));
    {
        const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
        QDir().mkpath(folder);
        dialog->resize(760, 480);
        // The short pause lets the window be laid out and painted before it is grabbed.
        dialog->show();
        pause(50);
        EXPECT_TRUE(dialog->grab().save(folder + QStringLiteral("/podcast_dialog_11_download_manager.png")));
        dialog->hide();
    }

    // By value, not by text: 9.5 MB before 10 MB.
    dialog->Report()->sortByColumn(CDialogDownload::COL_FILE_SIZE, Qt::AscendingOrder);
    // Reads through the proxy, in the order the user sees; cell reads the source model, where
    // sorting changes nothing.
    const auto titleAt = [&](int viewRow) {
        return dialog->SortModel()->index(viewRow, CDialogDownload::COL_TITLE).data().toString();
    };
    // The 150 kB and 4 MB files take view rows 0 and 1, which leaves 9.5 MB at 2 and 10 MB at 3.
    ASSERT_TRUE(refreshUntil([&] { return titleAt(2) == mid && titleAt(3) == big; }))
        << titleAt(2).toStdString() << " " << titleAt(3).toStdString();
    // Shows that the check above can tell the two orders apart: "1" comes before "9", so sorting
    // by text would put the larger file first.
    EXPECT_LT(cell(big, CDialogDownload::COL_FILE_SIZE), cell(mid, CDialogDownload::COL_FILE_SIZE)); // as text

    // The short one ends while the dialog is open: a downloaded row offers nothing, and Delete
    // leaves it.
    ASSERT_TRUE(refreshUntil([&] { return cell(shortOne, CDialogDownload::COL_STATUS) == LoadText(32517); }, 30000));
    // The row and the episode keep separate states, and the episode's may follow later, so it gets
    // its own wait here and after the later steps.
    ASSERT_TRUE(testsupport::waitFor([&] { return episodes[shortOne]->GetDownloadState() == podcast::POD_STATE_DOWNLOADED; }));
    EXPECT_EQ(menuState(shortOne), (std::map<QString, bool>{{LoadText(32020), false}, {LoadText(4141), false}, {LoadText(3011), false}}));
    focus(shortOne);
    // Called directly, past the disabled menu entry, so it is OnDelete itself that has to leave
    // the row alone.
    dialog->OnDelete();
    EXPECT_NE(row(shortOne), -1);
    // Over everything so far, construction and this Delete included, the callback was called
    // exactly twice: off, then on.
    EXPECT_EQ(timer, (std::vector<bool>{false, true}));

    // Stop All: every row stops and offers Download; Start All runs them again.
    dialog->OnStopAll();
    // The last episode may be waiting or, with the short one's connection free, already running;
    // it must end up stopped either way.
    ASSERT_TRUE(refreshUntil([&] {
        return cell(big, CDialogDownload::COL_STATUS) == LoadText(5039) && cell(last, CDialogDownload::COL_STATUS) == LoadText(5039);
    }));
    EXPECT_EQ(cell(big, CDialogDownload::COL_BANDWIDTH), core::FormatBytesAsKilobytes(0, 2));
    ASSERT_TRUE(testsupport::waitFor([&] { return episodes[big]->GetDownloadState() == podcast::POD_STATE_STOPPED; }));
    EXPECT_EQ(menuState(big), (std::map<QString, bool>{{LoadText(32020), true}, {LoadText(4141), false}, {LoadText(3011), true}}));
    dialog->OnStartAll();
    ASSERT_TRUE(refreshUntil([&] { return cell(big, CDialogDownload::COL_STATUS) == LoadText(33125); }));

    // Stop and download one row from its menu.
    focus(mid);
    dialog->OnStopDownload();
    ASSERT_TRUE(refreshUntil([&] { return cell(mid, CDialogDownload::COL_STATUS) == LoadText(5039); }));
    dialog->OnDownloadEpisode();
    ASSERT_TRUE(refreshUntil([&] {
        // Both are right: the row may be caught while it is still queued, before a connection
        // takes it.
        const QString s = cell(mid, CDialogDownload::COL_STATUS);
        return s == LoadText(33125) || s == LoadText(4165);
    }));

    // Delete of a running row: it leaves the list, the manager and the disk; the episode is new again.
    podcast::DownloadFile before = dialog->FileOfRow(row(big));
    // Taken before the delete, since afterwards there is no row to read the path from.
    const QString path = before.LocalPath();
    focus(big);
    dialog->OnDelete();
    // The row goes at once, without a refresh; the episode's state and the file are waited for
    // below.
    EXPECT_EQ(row(big), -1);
    ASSERT_TRUE(testsupport::waitFor([&] { return episodes[big]->GetDownloadState() == podcast::POD_STATE_NEW; }));
    podcast::DownloadFile gone;
    // Only the id is filled in. The manager completes the record if it knows the id, so a link
    // that stays empty means the download is gone.
    gone.file_id = before.file_id;
    dm->SendAction(podcast::WM_DM_GET_FILE, gone);
    EXPECT_TRUE(gone.file_link.isEmpty());
    EXPECT_TRUE(testsupport::waitFor([&] { return !QFileInfo::exists(path); }, 5000)) << path.toStdString();
}

// A disk that fills mid-download: the row says why; once space is freed, Start All takes the
// episode up again where its file ends.
TEST_F(DownloadDialog, AFullDiskIsShownInTheRowAndStartAllResumesTheDownload)
{
    const QString big = QStringLiteral("Episode 1");
    manager->DownloadItem(episodes[big]);
    dialog = std::make_unique<CDialogDownload>(manager, dm, [](bool) {});
    ASSERT_EQ(dialog->RowCount(), 1);
    // Lets about three seconds of data arrive first, so that the failure strikes a partly written
    // file.
    ASSERT_TRUE(refreshUntil([&] { return dialog->FileOfRow(0).file_downlength > 300 * 1024; }));
    {
        // The disk counts as full only within this block; leaving it frees the space again.
        testsupport::FullDisk disk(QFileInfo(filesRoot).absolutePath());
        ASSERT_TRUE(refreshUntil([&] { return dialog->FileOfRow(0).state == podcast::DL_FAILED; }));
        // Ties the failure to the disk: at least one write was really refused.
        EXPECT_GT(disk.refusedWrites(), 0);
    }
    EXPECT_EQ(cell(big, CDialogDownload::COL_STATUS), LoadText(31018).arg(LoadText(30972)));
    // Space freed, and the item's own view of its state has settled on "failed".
    ASSERT_TRUE(testsupport::waitFor([&] { return episodes[big]->GetDownloadState() == podcast::POD_STATE_FAILED; }));
    const quint64 kept = dialog->FileOfRow(0).file_downlength;
    dialog->OnStartAll();
    ASSERT_TRUE(refreshUntil([&] {
        const podcast::DownloadFile f = dialog->FileOfRow(0);
        return f.state == podcast::DL_DOWNLOADING && f.file_downlength > kept;
    })) << cell(big, CDialogDownload::COL_STATUS).toStdString();
    EXPECT_EQ(cell(big, CDialogDownload::COL_STATUS), LoadText(33125));
    // The episode's own row follows: it downloads again.
    EXPECT_TRUE(testsupport::waitFor([&] {
        // An episode that is downloading can have any of five consecutive values from
        // POD_STATE_DOWNLOADING up, so a test for equality would miss the others.
        const int s = episodes[big]->GetDownloadState();
        return s >= podcast::POD_STATE_DOWNLOADING && s < podcast::POD_STATE_DOWNLOADING + 5;
    })) << episodes[big]->GetDownloadState();
}

// The row's cause of each failure.
TEST(DownloadFailureText, EachCauseInWords)
{
    // The meaning of the detail depends on the code. For a failed write it is an errno, where
    // ENOSPC has its own sentence and the EACCES case quotes the system's text. 503 and 404 share
    // one sentence that shows the number, though their codes differ, while the three values above
    // 12000 each have a sentence without it.
    const struct {
        int code;
        int detail;
        QString text;
    } cases[] = {
        {podcast::DR_WRITE_FAILED, ENOSPC, LoadText(30972)},
        {podcast::DR_WRITE_FAILED, EACCES, LoadText(31019).arg(QString::fromLocal8Bit(std::strerror(EACCES)))},
        {podcast::DR_OTHER, 503, LoadText(31020).arg(503)},
        {podcast::DR_NOT_FOUND, 404, LoadText(31020).arg(404)},
        {podcast::DR_OTHER, 12030, LoadText(31021)},
        {podcast::DR_OTHER, 12029, LoadText(31028)},
        {podcast::DR_OTHER, 12002, LoadText(31027)},
        {podcast::DR_NO_NETWORK, 0, LoadText(31022)},
    };
    for (const auto& c : cases) {
        podcast::DownloadFile f;
        f.state = podcast::DL_FAILED;
        f.failureCode = c.code;
        f.failureDetail = c.detail;
        // Every cause is set into the same outer sentence, the one the full-disk test reads from
        // its row.
        EXPECT_EQ(CDialogDownload::RowStateText(f), LoadText(31018).arg(c.text)) << c.code << " " << c.detail;
    }
    podcast::DownloadFile plain;
    plain.state = podcast::DL_FAILED;
    EXPECT_EQ(CDialogDownload::RowStateText(plain), LoadText(6001)) << "a failure without a known cause";
    // The state is looked at before the cause: a failure code still in the record does not show
    // once the download runs again.
    plain.state = podcast::DL_DOWNLOADING;
    plain.failureCode = podcast::DR_WRITE_FAILED;
    EXPECT_EQ(CDialogDownload::RowStateText(plain), LoadText(33125));
}

TEST_F(DownloadDialog, ApplyKeepsToItsRulesAndALimitSetInTheDialogHolds)
{
    // Set before the dialog is built, because the constructor fills the boxes from the settings;
    // the 3 connections come from SetUp.
    core::settings().podcast.MAXBW = 300;
    dialog = std::make_unique<CDialogDownload>(manager, dm, [](bool) {});
    EXPECT_EQ(dialog->BandwidthCombo()->currentText(), QStringLiteral("300"));
    EXPECT_EQ(dialog->ConnectionsCombo()->currentText(), QStringLiteral("3"));
    EXPECT_EQ(dialog->RowCount(), 0);
    {
        const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
        QDir().mkpath(folder);
        dialog->show();
        pause(50);
        EXPECT_TRUE(dialog->grab().save(folder + QStringLiteral("/podcast_dialog_12_download_manager_empty.png")));
        dialog->hide();
    }
    const struct {
        // The order matters, since a refused entry leaves the value stored before it. From 300,
        // "25" changes nothing, "0" and "100000" are taken, and the next five are refused, so
        // 100000 stays until "30". Accepted here are 0 and plain numbers from 30 to 100000; a
        // leading zero or a space is refused.
        const char* typed;
        int stored;
    } cases[] = {{"25", 300}, {"0", 0}, {"100000", 100000}, {"100001", 100000}, {"29", 100000},
                 {"030", 100000}, {" 50", 100000}, {"50 ", 100000}, {"30", 30}, {"abc", 30}};
    for (const auto& c : cases) {
        dialog->BandwidthCombo()->setEditText(QString::fromLatin1(c.typed));
        // Editing enables Apply, and applying disables it again even when the entry is refused;
        // the box then goes back to the stored value.
        EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
        dialog->OnApply();
        EXPECT_EQ(int(core::settings().podcast.MAXBW), c.stored) << c.typed;
        EXPECT_EQ(dialog->BandwidthCombo()->currentText(), QString::number(c.stored)) << c.typed;
        EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    }
    dialog->OnRestoreDefaults();
    EXPECT_EQ(dialog->BandwidthCombo()->currentText(), QStringLiteral("300"));
    EXPECT_EQ(dialog->ConnectionsCombo()->currentText(), QStringLiteral("3"));
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
    // Stored: a fresh load of the settings reads the values back.
    EXPECT_EQ(int(core::settings().podcast.MAXBW), 30);

    // 64 kB/s over two transfers that nginx would let run at 100 kB/s each.
    dialog->BandwidthCombo()->setEditText(QStringLiteral("64"));
    // The second entry of the list stands for two connections, enough for both downloads to run at
    // once.
    dialog->ConnectionsCombo()->setCurrentIndex(1);
    dialog->OnApply();
    EXPECT_EQ(int(core::settings().podcast.MAXQUEUE), 2);
    const QString a = QStringLiteral("Episode 1"), b = QStringLiteral("Episode 2");
    manager->DownloadItem(episodes[a]);
    manager->DownloadItem(episodes[b]);
    // Replaces the dialog in which the limit was set, so the limit must hold without it. The new
    // one is built before the old one is destroyed, and lists both downloads from the start.
    dialog = std::make_unique<CDialogDownload>(manager, dm, [](bool) {});
    ASSERT_EQ(dialog->RowCount(), 2);
    // Refreshes first, then adds up both rows, because the limit is for the transfers together and
    // not for each.
    const auto received = [&] {
        dialog->Refresh();
        quint64 sum = 0;
        for (int r = 0; r < dialog->RowCount(); ++r)
            sum += dialog->FileOfRow(r).file_downlength;
        return sum;
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return received() > 0; }));
    pause(4000); // the rate settles
    const quint64 start = received();
    QElapsedTimer clock;
    clock.start();
    pause(10000);
    const quint64 bytes = received() - start;
    // Divides by the time measured, not by the nominal ten seconds, since the pause and the
    // refresh can run over.
    const double rate = double(bytes) / 1024.0 / (double(clock.elapsed()) / 1000.0);
    // Three percent allows 62.08 to 65.92 kB/s. Without the limit the two transfers could reach
    // about 200. At 64 some 900 kB arrive in the 14 seconds, so neither file ends during the
    // measurement.
    EXPECT_NEAR(rate, 64.0, 64.0 * 0.03) << rate;
}
