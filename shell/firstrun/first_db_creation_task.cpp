#include "shell/firstrun/first_db_creation_task.h"

#include "core/db_files.h"
#include "core/file_helpers.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "platform/paths.h"
#include "search/search_history_db.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace shell {

void CreateFirstDatabases(const QString& dataRoot)
{
    const QString root = platform::fromStoredPath(dataRoot);
    // 1. One level each; a missing "Zemtu2" is made by the later steps.
    if (!root.isEmpty()) {
        for (const char* sub : {"Zemtu2/RSS", "Zemtu2/SearchHistory", "Zemtu2/Scrapbook"})
            ::mkdir(QFile::encodeName(platform::joinPath(root, QLatin1String(sub))).constData(), 0700);
    }
    // 2.
    const core::RootSettings& r = core::settings().root;
    core::CreateDirectoryPath(platform::fromStoredPath(r.GTEMPPATH));
    core::CreateDirectoryPath(platform::fromStoredPath(r.GNEWSIMGPATH));
    // 3. Each store is made where it is missing and repaired where its check fails; a sound
    // store keeps its rows.
    core::CreateRssDb();
    core::CreateWatchDb();
    search::SearchHistoryDB::CreateTables();
    core::CreateRptDb();
    // 4.
    if (!core::CheckPodcastDbs())
        core::RecreatePodcastDbs();
}

CreateFirstDBTask::CreateFirstDBTask(QString dataRoot) : m_dataRoot(std::move(dataRoot))
{
    SetName(QStringLiteral("CreateFirstDBTask"));
}

int CreateFirstDBTask::DoTask()
{
    CreateFirstDatabases(m_dataRoot);
    return core::TASK_STATE_FINISHED;
}

void RunFirstDatabaseTask(QWidget* /*owner*/, const QString& dataRoot)
{
    auto task = std::make_shared<CreateFirstDBTask>(dataRoot);
    task->GetProgressBox().SetStyle(5);
    task->ExecuteAndWait(-1);
    task->Release();
}

} // namespace shell
