// The sync records (ids given by a channel, kinds), the pack's parameters from the Sync
// settings at their edges, and the utilities: page charsets, size texts, XML-safe texts and
// CDATA that holds its own end marker, file sizes and the bounded message pump.
#include "core/settings.h"
#include "core/shared_utils.h"
#include "sync/sync_data_pack.h"
#include "sync/sync_records.h"
#include "sync/sync_utils.h"
#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

using namespace devsync;

// Ids are given in the order of the AddItem calls, so the sequence matters: the first -1 meets an
// empty channel and becomes 1, the 7 is kept as it is, and the second -1 becomes 8, one past that
// 7.
TEST(SyncRecords, AChannelNumbersItemsWithoutIdAfterTheHighestItHas)
{
    SyncChannel channel(SYNC_KIND_LIBRARY_FOLDER);
    EXPECT_EQ(channel.GetId(), -1);
    EXPECT_TRUE(channel.GetTitle().isEmpty());
    // The channel takes over each item, so these plain pointers are good only while it lives and
    // keeps its items.
    std::vector<SyncCommon*> added;
    for (int id : {-1, 7, -1}) {
        auto item = std::make_unique<SyncLibItem>();
        item->SetId(id);
        added.push_back(channel.AddItem(std::move(item)));
    }
    EXPECT_EQ(added[0]->GetId(), 1);
    EXPECT_EQ(added[1]->GetId(), 7);
    EXPECT_EQ(added[2]->GetId(), 8);
    EXPECT_EQ(channel.GetNextItemNumber(), 9);
    EXPECT_EQ(channel.GetItemCount(), 3);
    // A null item is handed back as null instead of being stored.
    EXPECT_EQ(channel.AddItem(nullptr), nullptr);
    EXPECT_EQ(MakeSyncPlaylistItem()->GetKind(), SYNC_KIND_PLAYLIST_ITEM);
    EXPECT_EQ(SyncPodcastItem().GetKind(), SYNC_KIND_PODCAST_ITEM);
}

TEST(SyncPack, TakesRecordsOfTheFiveKindsOnly)
{
    SyncDataPack pack;
    for (int kind : {SYNC_KIND_NEWS_CHANNEL, SYNC_KIND_WATCH, SYNC_KIND_PODCAST_CHANNEL, SYNC_KIND_PLAYLIST, SYNC_KIND_LIBRARY_FOLDER})
        EXPECT_TRUE(pack.AddChannel(std::make_unique<SyncChannel>(kind))) << kind;
    // An item kind is refused as a top-level record, and the refusal leaves the count at 5.
    EXPECT_FALSE(pack.AddChannel(std::make_unique<SyncChannel>(SYNC_KIND_NEWS_ITEM)));
    EXPECT_EQ(pack.GetChannelCount(), 5);
    // An unset parameter reads as empty text or 0, the same as one set to those values; only
    // HasParam tells the two apart.
    EXPECT_EQ(pack.GetTextParam(SYNC_PARAM_NEWS_START), QString());
    EXPECT_EQ(pack.GetIntParam(SYNC_PARAM_PODCAST_SIZE), 0);
    EXPECT_EQ(pack.deviceKind, SyncDataPack::kNoDevice);
    pack.SetCancel(true);
    EXPECT_TRUE(pack.IsCancelled());
    pack.DeleteAllChannels();
    EXPECT_EQ(pack.GetChannelCount(), 0);
}

