// The document steps that the folder operations and the document filter share: a document
// record from an RPTDocument row and the paths of a document's files. Paths come from stored
// rows, so nothing outside the library folder is ever removed.
#pragma once

#include "library/rpt_store_support.h"
#include "news/rss_news.h"

#include <QString>

namespace library {

class BMFolders;

// Fills the record from a row as a folder's document list loads it: store kind 3, id, title,
// link, both times, description, read flag, file type, file folder, file name, source, the
// owning folder and the document path.
void RptFillLoadedNewsItem(const store::Columns& columns, int row, BMFolders* folder, news::RSSNews& record);

// The main file and the resource folder of a stored document. Either is empty when the stored
// segments would name something that is not a document's own file (an empty or dotted name, a
// separator inside the name, a place outside the library folder, the Documents folder itself).
struct RptDocumentFiles {
    QString mainFile;
    QString resourceFolder;
};
RptDocumentFiles RptDocumentFilesOf(const QString& fileFolder, const QString& fileName, const QString& fileType);
// Removes the main file, then the resource folder (never following links). Failures are ignored.
void RemoveRptDocumentFiles(const RptDocumentFiles& files);

} // namespace library
