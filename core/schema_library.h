// The schema of the scrapbook library's files, RPT.db (folders, document records) and
// RPTFile.db (stored document contents), and their creation and repair.
#pragma once

#include <QString>
#include <QStringList>

namespace core {

QString RptDocumentTableSql();
QString RptFileTableSql();
QStringList RptFolderIndexSql();
QStringList RptDocumentIndexSql(); // folderid, createTime, Filename, Filetype
// Everything of a new RPT.db, in creation order (without its root row).
QStringList RptDbCreateStatements();

// Creates RPT.db and RPTFile.db where they are missing and repairs them where CheckRptDb
// fails, as CreateRssDb does for the news store. The document files themselves are never
// touched: when RPT.db itself is repaired or made new while the Documents folder holds
// anything, the recovery mark is written first, so that the library lists those files again
// instead of taking them for leftovers.
bool CreateRptDb();

// The mark beside RPT.db: the document rows may have been lost, the Documents folder's files
// are to be listed again and none of them deleted. The library removes it once it has done so.
QString RptDocumentsRecoveryMarkPath();

} // namespace core
