/*
 * Keeps the library's documents as rows of RPTDocument in RPT.db and looks after the files that
 * belong to them. The operations that return bool check their input, open their own connection and
 * turn a store::Failure into false; the steps that take a connection let it pass, so that the
 * caller's transaction is given up as a whole. Deletions collect file paths while the rows still
 * exist, commit, and only then touch the disk. The folder counts in memory likewise change only
 * after the database has accepted the change.
 */
#include "library/rpt_document_store.h"

#include "core/file_helpers.h"
#include "library/bm_folders.h"
#include "library/rpt_folder_store.h"
#include "news/store_paths.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <optional>

namespace library {

using news::store::TimeText;
using store::Columns;
using store::Failure;
using store::SQLiteConnection;
using store::SQLiteResultSet;

// Shared by the folder list, the single read and the document filter, so the three see the same
// fields. Author and subject are not filled here; RptGetNewsItem adds them. The path is built
// last, once the file fields are set.
void RptFillLoadedNewsItem(const Columns& c, int row, BMFolders* folder, news::RSSNews& record)
{
    record.storeKind = news::RSS_STORE_LIBRARY;
    record.id = c.integer(row, "doc_id");
    record.title = c.text(row, "doc_title");
    record.link = c.text(row, "doc_htmlURL");
    record.updateTime = c.int64(row, "doc_lastUpdateTime");
    record.createTime = c.int64(row, "doc_createTime");
    record.description = c.text(row, "doc_desc");
    record.isRead = c.integer(row, "doc_isRead") != 0;
    record.extras().fileType = c.text(row, "doc_Filetype");
    record.extras().fileFolder = c.text(row, "doc_Filepath");
    record.extras().fileName = c.text(row, "doc_Filename");
    record.source = c.text(row, "doc_Source");
    record.libraryFolder = folder;
    record.BuildDocumentPath();
}

namespace {

// Both kinds of slash are refused on every platform, so a stored name cannot turn into a path on
// another system. Dots inside a name are fine: "a..b" passes, ".." does not.
bool isPlainPart(const QString& part)
{
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
        return false;
    for (const QChar c : part) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Empty when there is no scrapbook folder. RptDocumentFilesOf then returns no paths, so nothing is
// removed.
QString documentsFolder()
{
    const QString root = news::ScrapbookFolder();
    return root.isEmpty() ? QString() : QDir::cleanPath(platform::joinPath(root, QStringLiteral("Documents")));
}

// The path when it lies strictly inside the Documents folder and the folder that holds it is
// reached without a link (the last step itself may be a link: it is removed, not followed).
QString insideDocuments(const QString& path, const QString& documents)
{
    // cleanPath resolves ".." in the text alone, so "Documents/a/../../x" is seen as lying outside
    // and is refused.
    const QString clean = QDir::cleanPath(path);
    if (!news::IsInsideFolder(clean, documents))
        return QString();
    // The text test cannot see links. The canonical paths can: a linked folder on the way shows
    // its real place here. canonicalFilePath is empty for a path that does not exist, so a missing
    // parent folder also gives no path.
    const QString realDocuments = QFileInfo(documents).canonicalFilePath();
    const QString realParent = QFileInfo(QFileInfo(clean).absolutePath()).canonicalFilePath();
    if (realDocuments.isEmpty() || realParent.isEmpty())
        return QString();
    // The parent may be the Documents folder itself, for files stored directly in it.
    if (realParent != realDocuments && !news::IsInsideFolder(realParent, realDocuments))
        return QString();
    // The cleaned path is returned, not a canonical one, so that a link in the last step is still
    // the link and not its target.
    return clean;
}

// A null title becomes empty but non-null text, as textOf does for the other fields.
QString docTitle(const news::RSSNews& r)
{
    return r.title.isNull() ? QString(QLatin1String("")) : r.title.toString();
}

// A text field that the record lacks is stored as empty text.
QString textOf(const QString& field)
{
    return field.isNull() ? QString(QLatin1String("")) : field;
}

// The folder id is a parameter of its own because during a move the record still points to its old
// folder. Numbers are put into the statement and texts are bound, so quotes in a title do no harm;
// the list of texts must keep the order of the question marks.
void updateNewsRow(SQLiteConnection& db, const news::RSSNews& r, int folderId)
{
    SQLiteResultSet rs;
    store::Run(db,
               QStringLiteral("UPDATE RPTDocument SET doc_title=?, doc_htmlURL=?, doc_lastUpdateTime=%1, \t\t\t\t\t\t"
                              "doc_createTime=%2, doc_desc=?, doc_folderid=%3, doc_isRead=%4, doc_Filetype=?, doc_Filepath=?, "
                              "doc_Filename=?, doc_Source=?, doc_type=%5 WHERE \t\t\t\t\t\tdoc_id=%6")
                   .arg(TimeText(r.updateTime), TimeText(r.createTime), QString::number(folderId),
                        QString::number(r.isRead ? 1 : 0), QString::number(r.DocType()), QString::number(r.id)),
               rs,
               {docTitle(r), textOf(r.link), textOf(r.description), textOf(r.FileType()), textOf(r.FileFolder()),
                textOf(r.FileName()), textOf(r.source)});
}

void setNewsFolder(SQLiteConnection& db, int folderId, int docId)
{
    SQLiteResultSet rs;
    store::Run(db, QStringLiteral("UPDATE RPTDocument SET doc_folderid=%1 WHERE doc_id=%2").arg(QString::number(folderId),
        QString::number(docId)), rs);
}

// The documents of one folder deleted in one transaction; the counts and files follow the
// commit.
bool removeAllOf(BMFolders* folder, bool withFiles)
{
    SQLiteConnection db;
    if (!store::OpenQuiet(db, store::RptDbFile()))
        return false;
    // Filled during the transaction and used only after the commit. Without withFiles it stays
    // empty: the rows go and the files stay.
    std::vector<RptDocumentFiles> files;
    try {
        SQLiteResultSet ids;
        store::Run(db, QStringLiteral("SELECT doc_id FROM RPTDocument WHERE doc_folderid=%1").arg(folder->folderId), ids);
        store::Transaction transaction(db);
        const Columns c(ids);
        for (int row = 0; row < ids.rowCount(); ++row)
            RptDeleteNewsItem(db, c.integer(row, "doc_id"), withFiles ? &files : nullptr);
        // The zeros are passed in because the folder object keeps its old counts until the commit
        // has succeeded; a failure before that leaves memory and database in agreement.
        RptWriteFolderRow(db, folder, 0, 0);
        transaction.Commit();
    } catch (const Failure&) {
        return false;
    }
    db.Close();
    folder->readCount = 0;
    folder->docCount = 0;
    for (const RptDocumentFiles& f : files)
        RemoveRptDocumentFiles(f);
    return true;
}

} // namespace

bool IsPlainDocumentName(const QString& fileName, const QString& fileType)
{
    if (!isPlainPart(fileName) || !isPlainPart(fileType))
        return false;
    // The limit counts UTF-8 bytes, not characters: 84 characters of 3 bytes with ".txt" make 252
    // + 4 = 256 and are refused, while 83 make 253 and pass.
    return (fileName + QLatin1Char('.') + fileType).toUtf8().size() <= 255;
}

// The resource folder carries the file name without its type, the main file the name with it. A
// name such as ".." would lead to a folder shared with other documents, so it yields no paths at
// all; an unusable type costs only the main file.
RptDocumentFiles RptDocumentFilesOf(const QString& fileFolder, const QString& fileName, const QString& fileType)
{
    RptDocumentFiles files;
    const QString documents = documentsFolder();
    if (documents.isEmpty() || !isPlainPart(fileName))
        return files;
    const QString root = news::ScrapbookFolder();
    files.resourceFolder = insideDocuments(news::JoinStorePath(root, fileFolder, fileName), documents);
    if (fileType.isEmpty() || isPlainPart(fileName + QLatin1Char('.') + fileType))
        files.mainFile = insideDocuments(news::JoinStorePath(root, fileFolder, fileName, fileType), documents);
    return files;
}

void RemoveRptDocumentFiles(const RptDocumentFiles& files)
{
    if (!files.mainFile.isEmpty()) {
        const QFileInfo main(files.mainFile);
        if (main.isSymLink() || !main.isDir())
            QFile::remove(files.mainFile); // a link goes, not what it points to
    }
    if (!files.resourceFolder.isEmpty()) {
        // isDir follows links and is true for a link to a folder, so the link test comes first.
        // Only a real folder is deleted with its contents; a link or a plain file is removed by
        // itself.
        const QFileInfo resources(files.resourceFolder);
        if (resources.isSymLink() || !resources.isDir())
            QFile::remove(files.resourceFolder);
        else
            core::DeleteFolderTree(files.resourceFolder);
    }
}

bool RptFolderLoadNewsItems(BMFolders* folder, news::RSSNewsList& list)
{
    try {
        // store::Fail throws, so a failed check and a failed query leave by the same catch.
        if (!folder)
            store::Fail(QStringLiteral("invalid channel id!"));
        SQLiteConnection db;
        store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connect to rpt.db failed");
        SQLiteResultSet rs;
        store::RunFatalOnly(db, QStringLiteral("SELECT * FROM RPTDocument WHERE doc_folderid=%1").arg(folder->folderId), rs);
        const Columns c(rs);
        list.reserve(list.size() + rs.rowCount());
        for (int row = 0; row < rs.rowCount(); ++row) {
            news::RSSNews record;
            RptFillLoadedNewsItem(c, row, folder, record);
            list.append(std::move(record));
        }
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool RptGetNewsItem(int docId, news::RSSNews* record)
{
    try {
        if (docId < 1 || !record)
            store::Fail(QStringLiteral("invalid doc id!"));
        SQLiteConnection db;
        store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connect rpt.db failed!");
        SQLiteResultSet rs;
        store::RunFatalOnly(db, QStringLiteral("SELECT * FROM RPTDocument WHERE doc_id=%1").arg(docId), rs);
        // With no row the function still returns true, so true alone does not prove that the
        // document exists.
        if (rs.rowCount() > 0) {
            const Columns c(rs);
            RptFillLoadedNewsItem(c, 0, FindRptFolder(c.integer(0, "doc_folderid")), *record);
            record->extras().author = c.text(0, "doc_author");
            record->extras().subject = c.text(0, "doc_subject");
        }
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// The checks run before the insert, so a refused record leaves the table, the record and the
// folder's count as they were.
bool RptAddNewsItem(BMFolders* folder, news::RSSNews* record)
{
    try {
        if (!core::FileExists(store::RptDbFile())) {
            store::NoteOpenFailure(store::RptDbFile());
            store::Fail(QStringLiteral("The RPT.db file is not exist!"));
        }
        if (!record)
            store::Fail(QStringLiteral("news item is null!"));
        if (record->link.isEmpty())
            store::Fail(QStringLiteral("news HTML URL is null"));
        if (record->FileType().isEmpty())
            store::Fail(QStringLiteral("news file type is null"));
        if (record->FileName().isEmpty())
            store::Fail(QStringLiteral("news file name is null"));
        if (record->FileFolder().isEmpty())
            store::Fail(QStringLiteral("news file path is null"));
        // The name becomes a file in the Documents folder: it must stay one plain name there.
        if (!IsPlainDocumentName(record->FileName(), record->FileType()))
            store::Fail(QStringLiteral("news file name is not a plain name"));
        if (!folder)
            store::Fail(QStringLiteral("the BM pointer is null"));
        SQLiteConnection db;
        store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connect to rpt.db failed!");
        SQLiteResultSet rs;
        // Nine texts are bound in the order of the question marks: title, link, description, type,
        // file folder, file name, source, author, subject. A new column has to be placed in both
        // lists.
        store::Run(db,
                   QStringLiteral("INSERT INTO RPTDocument(doc_title, doc_htmlURL, doc_lastUpdateTime, \t\t\t\t\t\t"
                                  "doc_createTime, doc_desc, doc_folderid, doc_isRead, doc_Filetype, doc_Filepath, doc_Filename, "
                                  "doc_Source, doc_type, \t\t\t\t\t\tdoc_author, doc_subject) VALUES (\t\t\t\t\t\t"
                                  "?, ?, %1, %2, ?, %3, %4, ?, ?, ?, ?, %5, \t\t\t\t\t\t?, ?)")
                       .arg(TimeText(record->updateTime), TimeText(record->createTime),
                            QString::number(folder->folderId), QString::number(record->isRead ? 1 : 0),
                            QString::number(record->DocType())),
                   rs,
                   {docTitle(*record), record->link.toString(), textOf(record->description), record->FileType(), record->FileFolder(),
                    record->FileName(), textOf(record->source), textOf(record->Author()), textOf(record->Subject())});
        // SQLite keeps this value per connection, so an insert made through another connection
        // cannot disturb it. It has to be read while this connection is open.
        record->id = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
    } catch (const Failure&) {
        return false;
    }
    // The row is stored: the save's resource folder is finished.
    const QString resources = RptDocumentFilesOf(record->FileFolder(), record->FileName(), record->FileType()).resourceFolder;
    // The marker goes only once a row names the folder. The link test keeps the removal from
    // reaching through a link into some other folder.
    if (!resources.isEmpty() && QFileInfo(resources).isDir() && !QFileInfo(resources).isSymLink())
        QFile::remove(platform::joinPath(resources, QString::fromUtf16(news::UnfinishedSaveMarkName)));
    record->storeKind = news::RSS_STORE_LIBRARY;
    record->libraryFolder = folder;
    folder->docCount += 1;
    return true;
}

// The row's folder is taken from the record's libraryFolder, so a record without one is refused.
bool RptUpdateNewsItem(news::RSSNews* record)
{
    try {
        if (!record)
            store::Fail(QStringLiteral("news pointer is null"));
        if (record->link.isEmpty())
            store::Fail(QStringLiteral("news_htmlurl is empyt!"));
        if (!record->libraryFolder)
            store::Fail(QStringLiteral("news folder is null"));
        SQLiteConnection db;
        store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connect to rpt.db failed!");
        updateNewsRow(db, *record, record->libraryFolder->folderId);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// Counts and folder rows stay untouched; RptMoveNewsItem is the call that keeps them in step. An
// id without a row is no error to SQLite, since its UPDATE simply changes nothing.
bool RptSetNewsFolder(BMFolders* destination, int docId)
{
    try {
        if (docId < 1)
            store::Fail(QStringLiteral("invalid doc id"));
        if (!destination)
            store::Fail(QStringLiteral("destination folder is null"));
        SQLiteConnection db;
        store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connect rpt.db failed!");
        setNewsFolder(db, destination->folderId, docId);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool RptMoveNewsItem(BMFolders* source, BMFolders* destination, news::RSSNews* record)
{
    // Ids are compared as well as pointers, since two objects could carry the same id. Within one
    // folder the second count written would replace the first and leave the total one too high.
    if (!record || !source || !destination || source == destination || source->folderId == destination->folderId)
        return false;
    // A read document moved from a folder with 3 read of 10 to one with 1 of 4 leaves 2 of 9 and 2
    // of 5; an unread one leaves 3 of 9 and 1 of 5.
    const int read = record->isRead ? 1 : 0;
    const int sourceRead = source->readCount - read;
    const int sourceTotal = source->docCount - 1;
    const int destinationRead = destination->readCount + read;
    const int destinationTotal = destination->docCount + 1;
    try {
        if (record->id < 1)
            store::Fail(QStringLiteral("invalid doc id"));
        if (record->link.isEmpty())
            store::Fail(QStringLiteral("news_htmlurl is empyt!"));
        SQLiteConnection db;
        store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connect rpt.db failed!");
        store::Transaction transaction(db);
        setNewsFolder(db, destination->folderId, record->id);
        RptWriteFolderRow(db, source, sourceRead, sourceTotal);
        RptWriteFolderRow(db, destination, destinationRead, destinationTotal);
        // This statement writes the folder column again, so it needs the destination's id; the
        // record's own folder is still the source and would undo the move.
        updateNewsRow(db, *record, destination->folderId);
        transaction.Commit();
    } catch (const Failure&) {
        return false;
    }
    // Reached only after the commit; plain assignments cannot fail, so memory and database change
    // together.
    source->readCount = sourceRead;
    source->docCount = sourceTotal;
    destination->readCount = destinationRead;
    destination->docCount = destinationTotal;
    record->libraryFolder = destination;
    return true;
}

void RptDeleteNewsItem(SQLiteConnection& db, int docId, std::vector<RptDocumentFiles>* files)
{
    if (docId < 1)
        store::Fail(QStringLiteral("invalid news id"));
    SQLiteResultSet rs;
    // The row is read before it is deleted because it is the only source of the file paths. An id
    // below 1 throws and so ends the caller's whole batch.
    store::RunFatalOnly(db, QStringLiteral("SELECT * FROM RPTDocument WHERE doc_id=%1").arg(docId), rs);
    if (files && rs.rowCount() > 0) {
        const Columns c(rs);
        files->push_back(RptDocumentFilesOf(c.text(0, "doc_Filepath"), c.text(0, "doc_Filename"), c.text(0, "doc_Filetype")));
    }
    SQLiteResultSet del;
    store::Run(db, QStringLiteral("DELETE FROM RPTDocument WHERE doc_id=%1").arg(docId), del);
}

void RptDeleteNewsFile(SQLiteConnection& rptFileDb, int docId)
{
    if (docId < 1)
        store::Fail(QStringLiteral("invalid news id"));
    SQLiteResultSet rs;
    store::Exec(rptFileDb, QStringLiteral("DELETE FROM RPTFile WHERE doc_id=%1").arg(docId), rs);
}

bool RptRemoveNewsItems(const QList<int>& docIds)
{
    // Both stores must exist even for an empty list, which therefore fails without them and
    // succeeds with them.
    for (const QString& path : {store::RptDbFile(), store::RptFileDbFile()}) {
        if (!core::FileExists(path)) {
            store::NoteOpenFailure(path);
            return false;
        }
    }
    if (docIds.isEmpty())
        return true;
    SQLiteConnection db;
    SQLiteConnection fileDb;
    if (!store::OpenQuiet(db, store::RptDbFile()) || !store::OpenQuiet(fileDb, store::RptFileDbFile()))
        return false;
    std::vector<RptDocumentFiles> files;
    try {
        store::Transaction transaction(db);
        // RPTFile.db is written by nothing else: its rows follow where they can.
        std::optional<store::Transaction> fileTransaction;
        // A failure to start here is swallowed and leaves the optional empty; the rows of
        // RPTFile.db are then skipped while the deletion in RPT.db goes on.
        try {
            fileTransaction.emplace(fileDb);
        } catch (const Failure&) {
        }
        for (const int id : docIds) {
            RptDeleteNewsItem(db, id, &files);
            if (fileTransaction)
                RptDeleteNewsFile(fileDb, id);
        }
        // The two databases have separate transactions and cannot commit as one. RPT.db goes first
        // because it decides the outcome; the result of the second commit is not looked at.
        transaction.Commit();
        if (fileTransaction)
            fileTransaction->TryCommit();
    } catch (const Failure&) {
        return false; // rolled back: every row and file stays
    }
    db.Close();
    fileDb.Close();
    for (const RptDocumentFiles& f : files)
        RemoveRptDocumentFiles(f);
    return true;
}

// The folder is emptied before its sub-folders, each in a transaction of its own. A failure
// further down stops the walk, but folders already emptied stay empty. The folder objects
// themselves remain in the tree.
bool RptFolderRemoveAllNewsItems(BMFolders* folder, bool withFiles, bool recursive)
{
    if (!folder)
        return false;
    if (!removeAllOf(folder, withFiles))
        return false;
    if (recursive) {
        for (const auto& [id, child] : folder->folderMap()) {
            if (!RptFolderRemoveAllNewsItems(child.get(), withFiles, true))
                return false;
        }
    }
    return true;
}

bool RptCopyRptNews(news::RSSNews* record, BMFolders* destination)
{
    if (!record || !destination)
        return false;
    // The record is turned into the copy in place, so its old state is kept for the two failure
    // paths. The key is saved and put back separately, so it is restored whatever the assignment
    // does with it.
    const news::RSSNews before = *record;
    const int key = record->key;
    // These paths must be taken before SaveContentAsFile, since the file fields are read again
    // after it to find the copy's place.
    const RptDocumentFiles old = RptDocumentFilesOf(record->FileFolder(), record->FileName(), record->FileType());
    record->storeKind = news::RSS_STORE_LIBRARY;
    if (record->SaveContentAsFile(record->link, record->FileType()).isEmpty()) {
        *record = before;
        record->key = key;
        return false;
    }
    // The copy's resources go into the folder just made for it.
    const RptDocumentFiles copy = RptDocumentFilesOf(record->FileFolder(), record->FileName(), record->FileType());
    if (!old.resourceFolder.isEmpty() && !copy.resourceFolder.isEmpty() && QFileInfo(old.resourceFolder).isDir() &&
        !QFileInfo(old.resourceFolder).isSymLink())
        core::CopyFolderTree(old.resourceFolder, copy.resourceFolder);
    // On success the record describes the copy, with its new id and the destination as its folder.
    // On failure the copied resources are deleted, because no row would name them.
    if (RptAddNewsItem(destination, record))
        return true;
    if (!copy.resourceFolder.isEmpty())
        core::DeleteFolderTree(copy.resourceFolder);
    *record = before;
    record->key = key;
    return false;
}

} // namespace library
