// The folder-size worker: totals, reports, stops and detached owners.
#include "core/settings.h"
#include "ui/disk_info_thread.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <atomic>

using namespace shell;
using namespace std::chrono_literals;

namespace {

// Runs the folder-size worker over a small tree in a temporary home and checks the byte total, the
// number of messages and the final state word. The worker finds its folder in the global settings,
// so the path is set before Start(), and the fixture puts the changed news path back afterwards.
// Owner holds the record the worker adds to and a receiver that counts its messages. walk() joins
// the two and returns after the wait for the worker. The last two tests build their worker
// themselves, because they need a detached owner or another mode.
class DiskInfoTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        m_saved = core::settings().root.GRSSPATH;
        // 10 + 200 + 3000 bytes in three levels, an empty folder, and a link that is not followed.
        m_tree = home().path(QStringLiteral("tree"));
        ASSERT_TRUE(testsupport::writeFile(m_tree + QStringLiteral("/a"), QByteArray(10, 'a')));
        ASSERT_TRUE(testsupport::writeFile(m_tree + QStringLiteral("/sub/b"), QByteArray(200, 'b')));
        ASSERT_TRUE(testsupport::writeFile(m_tree + QStringLiteral("/sub/deeper/c"), QByteArray(3000, 'c')));
        ASSERT_TRUE(QDir().mkpath(m_tree + QStringLiteral("/empty")));
        // The link points back at the tree itself. A worker that followed it would count the same
        // files again, so the expected total and item count also prove that links are skipped.
        ASSERT_EQ(::symlink(QFile::encodeName(m_tree).constData(), QFile::encodeName(m_tree + QStringLiteral("/loop")).constData()), 0);
    }
    void TearDown() override
    {
        core::settings().root.GRSSPATH = m_saved;
        TempHomeTest::TearDown();
    }

    // The receiver must stay the last member: members are destroyed in reverse order, so it goes
    // first, while the counters and the callback its handler reaches through this still exist.
    struct Owner {
        DiskSizeRecord record;
        std::atomic<int> progress{0};
        std::atomic<int> ends{0};
        std::function<void()> onProgress;
        platform::Receiver receiver{[this](const platform::Message& m) {
            if (m.id == std::uint32_t(DiskInfoMessage::WM_DISKINFO_PROGRESS)) {
                ++progress;
                // The callback is optional, and calling an empty std::function throws. It runs
                // inside the handling of the message, which lets a test act in the middle of a
                // walk.
                if (onProgress)
                    onProgress();
            } else if (m.id == std::uint32_t(DiskInfoMessage::WM_DISKINFO_WALK_END)) {
                ++ends;
            }
            return platform::MsgResult(0);
        }};
    };

    // Sums `folder` as the news information dialog does (mode 0) and waits for the end.
    static std::shared_ptr<CDiskInfoThread> walk(Owner& owner, const QString& folder)
    {
        core::settings().root.GRSSPATH = folder;
        auto worker = CDiskInfoThread::Create(CDiskInfoThread::MODE_RSS);
        worker->SetOwner(owner.receiver.handle(), &owner.record);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return the worker.
        EXPECT_TRUE(worker->Start());
        EXPECT_TRUE(worker->WaitEnded(10s));
        return worker;
    }

    QString m_tree;
    QString m_saved;
};

} // namespace

TEST_F(DiskInfoTest, SumsEveryFileOnceAndReportsEachItem)
{
    // A trailing slash must change neither the total of 10 + 200 + 3000 = 3210 bytes nor the
    // number of items.
    for (const QString& folder : {m_tree, m_tree + QStringLiteral("/")}) {
        Owner owner;
        walk(owner, folder);
        EXPECT_EQ(owner.record.total.load(), 3210u);
        EXPECT_EQ(owner.record.state.load(), 3);
        EXPECT_EQ(owner.ends.load(), 1);
        EXPECT_EQ(owner.progress.load(), 3 + 3); // three files, three sub-folders
    }
}

TEST_F(DiskInfoTest, EmptyAndMissingFoldersReportOnlyTheirEnd)
{
    // The folder "none" is never created. Both cases still send one end message, and no progress,
    // because the walked folder itself does not count as an item.
    for (const QString& folder : {m_tree + QStringLiteral("/empty"), m_tree + QStringLiteral("/none")}) {
        Owner owner;
        walk(owner, folder);
        EXPECT_EQ(owner.record.total.load(), 0u);
        EXPECT_EQ(owner.ends.load(), 1);
        EXPECT_EQ(owner.progress.load(), 0);
    }
}

TEST_F(DiskInfoTest, AStopEndsTheWalkWithOneFinalReport)
{
    Owner owner;
    // Storing 1 in the state word during the first progress message asks the walk to stop. The
    // worker then sends no second progress message and replaces the 1 with 3 at its end.
    owner.onProgress = [&] { owner.record.state.store(1); };
    walk(owner, m_tree);
    EXPECT_EQ(owner.progress.load(), 1);
    EXPECT_EQ(owner.ends.load(), 1);
    EXPECT_EQ(owner.record.state.load(), 3);
    // Only an upper bound is checked, so the test does not depend on which entry is visited first.
    EXPECT_LT(owner.record.total.load(), 3210u);
}

TEST_F(DiskInfoTest, ARecordThatEndedIsNotWalkedAgain)
{
    Owner owner;
    // State 3 marks a finished record. The worker still ends, so the wait in walk() succeeds, but
    // it sends no end message and leaves the total of 77 alone.
    owner.record.state.store(3);
    owner.record.total.store(77);
    walk(owner, m_tree);
    EXPECT_EQ(owner.ends.load(), 0);
    EXPECT_EQ(owner.record.total.load(), 77u);
}

TEST_F(DiskInfoTest, ADetachedOwnerHearsNothingMore)
{
    Owner owner;
    core::settings().root.GRSSPATH = m_tree;
    auto worker = CDiskInfoThread::Create(CDiskInfoThread::MODE_RSS);
    worker->SetOwner(owner.receiver.handle(), &owner.record);
    // Detaching before Start() keeps the result free of timing. The record stays untouched too,
    // not only the receiver.
    worker->Detach();
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(worker->WaitEnded(10s));
    EXPECT_EQ(owner.progress.load() + owner.ends.load(), 0);
    EXPECT_EQ(owner.record.total.load(), 0u);
}

TEST_F(DiskInfoTest, WizardPagesStopTheirWorkerByRequest)
{
    // The wizard mode takes its folder from this setting and not from the news path that walk()
    // sets.
    core::settings().root.GGLOBALPATH = m_tree;
    DiskSizeRecord record;
    std::atomic<int> progress{0};
    std::atomic<int> ends{0};
    // Declared before the receiver because the handler below calls the worker through a reference.
    std::shared_ptr<CDiskInfoThread> worker = CDiskInfoThread::Create(CDiskInfoThread::MODE_WIZARD_DATA);
    platform::Receiver page([&](const platform::Message& m) {
        if (m.id == std::uint32_t(DiskInfoMessage::WM_DISKINFO_PAGE_PROGRESS)) {
            ++progress;
            worker->RequestStop();
        } else if (m.id == std::uint32_t(DiskInfoMessage::WM_DISKINFO_PAGE_END)) {
            ++ends;
        }
        return platform::MsgResult(0);
    });
    worker->SetOwner(page.handle(), &record);
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(worker->WaitEnded(10s));
    EXPECT_EQ(progress.load(), 1);
    EXPECT_EQ(ends.load(), 1);
    EXPECT_EQ(record.state.load(), 0); // the pages have no state word
}
