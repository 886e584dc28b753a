// The plain records a device sync moves between the pack that says what to sync, the export
// that reads the stores and writes the document, and the processers that copy files.
#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace devsync {

enum SyncKind : int {
    SYNC_KIND_NEWS_CHANNEL = 2,
    SYNC_KIND_NEWS_ITEM = 3,
    SYNC_KIND_WATCH = 6,
    SYNC_KIND_PODCAST_CHANNEL = 10,
    SYNC_KIND_PODCAST_ITEM = 11,
    SYNC_KIND_PLAYLIST = 14,
    SYNC_KIND_PLAYLIST_ITEM = 15,
    SYNC_KIND_LIBRARY_FOLDER = 18,
    SYNC_KIND_LIBRARY_ITEM = 19,
};

class SyncCommon {
public:
    explicit SyncCommon(int kind) : m_kind(kind) {}
    virtual ~SyncCommon() = default;
    SyncCommon(const SyncCommon&) = delete;
    SyncCommon& operator=(const SyncCommon&) = delete;

    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    QString GetTitle() const { return m_title; }
    void SetTitle(const QString& title) { set(m_title, title); }
    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    int GetParentId() const { return m_parentId; }
    void SetParentId(int id) { m_parentId = id; }

protected:
    // Setters store only a value that differs from the current one.
    template <class T>
    static void set(T& field, const T& value)
    {
        if (!(field == value))
            field = value;
    }

private:
    int m_kind;
    QString m_title;
    int m_id = -1;
    int m_parentId = 0;
};

class SyncChannel : public SyncCommon {
public:
    explicit SyncChannel(int kind) : SyncCommon(kind) {}
    ~SyncChannel() override;

    // Gives an item without id the next number; the channel owns the item from then on.
    SyncCommon* AddItem(std::unique_ptr<SyncCommon> item);
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    const std::vector<std::unique_ptr<SyncCommon>>& Items() const { return m_items; }
    int GetNextItemNumber() const { return m_nextItemNumber; }

    int GetReadCount() const { return m_readCount; }
    void SetReadCount(int count) { set(m_readCount, count); }
    int GetTotalCount() const { return m_totalCount; }
    void SetItemCount(int count) { set(m_totalCount, count); }
    QString GetXmlUrl() const { return m_xmlUrl; }
    void SetXmlUrl(const QString& text) { set(m_xmlUrl, text); }
    QString GetHtmlUrl() const { return m_htmlUrl; }
    void SetHtmlUrl(const QString& text) { set(m_htmlUrl, text); }
    int GetPubDate() const { return m_pubDate; }
    void SetPubDate(int time) { set(m_pubDate, time); }
    int GetLastUpdateTime() const { return m_lastUpdateTime; }
    void SetLastUpdateTime(int time) { set(m_lastUpdateTime, time); }
    int GetLastNewsTime() const { return m_lastNewsTime; }
    void SetLastNewsTime(int time) { set(m_lastNewsTime, time); }
    int GetSetUpdateTime() const { return m_setUpdateTime; }
    void SetSetUpdateTime(int time) { set(m_setUpdateTime, time); }
    QString GetDescription() const { return m_description; }
    void SetDescription(const QString& text) { set(m_description, text); }
    int GetChannelKind() const { return m_channelKind; }
    void SetChannelKind(int kind) { set(m_channelKind, static_cast<unsigned char>(kind)); }
    QString GetParentName() const { return m_parentName; }
    void SetParentName(const QString& text) { set(m_parentName, text); }
    int GetSourceId() const { return m_sourceId; }
    void SetSourceId(int id) { set(m_sourceId, id); }
    QString GetFilePath() const { return m_filePath; }
    void SetFilePath(const QString& text) { set(m_filePath, text); }
    QString GetITunesAuthor() const { return m_iTunesAuthor; }
    void SetITunesAuthor(const QString& text) { set(m_iTunesAuthor, text); }
    QString GetITunesImage() const { return m_iTunesImage; }
    void SetITunesImage(const QString& text) { set(m_iTunesImage, text); }

private:
    int m_nextItemNumber = 1;
    int m_readCount = 0;
    int m_totalCount = 0;
    QString m_xmlUrl;
    QString m_htmlUrl;
    int m_pubDate = 0;
    int m_lastUpdateTime = 0;
    int m_lastNewsTime = 0;
    int m_setUpdateTime = 0;
    QString m_description;
    unsigned char m_channelKind = 0;
    QString m_parentName;
    int m_sourceId = 0;
    QString m_filePath;
    QString m_iTunesAuthor;
    QString m_iTunesImage;
    std::vector<std::unique_ptr<SyncCommon>> m_items;
};

// What a news item and a podcast episode record alike.
class SyncFeedItem : public SyncCommon {
public:
    explicit SyncFeedItem(int kind) : SyncCommon(kind) {}
    QString link;
    int lastUpdateTime = 0;
    int createTime = 0;
    QString description;
    bool read = false;
    bool preloaded = false;
    QString guid;
    QString author;
    QString subject;
    int commentCount = 0;
    QString commentsLink;
};

// One news or keyword-watch item.
class SyncNews : public SyncFeedItem {
public:
    SyncNews() : SyncFeedItem(SYNC_KIND_NEWS_ITEM) {}
    QString pageText; // the stored page of a preloaded item
    QString pageFileType;
};

// One scrapbook document.
class SyncLibItem : public SyncCommon {
public:
    SyncLibItem() : SyncCommon(SYNC_KIND_LIBRARY_ITEM) {}
    QString link;
    int lastUpdateTime = 0;
    int createTime = 0;
    QString description;
    bool read = false;
    QString author;
    QString subject;
    QString fileType;
    QString filePath;
    QString fileName;
    QString source;
};

// One podcast episode; a playlist entry is one of these whose kind is then set to 15.
class SyncPodcastItem : public SyncFeedItem {
public:
    SyncPodcastItem() : SyncFeedItem(SYNC_KIND_PODCAST_ITEM) {}
    int rating = 0;
    int mediaType = 0;
    int duration = 0;
    int downloadTime = 0;
    int playTime = 0;
    QString enclosureLink;
    QString enclosureType;
    int enclosureLength = 0;
    int sourceId = 0;
    int downloadFileId = 0;
    bool copied = false;
    QString sourceChannelFilePath;
    int channelId = 0;
    QString downloadTitle;
};

class SyncPlaylistItem : public SyncPodcastItem {
public:
    int sortOrder = 0;
};

// Makes a playlist entry record: an episode record whose kind becomes 15.
std::unique_ptr<SyncPlaylistItem> MakeSyncPlaylistItem();

} // namespace devsync
