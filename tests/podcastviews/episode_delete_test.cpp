// Deleting downloaded episodes from the episode list with the Delete key, over the real podcast
// store and files on disk: each delete keeps or removes its own episode's file as its own answer
// said, also when the second comes while the first still runs; a delete that the busy tree
// refuses leaves the rows, the episodes and the files as they were and says why. And the list
// these deletes start from shows its captions and times whole.
#include "tests/podcast/pod_fixture.h"

#include "core/language_manager.h"
#include "tests/support/event_wait.h"
#include "podcastviews/view_podcast_report.h"
#include "ui/command_bars_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTest>
#include <QThread>

using namespace podcastviews;
using namespace podtest;

namespace {

using testsupport::waitFor;

// Holds the first removal that reaches the panes on its worker until it is released, so that a
// second delete is answered while the first one still runs.
class HoldingPanes : public PodcastPanes {
public:
    std::atomic<bool> holdNext{false};
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    void PlaylistSourceChanged(const std::vector<int>&) override
    {
        if (!holdNext.exchange(false))
            return;
        held = true;
        QElapsedTimer bound;
        bound.start();
        while (!released.load() && bound.elapsed() < 10000)
            QThread::msleep(5);
    }
};

// Answers the questions in turn and keeps what was asked.
class AnsweringHost : public tasktest::ScriptedDialogHost {
public:
    std::vector<int> answers;
    std::vector<std::pair<QString, QString>> asked;
    std::function<void()> answered; // after each answer
    int showBox(int style, const QString& title, const QString& content, const std::vector<core::DialogButton>& buttons) override
    {
        asked.emplace_back(title, content);
        if (answers.empty())
            return ScriptedDialogHost::showBox(style, title, content, buttons);
        const int a = answers.front();
        answers.erase(answers.begin());
        if (answered)
            answered();
        return a;
    }
};

class EpisodeDelete : public PodTest {
protected:
    void SetUp() override
    {
        PodTest::SetUp();
        core::setDialogHost(&host);
        podcasts = openPodcasts();
        channel = std::static_pointer_cast<CPodChannel>(
            podcasts->NewChannelNode(QStringLiteral("Loopback Cast"), QStringLiteral("http://127.0.0.1:9/feed.xml")));
        channel->SetFolderName(QStringLiteral("Loopback"));
        ASSERT_TRUE(podcasts->AppendChannel(podcasts->GetRoot(), channel));
        const QString folder = filesRoot + QStringLiteral("/Loopback");
        QDir().mkpath(folder);
        auto batch = MakeMsg<CMsgBatchDB>(podcasts, 3);
        for (int n = 1; n <= 3; ++n) {
            auto e = std::make_shared<CPodItem>();
            e->title = QStringLiteral("E%1").arg(n);
            e->link = QStringLiteral("http://127.0.0.1:9/%1").arg(n);
            e->lastUpdateTime = 1000 + n;
            e->enclosureLink = QStringLiteral("http://127.0.0.1:9/media/e%1.mp3").arg(n);
            e->enclosureType = QStringLiteral("audio/mpeg");
            batch->items.push_back(e);
        }
        CTreeNode::DeliverTask(channel, *batch);
        ASSERT_TRUE(batch->Succeeded());
        ASSERT_TRUE(channel->EnsureItemsLoaded(podcasts, core::TASK_PRIORITY_HIGH));
        for (const auto& i : channel->GetItems()) {
            auto item = std::static_pointer_cast<CPodItem>(i);
            const QString name = item->title.toLower() + QStringLiteral(".mp3");
            QFile f(folder + u'/' + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'x'));
            f.close();
            DownloadFile d;
            d.file_path = QStringLiteral("Loopback");
            d.file_title = name;
            downloads->SendAction(WM_DM_ADD_FILE, d);
            item->downloadFileId = d.file_id;
            item->downloadTime = 2000;
            ASSERT_EQ(item->GetDownloadState(), POD_STATE_DOWNLOADED);
            items.push_back(item);
        }
        for (const auto& item : items)
            item->duration = withDurations ? 3600 + 754 : 0;
        report = std::make_unique<CViewPodcastReport>();
        shell::CreatePaneView(report.get(), nullptr);
        report->SetTreeManager(podcasts);
        ASSERT_TRUE(report->OnItemsAdded(items));
        report->OnRefresh();
        report->resize(600, 300);
        report->show();
    }
    void TearDown() override
    {
        report.reset();
        items.clear();
        channel.reset();
        podcasts.reset();
        PodTest::TearDown();
    }
    QString fileOf(const QString& title) const
    {
        return filesRoot + QStringLiteral("/Loopback/") + title.toLower() + QStringLiteral(".mp3");
    }
    int rowOf(const QString& title) const
    {
        for (int r = 0; r < report->Model()->rowCount(); ++r)
            if (report->Model()->Record(r)->item->title == title)
                return r;
        return -1;
    }
    bool inChannel(const QString& title) const
    {
        for (const auto& i : channel->GetItems())
            if (i->title == title)
                return true;
        return false;
    }
    // The user picks the row and presses Delete.
    void pressDelete(const QString& title)
    {
        report->SelectRows({rowOf(title)});
        report->Report()->setFocus();
        QTest::keyClick(report->Report(), Qt::Key_Delete);
    }

