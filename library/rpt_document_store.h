// The library store's document operations on RPT.db: loading a folder's documents, reading,
// adding, rewriting, moving, copying and deleting documents with their files. Files are removed
// only after the rows that name them are gone for good, and only inside the library's
// Documents folder.
#pragma once

#include "library/rpt_store_support.h"
#include "news/rss_news.h"

#include <QList>
#include <QString>

#include <vector>

namespace library {

class BMFolders;

// Appends a copy of every document of the folder (row order), each with store kind 3, the
// folder as owner and its document path.
bool RptFolderLoadNewsItems(BMFolders* folder, news::RSSNewsList& list);
// Fills the record from the row of that id, with author, subject and the owning folder (when
// the loaded tree has it). A missing row succeeds and leaves the record as it is; an id below
// 1 fails.
bool RptGetNewsItem(int docId, news::RSSNews* record);
// Inserts the record into the folder: its id and owning folder are set and the folder's total
// count in memory grows by one (the folder row is written by the caller).
bool RptAddNewsItem(BMFolders* folder, news::RSSNews* record);
// Rewrites the row of the record (author and subject stay as stored).
bool RptUpdateNewsItem(news::RSSNews* record);
// Writes only the document's folder.
bool RptSetNewsFolder(BMFolders* destination, int docId);
// Moves the document: its folder, both folder rows and its row change together; the counts and
// the record's owner in memory follow only once that is committed.
bool RptMoveNewsItem(BMFolders* source, BMFolders* destination, news::RSSNews* record);
// Deletes the documents of the list with their files: all of them, or none when one fails.
bool RptRemoveNewsItems(const QList<int>& docIds);
// Deletes every document of the folder (and, recursive, of each sub-folder) and sets the
// folder's counts to 0, or changes nothing of that folder when one deletion fails.
bool RptFolderRemoveAllNewsItems(BMFolders* folder, bool withFiles, bool recursive);
// Adds a copy of the document to the folder under a fresh file name, with a copy of its
// resource folder. The caller writes the copy's main file afterwards.
bool RptCopyRptNews(news::RSSNews* record, BMFolders* destination);

// Fills the record from a row as a folder's document list loads it: store kind 3, id, title,
// link, both times, description, read flag, file type, file folder, file name, source, the
// owning folder and the document path.
void RptFillLoadedNewsItem(const store::Columns& columns, int row, BMFolders* folder, news::RSSNews& record);

// The main file and the resource folder of a stored document. Either is empty unless it lies
// strictly inside the library's Documents folder, reached without a link, and is not the
// Documents folder itself.
struct RptDocumentFiles {
    QString mainFile;
    QString resourceFolder;
};
RptDocumentFiles RptDocumentFilesOf(const QString& fileFolder, const QString& fileName, const QString& fileType);
// Removes the main file, then the resource folder (never following links). Failures are ignored.
void RemoveRptDocumentFiles(const RptDocumentFiles& files);
// True when name.type is one plain file name: neither part empty, ".", "..", holding a
// separator or a control character, and at most 255 bytes.
bool IsPlainDocumentName(const QString& fileName, const QString& fileType);

// Steps on an open RPT.db connection, inside the caller's transaction; they throw a
// store::Failure. The document's files (when `files` is given) are collected for removal
// after the commit.
void RptDeleteNewsItem(store::SQLiteConnection& db, int docId, std::vector<RptDocumentFiles>* files);
void RptDeleteNewsFile(store::SQLiteConnection& rptFileDb, int docId);
// The folder row as UpdateRptFolder writes it, with the given counts.
void RptWriteFolderRow(store::SQLiteConnection& db, const BMFolders* folder, int readCount, int docCount);

} // namespace library
