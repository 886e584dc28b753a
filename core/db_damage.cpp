#include "core/db_damage.h"

#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_status.h"
#include "core/db_thread.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/sqlite_execute.h"
#include "platform/messages.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <sqlite3.h>

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace core {

namespace {

enum class Fault { Damage, WriteFailed };

struct FaultState {
    std::mutex mutex;
    std::set<std::pair<QString, Fault>> told; // once per run and file
    std::vector<std::pair<QString, Fault>> pending;
};

FaultState& state()
{
    static FaultState s;
    return s;
}

QString markPath(const QString& path)
{
    return path + QStringLiteral(".damage-found");
}

bool isStoreFile(const QString& path)
{
    return StoreDbFiles().contains(path);
}

void writeMark(const QString& path)
{
    const QString mark = markPath(path);
    if (QFileInfo::exists(mark) || !QFileInfo::exists(path))
        return;
    QSaveFile f(mark);
    if (platform::openPrivateFile(f, QIODevice::WriteOnly)) {
        f.write("quick check or statement found damage\n");
        f.commit();
    }
}

QString noticeText(const QString& path, Fault fault)
{
    const QString file = InsertLineBreaks(path);
    if (fault == Fault::WriteFailed)
        return LoadText(30619).arg(file);
    return isStoreFile(path) ? LoadText(30618).arg(file) : LoadText(30620).arg(file);
}

} // namespace

bool IsDbDamageCode(int code)
{
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

bool IsDbWriteFailureCode(int code)
{
    switch (code & 0xff) {
    case SQLITE_PERM: case SQLITE_READONLY: case SQLITE_IOERR: case SQLITE_FULL: case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

void NoteDbFault(const QString& path, int code, bool write)
{
    Fault fault;
    if (IsDbDamageCode(code))
        fault = Fault::Damage;
    else if (write && IsDbWriteFailureCode(code))
        fault = Fault::WriteFailed;
    else
        return;
    if (path.isEmpty() || path.startsWith(QLatin1String("file:")) || path == QLatin1String(":memory:"))
        return;
    if (fault == Fault::Damage && isStoreFile(path))
        writeMark(path);
    FaultState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.told.insert({path, fault}).second)
        s.pending.emplace_back(path, fault);
}

bool IsMarkedDamaged(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(markPath(path));
}

void ClearDamageMark(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(markPath(path));
}

bool HasPendingDbNotice()
{
    FaultState& s = state();
    std::lock_guard lock(s.mutex);
    return !s.pending.empty();
}

QString TakeDbNotice()
{
    std::vector<std::pair<QString, Fault>> pending;
    {
        FaultState& s = state();
        std::lock_guard lock(s.mutex);
        pending.swap(s.pending);
    }
    QStringList texts;
    for (const auto& [path, fault] : pending)
        texts << noticeText(path, fault);
    return texts.join(QStringLiteral("\n\n"));
}

void ForgetDbFaults(const QString& path)
{
    FaultState& s = state();
    std::lock_guard lock(s.mutex);
    if (path.isEmpty()) {
        s.told.clear();
        s.pending.clear();
        return;
    }
    std::erase_if(s.told, [&](const auto& entry) { return entry.first == path; });
    std::erase_if(s.pending, [&](const auto& entry) { return entry.first == path; });
}

bool QuickCheckDbFile(const QString& path)
{
    if (!FileExists(path))
        return true;
    // What it finds is a notice, not a failed operation of the user's.
    DbFlagsGuard flags;
    // Never creates the file: it may go (a repair, a second instance) while the check waits.
    SQLiteConnection db;
    if (!db.Open(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"))) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.read(16) == QByteArray("SQLite format 3", 16))
            return true; // gone, unreadable or locked: nothing to judge
        NoteDbFault(path, SQLITE_NOTADB, false);
        return false;
    }
    SQLiteResultSet rs;
    const int rc = ExecuteSql(db, QStringLiteral("SELECT * FROM pragma_quick_check"), rs);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return true;
    if (IsSqlSuccess(rc) && rs.rowCount() >= 1 && rs.row(0).value(0).toText() == QLatin1String("ok"))
        return true;
    // A failed statement was noted by the layer already; a quick check that answers its list of
    // faults is noted here.
    NoteDbFault(path, SQLITE_CORRUPT, false);
    return false;
}

QStringList StoreDbFiles()
{
    return {RssDbPath(), RssFileDbPath(), WatchDbPath(), WatchFileDbPath(), RptDbPath(), RptFileDbPath(),
            PodcastDbPath(), PlaylistDbPath()};
}

bool StartBackgroundIntegrityChecks()
{
    bool posted = false;
    for (const QString& path : StoreDbFiles()) {
        if (path.isEmpty())
            continue;
        posted |= CDbThread::PostJob([path] {
            if (!QuickCheckDbFile(path))
                DeliverKeptDbReports();
        });
    }
    return posted;
}

} // namespace core
