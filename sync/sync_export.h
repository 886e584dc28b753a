// The export of the stores for a device sync: reads one source (a news channel, a keyword
// watch, a podcast channel, a playlist or a library folder) from its store and writes the sync
// data document "syncData.xml" (and "syncDataTitle.xml" when the transport wants it), and
// loads the episode records whose files the processers copy.
//
// Every store is opened read-only by its path, so an export never creates, repairs or deletes
// a file; a store that is missing, damaged or locked past the wait makes the export of that
// source fail, with the reason in LastError().
#pragma once

#include "sync/sync_records.h"
#include "sync/sync_utils.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace devsync {

// The stores' paths as the transport's sync paths record holds them.
struct SyncRegData {
    QString rssDb;
    QString rssFileDb;
    QString watchDb;
    QString watchFileDb;
    QString podcastDb;
    QString playlistDb;
    QString rptDb;
    QString exportFile;    // where "syncData.xml" goes
    QString tempFolder;    // the local folder of the sync's own files, with a trailing "/"
    QString episodeFolder; // GPODFILEPATH
    QString libraryFolder; // GBMPATH, with a trailing "/"
};

// The paths of the program's own stores, the document in `tempFolder`.
SyncRegData DefaultSyncRegData(const QString& tempFolder);

class CZemtuSyncExport : public XmlProcesser {
public:
    void SetSourcePaths(const SyncRegData& paths);
    // The download store ("Dmanager.db" of GPODPATH unless set).
    void SetDownloadStorePath(const QString& path) { m_downloadDb = path; }

    bool titleDocumentWanted = false;

    // The counts are added to, never reset. 0 (or an empty kind) means no limit.
    bool WriteDocument(const QString& exportPath, SyncChannel& source, int& contentCount, int& itemCount, int countLimit,
                       std::int64_t earliestTime, int largestEnclosure, int leastRating, const QString& libraryKind);
    // "syncDataTitle.xml" beside `exportPath`.
    bool WriteTitleDocument(const SyncChannel& source, const QString& exportPath);
    bool WriteOutline(platform::xml::Document& document, platform::xml::Node parent, SyncChannel& source, int& contentCount,
                      int& itemCount, int countLimit, std::int64_t earliestTime, int largestEnclosure, int leastRating,
                      const QString& libraryKind);

    // The episodes of a podcast channel that have been downloaded, newest first.
    bool ExportPodcastItems(int largestEnclosure, const QString& podcastDb, const SyncChannel& channel,
                            std::vector<std::unique_ptr<SyncPodcastItem>>& out, int countLimit, std::int64_t earliestTime);
    // The downloaded episodes of a playlist's entries, in the entries' order.
    bool ExportPlaylistItems(const SyncChannel& playlist, const QString& playlistDb, const QString& podcastDb,
                             std::vector<std::unique_ptr<SyncPodcastItem>>& out, int leastRating);
    bool GetDownloadTitle(SyncPodcastItem& item);

    // Why the last failed operation failed (a store's path and SQLite's message).
    QString LastError() const { return m_error; }

private:
    struct Store;
    bool WriteRssNews(platform::xml::Document& d, platform::xml::Node outline, SyncChannel& source, int& contentCount,
                      int& itemCount, int countLimit, std::int64_t earliestTime, bool watch);
    bool WritePodcastItems(platform::xml::Document& d, platform::xml::Node outline, SyncChannel& source, int& contentCount,
                           int& itemCount, int countLimit, std::int64_t earliestTime, int largestEnclosure);
    bool WritePlaylistItems(platform::xml::Document& d, platform::xml::Node outline, SyncChannel& playlist, int& itemCount,
                            int leastRating);
    bool WriteLibraryDocuments(platform::xml::Document& d, platform::xml::Node outline, SyncChannel& folder, int& itemCount,
                               const QString& libraryKind);
    bool WritePodcastItem(platform::xml::Document& d, platform::xml::Node item, const SyncPodcastItem& record,
                          bool playlistEntry);
    bool WriteLibraryItem(platform::xml::Document& d, platform::xml::Node outline, const SyncLibItem& record, int& itemCount);
    // The saved page of a preloaded item, from the news or the watch file store.
    bool WriteNewsFiles(SyncNews& record, bool watch);
    bool fail(const QString& reason);

    SyncRegData m_paths;
    QString m_downloadDb;
    QString m_error;
};

} // namespace devsync
