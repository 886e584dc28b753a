#include "news/opml_import.h"

#include "core/db_files.h"
#include "core/db_operations.h"
#include "core/xml_component.h"
#include "news/feed_channel.h"
#include "news/feed_discovery.h"
#include "news/feed_reader_fetch.h"
#include "news/rss_db.h"
#include "news/rss_folders.h"
#include "news/store_support.h"

#include <QFile>
#include <QSet>
#include <QUrl>

#include <climits>
#include <mutex>
#include <vector>

namespace news {

using namespace news::store;
using platform::xml::Node;

namespace {

// Outlines nest no deeper than this (over all included documents), so the reading recursion
// stays bounded.
constexpr int kMaxOutlineDepth = 512;

struct ImportGlobals {
    std::mutex mutex;
    platform::ReceiverHandle progressWindow;
    QString lastError;
};

ImportGlobals& globals()
{
    static ImportGlobals g;
    return g;
}

// The failure of an import step; its text is kept for the log, never shown.
struct ImportFailure {
    QString text;
};
[[noreturn]] void failImport(const QString& text)
{
    throw ImportFailure{text};
}

// A document loaded for the import by the XML document's own loader (operation 1135).
class OpmlFileDocument : public core::xml_component {
public:
    OpmlFileDocument() : xml_component(core::XML_MODE_FILE) {}
    platform::xml::Document& doc() { return document(); }
};

QString canonical(const QString& url)
{
    const QUrl u(url.trimmed());
    return u.isValid() ? u.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments).toString() : url.trimmed();
}

// The outlines that "//outline" selects (every element so named, without a prefix), in document
// order, read by a walk of the tree: the evaluation builds and orders a set of the whole
// document, which for a list of thousands costs more than reading it. False, with nothing
// handed out, when the document holds entity references, which the walk does not read as the
// evaluation does: the caller then selects as before.
bool walkOutlines(const platform::xml::Document& document, QList<Node>& outlines)
{
    outlines.clear();
    const Node root = document.documentElement();
    Node n = root;
    while (!n.isNull()) {
        const platform::xml::NodeType type = n.type();
        if (type == platform::xml::NodeType::EntityReference) {
            outlines.clear();
            return false;
        }
        if (type == platform::xml::NodeType::Element) {
            if (n.prefixUtf8().isEmpty() && n.localNameUtf8() == "outline")
                outlines.append(n);
            if (Node child = n.firstChild(); !child.isNull()) {
                n = child;
                continue;
            }
        }
        for (;;) {
            if (n == root)
                return true;
            if (Node next = n.nextSibling(); !next.isNull()) {
                n = next;
                break;
            }
            n = n.parentNode();
        }
    }
    return true;
}

QList<Node> selectOutlines(const platform::xml::Document& document)
{
    QList<Node> outlines;
    if (!walkOutlines(document, outlines))
        outlines = document.selectNodes(QStringLiteral("//outline"));
    return outlines;
}

bool isInclude(const Node& outline)
{
    return outline.attribute(QStringLiteral("type")).compare(QLatin1String("include"), Qt::CaseInsensitive) == 0 &&
           outline.hasAttribute(QStringLiteral("url"));
}

// The includes of `document` and, depth first in document order, theirs.
void fetchIncludes(const platform::xml::Document& document, int depth, OpmlIncludes& out, QSet<QString>& visited)
{
    if (depth >= kMaxOpmlIncludeDepth)
        return;
    for (const Node& outline : selectOutlines(document)) {
        if (!isInclude(outline))
            continue;
        const QString url = outline.attribute(QStringLiteral("url")).trimmed();
        const QString key = canonical(url);
        if (!IsHttpAddress(url) || visited.contains(key))
            continue;
        if (out.fetched >= kMaxOpmlIncludes)
            return;
        visited.insert(key);
        ++out.fetched;
        auto nested = std::make_shared<platform::xml::Document>();
        XmlFetchOptions options;
        options.useDbThread = false;
        options.allowPrompt = false;
        options.allowLocalFile = false;
        if (FetchXmlDocument(GetUrlWithoutFragment(url), *nested, options).result != 1)
            continue;
        out.documents.emplace(key, nested);
        fetchIncludes(*nested, depth + 1, out, visited);
    }
}

class OpmlImport {
public:
    OpmlImport(RSSFolders* kindTarget, const QString& url, const OpmlIncludes& includes)
        : m_kindTarget(kindTarget), m_includes(includes)
    {
        m_visited.insert(canonical(url));
    }

