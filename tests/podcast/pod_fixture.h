// The podcast store tests' world: a temporary home with GPODPATH and GPODFILEPATH in it, the
// real task agent, the podcast and playlist stores on their own files, a recording download
// manager, recording panes, and helpers for the sqlite3 tool and loopback feeds.
#pragma once

#include "core/db_repair.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/task_agent.h"
#include "news/feed_discovery.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "podcast/download/download_link.h"
#include "podcast/playlists/playlist_manager.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "tests/core/task_test_support.h"
#include "tests/core/web_request_fixture.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace podtest {

using namespace podcast;
using namespace std::chrono_literals;

// ZEMTU_TEST_SOURCE_DIR has to be a string literal, because it is joined with the path beside it
// at compile time. The name is read as Latin-1.
inline QString dataFile(const char* name)
{
    return QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/tests/podcast/data/") + QLatin1String(name);
}

// A download manager that records what it is sent and answers as the real one would.
class RecordingDownloads : public DownloadManagerLink {
public:
    // A message with the file as it stood once the message was handled; messages that carry no
    // file leave it default.
    struct Call {
        DmMessage message;
        DownloadFile file;
    };
    // Adding writes the new id and DL_QUEUED back through the reference, which is how the caller
    // learns its id. Asking for an unknown id leaves the file as it was passed in. The answer is 0
    // in each case, so a test sees a refusal only in the recorded calls or the file's fields.
    int SendAction(DmMessage message, DownloadFile& file) override
    {
        std::lock_guard lock(m_lock);
        if (message == WM_DM_ADD_FILE) {
            file.file_id = ++m_nextId;
            file.state = DL_QUEUED;
            m_files[file.file_id] = file;
        } else if (message == WM_DM_GET_FILE) {
            if (auto it = m_files.find(file.file_id); it != m_files.end())
                file = it->second;
        } else if (message == WM_DM_REMOVE_FILE) {
            m_files.erase(file.file_id);
        }
        // Recorded after the branches, so an add is kept with the id it was given and a query with
        // the record it was answered.
        m_calls.push_back({message, file});
        return 0;
    }
    // Appends to ids without clearing it, and answers with the unfinished files whatever the
    // message is.
    int SendAction(DmMessage message, std::vector<int>& ids) override
    {
        std::lock_guard lock(m_lock);
        for (const auto& [id, f] : m_files)
            if (f.state != DL_FINISHED)
                ids.push_back(id);
        m_calls.push_back({message, {}});
        return 0;
    }
    int SendAction(DmMessage message) override
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back({message, {}});
        return 0;
    }
    // Returns a copy made under the lock, so a test can walk it while other threads still send.
    std::vector<Call> calls(DmMessage message) const
    {
        std::lock_guard lock(m_lock);
        std::vector<Call> out;
        for (const Call& c : m_calls)
            if (c.message == message)
                out.push_back(c);
        return out;
    }
    // Plays the download's progress. An id not yet added gets a new record; a known one keeps the
    // title and path it was added with. Length and received bytes go back to 0 when left out.
    void setState(int fileId, int state, quint64 length = 0, quint64 received = 0)
    {
        std::lock_guard lock(m_lock);
        auto& f = m_files[fileId];
        f.file_id = fileId;
        f.state = state;
        f.file_length = length;
        f.file_downlength = received;
    }

private:
    // Guards the counter, the files and the calls; mutable so that the const calls() can take it.
    mutable std::mutex m_lock;
    int m_nextId = 0;
    std::map<int, DownloadFile> m_files;
    std::vector<Call> m_calls;
};

class PodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<testsupport::TempHome>();
        podFolder = m_home->path(QStringLiteral("pod"));
        filesRoot = m_home->path(QStringLiteral("episodes"));
        QDir().mkpath(podFolder);
        QDir().mkpath(filesRoot);
        // The settings are shared by the whole process, so they are copied before the first change
        // and put back in TearDown.
        m_saved = core::settings();
        core::settings().root.GPODPATH = podFolder;
        core::settings().root.GPODFILEPATH = filesRoot;
        // The lambda holds this fixture's pointer, so TearDown has to clear it before the fixture
        // is gone.
        core::SetDbExitAction([this](int code) { exitCodes.push_back(code); });
        core::setDialogHost(&boxes);
        // The network counts as a live LAN whatever the machine has, so loopback downloads do not
        // depend on it. The flags pointer may be null.
        platform::setNetworkAliveTest([](std::uint32_t* flags) {
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return true;
        });
        core::InitUserAgent();
        webtest::useDirectConnection();
        news::InstallXmlEncodingLoader();
        downloads = std::make_shared<RecordingDownloads>();
        SetDownloadManager(downloads);
        PurgeDeletesFiles() = true;
        PurgeIncludesDownloaded() = true;
    }
    void TearDown() override
    {
        // Managers close while the task agent still runs; only then is the agent told to stop and
        // waited for. The links and hosts below are taken away after that, so no task of the agent
        // can still reach them.
        for (auto& m : m_managers)
            m->Close();
        m_managers.clear();
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        EXPECT_TRUE(core::WaitTaskAgentEnded(20s));
        SetDownloadManager(nullptr);
        SetMediaInfoReader(nullptr);
        platform::setNetworkAliveTest({});
        core::setDialogHost(nullptr);
        core::SetDbExitAction(nullptr);
        core::settings() = m_saved;
        // The home goes last, when the managers are closed and the settings no longer name its
        // folders.
        m_home.reset();
    }

    QString podPath() const { return podFolder + QStringLiteral("/Podcast.db"); }
    QString playlistPath() const { return podFolder + QStringLiteral("/Playlist.db"); }

    // A manager over Podcast.db of the test, connected, its tree loaded.
    std::shared_ptr<CPodTreeManager> openPodcasts()
    {
        auto m = std::make_shared<CPodTreeManager>(std::make_shared<CPodTreeDB>(podPath()));
        m->SetPlaylistDbPath(playlistPath());
        m->CreateRoot();
        // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which a
        // function with a result cannot do.
        EXPECT_TRUE(m->GetStore()->Connect());
        EXPECT_TRUE(m->SortAllTreeNode());
        // Kept for TearDown to close. A test that makes a manager by itself has to close it too.
        m_managers.push_back(m);
        return m;
    }
    std::shared_ptr<CPlaylistManager> openPlaylists()
    {
        auto m = std::make_shared<CPlaylistManager>(std::make_shared<CPlaylistDB>(playlistPath()));
        m->CreateRoot();
        EXPECT_TRUE(m->GetStore()->Connect());
        EXPECT_TRUE(m->SortAllTreeNode());
        m_managers.push_back(m);
        return m;
    }

    // The sqlite3 tool's answer to a query (rows as lines, columns joined by "|").
    static QString sqlite(const QString& path, const QString& query)
    {
        // Path and query go as separate arguments with no shell between, so SQL quotes need no
        // escaping. Trimming takes off the last newline; rows stay parted by "\n".
        const auto r = platform::runProcess(QStringLiteral("sqlite3"), {path, query});
        EXPECT_TRUE(r.succeeded()) << r.standardError.toStdString();
        return QString::fromUtf8(r.standardOutput).trimmed();
    }

    std::unique_ptr<testsupport::TempHome> m_home;
    QString podFolder;
    QString filesRoot;
    std::vector<int> exitCodes;
    // Installed by raw pointer, so it is a member that lives until TearDown has removed it.
    tasktest::ScriptedDialogHost boxes;
    std::shared_ptr<RecordingDownloads> downloads;

private:
    core::Settings m_saved;
    std::vector<std::shared_ptr<CTreeManager>> m_managers;
};

} // namespace podtest
