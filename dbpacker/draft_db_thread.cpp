#include "dbpacker/draft_db_thread.h"

#include "dbpacker/trace_sink.h"
#include "platform/compact_by_copy.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace dbpacker {

namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStmt {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

bool stepSucceeded(int rc)
{
    return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// VACUUM builds the compacted copy in a temporary database, then writes it back over the file,
// both through the connection's page cache: the default cache (2 MB) spills many times on the
// way, and each spill of the write-back syncs the journal once more. A cache the size of the
// file (bounded) leaves the syncs of the one commit; a memory map of the old file spares one
// read call a page.
void tuneForVacuum(sqlite3* db, const QString& path)
{
    constexpr qint64 kMostKiB = 128 * 1024;
    constexpr qint64 kMapMostBytes = qint64(1) << 30;
    const qint64 size = QFileInfo(path).size();
    const qint64 kib = std::min(kMostKiB, size / 1024 + 1);
    QByteArray sql = "PRAGMA mmap_size = " + QByteArray::number(std::min(kMapMostBytes, size)) + ";";
    if (kib > 2000)
        sql += "PRAGMA cache_size = -" + QByteArray::number(kib) + ";";
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
}

} // namespace

int VacuumDatabaseFile(const QString& path)
{
    // Read-write without create: a file that went away since the folder was listed must not
    // come back as an empty database. No busy time-out: a file in use is left alone.
    sqlite3* raw = nullptr;
    const int openRc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, CloseDb> db(raw);
    if (!db)
        return VacuumCannotOpen;
    if (openRc == SQLITE_NOTADB)
        return VacuumNotADatabase;
    if (openRc != SQLITE_OK)
        return VacuumCannotOpen;

    tuneForVacuum(db.get(), path);
    // The files handed to the library are not held by the program: the compacted copy can take
    // the file's place, unless this process holds it after all or it is in WAL mode.
    const int copied = platform::CompactByCopy(db.get(), path);
    if (copied == SQLITE_OK)
        return VacuumDone;
    if (copied != platform::kCompactInPlace)
        return VacuumFailed;
    sqlite3_stmt* rawStmt = nullptr;
    const int prepareRc = sqlite3_prepare16_v2(db.get(), u"VACUUM", -1, &rawStmt, nullptr);
    const std::unique_ptr<sqlite3_stmt, FinalizeStmt> stmt(rawStmt);
    if (!stepSucceeded(prepareRc) || !stmt)
        return VacuumFailed;
    return stepSucceeded(sqlite3_step(stmt.get())) ? VacuumDone : VacuumFailed;
}

void CDraftDBThread::Run()
{
    const int result = VacuumDatabaseFile(m_path);
    if (result != VacuumDone)
        SendTraceLine(m_traceSink, QStringLiteral("Processing the file: %1 error: %2").arg(m_path,
            QString::number(result)));
    SendTraceLine(m_traceSink, QStringLiteral("End Thread: %1").arg(m_path));
}

} // namespace dbpacker
