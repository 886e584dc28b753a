// The download tests' world: a temporary home with GPODPATH and GPODFILEPATH, the network test
// under the test's control, stored accounts answered by the test, and helpers to drive the real
// manager through SendAction and read Dmanager.db with the sqlite3 tool.
#pragma once

#include "core/db_repair.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "podcast/download/dmanager_thread.h"
#include "podcast/download/download_store.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace dltest {

using namespace podcast;
using namespace std::chrono_literals;

// Turns every callback into a word and an item id, so that a test can count them by word. The
// channel id is dropped. The lock lets callbacks arrive on other threads while the test is
// counting.
class RecordingFrame : public DownloadFrameLink {
public:
    void UpdateItemMediaInfo(int, int itemId) override { add("media", itemId); }
    // Calls with drop set are filed under their own word, so count("reset") leaves them out.
    void ResetDownloadInfo(int, int itemId, bool drop) override { add(drop ? "drop" : "reset", itemId); }
    void SaveTreeItem(int, int itemId) override { add("save", itemId); }
    int count(const std::string& what) const
    {
        std::lock_guard lock(m_lock);
        int n = 0;
        for (const auto& c : m_calls)
            n += c.first == what;
        return n;
    }

private:
    void add(const std::string& what, int id)
    {
        std::lock_guard lock(m_lock);
        m_calls.emplace_back(what, id);
    }
    mutable std::mutex m_lock;
    std::vector<std::pair<std::string, int>> m_calls;
};

// The same seed gives the same bytes, which makes a failure repeatable. Random content also
// reveals a shifted or repeated block that a constant fill would hide.
inline QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(gen.generate() & 0xff);
    return b;
}

// SetUp replaces process-wide state and TearDown puts it back. The manager is not running until a
// test calls start(), so settings can be changed or the store filled before that.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<testsupport::TempHome>();
        podFolder = m_home->path(QStringLiteral("pod"));
        filesRoot = m_home->path(QStringLiteral("episodes"));
        QDir().mkpath(podFolder);
        QDir().mkpath(filesRoot + QStringLiteral("/chan"));
        // Must come before the first assignment below, or TearDown would restore the temporary
        // folders.
        m_saved = core::settings();
        core::settings().root.GPODPATH = podFolder;
        core::settings().root.GPODFILEPATH = filesRoot;
        core::settings().podcast.MAXQUEUE = 3;
        core::settings().podcast.MAXBW = 0;
        core::settings().podcast.DLMAXSIZE = 0;
        core::SetDbExitAction([this](int code) { exitCodes.push_back(code); });
        network = true;
        // The flag is read at every call, so a test can cut the network in mid-transfer by setting
        // it to false.
        platform::setNetworkAliveTest([this](std::uint32_t* flags) {
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return network.load();
        });
        core::InitUserAgent();
        SetAccountLookup([this](const QString& url) {
            std::lock_guard lock(m_accountLock);
            lookups.push_back(url);
            return accounts;
        });
        // Much shorter than the 60 set again in TearDown, so a silent server fails within a test's
        // waiting time.
        SetDownloadStallLimit(2);
        frame = std::make_shared<RecordingFrame>();
    }
    void TearDown() override
    {
        // The manager has to stop first: its threads can still call the hooks, which capture this
        // fixture, and use files in the temporary home.
        StopDownloadManager();
        SetAccountLookup({});
        SetDownloadStallLimit(60);
        platform::setNetworkAliveTest({});
        core::SetDbExitAction(nullptr);
        core::settings() = m_saved;
        m_home.reset();
    }

    std::shared_ptr<CDManagerThread> start()
    {
        EXPECT_TRUE(StartDownloadManager(frame));
        return GetDManagerThread();
    }
    void setLimits(int connections, float rate)
    {
        DownloadLimits l;
        l.connections = connections;
        l.totalRate = rate;
        GetDManagerThread()->SendAction(WM_DM_SET_LIMITS, l);
    }

    // Item 0 means no owner, and then the channel stays 0 too. SendAction fills in file_id through
    // the reference, so the returned record can be used for later actions.
    DownloadFile add(const QString& url, const QString& name, int item = 0)
    {
        DownloadFile f;
        f.ownerChannelId = item ? 7 : 0;
        f.ownerItemId = item;
        // The stored name can differ from the one asked for, so tests should take file_title from
        // the record.
        SetupDownloadFile(f, url, QStringLiteral("chan"), name);
        EXPECT_EQ(GetDManagerThread()->SendAction(WM_DM_ADD_FILE, f), 0);
        EXPECT_GT(f.file_id, 0);
        return f;
    }
    DownloadFile get(int id)
    {
        DownloadFile f;
        f.file_id = id;
        GetDManagerThread()->SendAction(WM_DM_GET_FILE, f);
        return f;
    }
    int stateOf(int id) { return get(id).state; }
    bool waitState(int id, int state, std::chrono::milliseconds timeout = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (stateOf(id) == state)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        // One last look, so a state reached during the final sleep still counts. A state that
        // comes and goes between two polls is missed.
        return stateOf(id) == state;
    }
    // Until the download has stored a resume point, that is, written its first block.
    bool waitResumePoint(int id, std::chrono::milliseconds timeout = 10s)
    {
        const QString query = QStringLiteral("SELECT proc_resume FROM FileProc WHERE proc_fileid=%1").arg(id);
        const auto end = std::chrono::steady_clock::now() + timeout;
        // Empty output converts to 0 as well, so a row that is not there yet counts as having no
        // resume point.
        while (sqlite(dbPath(), query).toULongLong() == 0) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    QString localFile(const QString& name) const { return filesRoot + QStringLiteral("/chan/") + name; }
    QString dbPath() const { return podFolder + QStringLiteral("/Dmanager.db"); }

    static QString sqlite(const QString& path, const QString& query)
    {
        // The manager may be writing: wait for its lock as SQLite itself would.
        const auto r = platform::runProcess(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), path, query});
        EXPECT_TRUE(r.succeeded()) << r.standardError.toStdString();
        return QString::fromUtf8(r.standardOutput).trimmed();
    }
    QString storedState(int id)
    {
        // Both tables keep a status. Joined as "3|3", one comparison shows that they agree; with
        // no such row the result is empty.
        return sqlite(dbPath(), QStringLiteral("SELECT b.file_status || '|' || p.proc_status FROM FileBody b JOIN FileProc p "
                                               "ON p.proc_fileid=b.file_id WHERE b.file_id=%1")
                                    .arg(id));
    }
    static bool sameFile(const QString& a, const QString& b)
    {
        // cmp exits with 0 only for identical files, so a missing file also gives false.
        return platform::runProcess(QStringLiteral("cmp"), {a, b}).exitCode == 0;
    }

    std::unique_ptr<testsupport::TempHome> m_home;
    QString podFolder, filesRoot;
    std::vector<int> exitCodes;
    std::atomic<bool> network{true};
    std::shared_ptr<RecordingFrame> frame;
    std::mutex m_accountLock;
    TransferAccounts accounts;
    std::vector<QString> lookups;

private:
    core::Settings m_saved;
};

} // namespace dltest
