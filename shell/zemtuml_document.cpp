/*
 * Turns a handed-over XML document into a ZemtuMLDocument record and acts on it through the main
 * window. A file passes a size check, is loaded into a DOM and is walked by one reader function
 * per element, each filling its part of the record and ignoring names it doesn't know. A part that
 * breaks a rule throws ReadFailure, which ends either one list of links or the whole parse. The
 * opener then goes by the recorded kind: a single link or the backup record is sent as a message
 * to the window found by its receiver name. InstallHandedOffDocuments has to run before documents
 * can reach this opener.
 */
#include "shell/zemtuml_document.h"

#include "core/settings.h"
#include "news/feed_reader_fetch.h"
#include "platform/messages.h"
#include "platform/xml.h"
#include "shell/handoff.h"
#include "shell/main_window_messages.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <ctime>

namespace shell {

using platform::xml::Node;
using platform::xml::NodeType;

namespace {

// A part of the document that cannot be read; caught at the part that fails for it.
struct ReadFailure {};
// Where the exception lands decides how much is lost: inside a publication's feeds it ends that
// list only, anywhere else it reaches ParseZemtuMLDocument, which answers false.
[[noreturn]] void fail()
{
    throw ReadFailure{};
}

// The attributes of a node can be read only for an element (comments and text have none).
void requireAttributes(const Node& node)
{
    if (node.type() != NodeType::Element)
        fail();
}

// Hands over each child in document order, text and comments included, so the callbacks must pick
// by name. An exception from the callback ends the walk and passes through.
template <class Fn>
void forEachChild(const Node& parent, Fn&& fn)
{
    for (Node child = parent.firstChild(); !child.isNull(); child = child.nextSibling())
        fn(child, child.nodeName());
}

// The parse result is dropped on purpose of the format: an unreadable time leaves the field as it
// was, 0 if nothing had set it.
void readTime(const Node& node, std::int64_t& time)
{
    ParseDocumentTime(node.text(), time);
}

// Children of other names are skipped, while an empty item still adds an empty string.
QStringList readList(const Node& node, const QString& itemName)
{
    QStringList out;
    forEachChild(node, [&](const Node& c, const QString& name) {
        if (name == itemName)
            out << c.text();
    });
    return out;
}

// Only the fields present are overwritten. If a member with a name and an email is followed by a
// supervisor with just a name, the record ends with role 2817, the new name and the member's
// email.
void readPerson(const Node& node, PersonInfo& person, std::int32_t role)
{
    person.role = role;
    forEachChild(node, [&](const Node& c, const QString& name) {
        if (name == QLatin1String("account"))
            person.account = c.text();
        else if (name == QLatin1String("name"))
            person.name = c.text();
        else if (name == QLatin1String("email"))
            person.email = c.text();
        else if (name == QLatin1String("link"))
            person.link = c.text();
    });
}

// Answers true when the node was a person, so that the calling reader skips its own names for it.
bool readPersonChild(const Node& c, const QString& name, PersonInfo& person)
{
    if (name == QLatin1String("member")) {
        readPerson(c, person, 2816);
        return true;
    }
    if (name == QLatin1String("supervisor")) {
        readPerson(c, person, 2817);
        return true;
    }
    return false;
}

// Just the all-lower and all-upper spellings count: "rss" and "RSS" give 1537, but "Rss" gives -1.
std::int32_t channelType(const QString& value)
{
    if (value == QLatin1String("rss") || value == QLatin1String("RSS"))
        return 1537;
    if (value == QLatin1String("atom") || value == QLatin1String("ATOM"))
        return 1538;
    if (value == QLatin1String("opml") || value == QLatin1String("OPML"))
        return 1539;
    if (value == QLatin1String("unknown") || value == QLatin1String("UNKNOWN"))
        return 1536;
    return -1;
}

ChannelInfo readChannel(const Node& node)
{
    requireAttributes(node);
    // The attribute has to exist, but its value may be anything: type="json" yields a channel of
    // type -1, while a missing type fails the channel.
    if (!node.hasAttribute(QStringLiteral("type")))
        fail();
    ChannelInfo ch;
    ch.type = channelType(node.attribute(QStringLiteral("type")));
    // Single values are replaced when an element is repeated, whereas folders, categories and tags
    // are appended, so two "tags" elements add up. A rating or voteCount that is no number becomes
    // 0.
    forEachChild(node, [&](const Node& c, const QString& name) {
        if (name == QLatin1String("publishedTime"))
            readTime(c, ch.publishedTime);
        else if (name == QLatin1String("updatedTime"))
            readTime(c, ch.updatedTime);
        else if (name == QLatin1String("panel"))
            ch.panel = c.text();
        else if (name == QLatin1String("uuid"))
            ch.uuid = c.text();
        else if (name == QLatin1String("imageLink"))
            ch.imageLink = c.text();
        else if (name == QLatin1String("title"))
            ch.title = c.text();
        else if (name == QLatin1String("description"))
            ch.description = c.text();
        else if (name == QLatin1String("link"))
            ch.link = c.text();
        else if (name == QLatin1String("comment"))
            ch.comment = c.text();
        else if (name == QLatin1String("folders"))
            ch.folders << readList(c, QStringLiteral("folder"));
        else if (name == QLatin1String("categories"))
            ch.categories << readList(c, QStringLiteral("category"));
        else if (name == QLatin1String("tags"))
            ch.tags << readList(c, QStringLiteral("tag"));
        else if (name == QLatin1String("rating"))
            ch.rating = c.text().trimmed().toFloat();
        else if (name == QLatin1String("voteCount"))
            ch.voteCount = c.text().trimmed().toInt();
        else if (name == QLatin1String("image")) {
            // The nested title, description and link belong to the image and must not overwrite
            // the channel's own fields of the same names.
            forEachChild(c, [&](const Node& i, const QString& iname) {
                if (iname == QLatin1String("title"))
                    ch.imageTitle = i.text();
                else if (iname == QLatin1String("description"))
                    ch.imageDescription = i.text();
                else if (iname == QLatin1String("link"))
                    ch.imageUrl = i.text();
            });
        }
    });
    return ch;
}

// A pack's file goes below the data root's download folder of its kind, by its base name
// only: a document never names a place of its own choosing.
QString packFilePath(const QString& subFolder, const QString& name)
{
    QString base = name;
    // Both separators become one, so that the cut below works for either kind: "..\packs/a.opml"
    // leaves "a.opml".
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Takes what follows the last slash; a name that ends in a slash gives an empty base and is
    // refused below.
    base = base.section(QLatin1Char('/'), -1);
    // Must come before the test for "." and "..", because removing a control character from
    // between two dots would otherwise create ".." after the check.
    base.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return {};
    // The limit counts UTF-8 bytes, as Linux file systems commonly do, not characters: 128
    // Cyrillic letters take 256 bytes and are refused.
    if (base.toUtf8().size() > 255)
        return {};
    QString root = core::settings().root.GGLOBALPATH;
    root.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Trailing slashes go, as the pattern below brings its own; the size test keeps a root of "/"
    // from becoming empty.
    while (root.endsWith(QLatin1Char('/')) && root.size() > 1)
        root.chop(1);
    // The three-argument form of arg replaces all places in one pass, so a "%2" or "%3" inside the
    // root or the name stays plain text.
    return QStringLiteral("%1/DownloadPacks/%2/%3").arg(root, subFolder, base);
}

// The caller names the subfolder, since the element itself doesn't say which kind of file it
// describes. A refused file name leaves filePath empty.
LocaleFileInfo readLocaleFile(const Node& node, const QString& subFolder)
{
    LocaleFileInfo info;
    forEachChild(node, [&](const Node& c, const QString& name) {
        if (name == QLatin1String("localeId"))
            info.localeId = c.text();
        else if (name == QLatin1String("localeCode"))
            info.localeCode = c.text();
        else if (name == QLatin1String("fileName"))
            info.filePath = packFilePath(subFolder, c.text());
    });
    return info;
}

PackInfo readPack(const Node& node, const QString& elementName)
{
    // The kind comes from the element's own name before the children are read, so fileName can be
    // placed anywhere among them. Other names keep kind -1 and still yield a pack.
    PackInfo pack;
    if (elementName == QLatin1String("skinPack"))
        pack.kind = 1282;
    else if (elementName == QLatin1String("langPack"))
        pack.kind = 1281;
    else if (elementName == QLatin1String("channelPack") || elementName == QLatin1String("podcastPack"))
        pack.kind = 1280;
    forEachChild(node, [&](const Node& c, const QString& name) {
        if (name == QLatin1String("title"))
            pack.title = c.text();
        else if (name == QLatin1String("description"))
            pack.description = c.text();
        else if (name == QLatin1String("entity"))
            pack.entity = c.text();
        else if (name == QLatin1String("uuid"))
            pack.uuid = c.text();
        else if (name == QLatin1String("link"))
            pack.link = c.text();
        else if (name == QLatin1String("panel"))
            pack.panel = c.text();
        else if (name == QLatin1String("localeId"))
            pack.localeId = c.text();
        else if (name == QLatin1String("localeCode"))
            pack.localeCode = c.text();
        else if (name == QLatin1String("fileName")) {
            switch (pack.kind) {
            case 1280: pack.filePath = packFilePath(QStringLiteral("config"), c.text()); break;
            case 1281: pack.filePath = packFilePath(QStringLiteral("translations"), c.text()); break;
            case 1282: pack.filePath = packFilePath(QStringLiteral("styles"), c.text()); break;
            default: pack.filePath = c.text(); break; // no place of ours: kept as the text it is
            }
        } else if (name == QLatin1String("defaultChannel"))
            pack.defaultChannel = readLocaleFile(c, QStringLiteral("config"));
        else if (name == QLatin1String("defaultPodcast"))
            pack.defaultPodcast = readLocaleFile(c, QStringLiteral("config"));
        else if (name == QLatin1String("defaultLang"))
            pack.defaultLanguage = readLocaleFile(c, QStringLiteral("translations"));
    });
    return pack;
}

// Feeds and packs exclude each other: the later element sets linksKind and empties the other list.
// Packs followed by feeds end as LINKS_FEEDS with no packs.
void readPublication(const Node& node, PublicationInfo& pub)
{
    forEachChild(node, [&](const Node& c, const QString& name) {
        if (readPersonChild(c, name, pub.person))
            return;
        if (name == QLatin1String("uuid"))
            pub.uuid = c.text();
        else if (name == QLatin1String("title"))
            pub.title = c.text();
        else if (name == QLatin1String("description"))
            pub.description = c.text();
        else if (name == QLatin1String("createdTime"))
            readTime(c, pub.createdTime);
        else if (name == QLatin1String("publishedTime"))
            readTime(c, pub.publishedTime);
        else if (name == QLatin1String("updatedTime"))
            readTime(c, pub.updatedTime);
        else if (name == QLatin1String("rating"))
            pub.rating = c.text().trimmed().toFloat();
        else if (name == QLatin1String("votes"))
            pub.votes = c.text().trimmed().toInt();
        else if (name == QLatin1String("downloads"))
            pub.downloads = c.text().trimmed().toInt();
        else if (name == QLatin1String("categories"))
            pub.categories << readList(c, QStringLiteral("category"));
        else if (name == QLatin1String("tags"))
            pub.tags << readList(c, QStringLiteral("tag"));
        else if (name == QLatin1String("feeds")) {
            // Set before the channels are read, so an empty or broken list still counts as a
            // publication of feeds.
            pub.linksKind = LINKS_FEEDS;
            // Every node is a channel, comments and text included; the first that fails ends
            // the list and keeps what was read before it.
            for (Node f = c.firstChild(); !f.isNull(); f = f.nextSibling()) {
                try {
                    // The channel is added only after readChannel has returned, so a half-read one
                    // never enters the list.
                    pub.channels.push_back(readChannel(f));
                } catch (const ReadFailure&) {
                    break;
                }
            }
            pub.packs.clear();
        } else if (name == QLatin1String("packs")) {
            pub.linksKind = LINKS_PACKS;
            for (Node p = c.firstChild(); !p.isNull(); p = p.nextSibling()) {
                try {
                    pub.packs.push_back(readPack(p, p.nodeName()));
                } catch (const ReadFailure&) {
                    break;
                }
            }
            pub.channels.clear();
        }
    });
}

// Recursion carries the depth: the "folders" element is 0 and the folders directly in it are 1.
// With the limit of 16, a folder at depth 17 fails the whole document, which also bounds the use
// of the stack.
news::BackupFolder readFolder(const Node& node, int depth)
{
    requireAttributes(node);
    if (depth > kMaxZemtuMLFolderDepth)
        fail();
    news::BackupFolder folder;
    // hasName tells an empty name from a missing one; a folder without a name is accepted.
    if (node.hasAttribute(QStringLiteral("name"))) {
        folder.hasName = true;
        folder.name = node.attribute(QStringLiteral("name"));
    }
    forEachChild(node, [&](const Node& c, const QString& name) {
        if (name == QLatin1String("folder")) {
            folder.folders.push_back(readFolder(c, depth + 1));
        } else if (name == QLatin1String("feed")) {
            // Stricter than the channels of a publication: a feed without a type isn't skipped but
            // fails the entire folder tree.
            requireAttributes(c);
            if (!c.hasAttribute(QStringLiteral("type")))
                fail();
            // The type is kept as the text in the document, not mapped to a number as channelType
            // does.
            news::BackupFeed feed;
            feed.type = c.attribute(QStringLiteral("type"));
            forEachChild(c, [&](const Node& f, const QString& fname) {
                if (fname == QLatin1String("title"))
                    feed.title = f.text();
                else if (fname == QLatin1String("link"))
                    feed.link = f.text();
                else if (fname == QLatin1String("referenceLink"))
                    feed.referenceLink = f.text();
            });
            folder.feeds.push_back(std::move(feed));
        }
    });
    return folder;
}

// Both time elements write to the same field, so the last readable one in document order stands.
// The root is assigned only when its whole tree was read; after a failure it keeps its former
// value.
void readBackup(const Node& node, BackupInfo& backup)
{
    forEachChild(node, [&](const Node& c, const QString& name) {
        if (readPersonChild(c, name, backup.person))
            return;
        if (name == QLatin1String("uuid"))
            backup.uuid = c.text();
        else if (name == QLatin1String("title"))
            backup.title = c.text();
        else if (name == QLatin1String("description"))
            backup.description = c.text();
        else if (name == QLatin1String("createdTime") || name == QLatin1String("updatedTime"))
            readTime(c, backup.time);
        else if (name == QLatin1String("folders"))
            backup.root = readFolder(c, 0);
    });
}

void readReply(const Node& node, ReplyInfo& reply)
{
    forEachChild(node, [&](const Node& c, const QString& name) {
        if (readPersonChild(c, name, reply.person))
            return;
        if (name == QLatin1String("uuid"))
            reply.uuid = c.text();
        else if (name == QLatin1String("title"))
            reply.title = c.text();
        else if (name == QLatin1String("description"))
            reply.description = c.text();
        else if (name == QLatin1String("createdTime"))
            readTime(c, reply.createdTime);
        else if (name == QLatin1String("redirectLink"))
            reply.redirectLink = c.text();
        else if (name == QLatin1String("responses")) {
            // Only "response" elements make a record here, so white space and comments between
            // them add nothing to the list.
            forEachChild(c, [&](const Node& r, const QString& rname) {
                if (rname != QLatin1String("response"))
                    return;
                // A fresh record for each response, so that a missing field is empty and not left
                // over from the one before.
                ResponseInfo response;
                forEachChild(r, [&](const Node& f, const QString& fname) {
                    if (fname == QLatin1String("code"))
                        response.code = f.text();
                    else if (fname == QLatin1String("type"))
                        response.type = f.text();
                    else if (fname == QLatin1String("statement"))
                        response.statement = f.text();
                    else if (fname == QLatin1String("detail"))
                        response.detail = f.text();
                });
                reply.responses.push_back(std::move(response));
            });
        }
    });
}

// The text of a link as the main window's hand-off handlers read it: address and UTF-16 units.
bool sendLink(std::uint32_t id, const QString& link)
{
    // Only web addresses go on: a document names no local file or script to open.
    if (!news::IsHttpAddress(link))
        return false;
    const platform::ReceiverHandle window = platform::findReceiver(QString::fromLatin1(MainWindowReceiverName));
    if (!window.isAlive())
        return false;
    // The address points into the string's own buffer and is good only while link lives unchanged,
    // so a receiver that needs the text later has to copy it. The length excludes the terminator.
    // The window's answer is not looked at: true means sent, not accepted.
    window.send(id, reinterpret_cast<platform::WParam>(link.utf16()), platform::LParam(link.size()));
    return true;
}

} // namespace

// Strips the separators and then reads by position. "2009-05-12T10:20:30Z" becomes
// "20090512T102030", 15 characters, with the hour at position 9. The output is written only on
// success, which readTime relies on.
bool ParseDocumentTime(const QString& text, std::int64_t& time)
{
    QString t = text.toUpper();
    t.remove(QLatin1Char('-'));
    t.remove(QLatin1Char(':'));
    t.remove(QLatin1Char('_'));
    t.remove(QLatin1Char('.'));
    qsizetype n = 0;
    // The scan stops at the first other character, which cuts off "Z" or "+0200". The test against
    // 128 is needed because isDigit also accepts digits of other scripts.
    while (n < t.size() && ((t[n].isDigit() && t[n].unicode() < 128) || t[n] == QLatin1Char('T')))
        ++n;
    t.truncate(n);
    // Eight digits, the T and six digits make 15. A fraction fails here, since its dot is already
    // gone: "10:20:30.5" leaves one digit too many.
    if (t.size() != 15)
        return false;
    const auto number = [&t](qsizetype at, qsizetype len) { return t.mid(at, len).toInt(); };
    const qsizetype tee = t.indexOf(QLatin1Char('T'));
    const qsizetype h = tee >= 0 ? tee + 1 : 0;
    // The structure counts years from 1900 and months from 0, so May 2009 is stored as 109 and 4.
    std::tm tm{};
    tm.tm_year = number(0, 4) - 1900;
    tm.tm_mon = number(4, 2) - 1;
    tm.tm_mday = number(6, 2);
    tm.tm_hour = number(h, 2);
    tm.tm_min = number(h + 2, 2);
    tm.tm_sec = number(h + 4, 2);
    tm.tm_isdst = 0; // daylight saving taken as not in effect
    // Reads the fields as local time and carries values out of range over instead of refusing
    // them: 31 February 2009 becomes 3 March.
    const std::time_t value = std::mktime(&tm);
    if (value == std::time_t(-1))
        return false;
    time = std::int64_t(value);
    return true;
}

// Needs a root element with an xsdVersion attribute, whatever its value. The kind is recorded
// before the matching reader runs, so it survives a failure inside that part. If several such
// parts occur, the last one sets the kind, while the records of the earlier ones stay filled.
bool ParseZemtuMLDocument(ZemtuMLDocument& document, const platform::xml::Document& dom)
{
    const Node root = dom.documentElement();
    if (root.isNull() || !root.hasAttribute(QStringLiteral("xsdVersion")))
        return false;
    document.xsdVersion = root.attribute(QStringLiteral("xsdVersion"));
    try {
        forEachChild(root, [&](const Node& c, const QString& name) {
            if (name == QLatin1String("signature")) {
                document.signature = c.text();
            } else if (name == QLatin1String("publication")) {
                document.kind = ZEMTUML_PUBLICATION;
                readPublication(c, document.publication);
            } else if (name == QLatin1String("backup")) {
                document.kind = ZEMTUML_BACKUP;
                readBackup(c, document.backup);
            } else if (name == QLatin1String("reply")) {
                document.kind = ZEMTUML_REPLY;
                readReply(c, document.reply);
            } else if (name == QLatin1String("copyright")) {
                document.copyright = c.text();
            }
        });
    } catch (const ReadFailure&) {
        return false;
    }
    return true;
}

bool LoadZemtuMLBytes(const QByteArray& bytes, ZemtuMLDocument& document)
{
    // Checked before the parser sees the data, so that an oversized document costs no parsing.
    if (bytes.size() > kMaxZemtuMLBytes)
        return false;
    platform::xml::Document dom;
    if (dom.isNull() || !dom.loadBytes(bytes))
        return false;
    return ParseZemtuMLDocument(document, dom);
}

bool LoadZemtuMLFile(const QString& path, ZemtuMLDocument& document)
{
    QFile file(path);
    // Only regular files, or links to them, are opened; a folder is refused.
    if (!QFileInfo(path).isFile() || file.size() > kMaxZemtuMLBytes || !file.open(QIODevice::ReadOnly))
        return false;
    // Asks for one byte above the limit, so that a file that grew after the size check is noticed:
    // 1048577 bytes come back and LoadZemtuMLBytes refuses them instead of parsing a cut-off text.
    const QByteArray bytes = file.read(kMaxZemtuMLBytes + 1);
    return LoadZemtuMLBytes(bytes, document);
}

bool OpenDocumentChannelLinks(const ZemtuMLDocument& document)
{
    // Asked first, so that a missing main window gives false even when there is nothing to send.
    if (!platform::findReceiver(QString::fromLatin1(MainWindowReceiverName)).isAlive())
        return false;
    const auto& channels = document.publication.channels;
    if (channels.size() != 1)
        return true;
    const ChannelInfo& channel = channels.front();
    // The panel chooses the message, not the channel's type; any other panel, an empty one
    // included, goes out as a plain address to open.
    const std::uint32_t id = channel.panel == QLatin1String("rss")       ? WM_HANDOFF_SUBSCRIBE_NEWS_URL
                             : channel.panel == QLatin1String("podcast") ? WM_HANDOFF_SUBSCRIBE_PODCAST_URL
                                                                          : WM_HANDOFF_OPEN_URL;
    return sendLink(id, channel.link);
}

bool OpenDocumentPackLinks(const ZemtuMLDocument& document)
{
    if (!platform::findReceiver(QString::fromLatin1(MainWindowReceiverName)).isAlive())
        return false;
    const auto& packs = document.publication.packs;
    if (packs.size() != 1)
        return true;
    const PackInfo& pack = packs.front();
    // The panel decides here as well, with a general import as the fallback. Just the pack's link
    // is sent; its kind and filePath play no part.
    const std::uint32_t id = pack.panel == QLatin1String("rss")       ? WM_HANDOFF_IMPORT_NEWS_OPML_URL
                             : pack.panel == QLatin1String("podcast") ? WM_HANDOFF_IMPORT_PODCAST_OPML_URL
                                                                       : WM_HANDOFF_IMPORT_OPML_URL;
    return sendLink(id, pack.link);
}

int OpenZemtuMLDocument(const QString& path)
{
    ZemtuMLDocument document;
    LoadZemtuMLFile(path, document); // the kind the parse recorded decides, not this result
    switch (document.kind) {
    case ZEMTUML_PUBLICATION:
        if (document.publication.linksKind == LINKS_FEEDS)
            return OpenDocumentChannelLinks(document) ? 1 : 0;
        if (document.publication.linksKind == LINKS_PACKS)
            return OpenDocumentPackLinks(document) ? 1 : 0;
        return 0;
    // The window gets the address of the local record, which is gone once this function returns,
    // so the handler must not keep the pointer. It answers 0 for success, which is turned into
    // this function's 1.
    case ZEMTUML_BACKUP: {
        const platform::ReceiverHandle window = platform::findReceiver(QString::fromLatin1(MainWindowReceiverName));
        if (!window.isAlive())
            return 0;
        const platform::MsgResult answer =
            window.send(WM_HANDOFF_IMPORT_BACKUP, reinterpret_cast<platform::WParam>(&document), 0);
        return answer == 0 ? 1 : 0;
    }
    // A reply asks for no action, so recognising it is enough to count as handled.
    case ZEMTUML_REPLY:
        return 1;
    default:
        return 0;
    }
}

void InstallHandedOffDocuments()
{
    // The operations are registered before the opener is set, so that a backup can't be opened
    // ahead of the import it leads to.
    news::RegisterOpmlOperations();
    SetHandedOffDocumentOpener(&OpenZemtuMLDocument);
}

} // namespace shell
