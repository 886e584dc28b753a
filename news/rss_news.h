// The one record of an item of the news, watch and library stores: its texts, times and flags,
// where its stored copy of the page lives, and the text test of the news filters.
#pragma once

#include "news/item_text.h"

#include <QList>
#include <QtGlobal>
#include <QString>

#include <cstdint>
#include <memory>

namespace watch {
class WatchChannels;
}
namespace library {
class BMFolders;
}

namespace news {

class RSSChannels;

// Which store an item belongs to.
enum RSSStoreKind : int {
    RSS_STORE_NONE = 0,
    RSS_STORE_NEWS = 1,    // RSS.db, RSSNews
    RSS_STORE_WATCH = 2,   // Watch.db, WatchNews
    RSS_STORE_LIBRARY = 3, // RPT.db, RPTDocument
};

class RSSNews {
public:
    RSSNews();
    explicit RSSNews(int key);
    // A record whose every stored field the caller reads from a row: no clock is read for
    // createTime (a list load makes 200,000 of them).
    struct FromRow {};
    explicit RSSNews(FromRow) noexcept {}
    ~RSSNews() = default;
    // A copy is CopyFrom into a fresh record: the key and the folder path are not copied.
    RSSNews(const RSSNews& other);
    RSSNews& operator=(const RSSNews& other);
    RSSNews(RSSNews&&) noexcept = default;
    RSSNews& operator=(RSSNews&&) noexcept = default;
    // What a news list's row takes of a record, as a copy holds it (no key): a full copy reads
    // the clock and copies every text and extra, tens of thousands of times a cold refresh.
    static RSSNews ListRowOf(const RSSNews& item);

    // A null text leaves the field as it is.
    void SetTitle(const QString& text) { set(title, text); }
    void SetSource(const QString& text) { set(source, text); }
    void SetDescription(const QString& text)
    {
        if (!text.isNull())
            m_descriptionDeferred = false;
        set(description, text);
    }
    void SetLink(const QString& text) { set(link, text); }
    void SetGuid(const QString& text) { setExtra(&Extras::guid, text); }
    void SetAuthor(const QString& text) { setExtra(&Extras::author, text); }
    void SetSubject(const QString& text) { setExtra(&Extras::subject, text); }
    void SetCommentsLink(const QString& text) { setExtra(&Extras::commentsLink, text); }
    void SetFilePath(const QString& folder) { setExtra(&Extras::fileFolder, folder); } // the file folder
    void SetFileName(const QString& text) { setExtra(&Extras::fileName, text); }
    void SetFileType(const QString& text) { setExtra(&Extras::fileType, text); }

    // Root folder of the store's files + file folder; empty for a record without a store kind.
    QString BuildFullPath();
    // file path = scrapbook folder + file folder + "/" + file name + "." + file type.
    void BuildDocumentPath();
    // Reserves a stored-file name that no existing file uses and fills link, file type, file
    // folder, file name and file path; the caller then writes the content to the file path.
    // Null when link or file type is missing. A library document's new resource folder holds
    // the unfinished-save mark until the document's row is stored.
    QString SaveContentAsFile(const QString& link, const QString& type);
    // "<link>=<store kind>=<local time>=<id>", the seed of the stored-file names.
    QString BuildFileNameSeed() const;
    // The description: the text held here, or for a record whose description was left in the
    // store (the list loads leave it there) the stored text, read by id; empty when the row is
    // gone. Does not change the record.
    QString Description() const;
    bool IsDescriptionDeferred() const { return m_descriptionDeferred; }
    // The store leaves the description in the file; `description` stays null.
    void DeferDescription()
    {
        description = ItemText();
        m_descriptionDeferred = true;
    }

    // True when the title, or the description without its tags, holds the text (case ignored).
    bool ContainsText(const QString& text) const;
    // Deletes the stored file (and a library document's resource folder). Failures are ignored.
    void DeleteStoredFile() const;
    // Makes this record a deep copy of the other; null texts of the other leave ours as they
    // are, and the folder path and the key are not copied.
    void CopyFrom(const RSSNews& other);

