#include "core/db_damage.h"

#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_status.h"
#include "core/db_thread.h"
#include "core/running_workers.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/sqlite_execute.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace core {

namespace {

enum class Fault { Damage, WriteFailed };

struct FaultState {
    std::mutex mutex;
    std::set<std::pair<QString, Fault>> told; // once per run and file
    std::vector<std::pair<QString, Fault>> pending;
    std::uint64_t queued = 0;
};

FaultState& state()
{
    static FaultState s;
    return s;
}

void forgetVerdict(const QString& path);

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
    if (s.told.insert({path, fault}).second) {
        s.pending.emplace_back(path, fault);
        ++s.queued;
    }
}

std::uint64_t DbNoticeCount()
{
    FaultState& s = state();
    std::lock_guard lock(s.mutex);
    return s.queued;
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
    forgetVerdict(path);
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

namespace {

enum class Verdict { Sound, Damaged, Unjudged };

// SQLite's full check of an open file, which also reads every index against its table (the
// quick check does not): stopped once `budget` has passed, and then without a verdict.
Verdict integrityCheck(SQLiteConnection& db, std::chrono::milliseconds budget)
{
    struct Clock {
        std::chrono::steady_clock::time_point end;
    } clock{std::chrono::steady_clock::now() + budget};
    sqlite3_progress_handler(
        db.handle(), 10000,
        [](void* c) { return std::chrono::steady_clock::now() >= static_cast<Clock*>(c)->end ? 1 : 0; }, &clock);
    SQLiteResultSet rs;
    const int rc = ExecuteSql(db, QStringLiteral("SELECT * FROM pragma_integrity_check(1)"), rs);
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    if (IsSqlSuccess(rc))
        return rs.rowCount() >= 1 && rs.row(0).value(0).toText() == QLatin1String("ok") ? Verdict::Sound
                                                                                       : Verdict::Damaged;
    return IsDbDamageCode(rc) ? Verdict::Damaged : Verdict::Unjudged; // busy, locked, out of time
}

// The full check of a file by path: a file that is not a database is damage, one that is gone
// or held by another writer is not judged.
Verdict checkWholeFile(const QString& path, std::chrono::milliseconds budget, SQLiteConnection& db)
{
    if (!FileExists(path))
        return Verdict::Unjudged;
    if (!db.Open(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"))) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.read(16) == QByteArray("SQLite format 3", 16))
            return Verdict::Unjudged;
        return Verdict::Damaged;
    }
    return integrityCheck(db, budget);
}

// When each store file last passed the full check, kept in the settings (value name the file).
constexpr const char* kCheckedKey = "Software\\Zemtu\\Zemtu2\\StoreChecks";
constexpr qint64 kRecheckAfterSeconds = 3 * 24 * 3600;

std::optional<qint64> lastSoundCheck(const QString& path)
{
    const std::optional<platform::registry::Key> key =
        platform::registry::Key::open(platform::registry::Root::CurrentUser, QString::fromLatin1(kCheckedKey));
    std::uint32_t at = 0;
    if (!key || !key->readDword(path, at))
        return std::nullopt;
    return qint64(at);
}

void noteSoundCheck(const QString& path)
{
    if (std::optional<platform::registry::Key> key =
            platform::registry::Key::create(platform::registry::Root::CurrentUser, QString::fromLatin1(kCheckedKey)))
        key->writeDword(path, std::uint32_t(QDateTime::currentSecsSinceEpoch()));
}

} // namespace

bool IntegrityCheckDbFile(const QString& path, std::chrono::milliseconds budget)
{
    // What it finds is a notice, not a failed operation of the user's.
    DbFlagsGuard flags;
    SQLiteConnection db;
    switch (checkWholeFile(path, budget, db)) {
    case Verdict::Sound:
        noteSoundCheck(path);
        return true;
    case Verdict::Unjudged:
        return true;
    case Verdict::Damaged:
        break;
    }
    NoteDbFault(path, SQLITE_CORRUPT, false);
    return false;
}

namespace {

// A file as it is on disk: a damaged verdict holds only while it stays the same file, unchanged.
struct FileIdentity {
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::mutex g_verdictMutex;
std::map<QString, FileIdentity> g_damagedVerdicts;

void keepDamagedVerdict(const QString& path)
{
    if (const std::optional<FileIdentity> id = identityOf(path)) {
        std::lock_guard lock(g_verdictMutex);
        g_damagedVerdicts[path] = *id;
    }
}

bool keptDamagedVerdict(const QString& path)
{
    const std::optional<FileIdentity> id = identityOf(path);
    std::lock_guard lock(g_verdictMutex);
    const auto it = g_damagedVerdicts.find(path);
    if (it == g_damagedVerdicts.end())
        return false;
    if (id && *id == it->second)
        return true;
    g_damagedVerdicts.erase(it);
    return false;
}

void forgetVerdict(const QString& path)
{
    std::lock_guard lock(g_verdictMutex);
    if (path.isEmpty())
        g_damagedVerdicts.clear();
    else
        g_damagedVerdicts.erase(path);
}

// The indexes made again from their tables, kept only when the whole file then passes: on a
// tree whose pages are mixed up, dropping an index's pages may free pages of a table, which the
// rollback gives back.
Verdict rebuildIndexes(SQLiteConnection& db)
{
    SQLiteResultSet rs;
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("BEGIN IMMEDIATE;"), rs)))
        return Verdict::Unjudged;
    Verdict verdict = Verdict::Damaged;
    if (IsSqlSuccess(ExecuteSql(db, QStringLiteral("REINDEX;"), rs)))
        verdict = integrityCheck(db, kMarkedCheckBudget);
    if (verdict == Verdict::Sound && IsSqlSuccess(ExecuteSql(db, QStringLiteral("COMMIT;"), rs)))
        return Verdict::Sound;
    ExecuteSql(db, QStringLiteral("ROLLBACK;"), rs);
    return verdict == Verdict::Sound ? Verdict::Unjudged : Verdict::Damaged;
}

} // namespace

