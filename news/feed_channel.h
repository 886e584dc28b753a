// One fetched web feed (FeedChannel with its image and items), the fetch that fills it
// (ParseFeedFromUrl) and the small URL helpers that other workspaces share.
#pragma once

#include "news/item_text.h"
#include "news/rss_news.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace core {
class CancelToken;
}

namespace news {

// What a server said of a feed's version: the ETag and Last-Modified of its answer, sent back
// as If-None-Match and If-Modified-Since so that an unchanged feed answers 304 without a body.
struct FeedValidators {
    QString etag;
    QString lastModified;
    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
    bool operator==(const FeedValidators&) const = default;
};

struct FeedImage {
    QString title;
    QString link;
    QString url;
    QString description;
};

class FeedItem {
public:
    FeedItem();
    virtual ~FeedItem();
    FeedItem(const FeedItem&) = delete;
    FeedItem& operator=(const FeedItem&) = delete;

    QString title;
    QString link;
    QString subject;
    QString description;
    QString guid;
    QString author;
    std::int32_t commentsCount = 0;
    QString commentsLink;
    std::int64_t date = 0;       // seconds since 1970; the construction time until a reader sets it
    std::int64_t secondTime = 0; // the construction time, carried along

    // Title, link and description as a stored record holds them, made ahead on the thread that
    // read the feed (MakeRecordTexts), so that the store step does not convert them; each is
    // what ItemText(title) etc. would make. The other texts the store writes, in the same form:
    // their UTF-8 is bound from there.
    ItemText recordTitle, recordLink, recordDescription;
    ItemText recordGuid, recordAuthor, recordSubject, recordCommentsLink;
    bool recordTextsMade = false;
    // The hashes of recordGuid's and recordLink's UTF-8 (qHash, seed 0), for the store's test of
    // an item twice in its feed; 0 with the flag clear where a text is kept as UTF-16.
    std::size_t recordGuidHash = 0, recordLinkHash = 0;
    bool recordHashesMade = false;
    // Makes them (again, should the texts have changed since).
    void MakeRecordTexts();
    // The stored record's fields that come from the item alone (its texts as made above, its
    // extras, count and date), made ahead on the same thread (MakeRecord, after the texts): the
    // store takes it for the item it stores, and fills in the rest.
    RSSNews record{RSSNews::FromRow{}};
    bool recordMade = false;
    void MakeRecord();

    FeedItem* Next() const { return next.get(); }

private:
    friend class FeedChannel;
    std::unique_ptr<FeedItem> next;
};

class FeedChannel {
public:
    FeedChannel();
    virtual ~FeedChannel();
    FeedChannel(const FeedChannel&) = delete;
    FeedChannel& operator=(const FeedChannel&) = delete;

    QString title;
    QString link;
    QString feedUrl;
    QString description;
    QString language;
    QString copyright;
    std::int64_t pubDate = 0; // the construction time until a reader sets it
    std::int32_t ttl = 0;
    std::unique_ptr<FeedImage> image;
    // Why the last fetch into this channel failed beyond its code: the HTTP status of a
    // refused answer, or the client's error code; 0 when none.
    std::int32_t fetchDetail = 0;
    // Before a fetch: the validators the request sends (none: an unconditional request).
    // After it: those of a 200 answer (empty when the server gave none).
    FeedValidators conditional;
    FeedValidators validators;

    // The items in document order.
    FeedItem* FirstItem() const { return m_first.get(); }
    void AppendItem(std::unique_ptr<FeedItem> item);
    int ItemCount() const;
    // Unlinks and destroys every item for which `keep` answers false; order is kept.
    void KeepItems(const std::function<bool(const FeedItem&)>& keep);
    void ClearItems();
    // Takes over the other feed's values and items (a feed parsed on one thread, stored on
    // another); the other keeps no items.
    void TakeFrom(FeedChannel& other);

private:
    std::unique_ptr<FeedItem> m_first;
    FeedItem* m_last = nullptr;
    // Kept with the chain: the store step asks for it, and a walk of the chain there touches
    // every item for the first time on that thread.
    int m_count = 0;
};

// Results of ParseFeedFromUrl (and of the XML loading that shares its fetch).
enum FeedFetchResult : std::int32_t {
    // The server answered 304 to a conditional request: the feed is as last stored, and the
    // channel is left without items.
    FEED_FETCH_NOT_MODIFIED = 2,
    FEED_FETCH_CREDENTIALS_STORED = 1,
    FEED_FETCH_OK = 0,
    FEED_FETCH_NOT_A_FEED = -1,
    FEED_FETCH_NO_NETWORK = -2,
    FEED_FETCH_NOT_FOUND = -3,
    FEED_FETCH_TIMEOUT = -4,
    // Not a fetch's: the feed was read, but the store could not take its items (a refresh's
    // mark on the channel, never an answer of ParseFeedFromUrl).
    FEED_STORE_FAILED = -5,
};

// Fetches the feed at `url` (http or https only) and reads it into `target`. `allowPrompt`
// lets the HTTP client ask the user for site credentials on a 401 answer. A set `cancel` ends
// the transfer (or keeps it from starting): the feed is then left unread (not a feed).
// Non-empty `conditional` validators make the request conditional; only then is a 304 taken as
// FEED_FETCH_NOT_MODIFIED (a 304 to a plain request is not a feed).
std::int32_t ParseFeedFromUrl(const QString& url, FeedChannel& target, bool allowPrompt,
                              std::shared_ptr<core::CancelToken> cancel = {},
                              const FeedValidators& conditional = {});

// The URL cut before its first "#".
void StripUrlFragment(const QString& url, QString& out);
QString GetUrlWithoutFragment(const QString& url);
// The value of "name=" anywhere in the URL (case-sensitive), up to the next "&".
QString GetUrlQueryValue(const QString& url, const QString& name);
// Whether an address leads to a web page rather than a document file.
bool IsWebPageUrl(const QString& url);
bool IsWebPageExtension(const QString& extension);

// Start-up: installs the XML loader with encoding repair and registers the database operations
// of feeds (1036 adding fetched items, 1135 and 1136 the OPML imports).
void RegisterFeedServices();

} // namespace news