    int skipped() const { return m_skipped; }

    // Reads the document into a new folder built apart; the folder has no id yet.
    std::unique_ptr<RSSFolders> readTopLevel(const platform::xml::Document& document, bool topLevel)
    {
        auto folder = readDocument(document, topLevel);
        readOutline(m_body, *folder, false, topLevel, 0);
        return folder;
    }

    // Writes the tree under the target in one transaction, then attaches it. True when committed.
    bool store(SQLiteConnection& db, RSSFolders* target, std::unique_ptr<RSSFolders> folder, RSSFolders** out)
    {
        std::vector<std::unique_ptr<RSSChannels>> kindChannels = std::move(m_kindChannels);
        try {
            Transaction transaction(db);
            if (!RSSDB::InsertFolderTree(db, target->id, folder.get()))
                failImport(QStringLiteral("Failed to get XML (RSS items)!"));
            for (auto& channel : kindChannels) {
                if (!RSSDB::InsertChannel(channel.get(), db, m_kindTarget->id))
                    failImport(QStringLiteral("Failed to get XML (RSS items)!"));
            }
            transaction.Commit();
        } catch (const Failure&) {
            failImport(QStringLiteral("Failed to get XML (RSS items)!"));
        }
        RSSFolders* attached = folder.get();
        if (target->AddFolder(std::move(folder)) < 0)
            attached = nullptr;
        for (auto& channel : kindChannels)
            m_kindTarget->AddChannel(std::move(channel));
        if (out)
            *out = attached;
        return true;
    }

private:
    int nextFolderKey() { return m_folderKey++; }

    std::unique_ptr<RSSFolders> newFolder(const QString& title)
    {
        auto folder = std::make_unique<RSSFolders>(false);
        folder->title = title;
        // A key of its own until its row gives it an id; ascending, so the document order holds.
        folder->id = nextFolderKey();
        return folder;
    }

    // The document element, head and body; answers the new folder and remembers the body.
    std::unique_ptr<RSSFolders> readDocument(const platform::xml::Document& document, bool topLevel)
    {
        const Node root = document.documentElement();
        if (root.isNull())
            failImport(QStringLiteral("Failed to get opml XML document!"));
        if (root.nodeName() != QLatin1String("opml"))
            failImport(QStringLiteral("illegal opml format!"));
        const Node head = childElement(root, QStringLiteral("head"));
        if (head.isNull())
            failImport(QStringLiteral("Failed to get opml.head node!"));
        QString name;
        const Node title = childElement(head, QStringLiteral("title"));
        if (!title.isNull())
            name = title.text();
        if ((!title.isNull() && name.isEmpty()) || (title.isNull() && topLevel))
            name = QStringLiteral("New Folders");
        const Node body = childElement(root, QStringLiteral("body"));
        if (body.isNull())
            failImport(QStringLiteral("Failed to get opml.body node!"));
        if (topLevel) {
            const int total = int(selectOutlines(document).size());
            if (total == 0)
                failImport(QStringLiteral("Outline tag is not exist!"));
            m_total = total;
            m_done = 0;
            m_lastPercent = -1;
        }
        m_body = body;
        return newFolder(name);
    }

    static Node childElement(const Node& parent, const QString& name)
    {
        for (Node c = parent.firstChild(); !c.isNull(); c = c.nextSibling()) {
            if (c.type() == platform::xml::NodeType::Element && c.nodeName() == name)
                return c;
        }
        return {};
    }

    // An outline that names a feed address is a channel whatever its type.
    static bool hasFeedAddress(const Node& outline)
    {
        return outline.attribute(QStringLiteral("xmlUrl")).contains(QLatin1String("://"));
    }

