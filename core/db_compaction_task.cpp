#include "core/db_compaction_task.h"

#include "core/db_thread.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/task_agent.h"
#include "platform/compact_by_copy.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>

#include <sqlite3.h>

namespace core {

namespace {

struct Sqlite3Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Sqlite3StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Sqlite3Handle = std::unique_ptr<sqlite3, Sqlite3Closer>;
using Sqlite3Statement = std::unique_ptr<sqlite3_stmt, Sqlite3StmtFinalizer>;

QString folderPath(const QString& stored)
{
    QString path = stored;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// VACUUM builds the compacted copy in a temporary database and then writes it back over the
// file; both take the connection's page cache. The default cache (2 MB) spills many times on
// the way, and every spill of the write-back syncs the journal once more: a cache as large as
// the file (bounded) keeps both copies in memory and leaves the syncs of one commit. Reading
// the old file through a memory map spares one read call a page.
constexpr qint64 kVacuumCacheMostKiB = 128 * 1024;
constexpr qint64 kVacuumMapMostBytes = qint64(1) << 30;

void tuneForVacuum(sqlite3* db, const QString& path)
{
    const qint64 size = QFileInfo(path).size();
    const qint64 kib = std::min(kVacuumCacheMostKiB, size / 1024 + 1);
    QByteArray sql = "PRAGMA mmap_size = " + QByteArray::number(std::min(kVacuumMapMostBytes, size)) + ";";
    if (kib > 2000)
        sql += "PRAGMA cache_size = -" + QByteArray::number(kib) + ";";
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
}

} // namespace

CDatabaseDraft::CDatabaseDraft() = default;

int CDatabaseDraft::DoTask()
{
    for (const QString* folder : {&m_rssPath, &m_bmPath, &m_searchHistoryPath, &m_podPath})
        CompactDatabasesInFolder(*folder);
    return TASK_STATE_FINISHED;
}

int CompactDatabasesInFolder(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    const QDir dir(folderPath(folder));
    if (!dir.exists())
        return 0;
    int compacted = 0;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().endsWith(QLatin1String(".db"), Qt::CaseInsensitive) || entry.isDir())
            continue;
        if (CompactDatabaseFile(entry.absoluteFilePath()))
            ++compacted;
    }
    return compacted;
}

bool CompactDatabaseFile(const QString& path)
{
    sqlite3* raw = nullptr;
    // No create flag: a file that went away meanwhile is not made anew.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Sqlite3Handle db(raw);
    if (rc != SQLITE_OK) {
        qInfo().noquote() << "compaction: skipped" << path << "(" << sqlite3_errstr(rc) << ")";
        return false;
    }
    tuneForVacuum(db.get(), path);
    // As the program closes nothing else has the file open (what still does is seen and left
    // to VACUUM in place): the compacted copy can take the file's place.
    const int copied = platform::CompactByCopy(db.get(), path);
    if (copied == SQLITE_OK)
        return true;
    if (copied != platform::kCompactInPlace) {
        qInfo().noquote() << "compaction: skipped" << path << "(" << sqlite3_errstr(copied) << ")";
        return false;
    }
    sqlite3_stmt* rawStmt = nullptr;
    const char16_t sql[] = u"VACUUM";
    int code = sqlite3_prepare16_v2(db.get(), sql, -1, &rawStmt, nullptr);
    Sqlite3Statement stmt(rawStmt);
    if (code == SQLITE_OK)
        code = sqlite3_step(stmt.get());
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) {
        qInfo().noquote() << "compaction: skipped" << path << "(" << sqlite3_errstr(code) << ")";
        return false;
    }
    return true;
}

void PauseForCompaction(const CompactionPeers& peers)
{
    CDbThread::HoldOperations();
    if (peers.podcastFrame)
        peers.podcastFrame.send(static_cast<std::uint32_t>(PodcastFrameMessage::WM_REPORT_QUERY_TIMER), 0, 0);
    // A running download or a playing file holds Podcast.db or Dmanager.db open, frame or not.
    if (peers.suspendDownloads)
        peers.suspendDownloads();
    if (peers.playerView)
        peers.playerView.send(static_cast<std::uint32_t>(PlayerViewMessage::WM_PLAYER_CONTROL), 0, 0);
    PostTaskAgentMessage(TaskAgentMessage::WM_TASK_PAUSE);
}

void ResumeAfterCompaction(const CompactionPeers& peers)
{
    PostTaskAgentMessage(TaskAgentMessage::WM_TASK_RESUME);
    if (peers.podcastFrame && peers.reconnectDatabases)
        peers.reconnectDatabases();
    else if (peers.resumeDownloads)
        peers.resumeDownloads();
    CDbThread::ResumeOperations();
}

int RunDatabaseCompaction(const CompactionPeers& peers)
{
    PauseForCompaction(peers);
    auto task = std::make_shared<CDatabaseDraft>();
    const RootSettings& root = settings().root;
    task->m_rssPath = root.GRSSPATH;
    task->m_bmPath = root.GBMPATH;
    task->m_searchHistoryPath = root.GSHISTORYPATH;
    task->m_podPath = root.GPODPATH;
    task->GetProgressBox().SetTitle(LoadText(6018));
    task->GetProgressBox().SetContent(LoadText(6131));
    task->SetPriority(TASK_PRIORITY_FIRST);
    task->SetKind(TASK_KIND_COMPACTION);
    const int state = task->ExecuteAndWait(-1);
    task->Release();
    ResumeAfterCompaction(peers);
    return state;
}

} // namespace core
