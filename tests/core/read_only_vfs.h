// Makes chosen database files unwritable for SQLite while the owner-write bit stays set, as an
// immutable file or a read-only mount does (tests run as root, so permission bits stop nothing):
// a default SQLite file system that opens those files read-only.
#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <mutex>
#include <set>
#include <string>

namespace dbtest {

class ReadOnlyFiles {
public:
    explicit ReadOnlyFiles(const QStringList& paths)
    {
        std::lock_guard lock(mutex());
        for (const QString& p : paths)
            targets().insert(QFileInfo(p).absoluteFilePath().toStdString());
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        m_vfs = *base;
        m_vfs.pAppData = base;
        m_vfs.zName = "zemtu-test-readonly";
        m_vfs.xOpen = &open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~ReadOnlyFiles()
    {
        std::lock_guard lock(mutex());
        sqlite3_vfs* base = static_cast<sqlite3_vfs*>(m_vfs.pAppData);
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(base, 1);
        targets().clear();
    }
    ReadOnlyFiles(const ReadOnlyFiles&) = delete;
    ReadOnlyFiles& operator=(const ReadOnlyFiles&) = delete;

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::set<std::string>& targets()
    {
        static std::set<std::string> t;
        return t;
    }
    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
        if (name && (flags & SQLITE_OPEN_MAIN_DB) && targets().count(name)) {
            flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            flags |= SQLITE_OPEN_READONLY;
        }
        return base->xOpen(base, name, file, flags, outFlags);
    }

    sqlite3_vfs m_vfs{};
};

} // namespace dbtest