    void readOutline(const Node& element, RSSFolders& folder, bool readTitle, bool progress, int depth)
    {
        if (depth > kMaxOutlineDepth)
            failImport(QStringLiteral("Failed to get child folder item"));
        if (readTitle) {
            QString title;
            if (element.hasAttribute(QStringLiteral("title")))
                title = element.attribute(QStringLiteral("title"));
            else if (element.hasAttribute(QStringLiteral("text")))
                title = element.attribute(QStringLiteral("text"));
            else
                failImport(QStringLiteral("Failed to get folder attributes!"));
            if (!title.isEmpty())
                folder.title = title;
        }
        for (Node child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
            // Comments, processing instructions and stray text between outlines are skipped.
            if (child.type() != platform::xml::NodeType::Element)
                continue;
            const bool typed = child.hasAttribute(QStringLiteral("type"));
            const QString type = child.attribute(QStringLiteral("type"));
            if (type.compare(QLatin1String("rss"), Qt::CaseInsensitive) == 0 || hasFeedAddress(child)) {
                readChannel(child, folder);
            } else if (!typed || type.compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0) {
                // A folder has no type; other readers' lists mark theirs "folder".
                auto sub = newFolder(QStringLiteral("default"));
                readOutline(child, *sub, true, progress, depth + 1);
                folder.AddFolder(std::move(sub));
            } else if (type.compare(QLatin1String("include"), Qt::CaseInsensitive) == 0) {
                readInclude(child, folder, depth);
            }
            // "link" and any other type: nothing.
            if (progress)
                countProgress();
        }
    }

    void readChannel(const Node& outline, RSSFolders& folder)
    {
        auto attr = [&outline](const char* name) -> std::optional<QString> {
            const QString n = QString::fromLatin1(name);
            if (!outline.hasAttribute(n))
                return std::nullopt;
            return outline.attribute(n);
        };
        // Each attribute read once: a list has thousands of these.
        auto first = [&attr](const char* name, const char* fallback) {
            std::optional<QString> value = attr(name);
            return value ? value : attr(fallback);
        };
        const auto text = first("text", "title");
        if (!text)
            failImport(QStringLiteral("Failed to get 'text' attributes!"));
        const auto xmlUrl = first("xmlUrl", "url");
        if (!xmlUrl)
            failImport(QStringLiteral("Failed to get 'xmlUrl/url' attributes!"));
        std::optional<QString> htmlUrl = attr("htmlUrl");
        if (!htmlUrl)
            htmlUrl = xmlUrl;
        QString title = text->isEmpty() ? QString() : *text;
        const QString address = xmlUrl->isEmpty() ? QString() : *xmlUrl;
        const QString site = htmlUrl->isEmpty() ? QString() : *htmlUrl;
        int channelKind = 0;
        if (const auto kind = attr("chnType"))
            channelKind = kind->trimmed().toInt();
        // A channel without feed address is left out; the import goes on.
        if (address.isEmpty())
            return;
        // Only web feeds become channels: a file:, javascript: or other address is counted and
        // left out.
        if (!IsHttpAddress(address)) {
            ++m_skipped;
            return;
        }
        // Other readers export subscriptions without titles; the address names them then.
        if (title.isEmpty())
            title = address;
        RSSChannels* made = nullptr;
        if (channelKind != 0) {
            if (!m_kindTarget)
                failImport(QStringLiteral("root folder is null"));
            made = m_kindChannels.emplace_back(std::make_unique<RSSChannels>()).get();
        } else {
            // The new channel has no id yet: found by its key, not looked up by id.
            made = folder.channelMap().find(folder.CreateChannel())->second.get();
        }
        made->title = title;
        made->xmlUrl = address;
        made->htmlUrl = site;
        made->channelKind = channelKind;
    }