bool CheckMarkedDbFile(const QString& path)
{
    if (keptDamagedVerdict(path))
        return false;
    DbFlagsGuard flags;
    SQLiteConnection db;
    Verdict verdict = checkWholeFile(path, kMarkedCheckBudget, db);
    // Damage of indexes alone is mended in place: they are made again from their tables.
    if (verdict == Verdict::Damaged && db.isOpen())
        verdict = rebuildIndexes(db);
    // A check that ran out of time leaves the verdict to the quick one.
    if (verdict == Verdict::Unjudged) {
        db.Close();
        return QuickCheckDbFile(path);
    }
    if (verdict == Verdict::Damaged) {
        db.Close();
        keepDamagedVerdict(path);
        return false;
    }
    ForgetDbFaults(path); // what the first check met is mended
    noteSoundCheck(path);
    return true;
}

bool PassesDamageCheck(const QString& path)
{
    if (!IsMarkedDamaged(path))
        return true;
    if (!CheckMarkedDbFile(path))
        return false;
    ClearDamageMark(path);
    return true;
}

QStringList StoreDbFiles()
{
    return {RssDbPath(),     RssFileDbPath(),      WatchDbPath(),   WatchFileDbPath(), RptDbPath(),
            RptFileDbPath(), SearchHistoryDbPath(), PodcastDbPath(), PlaylistDbPath(),  DmanagerDbPath()};
}

// ---- the background check ----

namespace {

// The check runs on a thread of its own over a read-only connection, a table (with its indexes)
// a slice, each slice a read of its own: a writer's commit never waits more than the moment a
// slice needs to give way. A slice starts only when the database thread has been idle a while
// and no refresh runs, and gives way (to be run again at the next idle moment) as soon as the
// database thread takes a message, a writer meets the file locked, or the program ends.
constexpr std::chrono::milliseconds kIdleBeforeSlice{750};
constexpr std::chrono::milliseconds kIdlePoll{100};

struct BackgroundCheck {
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
    bool stop = false;
    std::atomic<bool> stopNow{false};
    std::atomic<bool> running{false};

