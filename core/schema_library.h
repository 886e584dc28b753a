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
// touched.
bool CreateRptDb();

} // namespace core