TEST(SyncPack, SettingsBecomeTheParametersOfTheirKind)
{
    // The settings are shared by the whole process, so they are copied here and put back at the
    // end. The loop uses EXPECT and not ASSERT, because a failed ASSERT would return before the
    // restore.
    const core::Settings kept = core::settings();
    const qint64 now = QDateTime(QDate(2026, 12, 17), QTime(15, 30)).toSecsSinceEpoch();
    // Taking 86400 seconds from 15:30 lands in the afternoon of 16 December, far enough from
    // midnight that a clock change of an hour could not move it to another day. The expected value
    // is the start of that day.
    const int yesterday = static_cast<int>(core::GetDayStart(now - 86400));
    struct Case {
        const char* name;
        std::function<void(core::SyncSettings&)> set;
        int kind;
        std::map<int, QString> expected; // parameter -> text; absent ones must stay unset
    };
    // A switch that is off leaves its parameter unset instead of storing a zero. The podcast size
    // is turned into 1024ths: 500 becomes 500 * 1024 = 512000. "ALL" counts as no filter whatever
    // its case, so parameter 13 stays absent, while "pdf" is passed on.
    const std::vector<Case> cases = {
        {"news defaults", [](core::SyncSettings&) {}, SYNC_CONTENT_NEWS, {{0, "0"}, {1, "10"}}},
        {"news since yesterday", [](core::SyncSettings& s) { s.GRSSIsSyncDay = 1; s.GRSSSyncDay = 1; }, SYNC_CONTENT_NEWS,
         {{0, "0"}, {1, "10"}, {2, QString::number(yesterday)}}},
        {"watch count", [](core::SyncSettings& s) { s.GWCHSyncCount = 3; s.GWCHNotSync = 1; }, SYNC_CONTENT_WATCH, {{3, "1"}, {4, "3"}}},
        {"podcast size", [](core::SyncSettings& s) { s.GPODIsSyncSize = 1; s.GPODSyncSize = 500; }, SYNC_CONTENT_PODCAST,
         {{6, "0"}, {7, "10"}, {9, "512000"}}},
        {"podcast count only", [](core::SyncSettings& s) { s.GPODIsSyncCount = 0; }, SYNC_CONTENT_PODCAST, {{6, "0"}, {7, "10"}}},
        {"playlist rating", [](core::SyncSettings& s) { s.GPLSSyncRating = 4; }, SYNC_CONTENT_PLAYLIST, {{10, "0"}, {11, "4"}}},
        {"library ALL", [](core::SyncSettings& s) { s.GRPTSyncKind = QStringLiteral("ALL"); }, SYNC_CONTENT_LIBRARY, {{12, "0"}}},
        {"library pdf", [](core::SyncSettings& s) { s.GRPTSyncKind = QStringLiteral("pdf"); }, SYNC_CONTENT_LIBRARY,
         {{12, "0"}, {13, "pdf"}}},
        {"unknown kind", [](core::SyncSettings&) {}, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh defaults, so a switch set by one cannot leak into the next.
        core::settings().sync = core::SyncSettings{};
        core::settings().sync.GRPTSyncKind = QStringLiteral("all");
        c.set(core::settings().sync);
        SyncDataPack pack;
        pack.ApplySyncSettings(c.kind, now);
        // The loop goes over the parameter numbers, not over the expected map, so a parameter that
        // was set but not expected fails too. A new parameter above 13 needs this bound raised.
        for (int n = 0; n <= 13; ++n) {
            const auto it = c.expected.find(n);
            EXPECT_EQ(pack.HasParam(n), it != c.expected.end()) << n;
            if (it != c.expected.end()) {
                EXPECT_EQ(pack.GetTextParam(n), it->second) << n;
            }
        }
    }
    core::settings() = kept;
}

TEST(SyncUtils, PageCharsets)
{
    // The encoding of the XML declaration wins over a later meta charset (932, not the one for
    // koi8-r), a meta without a charset does not stop the search, and a page that declares nothing
    // is taken as UTF-8, 65001.
    const std::pair<const char*, int> cases[] = {
        {"<html><head><META http-equiv=\"Content-Type\" content=\"text/html; charset=GB2312\"></head>", 936},
        {"<html><head><meta charset=\"big5\"></head>", 65001}, // the name right after charset= is empty
        {"<?xml version=\"1.0\" encoding=\"shift_jis\"?><html><meta charset=koi8-r></html>", 932},
        {"<html><meta name=x><meta content='charset=euc-kr\"'></html>", 949},
        {"<html><body>nothing declared</body></html>", 65001},
        {"", 65001},
    };
    for (const auto& [page, codePage] : cases)
        EXPECT_EQ(DetectPageCharset(QByteArray(page)), codePage) << page;
    EXPECT_EQ(CharsetToCodePage("iso-8859-1"), 1252);
    // The lookup is case-sensitive and gives 0 for a name it does not know; the GB2312 page above
    // still gets 936, so the detection lowers the name first.
    EXPECT_EQ(CharsetToCodePage("ISO-8859-1"), 0); // names come lower-cased
    EXPECT_EQ(MultiByteToWide(QByteArray("\xc4\xe3\xba\xc3", 4), 936), QStringLiteral("你好"));
    int count = 0;
    // The count includes the closing zero byte, so "ab" gives 3. The explicit length keeps that
    // byte in the expected array, which would otherwise end at it. Empty text gives no bytes at
    // all, not even the zero.
    EXPECT_EQ(WideToMultiByte(QStringLiteral("ab"), 65001, &count), QByteArray("ab\0", 3));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(WideToMultiByte(QString(), 65001, &count).isEmpty());
    EXPECT_EQ(count, 0);
}

TEST(SyncUtils, SizeTextsAreCutNeverRounded)
{
    // 1048575 is one byte short of a megabyte, about 0.999999, and must read 0.999 where rounding
    // would give 1.000.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0.000 MB"}, {5, "0.000 MB"}, {1048575, "0.999 MB"}, {1572864, "1.500 MB"}, {10 * 1048576 + 1, "10.000 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatSizeMB(bytes), QLatin1String(text)) << bytes;
    // The text depends on the clock, so only its length is checked.
    EXPECT_EQ(FormatSyncTime().size(), 19);
}

TEST(SyncUtils, XmlSafeTextsEndBeforeTheFirstForbiddenCharacter)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, a surrogate pair
    // The text is cut at the first bad character, not filtered: "cd" after the bell is lost too.
    // That literal is in two pieces because the hex escape would otherwise swallow the c and d. A
    // surrogate pair passes, but either half alone ends the text.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("ab\x07" "cd"), QStringLiteral("ab")},
        {QString(QChar(1)) + QStringLiteral("x"), QString()},
        {QStringLiteral("tab\tline\nreturn\r"), QStringLiteral("tab\tline\nreturn\r")},
        {QStringLiteral("smile ") + emoji + QStringLiteral(" kept"), QStringLiteral("smile ") + emoji + QStringLiteral(" kept")},
        {QStringLiteral("lone ") + QChar(0xD83D) + QStringLiteral("x"), QStringLiteral("lone ")},
        {QStringLiteral("late ") + QChar(0xDE00), QStringLiteral("late ")},
        {QStringLiteral("nonchar ") + QChar(0xFFFE), QStringLiteral("nonchar ")},
        {QString(), QString()},
    };
    // The pair is copied, not bound by reference, because MakeXmlSafeText changes its argument in
    // place and the table is const.
    for (auto [in, out] : cases) {
        XmlProcesser::MakeXmlSafeText(in);
        EXPECT_EQ(in, out);
    }
}

