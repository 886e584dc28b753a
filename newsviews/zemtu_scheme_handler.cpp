#include "newsviews/zemtu_scheme_handler.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/module_version.h"
#include "core/settings.h"
#include "library/rpt_document_store.h"
#include "library/rpt_operations.h"
#include "news/news_operations.h"
#include "news/rss_news.h"
#include "pagekeep/content_saver.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/web/web_profile.h"
#include "platform/web/web_scheme.h"
#include "watch/watch_operations.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QWebEngineUrlRequestJob>

#include <sys/xattr.h>

#include <algorithm>

namespace shell {

namespace {

// Accepts a name that can stand as one path component: no separators of either kind, no control
// characters, not a dot entry. The 255 limit counts UTF-8 bytes, as Linux file systems do, so a
// name of 128 two-byte letters (256 bytes) is refused.
bool isPlainName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// The one path segment below the host, decoded; empty when there is not exactly one.
QString singleSegment(const QString& path)
{
    // The path arrives fully decoded, so an encoded slash counts as a separator too: "/a.png"
    // gives "a.png", "/a/b.png" gives an empty string. A bare "/" also ends up empty, and
    // isPlainName then refuses it.
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    const QString rest = path.mid(1);
    return rest.contains(QLatin1Char('/')) ? QString() : rest;
}

// An extension outside this table gives an empty array, which callers read differently: fileReply
// refuses the file, storeReply treats a library document as HTML, and resourceTypeOfName goes on
// to its own table.
QByteArray mimeOfName(const QString& name)
{
    const QString ext = QFileInfo(name).suffix().toLower();
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("htm"), "text/html"},   {QStringLiteral("html"), "text/html"},
        {QStringLiteral("css"), "text/css"},    {QStringLiteral("png"), "image/png"},
        {QStringLiteral("gif"), "image/gif"},   {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"}, {QStringLiteral("bmp"), "image/bmp"},
        {QStringLiteral("ico"), "image/x-icon"}, {QStringLiteral("webp"), "image/webp"},
    };
    return types.value(ext);
}

// Leaves `out` untouched when the file is refused. An existing file of zero bytes counts as read,
// with an empty body.
bool readRegularFile(const QString& path, QByteArray& out)
{
    const QFileInfo info(path);
    // exists() and isFile() follow links, so a link to a regular file would pass both; the
    // isSymLink() test is what refuses it.
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out = file.readAll();
    return true;
}

ZemtuReply htmlReply(const QByteArray& bytes)
{
    return ZemtuReply{"text/html", platform::web::servedHtml(DecodePageBytes(bytes)), true};
}

// A library document's pages (the document and the frames of its resource folder) load only
// from the document's own address and below: opened later, they tell no site.
ZemtuReply storedHtmlReply(const QByteArray& bytes, int documentId)
{
    const QString policy = platform::web::storedPageCsp(QUrl(StorePageUrl(news::RSS_STORE_LIBRARY, documentId)));
    return ZemtuReply{"text/html", platform::web::servedHtml(DecodePageBytes(bytes), policy), true};
}

// The extension is checked before the disk is touched, so in these folders a file whose type is
// not in the mimeOfName table is never served, even if it exists. The caller must have checked
// that `name` is a single component.
ZemtuReply fileReply(const QString& folder, const QString& name)
{
    const QByteArray mime = mimeOfName(name);
    QByteArray bytes;
    if (folder.isEmpty() || mime.isEmpty() || !readRegularFile(QDir(folder).filePath(name), bytes))
        return {};
    if (mime == "text/html")
        return htmlReply(bytes);
    return ZemtuReply{mime, bytes, true};
}

// The type a file of a stored page's resource folder was served with when it was fetched.
QByteArray recordedType(const QString& path)
{
    char value[128];
    // The attribute value carries no terminating zero, so only `length` bytes are used. A missing
    // attribute, or a value longer than the buffer, returns -1 and counts as no recorded type.
    const ssize_t length = ::getxattr(QFile::encodeName(path).constData(), "user.mime_type", value, sizeof(value));
    if (length <= 0)
        return QByteArray();
    const QByteArray type = QByteArray(value, length).trimmed().toLower();
    // Only a bare "type/subtype" passes. A value with parameters, such as "text/html;
    // charset=utf-8", does not match, and the type is then taken from the file's name.
    static const QRegularExpression form(QStringLiteral("^[a-z0-9][a-z0-9!#$&^_.+-]*/[a-z0-9][a-z0-9!#$&^_.+-]*$"));
    return form.match(QString::fromLatin1(type)).hasMatch() ? type : QByteArray();
}

// The types that a saved page's resources are shown by, by extension.
QByteArray resourceTypeOfName(const QString& name)
{
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("svg"), "image/svg+xml"}, {QStringLiteral("avif"), "image/avif"},
        {QStringLiteral("js"), "text/javascript"}, {QStringLiteral("mjs"), "text/javascript"},
        {QStringLiteral("woff"), "font/woff"},   {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("ttf"), "font/ttf"},     {QStringLiteral("otf"), "font/otf"},
        {QStringLiteral("mp4"), "video/mp4"},    {QStringLiteral("webm"), "video/webm"},
        {QStringLiteral("mp3"), "audio/mpeg"},   {QStringLiteral("ogg"), "audio/ogg"},
    };
    const QByteArray mime = mimeOfName(name);
    return mime.isEmpty() ? types.value(QFileInfo(name).suffix().toLower()) : mime;
}

