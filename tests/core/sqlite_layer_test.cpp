// The SQLite access layer: binding and reading values, the result set's cursor, transactions,
// busy retries, failure logging and opening files.
#include "core/db_damage.h"
#include "core/db_status.h"
#include "core/sqlite_error_log.h"
#include "core/sqlite_execute.h"
#include "tests/core/db_files_fixture.h"
#include "tests/support/recording_vfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <thread>

using namespace core;
using dbtest::DbFilesTest;
using dbtest::rawExec;

namespace {

class SqliteLayer : public DbFilesTest {
protected:
    void SetUp() override
    {
        DbFilesTest::SetUp();
        path = home().path(QStringLiteral("layer.db"));
        ASSERT_TRUE(db.Open(path));
    }
    int exec(const QString& sql, const std::vector<SQLiteVariant>& params = {})
    {
        return ExecuteSql(db, sql, rs, params);
    }
    QString path;
    SQLiteConnection db;
    SQLiteResultSet rs;
};

TEST_F(SqliteLayer, ReadsColumnsByTheirDeclaredType)
{
    ASSERT_EQ(exec("CREATE TABLE t(id integer PRIMARY KEY AUTOINCREMENT, kind ingeter, title text, "
                   "made date, data blob, score integer)"), 101);
    const QByteArray bytes("\x00\x01\xff", 3);
    ASSERT_EQ(exec("INSERT INTO t(kind, title, made, data, score) VALUES (?, ?, ?, ?, ?)",
                   {SQLiteVariant(7), SQLiteVariant(QStringLiteral("Grüße 😀")), SQLiteVariant("2024-01-02"),
                    SQLiteVariant::fromBlob(bytes), SQLiteVariant("12.75")}),
              101);
    ASSERT_EQ(exec("INSERT INTO t(kind) VALUES (1)"), 101); // the other columns stay NULL
    ASSERT_EQ(exec("SELECT * FROM t ORDER BY id"), 101);
    ASSERT_EQ(rs.rowCount(), 2);
    EXPECT_EQ(rs.columnTypes(), QStringList({"integer", "ingeter", "text", "date", "blob", "integer"}));

    SQLiteVariant v;
    ASSERT_TRUE(rs.GetFieldValue("id", v));
    EXPECT_TRUE(v.isInteger());
    EXPECT_EQ(v.toInt64(), 1);
    ASSERT_TRUE(rs.GetFieldValue("kind", v));
    EXPECT_TRUE(v.isText()) << "a misspelt integer type reads back as text";
    EXPECT_EQ(v.toText(), "7");
    ASSERT_TRUE(rs.GetFieldValue("title", v));
    EXPECT_EQ(v.toText(), QStringLiteral("Grüße 😀"));
    ASSERT_TRUE(rs.GetFieldValue("data", v));
    EXPECT_TRUE(v.isBlob());
    EXPECT_EQ(v.toBlob(), bytes);
    ASSERT_TRUE(rs.GetFieldValue("score", v));
    EXPECT_EQ(v.toInt64(), 12) << "the integer part of a real in an integer column";

    ASSERT_TRUE(rs.MoveNext());
    ASSERT_TRUE(rs.GetFieldValue("title", v));
    EXPECT_TRUE(v.isText());
    EXPECT_EQ(v.toText(), "");
    ASSERT_TRUE(rs.GetFieldValue("data", v));
    EXPECT_TRUE(v.isBlob());
    EXPECT_TRUE(v.toBlob().isEmpty());
    ASSERT_TRUE(rs.GetFieldValue("score", v));
    EXPECT_EQ(v.toInt64(), 0);

    EXPECT_FALSE(rs.GetFieldValue("Title", v)) << "names compare case-sensitively";
    EXPECT_TRUE(v.isInteger());
    EXPECT_EQ(v.toInt64(), 1);

    ASSERT_EQ(exec("SELECT COUNT(*) FROM t"), 101);
    ASSERT_TRUE(rs.GetFirstValue(v));
    EXPECT_TRUE(v.isText()) << "an expression column has no declared type";
    EXPECT_EQ(v.toText(), "2");
}

TEST_F(SqliteLayer, CursorKeepsTheLastRowAfterTheEnd)
{
    exec("CREATE TABLE t(n integer)");
    exec("INSERT INTO t VALUES (1)");
    exec("INSERT INTO t VALUES (2)");
    ASSERT_EQ(exec("SELECT n FROM t ORDER BY n"), 101);
    SQLiteVariant v;
    EXPECT_EQ(rs.cursor(), 0);
    EXPECT_TRUE(rs.MoveNext());
    EXPECT_TRUE(rs.MoveNext()); // past the end: still true once
    EXPECT_FALSE(rs.MoveNext());
    ASSERT_TRUE(rs.GetFieldValue("n", v));
    EXPECT_EQ(v.toInt64(), 2);

    ASSERT_EQ(exec("SELECT n FROM t WHERE n > 5"), 101);
    EXPECT_EQ(rs.rowCount(), 0);
    EXPECT_EQ(rs.cursor(), -1);
    EXPECT_FALSE(rs.MoveNext());
    EXPECT_FALSE(rs.GetFieldValue("n", v));

    // A query answers with its own rows only: no rows of an earlier query remain.
    ASSERT_EQ(exec("SELECT n FROM t"), 101);
    ASSERT_EQ(exec("SELECT n FROM t WHERE n = 1"), 101);
    EXPECT_EQ(rs.rowCount(), 1);
    rs.Clear();
    EXPECT_EQ(rs.rowCount(), 0);
    EXPECT_EQ(rs.columnCount(), 0);
    EXPECT_FALSE(rs.GetFieldValue("n", v));
}

TEST_F(SqliteLayer, BindsParametersOnEveryPath)
{
    exec("CREATE TABLE cred(tag text, secret blob)");
    exec("INSERT INTO cred VALUES (?, ?)", {SQLiteVariant("site-a"), SQLiteVariant::fromBlob("x")});
    exec("INSERT INTO cred VALUES (?, ?)", {SQLiteVariant("site-b"), SQLiteVariant::fromBlob("y")});
    // The generic path (DELETE) binds too: a placeholder left NULL would match nothing.
    ASSERT_EQ(exec("DELETE FROM cred WHERE tag = ?", {SQLiteVariant("site-a")}), 101);
    ASSERT_EQ(exec("SELECT tag FROM cred"), 101);
    ASSERT_EQ(rs.rowCount(), 1);
    EXPECT_EQ(rs.row(0).value(0).toText(), "site-b");
    // A text with quotes is a value, never SQL.
    ASSERT_EQ(exec("SELECT tag FROM cred WHERE tag = ?", {SQLiteVariant("x' OR '1'='1")}), 101);
    EXPECT_EQ(rs.rowCount(), 0);
    // An empty value has no text form.
    EXPECT_THROW(exec("INSERT INTO cred VALUES (?, ?)", {SQLiteVariant(), SQLiteVariant("a")}), SqlParameterError);
}

TEST_F(SqliteLayer, BeginRunsAsImmediateAndAlone)
{
    exec("CREATE TABLE t(n integer)");
    ASSERT_EQ(exec("begin; INSERT INTO t VALUES (1);"), 0);
    EXPECT_EQ(sqlite3_get_autocommit(db.handle()), 0) << "a transaction is open";
    // The write lock is taken at once: a second writer is refused.
    EXPECT_EQ(rawExec(path, "BEGIN IMMEDIATE;"), SQLITE_BUSY);
    ASSERT_EQ(exec("COMMIT;"), 0);
    ASSERT_EQ(exec("SELECT COUNT(*) FROM t"), 101);
    EXPECT_EQ(rs.row(0).value(0).toText(), "0") << "only BEGIN IMMEDIATE ran";
}

TEST_F(SqliteLayer, RetriesABusyFileForThreeSecondsWithoutLogging)
{
    exec("CREATE TABLE t(n integer)");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(exec("INSERT INTO t VALUES (1)"), SQLITE_BUSY);
    EXPECT_GE(timer.elapsed(), 2900);
    EXPECT_LT(timer.elapsed(), 6000);
    EXPECT_TRUE(logText().isEmpty());
    EXPECT_EQ(LastDbErrorFile(), path);

    // A lock that goes within the window lets the statement through.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(exec("INSERT INTO t VALUES (2)"), 101);
    release.join();
    sqlite3_close(other);
}

TEST_F(SqliteLayer, ConstraintIsReturnedUnlogged)
{
    exec("CREATE TABLE t(n integer PRIMARY KEY)");
    exec("INSERT INTO t VALUES (1)");
    EXPECT_EQ(exec("INSERT INTO t VALUES (1)"), SQLITE_CONSTRAINT);
    EXPECT_FALSE(IsSqlSuccess(SQLITE_CONSTRAINT));
    EXPECT_TRUE(logText().isEmpty());
}

TEST_F(SqliteLayer, LogsFailuresInItsFormatWithoutValues)
{
    exec("CREATE TABLE t(user text, pass text)");
    const QString secret = QStringLiteral("hunter2-Secret");
    EXPECT_EQ(exec("INSERT INTO nosuch(user,\tpass) VALUES (?, ?)",
                   {SQLiteVariant("alice@example.org"), SQLiteVariant(secret)}),
              SQLITE_ERROR);
    EXPECT_EQ(exec("SELEC 1"), SQLITE_ERROR);
    EXPECT_EQ(LastDbErrorFile(), path);
    EXPECT_EQ(LastDbErrorCode().load(), SQLITE_ERROR);

    const QByteArray bytes = testsupport::readFile(logPath());
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    EXPECT_EQ(bytes.indexOf(QByteArray("\xFF\xFE", 2), 2), -1) << "the mark is written once";
    const QString text = logText();
    EXPECT_FALSE(text.contains(secret));
    EXPECT_FALSE(text.contains("alice"));

    const QStringList entries = text.split(QString(73, '=') + "\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 2);
    const QStringList first = entries[0].split("\r\n");
    ASSERT_EQ(first.size(), 10);
    EXPECT_TRUE(QRegularExpression("^ExceptionTime: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(first[0]).hasMatch());
    EXPECT_EQ(first[1], "\tFileName: " + path);
    EXPECT_EQ(first[2], "\tErrorCode: 1");
    EXPECT_EQ(first[3], "\tErrorMsg: no such table: nosuch");
    EXPECT_EQ(first[4], "\tSQL Line: INSERT INTO nosuch(user,pass) VALUES (?, ?)");
    EXPECT_EQ(first[5], "\tParametersNum: 2");
    EXPECT_EQ(first[6], "\tParameter00000: <<<Text>>>");
    EXPECT_EQ(first[7], "\tParameter00001: <<<Text>>>");
    EXPECT_EQ(first[8], "");
    EXPECT_EQ(first[9], "");
    // Without parameters the count line is followed directly by the empty line.
    EXPECT_TRUE(entries[1].endsWith("\tParametersNum: 0\r\n\r\n"));
}

TEST_F(SqliteLayer, OpenKeepsAFileThatIsNotADatabase)
{
    const QString junk = home().path(QStringLiteral("junk.db"));
    const QByteArray garbage(4096, 'G');
    ASSERT_TRUE(testsupport::writeFile(junk, garbage));
    SQLiteConnection c;
    EXPECT_FALSE(c.Open(junk));
    EXPECT_EQ(DbOpenFailedFlag().load(), 1);
    // Left in place for its repair, which sets it aside after asking the user.
    EXPECT_EQ(testsupport::readFile(junk), garbage);
    EXPECT_TRUE(filesLike(home().root(), "junk.db.damaged-").isEmpty());
}

TEST_F(SqliteLayer, DamageAndFailedWritesAreNotedForTheUser)
{
    // The statement's code decides; a failed read is only logged.
    struct Case {
        int code;
        bool write;
        bool noted;
    };
    const Case cases[] = {
        {SQLITE_CORRUPT, false, true}, {SQLITE_NOTADB, false, true}, {SQLITE_READONLY, true, true},
        {SQLITE_FULL, true, true},     {SQLITE_IOERR, true, true},   {SQLITE_IOERR, false, false},
        {SQLITE_CONSTRAINT, true, false}, {SQLITE_BUSY, true, false}, {SQLITE_ERROR, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ForgetDbFaults();
        NoteDbFault(path, c.code, c.write);
        EXPECT_EQ(HasPendingDbNotice(), c.noted);
    }
    ForgetDbFaults();
}

TEST_F(SqliteLayer, NewFilesAreUserOnlyAndReadOnlyFilesRefuseWrites)
{
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);

    exec("CREATE TABLE t(n integer)");
    db.Close();
    SQLiteConnection ro;
    ASSERT_TRUE(ro.Open("file:" + path + "?mode=ro"));
    EXPECT_EQ(ExecuteSql(ro, "INSERT INTO t VALUES (1)", rs), SQLITE_READONLY);
    EXPECT_TRUE(logText().contains("ErrorCode: 8"));
}

TEST_F(SqliteLayer, NoHandleAnswersCannotOpen)
{
    SQLiteConnection none;
    EXPECT_EQ(ExecuteSql(none, "SELECT 1", rs), SQLITE_CANTOPEN);
    EXPECT_EQ(ExecuteSql(none, "BEGIN;", rs), SQLITE_CANTOPEN);
}

// The statements the connection holds for reuse.
int preparedStatements(const SQLiteConnection& c)
{
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(c.handle(), nullptr); s; s = sqlite3_next_stmt(c.handle(), s))
        ++n;
    return n;
}

QStringList texts(const SQLiteResultSet& rs)
{
    QStringList out;
    for (int r = 0; r < rs.rowCount(); ++r) {
        QStringList cells;
        for (int i = 0; i < rs.columnCount(); ++i)
            cells << rs.row(r).value(i).toText();
        out << cells.join('|');
    }
    return out;
}

TEST_F(SqliteLayer, KeptStatementsFollowSchemaChanges)
{
    exec("CREATE TABLE t(a text)");
    const QString select = "SELECT * FROM t ORDER BY a";
    const QString insert = "INSERT INTO t(a) VALUES (?)";
    ASSERT_EQ(exec(insert, {SQLiteVariant("x")}), 101);
    ASSERT_EQ(exec(select), 101);
    EXPECT_EQ(preparedStatements(db), 2);

    // A column added on this connection shows in the kept "SELECT *".
    ASSERT_EQ(exec("ALTER TABLE t ADD COLUMN b integer DEFAULT 7"), 101);
    ASSERT_EQ(exec(select), 101);
    EXPECT_EQ(rs.columnCount(), 2);
    EXPECT_EQ(texts(rs), QStringList({"x|7"}));

    // Dropped and made anew by another connection, with other columns.
    ASSERT_EQ(rawExec(path, "DROP TABLE t; CREATE TABLE t(z integer, a text); INSERT INTO t VALUES (1, 'new');"),
              SQLITE_OK);
    ASSERT_EQ(exec(insert, {SQLiteVariant("y")}), 101);
    ASSERT_EQ(exec(select), 101);
    EXPECT_EQ(rs.columnTypes(), QStringList({"integer", "text"}));
    EXPECT_EQ(texts(rs), QStringList({"1|new", "0|y"}));

    // While the table is gone the statement fails; once it is back it runs again.
    ASSERT_EQ(rawExec(path, "DROP TABLE t;"), SQLITE_OK);
    EXPECT_EQ(exec(select), SQLITE_ERROR);
    EXPECT_EQ(exec(insert, {SQLiteVariant("lost")}), SQLITE_ERROR);
    ASSERT_EQ(rawExec(path, "CREATE TABLE t(a text);"), SQLITE_OK);
    ASSERT_EQ(exec(insert, {SQLiteVariant("back")}), 101);
    ASSERT_EQ(exec(select), 101);
    EXPECT_EQ(texts(rs), QStringList({"back"}));
}

TEST_F(SqliteLayer, KeptStatementsRunCleanAfterAFailure)
{
    exec("CREATE TABLE t(n integer PRIMARY KEY, note text)");
    const QString insert = "INSERT INTO t(n, note) VALUES (?, ?)";
    const QString select = "SELECT abs(n), note FROM t ORDER BY n DESC";
    ASSERT_EQ(exec(insert, {SQLiteVariant(1), SQLiteVariant("one")}), 101);
    ASSERT_EQ(exec(insert, {SQLiteVariant(2), SQLiteVariant("two")}), 101);
    EXPECT_EQ(exec(insert, {SQLiteVariant(2), SQLiteVariant("again")}), SQLITE_CONSTRAINT);
    // Parameters not given this time are NULL, not the values of an earlier run.
    ASSERT_EQ(exec(insert, {SQLiteVariant(3)}), 101);

    // abs() overflows on the third row: the query fails after two rows were read.
    ASSERT_EQ(rawExec(path, "INSERT INTO t VALUES (-9223372036854775808, 'min');"), SQLITE_OK);
    EXPECT_EQ(exec(select), SQLITE_ERROR);
    // No statement was left running: another connection can write, and the kept ones run.
    ASSERT_EQ(rawExec(path, "DELETE FROM t WHERE note = 'min';"), SQLITE_OK);
    ASSERT_EQ(exec(select), 101);
    EXPECT_EQ(texts(rs), QStringList({"3|", "2|two", "1|one"}));
    ASSERT_EQ(exec(insert, {SQLiteVariant(4), SQLiteVariant("four")}), 101);
    EXPECT_EQ(sqlite3_get_autocommit(db.handle()), 1);
    EXPECT_LE(preparedStatements(db), 2);

    // A missing parameter fails before the step; the next run binds afresh.
    EXPECT_THROW(exec(insert, {SQLiteVariant(5), SQLiteVariant()}), SqlParameterError);
    ASSERT_EQ(exec(insert, {SQLiteVariant(5), SQLiteVariant("five")}), 101);
    ASSERT_EQ(exec("SELECT note FROM t WHERE n >= ? ORDER BY n", {SQLiteVariant(4)}), 101);
    EXPECT_EQ(texts(rs), QStringList({"four", "five"}));
}

TEST_F(SqliteLayer, KeptStatementsGoWithTheirConnection)
{
    exec("CREATE TABLE t(a text)");
    exec("INSERT INTO t VALUES ('first file')");
    const QString select = "SELECT a FROM t";
    ASSERT_EQ(exec(select), 101);
    ASSERT_EQ(preparedStatements(db), 2);

    db.Close();
    EXPECT_EQ(exec(select), SQLITE_CANTOPEN);

    const QString other = home().path(QStringLiteral("other.db"));
    ASSERT_EQ(rawExec(other, "CREATE TABLE t(a text); INSERT INTO t VALUES ('second file');"), SQLITE_OK);
    ASSERT_TRUE(db.Open(other));
    EXPECT_EQ(preparedStatements(db), 0);
    ASSERT_EQ(exec(select), 101);
    EXPECT_EQ(texts(rs), QStringList({"second file"}));

    // Reopening the first file, also by moving a connection in, reads that file.
    SQLiteConnection first;
    ASSERT_TRUE(first.Open(path));
    ASSERT_EQ(ExecuteSql(first, select, rs), 101);
    db = std::move(first);
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(ExecuteSql(first, select, rs), SQLITE_CANTOPEN);
    ASSERT_EQ(exec(select), 101);
    EXPECT_EQ(texts(rs), QStringList({"first file"}));
    EXPECT_EQ(preparedStatements(db), 1);
}

// How many descriptors of this process have the file open.
int openDescriptors(const QString& path)
{
    const QString wanted = QFileInfo(path).canonicalFilePath();
    int n = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        if (!wanted.isEmpty() && fd.symLinkTarget() == wanted)
            ++n;
    }
    return n;
}

class KeptConnectionsTest : public SqliteLayer {
protected:
    void SetUp() override
    {
        SqliteLayer::SetUp();
        ASSERT_EQ(exec("CREATE TABLE t(a text)"), 101);
        ASSERT_EQ(exec("INSERT INTO t VALUES ('first file')"), 101);
        db.Close(); // opened before the scope: closed for real
    }
    QStringList rowsOf(const QString& file)
    {
        SQLiteConnection c;
        if (!c.Open(file) || ExecuteSql(c, "SELECT a FROM t ORDER BY a", rs) != 101)
            return {"<failed>"};
        return texts(rs);
    }
};

TEST_F(KeptConnectionsTest, ReopensTheFileAtThePathNeverAFileSetAside)
{
    KeptConnections scope;
    ASSERT_TRUE(db.Open(path));
    sqlite3* first = db.handle();
    ASSERT_EQ(exec("SELECT a FROM t"), 101);
    db.Close();
    EXPECT_EQ(KeptConnections::Count(), 1);
    EXPECT_EQ(openDescriptors(path), 1);

    // Taken up again with its statements.
    ASSERT_TRUE(db.Open(path));
    EXPECT_EQ(db.handle(), first);
    EXPECT_EQ(preparedStatements(db), 1);
    EXPECT_EQ(KeptConnections::Count(), 0);
    db.Close();

    // A repair sets the file aside and makes a new one: the path's file is read, and the kept
    // handle of the old one is closed.
    ASSERT_TRUE(QFile::rename(path, path + ".damaged"));
    ASSERT_EQ(rawExec(path, "CREATE TABLE t(a text); INSERT INTO t VALUES ('new file');"), SQLITE_OK);
    EXPECT_EQ(rowsOf(path), QStringList({"new file"}));
    EXPECT_EQ(openDescriptors(path + ".damaged"), 0);

    // Deleted: the open makes a new empty file, as without keeping.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(db.Open(path));
    EXPECT_EQ(exec("SELECT a FROM t"), SQLITE_ERROR);
    db.Close();

    // Overwritten in place with something that is not a database: the open fails as a fresh
    // one does.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    EXPECT_FALSE(db.Open(path));
    EXPECT_EQ(DbOpenFailedFlag().load(), 1);
    EXPECT_EQ(KeptConnections::Count(), 0);
}

TEST_F(KeptConnectionsTest, HoldNoLockAndSeeOtherProcessesWrites)
{
    KeptConnections scope;
    EXPECT_EQ(rowsOf(path), QStringList({"first file"}));
    ASSERT_EQ(KeptConnections::Count(), 1);

    // Another process writes, also the schema under the kept statement, while ours is kept.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty())
        GTEST_SKIP() << "the sqlite3 tool is not installed";
    QProcess writer;
    writer.start(tool, {QStringLiteral("-batch"), path,
                        QStringLiteral("BEGIN EXCLUSIVE; ALTER TABLE t ADD COLUMN b text; INSERT INTO t VALUES ('by tool', 'x'); COMMIT;")});
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    EXPECT_EQ(rowsOf(path), QStringList({"by tool", "first file"}));
    ASSERT_TRUE(db.Open(path));
    ASSERT_EQ(exec("SELECT * FROM t ORDER BY a"), 101);
    EXPECT_EQ(texts(rs), QStringList({"by tool|x", "first file|"}));
}

TEST_F(KeptConnectionsTest, OnlyConnectionsAtRestAreKept)
{
    KeptConnections scope;
    // Closed inside a transaction: rolled back and closed.
    ASSERT_TRUE(db.Open(path));
    ASSERT_EQ(exec("BEGIN;"), 0);
    ASSERT_EQ(exec("INSERT INTO t VALUES ('not committed')"), 101);
    db.Close();
    EXPECT_EQ(KeptConnections::Count(), 0);
    EXPECT_EQ(rowsOf(path), QStringList({"first file"}));

    // Attached files are detached first.
    const QString other = home().path(QStringLiteral("other.db"));
    ASSERT_EQ(rawExec(other, "CREATE TABLE u(b text); INSERT INTO u VALUES ('other');"), SQLITE_OK);
    ASSERT_TRUE(db.Open(path));
    ASSERT_EQ(exec("ATTACH DATABASE ? AS other", {SQLiteVariant(other)}), 101);
    ASSERT_EQ(exec("SELECT b FROM u"), 101);
    db.Close();
    ASSERT_EQ(KeptConnections::Count(), 1);
    ASSERT_TRUE(db.Open(path));
    EXPECT_EQ(exec("SELECT b FROM u"), SQLITE_ERROR);
    db.Close();

    // "file:" names are never kept.
    ASSERT_TRUE(db.Open(QStringLiteral("file:%1?mode=ro").arg(path)));
    db.Close();
    EXPECT_EQ(KeptConnections::Count(), 1);

    // Given up everywhere (a compaction may replace the files): closed at the next open.
    KeptConnections::Invalidate();
    EXPECT_EQ(rowsOf(other), QStringList({"<failed>"})); // other.db has no table t
    EXPECT_EQ(openDescriptors(path), 0);
}

TEST_F(KeptConnectionsTest, TheScopesEndClosesThem)
{
    {
        KeptConnections scope;
        {
            KeptConnections inner; // changes nothing
        }
        EXPECT_EQ(rowsOf(path), QStringList({"first file"}));
        EXPECT_EQ(KeptConnections::Count(), 1);
        EXPECT_EQ(openDescriptors(path), 1);
    }
    EXPECT_EQ(KeptConnections::Count(), 0);
    EXPECT_EQ(openDescriptors(path), 0);
    // Without a scope nothing is kept.
    EXPECT_EQ(rowsOf(path), QStringList({"first file"}));
    EXPECT_EQ(openDescriptors(path), 0);
}

TEST_F(SqliteLayer, RowsAreHandedOutInPlaceWithTheResultSetsValues)
{
    ASSERT_EQ(exec("CREATE TABLE t(n integer, s text)"), 101);
    ASSERT_EQ(rawExec(path, "INSERT INTO t VALUES (1, 'one'), ('42abc', NULL), (NULL, 'x');"), SQLITE_OK);
    QStringList seen;
    int restarts = 0;
    const int rc = ExecuteSqlRows(db, "SELECT n, s FROM t WHERE n IS NOT ? ORDER BY rowid", {SQLiteVariant(7)},
                                  [&] { ++restarts; }, [&](const SQLiteRow& row) {
                                      seen << QStringLiteral("%1|%2|%3").arg(row.integer(0)).arg(row.text(1)).arg(row.text(1).isNull() ? "null" : "text");
                                  });
    EXPECT_EQ(rc, 101);
    EXPECT_EQ(seen, QStringList({"1|one|text", "42||text", "0|x|text"}));
    EXPECT_EQ(restarts, 0);

    // The same answers as a result set; a failure is logged like any query.
    ASSERT_EQ(exec("SELECT n, s FROM t ORDER BY rowid"), 101);
    EXPECT_EQ(rs.row(1).value(0).toInt64(), 42);
    EXPECT_EQ(ExecuteSqlRows(db, "SELECT nothing FROM t", {}, nullptr, [](const SQLiteRow&) {}), SQLITE_ERROR);
    EXPECT_TRUE(QFileInfo::exists(DbErrorLogPath()));

    // A busy file: the attempt is retried from the start, after the restart call.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    });
    seen.clear();
    EXPECT_EQ(ExecuteSqlRows(db, "SELECT s FROM t ORDER BY rowid", {}, [&] { ++restarts; },
                             [&](const SQLiteRow& row) { seen << row.text(0); }),
              101);
    release.join();
    sqlite3_close(other);
    EXPECT_GE(restarts, 1);
    EXPECT_EQ(seen, QStringList({"one", "", "x"}));
}

// A connection of its own (no database thread) deletes its journal at each commit. A power
// cut right after a commit was reported must not bring that journal back, which would roll the
// commit back at the next open.
TEST_F(DbFilesTest, ALoneConnectionsReportedCommitSurvivesAPowerCutRightAfterIt)
{
    const QString file = home().path(QStringLiteral("lone.db"));
    testsupport::RecordingVfs vfs;
    ASSERT_TRUE(vfs.isValid());
    {
        SQLiteConnection c;
        ASSERT_TRUE(c.Open(file));
        SQLiteResultSet rs;
        ASSERT_EQ(ExecuteSql(c, QStringLiteral("CREATE TABLE t(v integer)"), rs), 101);
        ASSERT_EQ(ExecuteSql(c, QStringLiteral("INSERT INTO t(v) VALUES (7)"), rs), 101);
        vfs.CutPowerAtSync(1); // the power goes now: nothing later reaches the disk
        c.Close();
    }
    vfs.RestoreDurable();
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-journal")));
    SQLiteConnection again;
    ASSERT_TRUE(again.Open(file));
    SQLiteResultSet rows;
    ASSERT_EQ(ExecuteSql(again, QStringLiteral("SELECT v FROM t"), rows), 101);
    ASSERT_EQ(rows.rowCount(), 1);
}

} // namespace