    // A nested document, fetched beforehand (http(s) only, each address once, bounded depth and
    // number). Its outcome does not change the import; what it read before a failure stays.
    void readInclude(const Node& outline, RSSFolders& folder, int depth)
    {
        if (!outline.hasAttribute(QStringLiteral("url")))
            return;
        const QString url = outline.attribute(QStringLiteral("url")).trimmed();
        if (!IsHttpAddress(url) || m_includeDepth >= kMaxOpmlIncludeDepth)
            return;
        const QString key = canonical(url);
        if (m_visited.contains(key))
            return;
        m_visited.insert(key);

        const auto fetched = m_includes.documents.find(key);
        if (fetched == m_includes.documents.end())
            return;
        const platform::xml::Document& nested = *fetched->second;
        ++m_includeDepth;
        const Node savedBody = m_body;
        std::unique_ptr<RSSFolders> sub;
        try {
            sub = readDocument(nested, false);
            readOutline(m_body, *sub, false, false, depth + 1);
        } catch (const ImportFailure&) {
        }
        m_body = savedBody;
        --m_includeDepth;
        // A nested document without a name makes a folder the store refuses.
        if (sub && !sub->title.isEmpty())
            folder.AddFolder(std::move(sub));
    }

    void countProgress()
    {
        if (m_total <= 0)
            return;
        if (m_done < m_total)
            ++m_done;
        // The window hears of each new percentage, not of every outline.
        const int percent = int(std::int64_t(m_done) * 100 / m_total);
        if (percent == m_lastPercent)
            return;
        m_lastPercent = percent;
        platform::ReceiverHandle window;
        {
            std::lock_guard lock(globals().mutex);
            window = globals().progressWindow;
        }
        if (window.isAlive())
            window.post(static_cast<std::uint32_t>(OpmlImportMessage::WM_IMPORT_PROGRESS), 0, platform::LParam(percent));
    }

    RSSFolders* m_kindTarget;
    const OpmlIncludes& m_includes;
    int m_skipped = 0;
    std::vector<std::unique_ptr<RSSChannels>> m_kindChannels;
    QSet<QString> m_visited;
    Node m_body;
    int m_includeDepth = 0;
    int m_folderKey = INT_MIN / 2;
    int m_total = 0;
    int m_done = 0;
    int m_lastPercent = -1;
};

void setLastError(const QString& text)
{
    std::lock_guard lock(globals().mutex);
    globals().lastError = text;
}

using FolderReadHook = std::function<void(const RSSFolders&)>;

// Steps 4 to 8 of both imports, once the document has loaded.
bool importLoaded(const platform::xml::Document& document, const QString& url, RSSFolders* target, RSSFolders* kindTarget,
                  bool topLevel, RSSFolders** newFolder, const OpmlIncludes* includes, int* skipped,
                  const FolderReadHook* onFolderRead = nullptr)
{
    // Called directly, the includes are fetched here, before the store is opened.
    std::shared_ptr<const OpmlIncludes> own;
    if (!includes) {
        own = FetchOpmlIncludes(document, url);
        includes = own.get();
    }
    SQLiteConnection db;
    const QString path = core::RssDbPath();
    if (!core::FileExists(path)) {
        NoteOpenFailure(path);
        failImport(QStringLiteral("RSS.db is not exist;"));
    }
    if (!OpenQuiet(db, path))
        failImport(QStringLiteral("connect rss.db failed;"));
    OpmlImport import(kindTarget, url, *includes);
    std::unique_ptr<RSSFolders> folder = import.readTopLevel(document, topLevel);
    if (skipped)
        *skipped = import.skipped();
    if (onFolderRead && *onFolderRead)
        (*onFolderRead)(*folder);
    return import.store(db, target, std::move(folder), newFolder);
}

template <class Fn>
bool runImport(Fn&& fn)
{
    try {
        const bool ok = fn();
        setLastError(QString());
        return ok;
    } catch (const ImportFailure& f) {
        setLastError(f.text);
        return false;
    }
}

} // namespace

std::shared_ptr<const OpmlIncludes> FetchOpmlIncludes(const platform::xml::Document& document, const QString& url)
{
    auto out = std::make_shared<OpmlIncludes>();
    QSet<QString> visited{canonical(url)};
    fetchIncludes(document, 0, *out, visited);
    return out;
}

