#include "library/rpt_folder_store.h"

#include "core/file_helpers.h"
#include "library/rpt_store_support.h"
#include "news/store_paths.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace library {

using store::SQLiteConnection;
using store::SQLiteResultSet;

namespace {

// The Linux reading of a file that carries no attribute but the plain one: a regular file, not
// a link, not hidden, not read-only.
bool isPlainFile(const QFileInfo& info)
{
    return !info.isSymLink() && info.isFile() && !info.fileName().startsWith(QLatin1Char('.')) &&
           info.permission(QFile::WriteOwner);
}

} // namespace

void SyncRptDocumentFiles()
{
    const QString documents = platform::joinPath(news::ScrapbookFolder(), QStringLiteral("Documents"));
    SQLiteConnection db;
    if (!store::OpenQuiet(db, store::RptDbFile()))
        return;

    const QFileInfoList entries = QDir(documents).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!isPlainFile(entry))
            continue;
        const QString name = entry.fileName();
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString title = dot < 0 ? name : name.left(dot);
        const QString type = dot < 0 ? QString(QLatin1String("")) : name.mid(dot + 1);
        if (title.isEmpty())
            continue;

        SQLiteResultSet rs;
        const int code = store::Exec(db, QStringLiteral("SELECT COUNT(*) FROM RPTDocument WHERE doc_Filename=? AND doc_Filetype=?"),
                                     rs, {title, type});
        if (store::NoteFatal(code))
            return;
        if (!core::IsSqlSuccess(code) || rs.rowCount() == 0 || store::FirstValue(rs) != 0)
            continue; // a lookup that did not answer keeps the file

        QFile::remove(entry.filePath());
        // The resource folder is named without the type: it may still belong to a document of
        // the same name and another type.
        SQLiteResultSet named;
        const int namedCode =
            store::Exec(db, QStringLiteral("SELECT COUNT(*) FROM RPTDocument WHERE doc_Filename=?"), named, {title});
        if (store::NoteFatal(namedCode))
            return;
        if (!core::IsSqlSuccess(namedCode) || named.rowCount() == 0 || store::FirstValue(named) != 0)
            continue;
        const QString resources = platform::joinPath(documents, title);
        if (news::IsInsideFolder(resources, documents))
            core::DeleteFolderTree(resources); // a link goes, not what it points to
    }
}

} // namespace library
