#include "library/rpt_document_sync.h"

#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/schema_library.h"
#include "library/rpt_document_store.h"
#include "library/rpt_folder_store.h"
#include "library/rpt_store_support.h"
#include "news/rss_news.h"
#include "news/store_paths.h"
#include "pagekeep/content_saver.h"
#include "platform/codepage.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <atomic>

namespace library {

using store::SQLiteConnection;
using store::SQLiteResultSet;

namespace {

// Set once this run has listed the files of a repaired store: the mark goes with the sync
// that follows, so that no file is taken for a leftover in between.
std::atomic_bool g_listedThisRun{false};

QString documentsFolder() { return platform::joinPath(news::ScrapbookFolder(), QStringLiteral("Documents")); }

bool recoveryPending()
{
    const QString mark = core::RptDocumentsRecoveryMarkPath();
    return !mark.isEmpty() && QFileInfo::exists(mark);
}

// The Linux reading of a file that carries no attribute but the plain one: a regular file, not
// a link, not hidden, not read-only.
bool isPlainFile(const QFileInfo& info)
{
    return !info.isSymLink() && info.isFile() && !info.fileName().startsWith(QLatin1Char('.')) &&
           info.permission(QFile::WriteOwner);
}

// "abc.html" -> abc, html; a name without a dot has an empty type.
void splitName(const QString& name, QString& title, QString& type)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    title = dot < 0 ? name : name.left(dot);
    type = dot < 0 ? QString(QLatin1String("")) : name.mid(dot + 1);
}

// The rows that name the file (type given) or the resource folder (type null); -1 when the
// store did not answer, -2 on a fatal code (the flags are set).
qint64 rowsNaming(SQLiteConnection& db, const QString& title, const QString& type = QString())
{
    SQLiteResultSet rs;
    const int code = type.isNull()
                         ? store::Exec(db, QStringLiteral("SELECT COUNT(*) FROM RPTDocument WHERE doc_Filename=?"), rs, {title})
                         : store::Exec(db, QStringLiteral("SELECT COUNT(*) FROM RPTDocument WHERE doc_Filename=? AND doc_Filetype=?"),
                                       rs, {title, type});
    if (store::NoteFatal(code))
        return -2;
    if (!core::IsSqlSuccess(code) || rs.rowCount() == 0)
        return -1;
    return store::FirstValue(rs);
}

QString unfinishedMarkOf(const QString& folder)
{
    return platform::joinPath(folder, QString::fromUtf16(news::UnfinishedSaveMarkName));
}

bool hasUnfinishedMark(const QFileInfo& folder)
{
    if (folder.isSymLink() || !folder.isDir())
        return false;
    const QFileInfo mark(unfinishedMarkOf(folder.filePath()));
    return mark.isFile() && !mark.isSymLink();
}

// A direct sub-folder of the Documents folder that lies inside the library folder once every
// link on the way is resolved.
bool isOwnResourceFolder(const QFileInfo& folder)
{
    if (folder.isSymLink() || !folder.isDir())
        return false;
    const QString library = QFileInfo(news::ScrapbookFolder()).canonicalFilePath();
    const QString real = folder.canonicalFilePath();
    return !library.isEmpty() && !real.isEmpty() && news::IsInsideFolder(real, library) &&
           QFileInfo(real).absolutePath() == QFileInfo(documentsFolder()).canonicalFilePath();
}

QString decodeEntities(const QString& text)
{
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|amp|lt|gt|quot|apos|nbsp);"));
    QString out;
    qsizetype from = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        const QString name = m.captured(1);
        char32_t c = 0;
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X")))
            c = name.mid(2).toUInt(nullptr, 16);
        else if (name.startsWith(QLatin1Char('#')))
            c = name.mid(1).toUInt();
        else
            c = name == QLatin1String("amp")    ? U'&'
                : name == QLatin1String("lt")   ? U'<'
                : name == QLatin1String("gt")   ? U'>'
                : name == QLatin1String("quot") ? U'"'
                : name == QLatin1String("apos") ? U'\''
                                                : U' ';
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            out += m.captured(0);
        else
            out += QString::fromUcs4(&c, 1);
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

QString decodePage(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const int codePage = ContentSaver_HtmlEncoding(bytes.constData());
    if (codePage != -1 && codePage != platform::codepage::kUtf8 && platform::codepage::isSupported(codePage))
        return platform::codepage::toUtf16(bytes, codePage);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() && codePage == -1 ? platform::codepage::toUtf16(bytes, 1252) : text;
}

// The title a saved page gives itself; empty when it names none.
QString pageTitle(const QString& path, const QString& type)
{
    if (!type.contains(QLatin1String("htm"), Qt::CaseInsensitive))
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = decodePage(file.read(1024 * 1024));
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = title.match(text);
    return m.hasMatch() ? decodeEntities(m.captured(1)).simplified() : QString();
}

// The root's child that receives listed files, made when there is none; -1 on failure.
int recoveredFolderId()
{
    const QString title = LoadText(30650);
    {
        SQLiteConnection db;
        if (!store::OpenQuiet(db, store::RptDbFile()))
            return -1;
        SQLiteResultSet rs;
        const int code = store::Exec(
            db, QStringLiteral("SELECT folder_id FROM RPTFolder WHERE folder_parentid=1 AND folder_title=? ORDER BY folder_id LIMIT 1"),
            rs, {title});
        if (store::NoteFatal(code) || !core::IsSqlSuccess(code))
            return -1;
        if (rs.rowCount() > 0)
            return static_cast<int>(store::FirstValue(rs));
    }
    BMFolders root(true, 1);
    return RptAddFolderItem(&root, title);
}

// 0 when the folder went or stays, -1 on a fatal code.
int sweepUnfinishedFolder(SQLiteConnection& db, const QFileInfo& folder)
{
    const qint64 rows = rowsNaming(db, folder.fileName());
    if (rows == -2)
        return -1;
    if (rows < 0)
        return 0; // a lookup that did not answer keeps the folder
    if (rows > 0) {
        // The row was stored and the kill came before the mark went: a finished document.
        QFile::remove(unfinishedMarkOf(folder.filePath()));
        return 0;
    }
    if (isOwnResourceFolder(folder))
        core::DeleteFolderTree(folder.filePath()); // a link inside goes, not what it points to
    return 0;
}

} // namespace

