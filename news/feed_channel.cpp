/*
 * Holds a fetched feed as a channel that owns a singly linked chain of items, and fills it from an
 * address. ParseFeedFromUrl cuts the fragment, fetches the XML into a document, stores the outcome
 * in the target channel and then lets ReadFeedDocument read the feed into it. The chain, its tail
 * pointer and its count must change together, so single items join through AppendItem, and
 * filtering, clearing and handing over reset all three. An item can prepare its stored texts,
 * hashes and record ahead, texts first.
 */
#include "news/feed_channel.h"

#include "news/feed_discovery.h"
#include "news/feed_reader_fetch.h"
#include "news/feed_reader_rss.h"
#include "news/opml_import.h"
#include "news/rss_db_add_items.h"
#include "platform/xml.h"

#include <QDateTime>

namespace news {

FeedItem::FeedItem()
{
    date = QDateTime::currentSecsSinceEpoch();
    secondTime = date;
}

FeedItem::~FeedItem()
{
    // Unlink iteratively, so a long chain is not destroyed by deep recursion.
    std::unique_ptr<FeedItem> rest = std::move(next);
    while (rest)
        rest = std::move(rest->next);
}

void FeedItem::MakeRecordTexts()
{
    recordTitle = title;
    recordLink = link;
    recordDescription = description;
    recordGuid = guid;
    recordAuthor = author;
    recordSubject = subject;
    recordCommentsLink = commentsLink;
    recordTextsMade = true;
    const char* guidBytes = nullptr;
    const char* linkBytes = nullptr;
    qsizetype guidSize = 0, linkSize = 0;
    // Both texts must give UTF-8 or neither hash is made: if only the link fails, recordGuidHash
    // is 0 as well.
    recordHashesMade = recordGuid.utf8(guidBytes, guidSize) && recordLink.utf8(linkBytes, linkSize);
    recordGuidHash = recordHashesMade ? qHash(QByteArrayView(guidBytes, guidSize)) : 0;
    recordLinkHash = recordHashesMade ? qHash(QByteArrayView(linkBytes, linkSize)) : 0;
}

// Reuses the texts of MakeRecordTexts when they exist and converts title, description and link
// itself otherwise. After a change to those texts both methods must run again in that order, or
// the record keeps the old values.
void FeedItem::MakeRecord()
{
    record = RSSNews(RSSNews::FromRow{});
    record.title = recordTextsMade ? recordTitle : ItemText(title);
    record.description = recordTextsMade ? recordDescription : ItemText(description);
    record.link = recordTextsMade ? recordLink : ItemText(link);
    RSSNews::Extras& extras = record.extras();
    extras.guid = guid;
    extras.author = author;
    extras.subject = subject;
    extras.commentsLink = commentsLink;
    record.SetCommentsCount(commentsCount);
    record.updateTime = date;
    recordMade = true;
}

FeedChannel::FeedChannel()
{
    pubDate = QDateTime::currentSecsSinceEpoch();
}

FeedChannel::~FeedChannel()
{
    ClearItems();
}

void FeedChannel::AppendItem(std::unique_ptr<FeedItem> item)
{
    if (!item)
        return;
    // The item joins alone: followers it still owned would be missing from m_count and lie behind
    // m_last.
    item->next.reset();
    FeedItem* raw = item.get();
    if (m_last)
        m_last->next = std::move(item);
    else
        m_first = std::move(item);
    m_last = raw;
    ++m_count;
}

int FeedChannel::ItemCount() const
{
    return m_count;
}

// The chain is detached and rebuilt through AppendItem, so tail and count come out right: for A,
// B, C with B refused the result is A, C with count 2. While `keep` runs, the channel holds only
// the items accepted so far.
void FeedChannel::KeepItems(const std::function<bool(const FeedItem&)>& keep)
{
    std::unique_ptr<FeedItem> rest = std::move(m_first);
    m_last = nullptr;
    m_count = 0;
    while (rest) {
        std::unique_ptr<FeedItem> current = std::move(rest);
        // The followers are unhooked first, because AppendItem resets the item's next and would
        // destroy them with it.
        rest = std::move(current->next);
        if (keep(*current))
            AppendItem(std::move(current));
    }
}

void FeedChannel::ClearItems()
{
    std::unique_ptr<FeedItem> rest = std::move(m_first);
    m_last = nullptr;
    m_count = 0;
    while (rest)
        rest = std::move(rest->next);
}

void FeedChannel::TakeFrom(FeedChannel& other)
{
    // Without this test ClearItems below would destroy the very items to be taken.
    if (&other == this)
        return;
    title = other.title;
    link = other.link;
    feedUrl = other.feedUrl;
    description = other.description;
    language = other.language;
    copyright = other.copyright;
    pubDate = other.pubDate;
    ttl = other.ttl;
    validators = other.validators;
    image = std::move(other.image);
    ClearItems();
    m_first = std::move(other.m_first);
    // The tail pointer stays valid, since moving the chain changes the owner of the items and not
    // their addresses.
    m_last = other.m_last;
    m_count = other.m_count;
    other.m_last = nullptr;
    other.m_count = 0;
}

std::int32_t ParseFeedFromUrl(const QString& url, FeedChannel& target, bool allowPrompt,
                              std::shared_ptr<core::CancelToken> cancel, const FeedValidators& conditional)
{
    const QString cut = GetUrlWithoutFragment(url);

    platform::xml::Document document;
    XmlFetchOptions options;
    options.useDbThread = true;
    options.allowPrompt = allowPrompt;
    options.cancel = std::move(cancel);
    options.conditional = conditional;
    const XmlFetchOutcome fetched = FetchXmlDocument(cut, document, options);
    // Set before the result is tested, so a caller finds the detail after a failure too.
    target.fetchDetail = fetched.detail;
    target.validators = fetched.validators;
    if (fetched.result < 0)
        return fetched.result;
    if (fetched.notModified) {
        target.feedUrl = cut.toLower().startsWith(QLatin1String("http")) ? cut : url;
        return FEED_FETCH_NOT_MODIFIED;
    }

    target.feedUrl = cut.toLower().startsWith(QLatin1String("http")) ? cut : url;

    if (ReadFeedDocument(document, target) < 0)
        return FEED_FETCH_NOT_A_FEED;
    return fetched.credentialsStored ? FEED_FETCH_CREDENTIALS_STORED : FEED_FETCH_OK;
}

void StripUrlFragment(const QString& url, QString& out)
{
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    out = hash < 0 ? url : url.left(hash);
}

QString GetUrlWithoutFragment(const QString& url)
{
    if (url.isEmpty())
        return QString();
    QString out;
    StripUrlFragment(url, out);
    return out;
}

QString GetUrlQueryValue(const QString& url, const QString& name)
{
    const QString key = name + QLatin1Char('=');
    const qsizetype at = url.indexOf(key);
    if (at < 0)
        return QString();
    const qsizetype start = at + key.size();
    const qsizetype amp = url.indexOf(QLatin1Char('&'), start);
    return amp < 0 ? url.mid(start) : url.mid(start, amp - start);
}

bool IsWebPageUrl(const QString& url)
{
    // For "report.PDF#page=2" the extension is "PDF", which is looked up in lower case and found,
    // so the answer is false. An address without a dot counts as a web page.
    const qsizetype dot = url.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return true;
    QString extension = url.mid(dot + 1);
    const qsizetype hash = extension.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        extension.truncate(hash);
    return IsWebPageExtension(extension);
}

bool IsWebPageExtension(const QString& extension)
{
    // Entries must be lower-case, as the extension is lowered before the lookup.
    static const QStringList documents = {
        QStringLiteral("rdf"), QStringLiteral("dtd"), QStringLiteral("doc"),  QStringLiteral("pdf"),  QStringLiteral("ppt"),
        QStringLiteral("pps"), QStringLiteral("ps"),  QStringLiteral("rtf"),  QStringLiteral("xls"),  QStringLiteral("txt"),
        QStringLiteral("docx"), QStringLiteral("pptx"), QStringLiteral("xlsx"),
    };
    return !documents.contains(extension.toLower());
}

void RegisterFeedServices()
{
    InstallXmlEncodingLoader();
    RegisterAddNewsItemsOperation();
    RegisterOpmlOperations();
}

} // namespace news
