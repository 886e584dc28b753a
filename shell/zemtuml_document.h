// The program's own document that web pages hand over (".zemtu", "application/x-zemtu"): a
// publication of channels or packs to take, a backup of folders and feeds, or a reply. The
// reader fills one record; the two actions on a publication send it on to the main window.
#pragma once

#include "news/opml_import.h" // BackupFolder, BackupFeed

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace platform::xml {
class Document;
class Node;
}

namespace shell {

enum ZemtuMLKind : std::int32_t {
    ZEMTUML_NONE = -1,
    ZEMTUML_PUBLICATION = 1026,
    ZEMTUML_BACKUP = 1031,
    ZEMTUML_REPLY = 1032,
};

enum ZemtuMLLinksKind : std::int32_t {
    LINKS_NONE = 0,
    LINKS_FEEDS = 1024,
    LINKS_PACKS = 1025,
};

struct PersonInfo {
    QString account;
    QString name;
    QString email;
    QString link;
    std::int32_t role = 0; // 2816 member, 2817 supervisor
};

struct ChannelInfo {
    QString title, description, uuid, link;
    std::int64_t publishedTime = 0;
    std::int64_t updatedTime = 0;
    QString imageLink;
    std::int32_t type = -1; // 1536 unknown, 1537 RSS, 1538 Atom, 1539 OPML, -1 other
    float rating = 0;
    std::int32_t voteCount = 0;
    QString panel;
    QStringList folders;
    QString comment;
    QStringList categories, tags;
    QString imageTitle, imageDescription, imageUrl;
};

struct LocaleFileInfo {
    QString localeId, localeCode, filePath;
};

struct PackInfo {
    QString title, description, uuid, entity, link;
    QString localeId, localeCode;
    QString filePath;
    std::int32_t kind = -1; // 1280 channel or podcast pack, 1281 language, 1282 skin, -1 other
    QString panel;
    LocaleFileInfo defaultChannel, defaultPodcast, defaultLanguage;
};

struct PublicationInfo {
    QString title, description, uuid;
    PersonInfo person;
    std::int64_t createdTime = 0, publishedTime = 0, updatedTime = 0;
    float rating = 0;
    std::int32_t votes = 0, downloads = 0;
    QStringList categories, tags;
    std::int32_t linksKind = LINKS_NONE;
    std::vector<PackInfo> packs;
    std::vector<ChannelInfo> channels;
};

struct BackupInfo {
    QString title, description, uuid;
    PersonInfo person;
    std::int64_t time = 0;
    news::BackupFolder root;
};

struct ResponseInfo {
    QString code, type, statement, detail;
};

struct ReplyInfo {
    QString title, description, uuid;
    PersonInfo person;
    std::int64_t createdTime = 0;
    std::vector<ResponseInfo> responses;
    QString redirectLink;
};

struct ZemtuMLDocument {
    std::int32_t kind = ZEMTUML_NONE;
    QString signature;
    QString copyright;
    QString xsdVersion;
    PublicationInfo publication;
    BackupInfo backup;
    ReplyInfo reply;
};

// Documents larger than this, or with folders nested deeper, are refused.
inline constexpr qint64 kMaxZemtuMLBytes = 1024 * 1024;
inline constexpr int kMaxZemtuMLFolderDepth = 16;

// Loads and parses the file; false on any failure, with the record keeping what was filled
// before it (its kind included).
bool LoadZemtuMLFile(const QString& path, ZemtuMLDocument& document);
// The same on text (the fuzz target and tests).
bool LoadZemtuMLBytes(const QByteArray& bytes, ZemtuMLDocument& document);
bool ParseZemtuMLDocument(ZemtuMLDocument& document, const platform::xml::Document& dom);

// The document time: "2009-05-12T10:20:30" and "20090512T102030Z" alike, a zone ignored, the
// local time with daylight saving taken as off. False (time unchanged) for any other form.
bool ParseDocumentTime(const QString& text, std::int64_t& time);

// The actions on a publication: one channel (or pack) goes to the main window as the message
// of its panel; zero or several do nothing and succeed. False without a main window.
bool OpenDocumentChannelLinks(const ZemtuMLDocument& document);
bool OpenDocumentPackLinks(const ZemtuMLDocument& document);

// The opener of handed-over documents: loads the file and acts by the kind the parse recorded
// (publication: its links; backup: WM_HANDOFF_IMPORT_BACKUP to the main window; reply: nothing).
// Answers 1 when acted upon, 0 otherwise; nothing is shown.
int OpenZemtuMLDocument(const QString& path);

// Installs, for the program and for tests alike, what a handed-over document needs: the opener
// above and the backup import of the database thread (operation 1195).
void InstallHandedOffDocuments();

} // namespace shell
