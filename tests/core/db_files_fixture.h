// A fresh data root for the database tests: the folder settings point into a private home, the
// failure state is reset, questions are answered by a script and the end of the process is
// recorded instead of taken.
#pragma once

#include "core/db_damage.h"
#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_status.h"
#include "core/dialog_host.h"
#include "core/settings.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <deque>
#include <optional>
#include <vector>

namespace dbtest {

struct ShownBox {
    int style;
    QString title;
    QString content;
    std::vector<core::DialogButton> buttons;
};

// Answers boxes from a queue (OK when it runs dry) and records them.
class ScriptedDialogs : public core::DialogHost {
public:
    int showBox(int style, const QString& title, const QString& content,
                const std::vector<core::DialogButton>& customButtons) override
    {
        boxes.push_back({style, title, content, customButtons});
        if (answers.empty())
            return core::IDC_BASICDIALOG_OK;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void systemMessageBox(const QString& caption, const QString& text) override { boxes.push_back({-1, caption, text, {}}); }
    int runProgressBox(core::ProgressBox&) override { return core::IDC_BASICDIALOG_OK; }

    std::deque<int> answers;
    std::vector<ShownBox> boxes;
};

// Runs SQL on a file with the plain SQLite API (fixtures are made and read around our layer).
inline int rawExec(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open(QFile::encodeName(path).constData(), &db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

// Rows of a query as the tool prints them ("a|b" lines), read in-process.
inline QString rawQuery(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    QStringList lines;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The program's own last commit may still hold its lock for a moment.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList cols;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const unsigned char* t = sqlite3_column_text(st, i);
                    cols << (t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString());
                }
                lines << cols.join('|');
            }
        } else {
            lines << QStringLiteral("<error: %1>").arg(QString::fromUtf8(sqlite3_errmsg(db)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return lines.join('\n');
}

// The file's page size: damage is laid over whole pages.
inline int pageSizeOf(const QString& path) { return rawQuery(path, QStringLiteral("PRAGMA page_size;")).toInt(); }

// Damage laid over whole pages: page `from` (numbered from 1) copied over page `to`.
inline bool copyPageOver(const QString& path, int from, int to)
{
    const qint64 page = pageSizeOf(path);
    QFile f(path);
    if (page <= 0 || from <= 0 || to <= 0 || !f.open(QIODevice::ReadWrite) || !f.seek((from - 1) * page))
        return false;
    const QByteArray copy = f.read(page);
    return copy.size() == page && f.seek((to - 1) * page) && f.write(copy) == page;
}

// The sqlite3 tool's answer to one command (".schema", "PRAGMA integrity_check;", a query).
inline QString sqliteTool(const QString& path, const QString& command)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, command});
    if (!p.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Texts as std::string, so that failures print them readably.
inline std::string str(const QString& s)
{
    return s.toStdString();
}
inline std::string str(const QStringList& l)
{
    return l.join(QStringLiteral("\n")).toStdString();
}

inline QString query(const QString& path, const QString& sql)
{
    return sqliteTool(path, sql);
}

class DbFilesTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        m_savedSettings = core::settings();
        auto& root = core::settings().root;
        root.GGLOBALPATH = home().path(QStringLiteral("data/Zemtu"));
        root.GRSSPATH = root.GGLOBALPATH + QStringLiteral("/Zemtu2/RSS");
        root.GBMPATH = root.GGLOBALPATH + QStringLiteral("/Zemtu2/Scrapbook");
        root.GSHISTORYPATH = root.GGLOBALPATH + QStringLiteral("/Zemtu2/SearchHistory");
        root.GPODPATH = root.GGLOBALPATH + QStringLiteral("/Zemtu2/Podcast");
        QDir().mkpath(root.GGLOBALPATH + QStringLiteral("/Zemtu2"));
        resetFailureState();
        core::setDialogHost(&dialogs);
        core::SetDbExitAction([this](int code) { exitCodes.push_back(code); });
    }
    void TearDown() override
    {
        core::setDialogHost(nullptr);
        core::SetDbExitAction(nullptr);
        core::SetPodcastStoreChecks(nullptr);
        // A failure a test brought about is not reported to a main window of a later test.
        resetFailureState();
        core::settings() = m_savedSettings;
        TempHomeTest::TearDown();
    }

    static void resetFailureState()
    {
        for (int i = 0; i < core::DbFileCount; ++i)
            core::DbStatusWord(static_cast<core::DbFile>(i)).store(0);
        core::DbOpenFailedFlag().store(0);
        core::DbFatalErrorFlag().store(0);
        core::LoadedDbVersion().store(-1);
        core::ForgetDbFaults();
        core::TakeDbRepairReport();
        core::SetSalvageTool(QString());
    }

    QString logPath() const { return core::settings().root.GGLOBALPATH + QStringLiteral("/Zemtu2/DBError.log"); }
    // The log as text (without its byte-order mark), empty when there is none.
    QString logText() const
    {
        const QByteArray bytes = testsupport::readFile(logPath());
        if (bytes.size() < 2)
            return QString();
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    }
    // Files in the folder whose names start with `prefix` (set-aside copies and the like).
    QStringList filesLike(const QString& folder, const QString& prefix) const
    {
        return QDir(folder).entryList({prefix + '*'}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    ScriptedDialogs dialogs;
    std::vector<int> exitCodes;

private:
    core::Settings m_savedSettings;
};

} // namespace dbtest