bool RecoverRptDocumentFiles()
{
    g_listedThisRun = false;
    if (!recoveryPending())
        return false;
    const QString documents = documentsFolder();
    QFileInfoList unlisted;
    {
        SQLiteConnection db;
        if (!store::OpenQuiet(db, store::RptDbFile()))
            return false;
        const QFileInfoList entries =
            QDir(documents).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (entry.isSymLink() || !entry.isFile() || entry.fileName().startsWith(QLatin1Char('.')))
                continue;
            QString title, type;
            splitName(entry.fileName(), title, type);
            // Only what the library itself could have named; anything else stays as it is.
            if (type.isEmpty() || !IsPlainDocumentName(title, type))
                continue;
            const qint64 rows = rowsNaming(db, title, type);
            if (rows < 0)
                return false;
            if (rows == 0)
                unlisted << entry;
        }
    }
    if (!unlisted.isEmpty()) {
        const int folderId = recoveredFolderId();
        if (folderId < 1)
            return false;
        BMFolders folder(false, folderId);
        for (const QFileInfo& entry : unlisted) {
            QString name, type;
            splitName(entry.fileName(), name, type);
            news::RSSNews record;
            record.storeKind = news::RSS_STORE_LIBRARY;
            record.link = QUrl::fromLocalFile(entry.absoluteFilePath()).toString();
            const QString title = pageTitle(entry.filePath(), type);
            record.title = title.isEmpty() ? entry.fileName() : title;
            record.SetFilePath(QStringLiteral("\\Documents"));
            record.SetFileName(name);
            record.SetFileType(type);
            record.createTime = entry.lastModified().toSecsSinceEpoch();
            record.updateTime = record.createTime;
            if (!RptAddNewsItem(&folder, &record))
                return false; // the mark stays: the next start lists the rest
        }
        RptRecountFolders();
    }
    g_listedThisRun = true;
    return true;
}

void SyncRptDocumentFiles()
{
    const QString documents = documentsFolder();
    SQLiteConnection db;
    if (!store::OpenQuiet(db, store::RptDbFile()))
        return;

    // A store just repaired or made new has lost rows: no file is known to be a leftover.
    if (recoveryPending()) {
        if (g_listedThisRun.exchange(false))
            QFile::remove(core::RptDocumentsRecoveryMarkPath());
        return;
    }
    // Nor when no document row is left at all: that is what a new or rebuilt store looks like.
    SQLiteResultSet any;
    const int anyCode = store::Exec(db, QStringLiteral("SELECT doc_id FROM RPTDocument LIMIT 1"), any);
    if (store::NoteFatal(anyCode))
        return;
    const bool rowsKnown = core::IsSqlSuccess(anyCode) && any.rowCount() > 0;

    const QFileInfoList entries = QDir(documents).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // A save killed before its row was stored left its folder marked.
        if (hasUnfinishedMark(entry)) {
            if (sweepUnfinishedFolder(db, entry) < 0)
                return;
            continue;
        }
        if (!rowsKnown || !isPlainFile(entry))
            continue;
        QString title, type;
        splitName(entry.fileName(), title, type);
        if (title.isEmpty())
            continue;

        const qint64 rows = rowsNaming(db, title, type);
        if (rows == -2)
            return;
        if (rows != 0)
            continue; // a lookup that did not answer keeps the file

        QFile::remove(entry.filePath());
        // The resource folder is named without the type: it may still belong to a document of
        // the same name and another type.
        const qint64 named = rowsNaming(db, title);
        if (named == -2)
            return;
        if (named != 0)
            continue;
        const QString resources = platform::joinPath(documents, title);
        if (news::IsInsideFolder(resources, documents))
            core::DeleteFolderTree(resources); // a link goes, not what it points to
    }
}

} // namespace library
