// A fresh library store for each test: RPT.db and RPTFile.db made by the schema code in a
// private library folder, rows and files written around the store, the failure state reset.
#pragma once

#include "core/db_files.h"
#include "core/schema_library.h"
#include "library/bm_folders.h"
#include "library/rpt_folder_store.h"
#include "library/rpt_store_support.h"
#include "tests/support/store_test.h"

#include <QDir>
#include <QFile>

namespace librarytest {

using dbtest::rawExec;
using dbtest::rawQuery;
using library::BMFolders;

class LibraryStoreTest : public storetest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The schema code also makes the root folder's row with id 1, which the tests use as the
        // parent of the folders they add.
        ASSERT_TRUE(core::CreateRptDb());
        // Done after the stores are made, so that a flag found set in a test was raised by that
        // test.
        resetFlags();
        QDir().mkpath(documents());
    }

    static QString rptDb() { return core::RptDbPath(); }
    static QString libraryFolder() { return core::settings().root.GBMPATH; }
    static QString documents() { return libraryFolder() + QStringLiteral("/Documents"); }
    // The name is used as given: it may carry an extension or a path below Documents, such as
    // "abc/pic.png".
    static QString doc(const QString& name) { return documents() + '/' + name; }

    // The title is put into the SQL text as it is, so it must not contain a single quote. A failed
    // ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    static void addFolderRow(int id, int parent, const QString& title, int rcnt = 0, int tcnt = 0, int expand = 0)
    {
        ASSERT_EQ(rawExec(rptDb(), QStringLiteral("INSERT INTO RPTFolder(folder_id, folder_title, folder_rcnt, folder_tcnt, "
                                                  "folder_expand, folder_parentid, folder_type) VALUES(%1, '%2', %3, %4, %5, %6, 1)")
                                       .arg(id)
                                       .arg(title)
                                       .arg(rcnt)
                                       .arg(tcnt)
                                       .arg(expand)
                                       .arg(parent)),
                  0);
    }

    // A document row; with `file` its main file and a resource folder holding one picture.
    static void addDocRow(int id, int folder, const QString& title, const QString& name, const QString& type = "html",
                          bool read = false, const QString& desc = QString(), const QByteArray* file = nullptr)
    {
        ASSERT_EQ(rawExec(rptDb(), QStringLiteral("INSERT INTO RPTDocument(doc_id, doc_title, doc_htmlURL, doc_lastUpdateTime, "
                                                  "doc_createTime, doc_desc, doc_folderid, doc_isRead, doc_Filetype, doc_Filepath, "
                                                  "doc_Filename, doc_Source, doc_type) VALUES(%1, '%2', 'http://example.com/%1', 5, 7, "
                                                  "'%3', %4, %5, '%6', '\\Documents', '%7', 'src', 0)")
                                       .arg(id)
                                       .arg(title)
                                       .arg(desc)
                                       .arg(folder)
                                       .arg(read ? 1 : 0)
                                       .arg(type)
                                       .arg(name)),
                  0);
        // Without a file only the row is written, which is how tests set up a document whose file
        // is gone.
        if (file) {
            ASSERT_TRUE(testsupport::writeFile(doc(name + '.' + type), *file));
            ASSERT_TRUE(testsupport::writeFile(doc(name + "/pic.png"), "png"));
        }
    }

    // Ordering by id makes two snapshots comparable as text, so a test can show that a refused or
    // failed operation changed no folder.
    static QString folderRows() { return rawQuery(rptDb(), "SELECT folder_id, folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid FROM RPTFolder ORDER BY folder_id"); }
};

} // namespace librarytest
