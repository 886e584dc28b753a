#include "core/schema_library.h"

#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_set_aside.h"
#include "core/db_status.h"
#include "core/file_helpers.h"
#include "core/schema_news.h"
#include "core/sqlite_execute.h"

namespace core {

QString RptDocumentTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS RPTDocument(doc_id integer PRIMARY KEY AUTOINCREMENT, "
                          "doc_title text, doc_htmlURL text NOT NULL, doc_lastUpdateTime integer, "
                          "doc_createTime integer NOT NULL, doc_desc text, doc_folderid integer NOT NULL, "
                          "doc_isRead integer NOT NULL, doc_Filetype text NOT NULL, doc_Filepath text NOT NULL, "
                          "doc_Filename text NOT NULL, doc_Source text, doc_type integer, doc_author text, "
                          "doc_subject text)");
}

QString RptFileTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS RPTFile(doc_id integer PRIMARY KEY, "
                          "file_length integer NOT NULL, file_content blob)");
}

QStringList RptFolderIndexSql()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rpt_folder_parentid ON RPTFolder(folder_parentid)")};
}

QStringList RptDocumentIndexSql()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rpt_doc_folderid ON RPTDocument(doc_folderid)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rpt_doc_createTime ON RPTDocument(doc_createTime)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rpt_doc_Filename ON RPTDocument(doc_Filename)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rpt_doc_Filetype ON RPTDocument(doc_Filetype)")};
}

QStringList RptDbCreateStatements()
{
    QStringList s;
    s << FolderTableSql(QStringLiteral("RPTFolder")) << RptFolderIndexSql() << RptDocumentTableSql()
      << RptDocumentIndexSql();
    return s;
}

namespace {

bool createRptTables(SQLiteConnection& db)
{
    return RunInTransaction(db, [&] {
        if (!RunStatements(db, RptDbCreateStatements()))
            return false;
        return CountRows(db, QStringLiteral("RPTFolder")) != 0 ||
               RunStatements(db, {FolderRootRowSql(QStringLiteral("RPTFolder"))});
    });
}

void repairRptMain(int status)
{
    const QString path = RptDbPath();
    DbFileState state = InspectDbFile(path);
    if (state == DbFileState::Damaged) {
        SetDbFileAside(path, QStringLiteral("damaged"));
        state = DbFileState::Missing;
    }
    if (state != DbFileState::Sound) {
        SetDbFileAside(RptFileDbPath(), QStringLiteral("old"));
        SQLiteConnection db;
        if (db.Open(path))
            createRptTables(db);
        return;
    }

    SQLiteConnection db;
    if (!db.Open(path))
        return;
    bool contentsLost = true;
    switch (status) {
    case DBSTATUS_RPTFOLDER:
        RunInTransaction(db, [&] {
            return MoveRowsAside(db, QStringLiteral("RPTDocument")) && SetTableAside(db, QStringLiteral("RPTFolder")) &&
                   RunStatements(db, QStringList{FolderTableSql(QStringLiteral("RPTFolder"))} << RptFolderIndexSql()) &&
                   RunStatements(db, {FolderRootRowSql(QStringLiteral("RPTFolder"))});
        });
        break;
    case DBSTATUS_RPTDOCUMENT:
        RunInTransaction(db, [&] {
            return SetTableAside(db, QStringLiteral("RPTDocument")) &&
                   RunStatements(db, QStringList{RptDocumentTableSql()} << RptDocumentIndexSql());
        });
        break;
    default:
        contentsLost = false;
        createRptTables(db);
        break;
    }
    db.Close();
    if (contentsLost)
        RenewTableKeepingRows(RptFileDbPath(), QStringLiteral("RPTFile"), RptFileTableSql());
}

void repairRpt()
{
    const int status = DbStatusWord(DbFile::Rpt).load();
    switch (status) {
    case DBSTATUS_RPT_MISSING:
    case DBSTATUS_RPTFOLDER:
    case DBSTATUS_RPTDOCUMENT:
        repairRptMain(status);
        break;
    default:
        SetDbFileAside(RptFileDbPath(), QStringLiteral("damaged"));
        break;
    }
    SQLiteConnection contents;
    if (contents.Open(RptFileDbPath()))
        RunStatements(contents, {RptFileTableSql()});
}

} // namespace

bool CreateRptDb()
{
    CreateDirectoryPath(RptDbFolder());
    return RunStoreRepair(
        [] {
            DbStatusWord(DbFile::Rpt).store(DBSTATUS_OK);
            DbStatusWord(DbFile::RptFile).store(DBSTATUS_OK);
            return CheckRptDb();
        },
        repairRpt);
}

} // namespace core