TEST(SyncUtils, CDataThatHoldsItsEndMarkerStaysWellFormed)
{
    platform::xml::Document d;
    platform::xml::Node root = XmlProcesser::AppendElement(d, d.asNode(), QStringLiteral("r"));
    ASSERT_TRUE(XmlProcesser::AppendCData(d, root, QStringLiteral("a]]>b]]>c <&>")));
    // The document is written out and parsed again because a stray end marker shows only in the
    // serialized form; the tree in memory would still hold the right text.
    const QByteArray bytes = d.toBytes();
    platform::xml::Document back;
    ASSERT_TRUE(back.loadUtf8(bytes)) << bytes.constData();
    EXPECT_EQ(back.documentElement().text(), QStringLiteral("a]]>b]]>c <&>"));
    ASSERT_TRUE(XmlProcesser::AppendText(d, XmlProcesser::AppendElement(d, root, QStringLiteral("t")), QStringLiteral("x & <y>")));
    EXPECT_TRUE(d.toBytes().contains("<t>x &amp; &lt;y&gt;</t>")) << d.toBytes().constData();
}

TEST_F(TempHomeTest, SyncFileAndFolderSizes)
{
    const QString folder = home().path(QStringLiteral("tree"));
    // The result is 0 for success and 1 for the empty path; a folder that exists already counts as
    // success.
    EXPECT_EQ(CreateLocalFolderPath(QString()), 1);
    EXPECT_EQ(CreateLocalFolderPath(folder + QStringLiteral("/a/b")), 0);
    EXPECT_EQ(CreateLocalFolderPath(folder + QStringLiteral("/a/b")), 0); // already there
    QFile one(folder + QStringLiteral("/one"));
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    one.write(QByteArray(10, 'x'));
    // QFile buffers what is written, so the file is closed before its size is read from disk.
    one.close();
    QFile two(folder + QStringLiteral("/a/b/two"));
    ASSERT_TRUE(two.open(QIODevice::WriteOnly));
    two.write(QByteArray(32, 'y'));
    two.close();
    EXPECT_EQ(GetLocalFileSize(folder + QStringLiteral("/one")), 10u);
    // A missing file gives 0, which a caller cannot tell from an empty one.
    EXPECT_EQ(GetLocalFileSize(folder + QStringLiteral("/none")), 0u);
    // 10 bytes at the top and 32 two levels down make 42: the walk is recursive and the folders
    // themselves add nothing.
    EXPECT_EQ(GetLocalFolderSize(folder), 42u);
    EXPECT_EQ(GetLocalFolderSize(folder + QStringLiteral("/none")), 0u);
}

TEST(SyncUtils, ThePumpDispatchesWhatIsPendingAndNeverWaits)
{
    int ran = 0;
    // A queued call runs only when this thread dispatches events, so ran stays 0 until the pump.
    // The lambdas hold a reference to the local ran and must have run before the test returns.
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++ran; }, Qt::QueuedConnection);
    // An argument of 0 dispatches nothing and leaves the three calls pending for the next pump.
    PumpMessages(0);
    EXPECT_EQ(ran, 0);
    PumpMessages(10);
    EXPECT_EQ(ran, 3);
    QElapsedTimer t;
    t.start();
    // The queue has been emptied by now, so a pump that waited for a message would show here; the
    // wide limit of 500 ms allows for a busy machine.
    PumpMessages(10);
    EXPECT_LT(t.elapsed(), 500);
}