    // Laid out for a list of 200,000: pointers and times first, the texts as one pointer each
    // (ItemText reads as a QString), the small fields packed at the end; what lists do not
    // show waits in the extras.
    RSSChannels* channel = nullptr;            // not owned
    watch::WatchChannels* watch = nullptr;     // not owned
    library::BMFolders* libraryFolder = nullptr; // not owned
    std::int64_t updateTime = 0; // seconds since 1970
    std::int64_t createTime = 0; // seconds since 1970; the constructor sets now
    ItemText title;
    ItemText source;
    ItemText description;
    ItemText link;
    int key = 0;
    int id = 0;
    int storeKind = RSS_STORE_NONE;
    bool isRead = false;
    bool isPreload = false;

    // The texts that lists do not show, in a block of their own that a record gets only once
    // one of them is set: a list load of 200,000 items then touches less than half the memory.
    struct Extras {
        QString filePath;   // full path of the stored file
        QString folderPath; // root folder + file folder (BuildFullPath)
        QString fileFolder; // relative to the store's root, beginning with a separator ("\News")
        QString fileName;   // without extension
        QString fileType;   // extension without the dot
        QString guid;
        QString author;
        QString subject;
        QString commentsLink;
        int commentsCount = 0;
        int docType = 0; // library documents: the document type number kept in doc_type
    };
    // Reading: a record without the block answers null texts and zeros.
    const QString& FilePath() const { return readExtras().filePath; }
    const QString& FolderPath() const { return readExtras().folderPath; }
    const QString& FileFolder() const { return readExtras().fileFolder; }
    const QString& FileName() const { return readExtras().fileName; }
    const QString& FileType() const { return readExtras().fileType; }
    const QString& Guid() const { return readExtras().guid; }
    const QString& Author() const { return readExtras().author; }
    const QString& Subject() const { return readExtras().subject; }
    const QString& CommentsLink() const { return readExtras().commentsLink; }
    int CommentsCount() const { return readExtras().commentsCount; }
    int DocType() const { return readExtras().docType; }
    // A 0 on a record without the block leaves it without one.
    void SetCommentsCount(int count)
    {
        if (count != 0 || m_extras)
            extras().commentsCount = count;
    }
    void SetDocType(int type)
    {
        if (type != 0 || m_extras)
            extras().docType = type;
    }
    bool HasExtras() const { return bool(m_extras); }
    // Writing (record.extras().guid = ...): makes the block when the record has none yet, so
    // read through the getters above.
    Extras& extras()
    {
        if (!m_extras)
            m_extras = std::make_unique<Extras>();
        return *m_extras;
    }

private:
    bool m_descriptionDeferred = false; // beside the flags above
    std::unique_ptr<Extras> m_extras;

    const Extras& readExtras() const
    {
        static const Extras none;
        return m_extras ? *m_extras : none;
    }
    void setExtra(QString Extras::*field, const QString& text)
    {
        if (!text.isNull())
            extras().*field = text;
    }

    static void set(ItemText& field, const QString& text)
    {
        if (!text.isNull())
            field = text;
    }
    static void set(ItemText& field, const ItemText& text)
    {
        if (!text.isNull())
            field = text;
    }
    // The root folder of the stored files of this record's store; empty for other kinds.
    QString storeRoot() const;
};

// The list in which item operations hand items to their caller, who owns it afterwards.
using RSSNewsList = QList<RSSNews>;

// The text without its tags (each "<" up to the next ">"), character references decoded. A
// "<" without a later ">" keeps it and all after it.
QString StripHtmlTags(const QString& text);

// The first 8 hexadecimal digits of the MD5 of the text's UTF-16 little-endian bytes.
QString ShortDigestName(const QString& text);

// The name of the mark inside a library resource folder whose save has not yet stored its
// document row: a kill before that leaves the mark, and the next start removes the folder.
inline constexpr char16_t UnfinishedSaveMarkName[] = u".save-unfinished";

} // namespace news

// No member points into the record itself: lists may move records as raw memory.
Q_DECLARE_TYPEINFO(news::RSSNews, Q_RELOCATABLE_TYPE);