bool MayNameOpmlIncludes(const QByteArray& document)
{
    QByteArrayView bytes(document);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // UTF-16 and UTF-32 have zero bytes; EBCDIC and the like do not start with an ASCII "<".
    if (bytes.contains('\0'))
        return true;
    qsizetype first = 0;
    while (first < bytes.size() && (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\r' || bytes[first] == '\n'))
        ++first;
    if (first == bytes.size() || bytes[first] != '<')
        return true;
    // A declared encoding that may write ASCII letters other than as ASCII bytes (UTF-7, say).
    if (bytes.sliced(first).startsWith("<?xml")) {
        const qsizetype close = bytes.indexOf("?>", first);
        const QByteArray declaration = (close < 0 ? bytes.sliced(first) : bytes.sliced(first, close - first)).toByteArray().toLower();
        const qsizetype at = declaration.indexOf("encoding");
        if (at >= 0) {
            qsizetype quote = at;
            while (quote < declaration.size() && declaration[quote] != '"' && declaration[quote] != '\'')
                ++quote;
            if (quote == declaration.size())
                quote = -1;
            const qsizetype end = quote < 0 ? -1 : declaration.indexOf(declaration[quote], quote + 1);
            const QByteArray name = end < 0 ? QByteArray() : declaration.mid(quote + 1, end - quote - 1).trimmed();
            const bool asciiBytes = name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii" ||
                                    name.startsWith("iso-8859-") || name.startsWith("windows-125") || name == "latin1";
            if (!asciiBytes)
                return true;
        }
    }
    // Character references and entities (declared only in a document type) may spell the type.
    if (bytes.contains("&#") || bytes.contains("<!DOCTYPE"))
        return true;
    // An include outline has the type "include", in any case.
    static constexpr char kWord[] = "include";
    for (qsizetype i = 0; i + 7 <= bytes.size(); ++i) {
        qsizetype k = 0;
        while (k < 7 && (bytes[i + k] | 0x20) == kWord[k])
            ++k;
        if (k == 7)
            return true;
    }
    return false;
}

std::shared_ptr<const OpmlIncludes> FetchOpmlIncludes(const QString& url)
{
    // A file of the user's that cannot name an include needs no reading as a document here.
    if (url.startsWith(QLatin1Char('/'))) {
        QFile file(url);
        if (file.open(QIODevice::ReadOnly) && file.size() <= MaxFeedBodyBytes() && !MayNameOpmlIncludes(file.readAll()))
            return std::make_shared<OpmlIncludes>();
    }
    platform::xml::Document document;
    XmlFetchOptions options;
    options.useDbThread = false;
    options.allowPrompt = false;
    options.allowLocalFile = true; // the document the user chose
    if (url.isEmpty() || FetchXmlDocument(GetUrlWithoutFragment(url), document, options).result != 1)
        return std::make_shared<OpmlIncludes>();
    return FetchOpmlIncludes(document, url);
}

namespace {

// 1135's load: the XML document itself, without encoding repair.
bool loadPlain(const QString& url, platform::xml::Document& document)
{
    OpmlFileDocument loader;
    if (url.isEmpty() || loader.Load(url) != 0)
        return false;
    document = loader.doc();
    return true;
}

// 1136's load: 1, or the negative load result.
std::int32_t loadWithEncoding(const QString& url, platform::xml::Document& document)
{
    return url.isEmpty() ? 0 : LoadXmlFileWithEncoding(url, document, true, true);
}

// Imports a loaded document (none: the load failed with loadResult); 1, 0 or the load result.
// Channels of a non-zero kind go to the target itself or to its tree's root.
std::int32_t importDocument(const platform::xml::Document* document, std::int32_t loadResult, const QString& url,
                            RSSFolders* target, bool kindsToRoot, bool topLevel, RSSFolders** newFolder,
                            const OpmlIncludes* includes, int* skipped, const FolderReadHook* onFolderRead = nullptr)
{
    const bool ok = runImport([&] {
        if (!document || !target)
            failImport(QStringLiteral("\r\nFailed to load OPML!"));
        return importLoaded(*document, url, target, kindsToRoot ? target->GetRoot() : target, topLevel, newFolder,
                            includes, skipped, onFolderRead);
    });
    if (ok)
        return 1;
    return loadResult < 0 ? loadResult : 0;
}

} // namespace

bool ImportRssOpmlText(const QString& url, RSSFolders* target, bool topLevel, RSSFolders** newFolder,
                       const OpmlIncludes* includes, int* skipped)
{
    platform::xml::Document document;
    const bool loaded = target && loadPlain(url, document);
    return importDocument(loaded ? &document : nullptr, 0, url, target, false, topLevel, newFolder, includes, skipped) > 0;
}

std::int32_t ImportRssOpmlFile(RSSFolders* target, const QString& url, bool topLevel, RSSFolders** newFolder,
                               const OpmlIncludes* includes, int* skipped)
{
    platform::xml::Document document;
    const std::int32_t loadResult = target ? loadWithEncoding(url, document) : 0;
    return importDocument(loadResult == 1 ? &document : nullptr, loadResult, url, target, true, topLevel, newFolder,
                          includes, skipped);
}

void PreloadOpmlImport(RssImportOpmlRecord& record, bool encodingRepair)
{
    auto document = std::make_shared<platform::xml::Document>();
    record.preloaded = true;
    record.document.reset();
    record.loadResult = encodingRepair ? loadWithEncoding(record.url, *document) : (loadPlain(record.url, *document) ? 1 : 0);
    if (record.loadResult != 1) {
        record.includes = std::make_shared<OpmlIncludes>();
        return;
    }
    record.includes = FetchOpmlIncludes(*document, record.url);
    record.document = std::move(document);
}

void SetOpmlImportProgressWindow(const platform::ReceiverHandle& window)
{
    std::lock_guard lock(globals().mutex);
    globals().progressWindow = window;
}

QString LastOpmlImportError()
{
    std::lock_guard lock(globals().mutex);
    return globals().lastError;
}

// ---- backup import (operation 1195) ----

namespace {

// Builds a backup folder apart from the tree; keys ascend so the document order holds.
std::unique_ptr<RSSFolders> buildBackupFolder(const BackupFolder& source, int& key, int& skipped)
{
    // A folder without a name makes a row the store refuses: the whole import fails.
    if (!source.hasName || source.name.isEmpty())
        failImport(QStringLiteral("backup folder without name"));
    auto folder = std::make_unique<RSSFolders>(false);
    folder->title = source.name; // a title only: it never names a place on disk
    folder->id = key++;
    // Keys are unique by construction (and negative until the rows give ids).
    for (const BackupFolder& child : source.folders)
        folder->AddFolder(buildBackupFolder(child, key, skipped));
    for (const BackupFeed& feed : source.feeds) {
        if (feed.link.isEmpty())
            failImport(QStringLiteral("backup feed without link"));
        if (!IsHttpAddress(feed.link)) {
            ++skipped;
            continue;
        }
        const int channelKey = folder->CreateChannel();
        RSSChannels* channel = folder->LookupChannel(channelKey);
        channel->title = feed.title;
        channel->xmlUrl = feed.link;
        channel->htmlUrl = feed.referenceLink;
    }
    return folder;
}

void countBackupFolder(const BackupFolder& folder, BackupCounts& counts)
{
    ++counts.folders;
    for (const BackupFolder& child : folder.folders)
        countBackupFolder(child, counts);
    for (const BackupFeed& feed : folder.feeds) {
        if (IsHttpAddress(feed.link))
            ++counts.feeds;
        else
            ++counts.skipped;
    }
}

} // namespace

BackupCounts CountBackup(const BackupFolder& root)
{
    BackupCounts counts;
    // Feeds directly in the root are not imported, and the root is no folder of its own.
    for (const BackupFolder& child : root.folders)
        countBackupFolder(child, counts);
    return counts;
}

int ImportBackupFolders(const BackupFolder& root, RSSFolders* target, RSSFolders** lastFolder, int* skipped)
{
    if (lastFolder)
        *lastFolder = nullptr;
    if (skipped)
        *skipped = 0;
    if (root.hasName || !target)
        return 0;
    // Only adds: a missing store is reported, never made here.
    const QString path = core::RssDbPath();
    SQLiteConnection db;
    if (!core::FileExists(path)) {
        NoteOpenFailure(path);
        return 0;
    }
    if (!OpenQuiet(db, path))
        return 0;
    std::vector<std::unique_ptr<RSSFolders>> built;
    int skippedFeeds = 0;
    try {
        int key = INT_MIN / 2;
        for (const BackupFolder& child : root.folders)
            built.push_back(buildBackupFolder(child, key, skippedFeeds));
        Transaction transaction(db);
        for (auto& folder : built) {
            if (!RSSDB::SaveFolderTree(folder.get(), db, target->id))
                failImport(QStringLiteral("backup folder not written"));
        }
        transaction.Commit();
    } catch (const ImportFailure& f) {
        setLastError(f.text);
        return 0;
    } catch (const Failure&) {
        return 0;
    }
    // Committed: now the tree takes the new nodes.
    RSSFolders* last = nullptr;
    for (auto& folder : built) {
        RSSFolders* node = folder.get();
        if (target->AddFolder(std::move(folder)) >= 0)
            last = node;
    }
    if (lastFolder)
        *lastFolder = last;
    if (skipped)
        *skipped = skippedFeeds;
    return 1;
}

void RegisterOpmlOperations()
{
    core::RegisterDbOperation(core::DbOperation::WM_DB_RSS_IMPORT_OPML, [](const core::DbOperationArgs& args) {
        auto* r = args.record<RssImportOpmlRecord>();
        if (!r)
            return core::DbStoreAnswer::failure();
        r->newFolder = nullptr;
        // The database thread fetches nothing: includes come with the record or not at all.
        const OpmlIncludes none;
        const OpmlIncludes* includes = r->includes ? r->includes.get() : &none;
        if (r->preloaded)
            r->result = importDocument(r->document.get(), r->loadResult, r->url, r->folder, false, r->topLevel != 0,
                                       &r->newFolder, includes, &r->skipped, &r->onFolderRead) > 0;
        else
            r->result = ImportRssOpmlText(r->url, r->folder, r->topLevel != 0, &r->newFolder, includes, &r->skipped) ? 1 : 0;
        return r->result ? core::DbStoreAnswer::success() : core::DbStoreAnswer::failure();
    });
    core::RegisterDbOperation(core::DbOperation::WM_DB_RSS_IMPORT_OPML_FILE, [](const core::DbOperationArgs& args) {
        auto* r = args.record<RssImportOpmlRecord>();
        if (!r)
            return core::DbStoreAnswer::failure();
        r->newFolder = nullptr;
        const OpmlIncludes none;
        const OpmlIncludes* includes = r->includes ? r->includes.get() : &none;
        if (r->preloaded)
            r->result = importDocument(r->document.get(), r->loadResult, r->url, r->folder, true, r->topLevel != 0,
                                       &r->newFolder, includes, &r->skipped, &r->onFolderRead);
        else
            r->result = ImportRssOpmlFile(r->folder, r->url, r->topLevel != 0, &r->newFolder, includes, &r->skipped);
        return core::DbStoreAnswer::ofCount(r->result);
    });
    core::RegisterDbOperation(core::DbOperation::WM_DB_RSS_MIME_BACKUP_IMPORT, [](const core::DbOperationArgs& args) {
        auto* r = args.record<BackupImportRequest>();
        if (!r || !r->root)
            return core::DbStoreAnswer::failure();
        r->lastFolder = nullptr;
        r->result = ImportBackupFolders(*r->root, r->target, &r->lastFolder, &r->skipped);
        return core::DbStoreAnswer::of(r->result != 0);
    });
}

} // namespace news
