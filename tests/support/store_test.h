// What the store fixtures share: a fresh data root with the failure state reset, rows written
// around the store with the plain SQLite API, read-only opens to make writes fail, and the end
// of the database thread that ran a store's operations.
#pragma once

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/task_agent.h"
#include "news/store_support.h"
#include "tests/core/db_files_fixture.h"

#include <QFile>

#include <sqlite3.h>

#include <chrono>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace storetest {

// Another connection that holds the write lock of a file while it lives.
class HeldLock {
public:
    explicit HeldLock(const QString& path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        m_ok = sqlite3_exec(m_db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldLock()
    {
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool ok() const { return m_ok; }

private:
    sqlite3* m_db = nullptr;
    bool m_ok = false;
};

class StoreTest : public dbtest::DbFilesTest {
protected:
    void TearDown() override
    {
        news::store::SetOpenPathMapper(nullptr);
        DbFilesTest::TearDown();
    }

    static void resetFlags()
    {
        for (int i = 0; i < core::DbFileCount; ++i)
            core::DbStatusWord(static_cast<core::DbFile>(i)).store(0);
        core::DbOpenFailedFlag().store(0);
        core::DbFatalErrorFlag().store(0);
        core::LastDbErrorCode().store(0);
        core::SetLastDbErrorFile(QString());
    }

    // Every store file opens read-only from now on: writes fail as on a write-protected file.
    static void makeFilesReadOnly()
    {
        news::store::SetOpenPathMapper([](const QString& path) { return QStringLiteral("file:") + path + QStringLiteral("?mode=ro"); });
    }

    // Runs one INSERT; answers the new row's id, -1 when it failed.
    static int insertRow(const QString& path, const QString& sql)
    {
        sqlite3* db = nullptr;
        int id = -1;
        if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
            id = static_cast<int>(sqlite3_last_insert_rowid(db));
        sqlite3_close(db);
        return id;
    }
};

// Ends the database thread and the task agent after a test of a store's operations, and
// empties the table of handlers for the next test.
inline void StopDbThread()
{
    core::CDbThread::Quit();
    EXPECT_TRUE(core::CDbThread::WaitEnded(std::chrono::seconds(10)));
    for (const auto& info : core::DbOperationCatalogue())
        core::UnregisterDbOperation(info.op);
    // A late request during a frame's teardown (a page's store read) can start a fresh agent
    // after the first shutdown; each round shuts down whichever agent is current.
    bool ended = false;
    for (int round = 0; round < 20 && !ended; ++round) {
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        ended = core::WaitTaskAgentEnded(std::chrono::seconds(1));
    }
    EXPECT_TRUE(ended);
}

} // namespace storetest
