/*
 * Reserves names and builds paths for the stored copies of news, watch and library items, tests
 * item text, deletes stored copies and duplicates records. The store kind chooses the root folder,
 * and the folder, name and type kept in the extras are joined to it, both when a name is reserved
 * and when the copy is deleted. Store kind and id must be set before a name is reserved, because
 * both feed the seed that is hashed into it.
 */
#include "news/rss_news.h"

#include "addrlib/url_util.h"
#include "core/file_helpers.h"
#include "core/md5.h"
#include "news/rss_db.h"
#include "news/store_paths.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QFile>

namespace news {

namespace {

// Renaming after a collision follows a digest chain; a bound keeps a broken folder from
// turning that into an endless loop.
constexpr int kMaxNameAttempts = 10000;

QString seedTimeText()
{
    // "%y%b%d%H%M%S" with the English month names, whatever the user's locale.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // Every part has a fixed width: 7 March 2024, 09:05:02 gives "24Mar07090502".
    return QStringLiteral("%1%2%3%4%5%6")
        .arg(QString::number(d.year() % 100).rightJustified(2, QLatin1Char('0')),
             QLatin1String(months[d.month() - 1]), QString::number(d.day()).rightJustified(2, QLatin1Char('0')),
             QString::number(t.hour()).rightJustified(2, QLatin1Char('0')),
             QString::number(t.minute()).rightJustified(2, QLatin1Char('0')),
             QString::number(t.second()).rightJustified(2, QLatin1Char('0')));
}

} // namespace

QString ShortDigestName(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    // The low byte goes first by explicit shifts, so the digest does not depend on the machine's
    // byte order: "A" gives the bytes 41 00.
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return core::CMD5Checksum::GetMD5(static_cast<std::size_t>(bytes.size()),
                                      reinterpret_cast<const std::uint8_t*>(bytes.constData()))
        .left(8);
}

QString StripHtmlTags(const QString& text)
{
    QString out;
    out.reserve(text.size());
    int pos = 0;
    // "a<b>c</b> < d" adds "a", then "c", then stops at the "<" that is never closed; the tail " <
    // d" follows, giving "ac < d".
    while (pos < text.size()) {
        const int open = text.indexOf(QLatin1Char('<'), pos);
        if (open < 0)
            break;
        const int close = text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        out += QStringView(text).mid(pos, open - pos);
        pos = close + 1;
    }
    out += QStringView(text).mid(pos);
    // Runs after the tags are gone, so an angle bracket that appears in this step is not taken for
    // the start of a tag.
    URLUtil_EscapeXmlEntity(out);
    return out;
}

// A list load holds 200,000 of these: keep the record within its budget.
static_assert(sizeof(RSSNews) <= 96, "an item record grew");

RSSNews::RSSNews() : createTime(QDateTime::currentSecsSinceEpoch()) {}

RSSNews::RSSNews(int k) : RSSNews()
{
    key = k;
}

RSSNews RSSNews::ListRowOf(const RSSNews& item)
{
    // Starting from FromRow avoids the clock read. The deferred flag is not carried over, so
    // Description() on the row never goes to the store.
    RSSNews row{FromRow{}};
    row.channel = item.channel;
    row.watch = item.watch;
    row.libraryFolder = item.libraryFolder;
    row.updateTime = item.updateTime;
    row.createTime = item.createTime;
    row.title = item.title;
    row.source = item.source;
    row.id = item.id;
    row.storeKind = item.storeKind;
    row.isRead = item.isRead;
    row.isPreload = item.isPreload;
    return row;
}

RSSNews::RSSNews(const RSSNews& other) : RSSNews()
{
    CopyFrom(other);
}

RSSNews& RSSNews::operator=(const RSSNews& other)
{
    // Without this test, self-assignment would reset the record before copying from it. The reset
    // itself is needed because CopyFrom skips null texts, which would let old ones survive.
    if (this != &other) {
        *this = RSSNews();
        CopyFrom(other);
    }
    return *this;
}

QString RSSNews::storeRoot() const
{
    switch (storeKind) {
    case RSS_STORE_NEWS:
    case RSS_STORE_WATCH:
        return RssFolder();
    case RSS_STORE_LIBRARY:
        return ScrapbookFolder();
    default:
        return QString();
    }
}

QString RSSNews::BuildFullPath()
{
    // Returns before extras() is called, so a record without a store kind does not gain a block
    // here.
    if (storeKind != RSS_STORE_NEWS && storeKind != RSS_STORE_WATCH && storeKind != RSS_STORE_LIBRARY)
        return QString();
    Extras& e = extras();
    e.folderPath = storeRoot() + platform::fromStoredPath(e.fileFolder);
    return e.folderPath;
}

void RSSNews::BuildDocumentPath()
{
    Extras& e = extras();
    e.filePath = JoinStorePath(ScrapbookFolder(), e.fileFolder, e.fileName, e.fileType);
}

QString RSSNews::BuildFileNameSeed() const
{
    // The multi-argument arg() fills all markers in one pass; chained calls would take the "%20"
    // of a link for a marker and corrupt the seed.
    return QStringLiteral("%1=%2=%3=%4").arg(link.toString(), QString::number(storeKind), seedTimeText(), QString::number(id));
}

QString RSSNews::SaveContentAsFile(const QString& newLink, const QString& type)
{
    // The extension comes from outside (a page address): only letters and digits go into a name.
    const QString safeType = SafeFileType(type);
    // Both refusals come before the first change, so a rejected call leaves the record as it was.
    if (newLink.isEmpty() || safeType.isEmpty())
        return QString();
    // Must precede the seed, which reads the link from the record.
    link = newLink;
    Extras& e = extras();
    e.fileType = safeType;

    QString name = ShortDigestName(BuildFileNameSeed());
    const QString root = storeRoot();
    switch (storeKind) {
    case RSS_STORE_NEWS:
    case RSS_STORE_WATCH: {
        e.fileFolder = storeKind == RSS_STORE_NEWS ? QStringLiteral("\\News") : QStringLiteral("\\Watch");
        // JoinStorePath adds its own slash, so the leading separator is cut off: "\News" becomes
        // "News" under the root.
        core::CreateDirectoryPath(JoinStorePath(root, QString(), e.fileFolder.mid(1)));
        for (int i = 0; i < kMaxNameAttempts && QFile::exists(JoinStorePath(root, e.fileFolder, name, e.fileType)); ++i)
            name = ShortDigestName(name);
        break;
    }
    case RSS_STORE_LIBRARY: {
        e.fileFolder = QStringLiteral("\\Documents");
        // Here creating the folder is what claims the name, whereas the news and watch branch only
        // looks for an existing file.
        for (int i = 0; i < kMaxNameAttempts; ++i) {
            const QString folder = JoinStorePath(root, e.fileFolder, name);
            const int made = core::CreateDirectoryPath(folder);
            if (made == 0) {
                // Before the first resource: the folder counts as unfinished until its row is stored.
                QFile mark(platform::joinPath(folder, QString::fromUtf16(UnfinishedSaveMarkName)));
                if (platform::openPrivateFile(mark, QIODevice::WriteOnly | QIODevice::NewOnly))
                    mark.close();
            }
            // Only a result of 17 moves on to the next name in the chain; every other result, 0
            // included, keeps the current name.
            if (made != 17)
                break;
            name = ShortDigestName(name);
        }
        break;
    }
    default:
        break;
    }
    e.fileName = name;
    // For a library item named 1a2b3c4d of type html, this is Documents/1a2b3c4d.html, beside the
    // resource folder Documents/1a2b3c4d.
    e.filePath = JoinStorePath(root, e.fileFolder, e.fileName, e.fileType);
    return e.fileName;
}

QString RSSNews::Description() const
{
    // A text held here wins over the store. A deferred one is read again on each call, since
    // nothing is cached, and only for the news kind.
    if (!m_descriptionDeferred || !description.isNull())
        return description;
    QString text;
    if (storeKind == RSS_STORE_NEWS)
        RSSDB::LoadNewsDescription(id, text);
    return text;
}

bool RSSNews::ContainsText(const QString& text) const
{
    if (text.isEmpty())
        return false;
    const QString wanted = text.toUpper();
    if (!title.isEmpty() && title.toUpper().contains(wanted))
        return true;
    // Fetched only after the title has failed to match, because a deferred description costs a
    // database read.
    const QString body = Description();
    if (!body.isEmpty())
        return StripHtmlTags(body).toUpper().contains(wanted);
    return false;
}

void RSSNews::DeleteStoredFile() const
{
    const Extras& e = readExtras();
    // With an empty name the library resource path would be the Documents folder itself, which
    // passes the containment test, and the tree delete would take every document's resources.
    if (e.fileName.isEmpty())
        return;
    const QString root = storeRoot();
    if (root.isEmpty())
        return;
    // The path segments may come from old news files: nothing outside the store's folder is deleted.
    const QString file = JoinStorePath(root, e.fileFolder, e.fileName, e.fileType);
    if (IsInsideFolder(file, root))
        QFile::remove(file);
    if (storeKind == RSS_STORE_LIBRARY) {
        // Joined without the extension, this names the resource folder, which gets its own
        // containment test before the whole tree goes.
        const QString resources = JoinStorePath(root, e.fileFolder, e.fileName);
        if (IsInsideFolder(resources, root))
            core::DeleteFolderTree(resources);
    }
}

void RSSNews::CopyFrom(const RSSNews& other)
{
    isRead = other.isRead;
    isPreload = other.isPreload;
    // Unlike the texts, a zero here does overwrite: the setter resets the value when this record
    // has a block, and creates none otherwise.
    SetDocType(other.DocType());
    channel = other.channel;
    watch = other.watch;
    libraryFolder = other.libraryFolder;
    storeKind = other.storeKind;
    id = other.id;
    updateTime = other.updateTime;
    createTime = other.createTime;
    SetCommentsCount(other.CommentsCount());
    set(title, other.title);
    set(source, other.source);
    // Our own text is dropped, because Description() would prefer it to the stored one. The
    // deferred read then relies on the id and store kind copied above.
    if (other.m_descriptionDeferred) {
        description = ItemText();
        m_descriptionDeferred = true;
    } else {
        set(description, other.description);
        if (!other.description.isNull())
            m_descriptionDeferred = false;
    }
    set(link, other.link);
    if (other.m_extras) {
        const Extras& o = *other.m_extras;
        // Fields are copied one by one so that null texts are skipped and folderPath stays out;
        // the block is never shared between records.
        for (QString Extras::*field : {&Extras::filePath, &Extras::fileFolder, &Extras::fileName, &Extras::fileType,
                                       &Extras::guid, &Extras::author, &Extras::subject, &Extras::commentsLink})
            setExtra(field, o.*field);
    }
}

} // namespace news
