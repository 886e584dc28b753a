#include "library/rpt_document_store.h"

#include "core/file_helpers.h"
#include "news/store_paths.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>

namespace library {

using store::Columns;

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
    record.fileType = c.text(row, "doc_Filetype");
    record.fileFolder = c.text(row, "doc_Filepath");
    record.fileName = c.text(row, "doc_Filename");
    record.source = c.text(row, "doc_Source");
    record.libraryFolder = folder;
    record.BuildDocumentPath();
}

namespace {

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

RptDocumentFiles RptDocumentFilesOf(const QString& fileFolder, const QString& fileName, const QString& fileType)
{
    RptDocumentFiles files;
    const QString root = news::ScrapbookFolder();
    if (root.isEmpty() || !isPlainName(fileName))
        return files;
    const QString documents = QDir::cleanPath(platform::joinPath(root, QStringLiteral("Documents")));
    const QString resources = news::JoinStorePath(root, fileFolder, fileName);
    if (news::IsInsideFolder(resources, root) && QDir::cleanPath(resources) != documents)
        files.resourceFolder = resources;
    if (fileType.isEmpty() || isPlainName(fileName + QLatin1Char('.') + fileType)) {
        const QString main = news::JoinStorePath(root, fileFolder, fileName, fileType);
        if (news::IsInsideFolder(main, root) && QDir::cleanPath(main) != documents)
            files.mainFile = main;
    }
    return files;
}

void RemoveRptDocumentFiles(const RptDocumentFiles& files)
{
    if (!files.mainFile.isEmpty())
        QFile::remove(files.mainFile); // a link goes, not what it points to
    if (!files.resourceFolder.isEmpty())
        core::DeleteFolderTree(files.resourceFolder);
}

} // namespace library
