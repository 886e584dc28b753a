/*
 * Defines the tables of the document library and drives the creation and repair of its two
 * database files. RPT.db holds the folders and document rows, RPTFile.db the file contents under
 * the same doc_id. CreateRptDb hands a description of both files, with callbacks for creating and
 * repairing tables, to the shared RunStoreRepair, along with a check to run. When that check finds
 * RPT.db itself at fault, a mark file is left next to it so that the saved documents can be listed
 * again.
 */
#include "core/schema_library.h"

#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_status.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/schema_news.h"
#include "core/sqlite_execute.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>

namespace core {

// AUTOINCREMENT keeps SQLite from giving the id of a deleted document to a new one.
QString RptDocumentTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS RPTDocument(doc_id integer PRIMARY KEY AUTOINCREMENT, "
                          "doc_title text, doc_htmlURL text NOT NULL, doc_lastUpdateTime integer, "
                          "doc_createTime integer NOT NULL, doc_desc text, doc_folderid integer NOT NULL, "
                          "doc_isRead integer NOT NULL, doc_Filetype text NOT NULL, doc_Filepath text NOT NULL, "
                          "doc_Filename text NOT NULL, doc_Source text, doc_type integer, doc_author text, "
                          "doc_subject text)");
}

// The table is in a different database file from RPTDocument, so no foreign key can tie doc_id to
// its document; the code that writes both has to keep them in step.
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

// Each table comes before its indexes, because CREATE INDEX fails on a missing table. IF NOT
// EXISTS lets the list run again on a file that already has some of them.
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
        // The root row is inserted only when the count is zero, so a repeated run does not add a
        // second one.
        return CountRows(db, QStringLiteral("RPTFolder")) != 0 ||
               RunStatements(db, {FolderRootRowSql(QStringLiteral("RPTFolder"))});
    });
}

// A table of a sound RPT.db that does not answer; true when documents went with it.
bool repairRptTable(SQLiteConnection& db, int status)
{
    switch (status) {
    case DBSTATUS_RPTFOLDER:
        // The document rows are dealt with as well, since their doc_folderid values refer to the
        // folder table being replaced. The steps are joined by &&, so the first failure skips the
        // rest and makes the lambda answer false. The root row comes last because it needs the new
        // table.
        RunInTransaction(db, [&] {
            return MoveRowsAside(db, QStringLiteral("RPTDocument")) && SetTableAside(db, QStringLiteral("RPTFolder")) &&
                   RunStatements(db, QStringList{FolderTableSql(QStringLiteral("RPTFolder"))} << RptFolderIndexSql()) &&
                   RunStatements(db, {FolderRootRowSql(QStringLiteral("RPTFolder"))});
        });
        return true;
    case DBSTATUS_RPTDOCUMENT:
        // Only the document table is replaced; the folders stay as they are.
        RunInTransaction(db, [&] {
            return SetTableAside(db, QStringLiteral("RPTDocument")) &&
                   RunStatements(db, QStringList{RptDocumentTableSql()} << RptDocumentIndexSql());
        });
        return true;
    default:
        // Any other status runs the normal creation, which adds what is missing and replaces no
        // table, hence the answer false.
        createRptTables(db);
        return false;
    }
}

// Describes the library to the shared repair code: which status words, paths and tables belong to
// it, and which functions to call. A table added to RPT.db needs its entry in mainTables, a probe
// here and a case in repairRptTable.
StoreLayout libraryLayout()
{
    StoreLayout store;
    store.mainWord = DbFile::Rpt;
    store.contentWord = DbFile::RptFile;
    store.mainPath = RptDbPath();
    store.contentPath = RptFileDbPath();
    store.itemTable = QStringLiteral("RPTDocument");
    store.contentTable = QStringLiteral("RPTFile");
    store.contentKey = QStringLiteral("doc_id");
    store.contentCreateSql = RptFileTableSql();
    store.mainTables = {QStringLiteral("RPTFolder"), QStringLiteral("RPTDocument")};
    // Each probe pairs a status with the table and key column it stands for; repairRptTable
    // switches on the same statuses.
    store.probes = {{DBSTATUS_RPTFOLDER, {QStringLiteral("RPTFolder"), QStringLiteral("folder_id")}},
                    {DBSTATUS_RPTDOCUMENT, {QStringLiteral("RPTDocument"), QStringLiteral("doc_id")}}};
    store.createMain = createRptTables;
    store.repairTable = repairRptTable;
    store.describeSalvage = [](const SalvageResult& r) {
        // The folder count fills the first placeholder, the document count the second.
        return LoadText(30615).arg(QString::number(r.rowsOf(QStringLiteral("RPTFolder"))),
                                   QString::number(r.rowsOf(QStringLiteral("RPTDocument"))));
    };
    return store;
}

// Before RPT.db is repaired or made new: its rows name the saved documents, and a new file
// names none of them. The mark outlives a kill between the repair and the listing.
void markDocumentsForRecovery()
{
    const QString path = RptDocumentsRecoveryMarkPath();
    if (path.isEmpty())
        return;
    const QString documents = platform::joinPath(RptDbFolder(), QStringLiteral("Documents"));
    // Hidden and system entries count as content too, so a folder holding only those still gets a
    // mark.
    if (QDir(documents).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return; // nothing to list again (a first start, an empty library)
    QFile mark(path);
    // An existing mark is left untouched. Nothing is written into a new one; its presence is the
    // whole message.
    if (!mark.exists() && platform::openPrivateFile(mark, QIODevice::WriteOnly))
        mark.close();
}

} // namespace

// Empty when there is no library folder, which markDocumentsForRecovery takes as nothing to do.
QString RptDocumentsRecoveryMarkPath()
{
    const QString folder = RptDbFolder();
    return folder.isEmpty() ? QString() : platform::joinPath(folder, QStringLiteral("RPT.db.recover-documents"));
}

bool CreateRptDb()
{
    // The folder has to be there first, as SQLite creates a database file but not its directory.
    CreateDirectoryPath(RptDbFolder());
    return RunStoreRepair(libraryLayout(), [] {
        // Both words are reset before the check, so that a status left by an earlier run is not
        // taken for a result of this one.
        DbStatusWord(DbFile::Rpt).store(DBSTATUS_OK);
        DbStatusWord(DbFile::RptFile).store(DBSTATUS_OK);
        if (CheckRptDb())
            return true;
        // A failed check of RPT.db itself is followed by its repair; RPTFile.db alone holds
        // no row that names a file.
        if (DbStatusWord(DbFile::Rpt).load() != DBSTATUS_OK)
            markDocumentsForRecovery();
        return false;
    });
}

} // namespace core