    ~BackgroundCheck() { Stop(); }
    void Stop()
    {
        std::thread ending;
        {
            std::lock_guard lock(mutex);
            stop = true;
            stopNow = true;
            ending = std::move(thread);
        }
        cv.notify_all();
        if (ending.joinable())
            ending.join();
    }
    // Waits `time`; false when asked to stop meanwhile.
    bool Sleep(std::chrono::milliseconds time)
    {
        std::unique_lock lock(mutex);
        return !cv.wait_for(lock, time, [this] { return stop; });
    }
};

BackgroundCheck& backgroundCheck()
{
    static BackgroundCheck check;
    return check;
}

struct SliceWatch {
    std::uint64_t dbActivity;
    std::uint64_t lockWaits;
    const std::atomic<bool>* stop;
};

bool othersWaiting(const SliceWatch& w)
{
    return w.stop->load() || CDbThread::ActivityStamp() != w.dbActivity || LockWaitCount() != w.lockWaits ||
           RefreshThreadCount() != 0;
}

// Waits for a moment when the user's database work is idle; false when asked to stop.
bool waitForIdle(BackgroundCheck& check)
{
    for (;;) {
        if (RefreshThreadCount() == 0 && CDbThread::IdleFor() >= kIdleBeforeSlice)
            return true;
        if (!check.Sleep(kIdlePoll))
            return false;
    }
}

enum class SliceResult { Sound, Damaged, GaveWay, Gone, Unjudged };

// SQLite's full check of one table and its indexes, on `db`, given up when others wait.
SliceResult checkTable(sqlite3* db, const QByteArray& table, const SliceWatch& watch)
{
    sqlite3_progress_handler(
        db, 2000, [](void* w) { return othersWaiting(*static_cast<const SliceWatch*>(w)) ? 1 : 0; },
        const_cast<SliceWatch*>(&watch));
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT * FROM pragma_integrity_check(?)", -1, &st, nullptr);
    QByteArray first;
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            first = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (rc == SQLITE_DONE)
        return first == "ok" ? SliceResult::Sound : SliceResult::Damaged;
    if ((rc & 0xff) == SQLITE_INTERRUPT)
        return SliceResult::GaveWay;
    if (rc == SQLITE_ERROR)
        return SliceResult::Gone; // dropped since it was listed
    return IsDbDamageCode(rc) ? SliceResult::Damaged : SliceResult::Unjudged;
}

// The store's tables, the schema's own first; empty when the file cannot be read.
std::vector<QByteArray> tablesOf(sqlite3* db, bool& damaged)
{
    std::vector<QByteArray> tables{"sqlite_schema"};
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name", -1, &st,
                                nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    damaged = IsDbDamageCode(rc);
    if (rc != SQLITE_DONE)
        tables.clear();
    return tables;
}

// The full check of one file, slice by slice at idle moments. Unjudged when the file cannot be
// read (gone, locked, a journal to roll back first) or the program ends.
Verdict checkFileInSlices(BackgroundCheck& check, const QString& path)
{
    if (!FileExists(path))
        return Verdict::Unjudged;
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    if (opened != SQLITE_OK)
        return Verdict::Unjudged;
    if (!waitForIdle(check))
        return Verdict::Unjudged;
    bool damaged = false;
    const std::vector<QByteArray> tables = tablesOf(db.get(), damaged);
    if (damaged)
        return Verdict::Damaged;
    if (tables.empty())
        return Verdict::Unjudged;
    for (const QByteArray& table : tables) {
        for (;;) {
            if (!waitForIdle(check))
                return Verdict::Unjudged;
            const SliceWatch watch{CDbThread::ActivityStamp(), LockWaitCount(), &check.stopNow};
            const SliceResult r = checkTable(db.get(), table, watch);
            if (r == SliceResult::Damaged)
                return Verdict::Damaged;
            if (r == SliceResult::Unjudged)
                return Verdict::Unjudged;
            if (r == SliceResult::Sound || r == SliceResult::Gone)
                break;
            // Gave way: the same table again at the next idle moment.
        }
    }
    return Verdict::Sound;
}

void runBackgroundChecks(BackgroundCheck& check, const QStringList& paths)
{
    struct Ended {
        BackgroundCheck& check;
        ~Ended() { check.running = false; }
    } ended{check};
    for (const QString& path : paths) {
        switch (checkFileInSlices(check, path)) {
        case Verdict::Sound:
            noteSoundCheck(path);
            break;
        case Verdict::Unjudged:
            break;
        case Verdict::Damaged:
            NoteDbFault(path, SQLITE_CORRUPT, false);
            // The notice goes out where the reports are delivered as a rule.
            if (!CDbThread::PostJob([] { DeliverKeptDbReports(); }))
                DeliverKeptDbReports();
            break;
        }
        std::lock_guard lock(check.mutex);
        if (check.stop)
            return;
    }
}

} // namespace

bool StartBackgroundIntegrityChecks()
{
    QStringList due;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString& path : StoreDbFiles()) {
        if (path.isEmpty() || !FileExists(path))
            continue;
        // A file found sound in the last days is not read whole again at every start.
        if (const std::optional<qint64> at = lastSoundCheck(path); at && *at <= now && now - *at < kRecheckAfterSeconds)
            continue;
        due << path;
    }
    if (due.isEmpty())
        return false;
    BackgroundCheck& check = backgroundCheck();
    check.Stop(); // a check of an earlier start ends first
    std::lock_guard lock(check.mutex);
    check.stop = false;
    check.stopNow = false;
    check.running = true;
    try {
        check.thread = std::thread([&check, due] { runBackgroundChecks(check, due); });
    } catch (const std::system_error&) {
        check.running = false;
        return false;
    }
    return true;
}

void StopBackgroundIntegrityChecks()
{
    backgroundCheck().Stop();
}

bool BackgroundIntegrityChecksRunning()
{
    return backgroundCheck().running.load();
}

} // namespace core