// The type the system knows for the name's extension, when that extension is a word (the
// ".1" of a query's "v=3.1" would make a manual page).
QByteArray systemTypeOfName(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix();
    if (!std::any_of(suffix.cbegin(), suffix.cend(), [](QChar c) { return c.isLetter(); }))
        return QByteArray();
    // MatchExtension looks at the name alone and does not open the file. The database's default
    // type means "unknown" and becomes empty, so the search in typeOfResourceName can go on.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QByteArray() : type.name().toLatin1();
}

// A saved resource's file name holds its address's query behind a "_" ("main.css?v=3" is
// stored as "main.css_v=3"): the name before it tells the type.
QByteArray typeOfResourceName(const QString& name)
{
    // Our own table is tried on the whole name and every shortened one before the system's
    // database is asked at all, so a listed type wins over a system guess.
    for (const auto& typeOf : {resourceTypeOfName, systemTypeOfName}) {
        QByteArray mime = typeOf(name);
        // Cuts at each "_" from the left until a type is found. For "my_main.css_v=3" the whole
        // name gives nothing, "my" gives nothing, and "my_main.css" gives text/css.
        for (qsizetype at = name.indexOf(QLatin1Char('_')); mime.isEmpty() && at > 0; at = name.indexOf(QLatin1Char('_'), at + 1))
            mime = typeOf(name.left(at));
        if (!mime.isEmpty())
            return mime;
    }
    return QByteArray();
}

// A file of a library document's resource folder: the first segment must be the document's
// stored-file name, and the file must lie inside that folder after links are resolved.
ZemtuReply libraryResourceReply(const news::RSSNews& item, int documentId, const QStringList& segments)
{
    // At least two segments are needed: the document's stored name, then a path below its resource
    // folder. The first is only compared and then dropped, since RptDocumentFilesOf already
    // supplies the folder for it.
    if (segments.size() < 2 || segments.front() != item.FileName())
        return {};
    const QString folder = library::RptDocumentFilesOf(item.FileFolder(), item.FileName(), item.FileType()).resourceFolder;
    if (folder.isEmpty())
        return {};
    return ResourceFileReply(folder, segments.mid(1), documentId);
}

// Looks the id up in the database and serves the file recorded for it. News and watch items only
// set `path` and are read at the end, always as HTML; the library branch returns by itself because
// it also serves resources and other types.
ZemtuReply storeReply(const ZemtuRequest& request)
{
    QString path;
    if (request.storeKind == news::RSS_STORE_NEWS) {
        news::RssNewsFileRecord record;
        record.newsId = request.id;
        int status = 0;
        // Two things must hold: the database action itself returned 1, and the record reports a
        // result. The record and `status` are locals passed by address, and the path is read from
        // the record right after the call.
        if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_GET_NEWS_FILE, &record, reinterpret_cast<std::intptr_t>(&status)) != 1 ||
            !record.result)
            return {};
        path = record.path;
    } else if (request.storeKind == news::RSS_STORE_WATCH) {
        watch::WatchNewsFileRecord record;
        record.newsId = request.id;
        int status = 0;
        if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_WATCH_GET_NEWS_FILE, &record, reinterpret_cast<std::intptr_t>(&status)) != 1 ||
            record.result != 1)
            return {};
        path = record.path;
    } else {
        news::RSSNews item;
        library::RptGetNewsItemRecord record;
        record.docId = request.id;
        record.item = &item;
        if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_GET_NEWS_ITEM, &record) != 1 || !record.result)
            return {};
        // Only a document file inside the library's documents folder.
        path = library::RptDocumentFilesOf(item.FileFolder(), item.FileName(), item.FileType()).mainFile;
        // This comes before the resource branch, so a document without a main file path serves
        // none of its resources either.
        if (path.isEmpty())
            return {};
        if (!request.resourcePath.isEmpty())
            return libraryResourceReply(item, request.id, request.resourcePath);
        const QByteArray mime = mimeOfName(path);
        QByteArray bytes;
        if (!readRegularFile(path, bytes))
            return {};
        // A library document with an unlisted extension is shown as HTML, whereas fileReply would
        // refuse it.
        if (mime.isEmpty() || mime == "text/html")
            return storedHtmlReply(bytes, request.id);
        return ZemtuReply{mime, bytes, true};
    }
    QByteArray bytes;
    if (path.isEmpty() || !readRegularFile(path, bytes))
        return {};
    return htmlReply(bytes);
}

} // namespace

