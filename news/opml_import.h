// Imports an OPML document into the news tree and RSS.db as a new folder (operations 1135 and
// 1136 of the database thread, and the first-run wizard's default lists). The imported tree is
// built apart, written in one transaction and attached to the target folder only once that has
// committed, so a failed import leaves the tree and RSS.db as they were.
#pragma once

#include "platform/messages.h"
#include "platform/xml.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace news {

class RSSFolders;

// The documents of "include" outlines, fetched before the import reaches the database thread
// (which never waits on the network for them), by their canonical address.
struct OpmlIncludes {
    std::map<QString, std::shared_ptr<platform::xml::Document>> documents;
    int fetched = 0; // fetch attempts
};

// 1135 WM_DB_RSS_IMPORT_OPML and 1136 WM_DB_RSS_IMPORT_OPML_FILE
struct RssImportOpmlRecord {
    QString url;                     // address or path of the document
    RSSFolders* folder = nullptr;    // the target folder
    int topLevel = 1;
    RSSFolders* newFolder = nullptr; // out: the imported folder, now a child of the target
    int result = 0;                  // out: 1135 true/false; 1136 1, 0 or the negative load result
    // in: the includes, fetched by the caller before posting (FetchOpmlIncludes); without them
    // the import follows no includes.
    std::shared_ptr<const OpmlIncludes> includes;
    int skipped = 0; // out: channels left out because their address is not http or https
    // in: the document, loaded by the caller with its includes (PreloadOpmlImport), so that an
    // address is fetched once. Preloaded without a document: that load failed with loadResult.
    bool preloaded = false;
    std::shared_ptr<const platform::xml::Document> document;
    int loadResult = 1;
    // in: called on the database thread with the folder read from the document, before any of
    // it is written; nothing changes the folder during the call. Not called when the import
    // fails before that.
    std::function<void(const RSSFolders& folder)> onFolderRead;
};

// Loads the record's document on the caller's thread as its operation would load it (1136 with
// encoding repair and credential prompts, 1135 by the XML document itself), then the includes
// from that document; the operation then imports what was loaded, without fetching again.
void PreloadOpmlImport(RssImportOpmlRecord& record, bool encodingRepair);

enum class OpmlImportMessage : std::uint32_t {
    WM_IMPORT_PROGRESS = 1054, // wParam 0, lParam: percentage of the outlines done
};

// 1135: the document is loaded by the XML document itself (a local file, or an http(s) address
// through the client's fetcher), without encoding repair. Channels of a non-zero kind go to the
// target folder.
// `includes`: as the record's; none fetches them first, on the caller's thread. `skipped`
// receives the number of channels left out for an address other than http or https.
bool ImportRssOpmlText(const QString& url, RSSFolders* target, bool topLevel, RSSFolders** newFolder,
                       const OpmlIncludes* includes = nullptr, int* skipped = nullptr);
// 1136: the document is fetched with LoadXmlFileWithEncoding (credential prompts allowed).
// Channels of a non-zero kind go to the root of the target's tree.
std::int32_t ImportRssOpmlFile(RSSFolders* target, const QString& url, bool topLevel, RSSFolders** newFolder,
                               const OpmlIncludes* includes = nullptr, int* skipped = nullptr);

// The window that receives WM_IMPORT_PROGRESS while an import runs; an empty handle for none.
void SetOpmlImportProgressWindow(const platform::ReceiverHandle& window);
// The failure text of the last import ("illegal opml format!", ...), empty after a success.
QString LastOpmlImportError();

// Nested documents ("include" outlines) are followed over http and https only, at most this
// deep, each address once and at most kMaxOpmlIncludes of them per import.
inline constexpr int kMaxOpmlIncludeDepth = 8;
inline constexpr int kMaxOpmlIncludes = 50;

// Loads the document at `url` (an address, or a file the user chose) and fetches its includes
// and theirs, without credential prompts, within the limits above. For the caller's thread.
// Whether an OPML document's bytes may hold an include outline: false only when none can be
// there (an ASCII-compatible document with no "include" in any case, no character reference and
// no document type), so reading it as a document to look for includes would find none.
bool MayNameOpmlIncludes(const QByteArray& document);
std::shared_ptr<const OpmlIncludes> FetchOpmlIncludes(const QString& url);
// The same for a document already loaded from `url`.
std::shared_ptr<const OpmlIncludes> FetchOpmlIncludes(const platform::xml::Document& document, const QString& url);

// Registers the handlers of operations 1135 and 1136 (the program calls it once at start-up).
void RegisterOpmlOperations();

} // namespace news

// ---- backup import (operation 1195) ----
namespace news {

// A backup document's tree of folders and feeds, as its reader gives it.
struct BackupFeed {
    QString title;
    QString type;
    QString link;
    QString referenceLink;
};

struct BackupFolder {
    QString name;
    bool hasName = false; // the element carried a "name" attribute
    std::vector<BackupFolder> folders;
    std::vector<BackupFeed> feeds;
};

// 1195 WM_DB_RSS_MIME_BACKUP_IMPORT
struct BackupImportRequest {
    const BackupFolder* root = nullptr; // the document's root folder
    RSSFolders* target = nullptr;       // receives the backup's top-level folders
    RSSFolders* lastFolder = nullptr;   // out: the node of the last top-level folder
    int result = 0;                     // out: 1 when the whole import was committed
    int skipped = 0;                    // out: feeds left out for an address other than http(s)
};

// Adds the backup's folders (not the root itself, nor feeds that stand directly in it) with
// their channels under the target: the tree is built apart, written in one transaction and
// attached only after COMMIT. Nothing stored is replaced; a feed whose address is not http or
// https is left out and counted. 0 on any failure, which leaves store and tree as they were.
int ImportBackupFolders(const BackupFolder& root, RSSFolders* target, RSSFolders** lastFolder, int* skipped = nullptr);

// The feeds of a backup whose address an import would take, and those it would leave out.
struct BackupCounts {
    int folders = 0;
    int feeds = 0;
    int skipped = 0;
};
BackupCounts CountBackup(const BackupFolder& root);

} // namespace news
