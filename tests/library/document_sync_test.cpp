#include "library_fixture.h"

#include <QFileInfo>

using namespace librarytest;

namespace {

class DocumentSyncTest : public LibraryStoreTest {
protected:
    static bool exists(const QString& name) { return QFileInfo::exists(doc(name)) || QFileInfo(doc(name)).isSymLink(); }
};

} // namespace

TEST_F(DocumentSyncTest, RemovesOnlyPlainFilesThatNoRowNames)
{
    const QByteArray page("<html></html>");
    addDocRow(1, 1, "known", "known", "html", false, QString(), &page);
    ASSERT_TRUE(testsupport::writeFile(doc("abc.html"), "orphan"));
    ASSERT_TRUE(testsupport::writeFile(doc("abc/pic.png"), "png"));
    ASSERT_TRUE(testsupport::writeFile(doc("noext"), "orphan"));
    // Compared exactly: no row; its resource folder is the known document's and stays.
    ASSERT_TRUE(testsupport::writeFile(doc("known.HTML"), "case differs"));
    ASSERT_TRUE(testsupport::writeFile(doc("lonely/keep.txt"), "a folder without a file"));
    ASSERT_TRUE(testsupport::writeFile(doc(".hidden.html"), "hidden"));
    ASSERT_TRUE(testsupport::writeFile(doc("ro.html"), "read-only"));
    ASSERT_TRUE(QFile::setPermissions(doc("ro.html"), QFile::ReadOwner));
    // Links are never followed: neither a linked file nor a linked resource folder's content goes.
    const QString outside = home().path("outside");
    ASSERT_TRUE(testsupport::writeFile(outside + "/target.html", "not ours"));
    ASSERT_TRUE(testsupport::writeFile(outside + "/res/pic.png", "not ours"));
    ASSERT_TRUE(QFile::link(outside + "/target.html", doc("linked.html")));
    ASSERT_TRUE(testsupport::writeFile(doc("esc.html"), "orphan"));
    ASSERT_TRUE(QFile::link(outside + "/res", doc("esc")));

    library::SyncRptDocumentFiles();

    for (const char* gone : {"abc.html", "abc", "noext", "known.HTML", "esc.html"})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const char* kept : {"known.html", "known/pic.png", "lonely/keep.txt", ".hidden.html", "ro.html", "linked.html"})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_TRUE(QFileInfo::exists(outside + "/target.html"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/res/pic.png"));
    EXPECT_EQ(rawQuery(rptDb(), "SELECT count(*) FROM RPTDocument"), "1");
}

TEST_F(DocumentSyncTest, KeepsEveryFileWhenTheStoreCannotAnswer)
{
    ASSERT_TRUE(testsupport::writeFile(doc("abc.html"), "orphan?"));
    ASSERT_TRUE(testsupport::writeFile(doc("abc/pic.png"), "png"));

    // A lookup that fails is not "no row".
    ASSERT_EQ(rawExec(rptDb(), "ALTER TABLE RPTDocument RENAME TO RPTDocumentOld"), 0);
    library::SyncRptDocumentFiles();
    EXPECT_TRUE(exists("abc.html"));
    EXPECT_TRUE(exists("abc/pic.png"));
    EXPECT_EQ(core::DbFatalErrorFlag().load(), 1);

    resetFlags();
    ASSERT_TRUE(QFile::remove(rptDb()));
    library::SyncRptDocumentFiles();
    EXPECT_TRUE(exists("abc.html"));
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    EXPECT_EQ(core::LastDbErrorFile(), rptDb());
}