// `kind` is assigned only after all checks of its branch have passed, so each early return hands
// back a request that AnswerZemtuRequest does not answer. Query and fragment are not looked at.
ZemtuRequest MapZemtuRequest(const QUrl& url)
{
    ZemtuRequest out;
    // User info and a port have no meaning in our addresses, so an address with either one is
    // refused; port() is -1 when none is given.
    if (!url.isValid() || !platform::web::isZemtuUrl(url) || !url.userInfo().isEmpty() || url.port() != -1)
        return out;
    const QString host = url.host().toLower();
    const QString path = url.path(QUrl::FullyDecoded);
    if (host == QLatin1String("config") || host == QLatin1String("temp")) {
        const QString name = singleSegment(path);
        if (!isPlainName(name))
            return out;
        out.kind = host == QLatin1String("config") ? ZemtuRequest::Config : ZemtuRequest::Temp;
        out.fileName = name;
        return out;
    }
    if (host == QLatin1String("store")) {
        // A library document also serves its resource folder below "<id>/".
        static const QRegularExpression libraryForm(QStringLiteral("^/library/([1-9][0-9]{0,9})/(.+)$"));
        // Tried before the general form, because that one allows nothing after the id but a slash.
        // "/library/42/" has nothing behind the slash, fails here and is matched below as the
        // document itself.
        const QRegularExpressionMatch lm = libraryForm.match(path);
        if (lm.hasMatch()) {
            const QStringList segments = lm.captured(2).split(QLatin1Char('/'));
            // Each segment must be a plain name, so "..", a doubled slash or a trailing slash
            // (both give an empty segment) makes the whole address invalid.
            for (const QString& segment : segments)
                if (!isPlainName(segment))
                    return out;
            bool ok = false;
            const qlonglong id = lm.captured(1).toLongLong(&ok);
            // The pattern allows ten digits, up to 9999999999, which fits qlonglong but not int.
            // Ids above 2147483647 are refused here, before the cast could change them.
            if (!ok || id > 0x7FFFFFFF)
                return out;
            out.kind = ZemtuRequest::Store;
            out.storeKind = 3;
            out.id = int(id);
            out.resourcePath = segments;
            return out;
        }
        static const QRegularExpression form(QStringLiteral("^/(news|watch|library)/([1-9][0-9]{0,9})(/?)$"));
        const QRegularExpressionMatch m = form.match(path);
        // The closing slash is accepted only for library documents: "/library/42" and
        // "/library/42/" both work, "/news/42/" does not.
        if (!m.hasMatch() || (!m.captured(3).isEmpty() && m.captured(1) != QLatin1String("library")))
            return out;
        bool ok = false;
        const qlonglong id = m.captured(2).toLongLong(&ok);
        if (!ok || id > 0x7FFFFFFF)
            return out;
        const QString kind = m.captured(1);
        out.kind = ZemtuRequest::Store;
        out.storeKind = kind == QLatin1String("news") ? 1 : kind == QLatin1String("watch") ? 2 : 3;
        out.id = int(id);
    }
    return out;
}

QString ConfigPageUrl(const QString& fileName)
{
    // Percent-encoding keeps characters such as "#", "?" and "%" part of the name; MapZemtuRequest
    // decodes them again. A "/" in the name would come back as a separator and be refused.
    return QStringLiteral("zemtu://config/") + QString::fromUtf8(QUrl::toPercentEncoding(fileName));
}

QString StorePageUrl(int storeKind, int id)
{
    const char* kind = storeKind == 1 ? "news" : storeKind == 2 ? "watch" : "library";
    // A library page's relative references ("<name>/<file>") resolve below its own address.
    return QStringLiteral("zemtu://store/%1/%2%3").arg(QLatin1String(kind), QString::number(id),
                                                       QLatin1String(storeKind == 3 ? "/" : ""));
}

QString TempPageUrl(const QString& name)
{
    return QStringLiteral("zemtu://temp/") + QString::fromUtf8(QUrl::toPercentEncoding(name));
}

QString ErrorPageUrl()
{
    return ConfigPageUrl(QStringLiteral("dnserror.htm"));
}

// Eight lowercase hexadecimal digits and an image extension, such as "0a1b2c3d.jpg".
// AnswerZemtuRequest picks the folder by this form, so "0A1B2C3D.jpg" is looked for in the
// ordinary temp folder instead.
bool IsLeadImageName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}\\.(jpg|jpeg|png|gif|bmp|webp)$"));
    return form.match(name).hasMatch();
}