    bool withDurations = false;
    AnsweringHost host;
    std::shared_ptr<CPodTreeManager> podcasts;
    PodChannelPtr channel;
    std::vector<PodItemPtr> items;
    std::unique_ptr<CViewPodcastReport> report;
};

class EpisodeDeleteColumns : public EpisodeDelete {
protected:
    void SetUp() override
    {
        withDurations = true;
        EpisodeDelete::SetUp();
    }
};

} // namespace

TEST_F(EpisodeDelete, TwoDeletesBackToBackEachKeepOrRemoveTheirOwnFile)
{
    // E1: "Save episode file"; at once E2: "Remove Episode"; then E3 with "Save episode file" again.
    const struct {
        const char* title;
        int answer;
        bool fileStays;
    } deletes[] = {{"E1", 3006, true}, {"E2", 3005, false}, {"E3", 3006, true}};
    // E1's removal waits on its worker until E2's answer has been given.
    auto panes = std::make_shared<HoldingPanes>();
    podcasts->SetPanes(panes);
    panes->holdNext = true;
    host.answered = [&] {
        if (host.asked.size() == 2)
            panes->released = true;
    };
    for (const auto& d : deletes) {
        host.answers = {d.answer};
        pressDelete(QString::fromLatin1(d.title));
        if (host.asked.size() == 1) {
            ASSERT_TRUE(waitFor([&] { return panes->held.load(); })) << "E1's removal reaches its worker";
        }
        EXPECT_EQ(rowOf(QString::fromLatin1(d.title)), -1) << d.title;
    }
    ASSERT_TRUE(waitFor([&] { return !podcasts->IsBusy() && channel->GetItems().empty(); }))
        << channel->GetItems().size() << " episodes left";
    ASSERT_EQ(host.asked.size(), 3u); // the three questions, no refusal
    for (const auto& [title, content] : host.asked) {
        EXPECT_EQ(title, LoadText(6003));
        EXPECT_TRUE(content.startsWith(LoadText(32700))) << content.toStdString();
        EXPECT_FALSE(content.contains(QLatin1String("News Item")));
    }
    for (const auto& d : deletes)
        EXPECT_EQ(QFileInfo::exists(fileOf(QString::fromLatin1(d.title))), d.fileStays) << d.title;
}

TEST_F(EpisodeDelete, ARefusedDeleteLeavesRowsEpisodesAndFilesAndSaysWhy)
{
    // Another command holds the tree for longer than a delete waits.
    ASSERT_TRUE(podcasts->TryBeginCommand(CMD_CLEAN_ITEMS));
    host.answers = {3005};
    pressDelete(QStringLiteral("E2"));
    ASSERT_EQ(host.asked.size(), 2u);
    EXPECT_EQ(host.asked[1].first, LoadText(4199));
    EXPECT_EQ(host.asked[1].second, LoadText(32703));
    EXPECT_EQ(report->Model()->rowCount(), 3);
    EXPECT_GE(rowOf(QStringLiteral("E2")), 0);
    podcasts->EndCommand(CMD_CLEAN_ITEMS);
    QTest::qWait(200);
    EXPECT_TRUE(inChannel(QStringLiteral("E2")));
    EXPECT_TRUE(QFileInfo::exists(fileOf(QStringLiteral("E2"))));

    // Once the tree is free the same delete goes through.
    host.asked.clear();
    host.answers = {3005};
    pressDelete(QStringLiteral("E2"));
    ASSERT_EQ(host.asked.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !inChannel(QStringLiteral("E2")) && !podcasts->IsBusy(); }));
    EXPECT_FALSE(QFileInfo::exists(fileOf(QStringLiteral("E2"))));
    EXPECT_TRUE(QFileInfo::exists(fileOf(QStringLiteral("E1"))));
}

TEST_F(EpisodeDeleteColumns, DurationDateAndSourceShowWholeWhenTheListFirstShows)
{
    PodcastReportControl* list = report->Report();
    QHeaderView* header = list->header();
    PodcastReportModel* model = report->Model();
    ASSERT_GT(model->rowCount(), 0);
    const auto needed = [&](int column) {
        int width = header->fontMetrics().horizontalAdvance(static_cast<QAbstractItemModel*>(model)->headerData(column, Qt::Horizontal).toString());
        for (int row = 0; row < model->rowCount(); ++row)
            width = std::max(width, list->fontMetrics().horizontalAdvance(model->index(row, column).data().toString()));
        return width + 8;
    };
    const int columns[] = {COL_DATE, COL_SOURCE, COL_DURATION};
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(std::begin(columns), std::end(columns), [&](int c) { return header->sectionSize(c) >= needed(c); });
    }, 10000));
    for (int c : columns)
        EXPECT_GE(header->sectionSize(c), needed(c)) << "column " << c;
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    EXPECT_TRUE(report->grab().save(folder + QStringLiteral("/podcast_episode_columns.png")));
}
