// The access conventions of the library store: those of the news store (news/store_support.h:
// files opened per call, failure flags, internal failure texts, transactions that roll back
// unless committed) with RptDbStatus as the status word, and the library's own forms of
// running a statement. Internal to library/ (and its tests).
#pragma once

#include "news/store_support.h"

namespace library::store {

using core::SQLiteConnection;
using core::SQLiteResultSet;
using core::SQLiteVariant;

using news::store::Columns;
using news::store::Exec;
using news::store::Fail;
using news::store::Failure;
using news::store::NoteFatal;
using news::store::NoteOpenFailure;
using news::store::OpenOrFail;
using news::store::OpenPathMapper;
using news::store::OpenQuiet;
using news::store::SetOpenPathMapper;

QString RptDbFile();     // <library folder>/RPT.db
QString RptFileDbFile(); // <library folder>/RPTFile.db

// A result code under the conventions, with RptDbStatus as the word.
bool NoteResult(int code);

// Classified: throws "DB Error!" or "SQL command run error:%d" on failure.
void Run(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs,
         std::initializer_list<SQLiteVariant> params = {});
// Only fatal codes fail (throwing "DB Error!"); a query that failed otherwise brings no rows.
void RunFatalOnly(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs,
                  std::initializer_list<SQLiteVariant> params = {});
// The first value of the first row, 0 when there is none.
qint64 FirstValue(const SQLiteResultSet& rs);

// A transaction whose failed statements set RptDbStatus.
class Transaction : public news::store::Transaction {
public:
    explicit Transaction(SQLiteConnection& db) : news::store::Transaction(db, core::DbFile::Rpt) {}
};

} // namespace library::store
