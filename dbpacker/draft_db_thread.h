// One compaction worker: VACUUMs a single database file on a thread of its own.
#pragma once

#include <QString>

namespace dbpacker {

// Result of one compaction.
enum VacuumResult : int {
    VacuumDone = 0,
    VacuumNotADatabase = 2,
    VacuumCannotOpen = 3,
    VacuumFailed = 4,
};

// Compacts the database at the absolute path. Never creates a file that is missing.
int VacuumDatabaseFile(const QString& path);

class CDraftDBThread {
public:
    CDraftDBThread(QString path, QString traceSink) : m_path(std::move(path)), m_traceSink(std::move(traceSink)) {}

    // Compacts the file and traces how it went; the caller learns the end by joining the thread.
    void Run();

private:
    QString m_path;
    QString m_traceSink;
};

} // namespace dbpacker