// Picks the code page in three steps: what ContentSaver_HtmlEncoding finds in the page, then a
// probe of the bytes if that gives -1 or an unsupported page, then Windows-1252, so that some text
// always comes out of the conversion.
QString DecodePageBytes(const QByteArray& bytes)
{
    int codePage = -1;
    {
        // ContentSaver_HtmlEncoding gets a bare pointer without a length, so the copy makes sure
        // of a terminating zero. The inner block frees this copy before the page is converted.
        const QByteArray zeroed = bytes + '\0';
        codePage = ContentSaver_HtmlEncoding(zeroed.constData());
    }
    if (codePage == -1 || !platform::codepage::isSupported(codePage))
        codePage = platform::codepage::ProbeCodePage(bytes, platform::codepage::WebViewProbeList());
    if (codePage == -1)
        codePage = 1252;
    return platform::codepage::toUtf16(bytes, codePage);
}

ZemtuReply AnswerZemtuRequest(const ZemtuRequest& request)
{
    switch (request.kind) {
    case ZemtuRequest::Config:
        return fileReply(QDir(platform::programDataFolder()).filePath(QStringLiteral("config")), request.fileName);
    case ZemtuRequest::Temp:
        // A lead-image name is looked up in its own folder only. If that folder's root is not set,
        // the reply is empty; there is no second try in the temp folder.
        if (IsLeadImageName(request.fileName)) {
            const QString root = platform::fromStoredPath(core::settings().root.GGLOBALPATH.get());
            return root.isEmpty() ? ZemtuReply{}
                                  : fileReply(QDir(root).filePath(QStringLiteral("Zemtu2/Temp/NewsImg")), request.fileName);
        }
        return fileReply(core::GetTempFolder(), request.fileName);
    case ZemtuRequest::Store:
        return storeReply(request);
    case ZemtuRequest::Invalid:
        break;
    }
    return {};
}

ZemtuReply ResourceFileReply(const QString& folder, const QStringList& segments, int documentId)
{
    if (folder.isEmpty() || segments.isEmpty())
        return {};
    // canonicalFilePath() resolves links and ".." and returns an empty string for a path that does
    // not exist, so a missing folder or file also fails the test below.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString path = folder + QLatin1Char('/') + segments.join(QLatin1Char('/'));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added slash makes the test stop at a folder boundary: with root "/docs/a", the file
    // "/docs/ab/x.png" would otherwise pass as lying inside.
    if (root.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')))
        return {};
    QByteArray bytes;
    // Reads the resolved path, not the requested one. A link inside the folder that points to
    // another file in it is therefore served, although readRegularFile refuses links.
    if (!readRegularFile(canonical, bytes))
        return {};
    // The type recorded for the file goes first, as the name may have no useful extension; the
    // name is only asked when nothing usable was recorded.
    QByteArray mime = recordedType(canonical);
    if (mime.isEmpty())
        mime = typeOfResourceName(QFileInfo(canonical).fileName());
    // XHTML is also sent as text/html, through the same decoding. A positive documentId adds the
    // policy of that library document; without one the page is served like any other of our pages.
    if (mime == "text/html" || mime == "application/xhtml+xml")
        return documentId > 0 ? storedHtmlReply(bytes, documentId) : htmlReply(bytes);
    // An unknown type is still served, as plain binary data, unlike in fileReply, where it means
    // not found.
    return ZemtuReply{mime.isEmpty() ? QByteArray("application/octet-stream") : mime, bytes, true};
}

ZemtuSchemeHandler::ZemtuSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void ZemtuSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    // Our own pages only. A web page's request fails before anything is looked up, with the
    // answer of a missing file: it learns nothing of which files the program made.
    if (!platform::web::isOwnSchemeRequest(job->initiator())) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Only reads: a page cannot change anything through our scheme.
    if (job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const ZemtuReply reply = AnswerZemtuRequest(MapZemtuRequest(job->requestUrl()));
    if (!reply.found) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the buffer after this method has returned, so it cannot be a local. As a
    // child of the job it lives as long as the job and is deleted with it.
    auto* buffer = new QBuffer(job);
    // The data must be set before open(), because QBuffer ignores setData() once it is open.
    buffer->setData(reply.body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(reply.mimeType, buffer);
}

// Call it once the application object exists, since that object becomes the handler's owner.
// Further calls do nothing while the handler lives; the QPointer turns null when the handler is
// deleted, and the next call then installs a new one.
void InstallZemtuSchemeHandler()
{
    static QPointer<ZemtuSchemeHandler> handler;
    if (handler)
        return;
    handler = new ZemtuSchemeHandler(QCoreApplication::instance());
    platform::web::setSchemeHandler(handler);
}

} // namespace shell
