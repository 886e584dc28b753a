// The download store "Dmanager.db": every download the manager knows, with its byte range, so
// that downloads survive a restart and resume where their file ends on disk.
#pragma once

#include "podcast/download/download_link.h"

#include <QString>

#include <map>
#include <vector>

namespace podcast {

// The byte range and transfer state of one download.
struct DownloadProc {
    int state = DL_STOPPED;
    int proc_id = 0;
    int proc_fileid = 0;
    QString url;
    QString localPath;
    quint64 proc_begin = 0;
    quint64 proc_end = 0;
    quint64 receivedLength = 0; // received, written or not
    quint64 nextPosition = 0;   // next byte asked of the server
    quint64 contentLength = 0;  // the size the server gave (0: not known)
    quint64 proc_length = 0;    // written to the file
    quint64 proc_resume = 0;    // where the next byte goes in the file
    int trend = 2;
    quint32 allotment = 0; // kB/s; 0 with no total limit: unthrottled
    float averageRate = 0, measuredRate = 0, ceiling = 0;
    int resultCode = 0;
    int failureDetail = 0; // with a failure: the errno of a write, the HTTP status or client error
    bool complete = false;
};

// A download as the manager and the store hold it.
struct DownloadRecord {
    DownloadFile file;
    DownloadProc proc;
    // proc's url and local path from the file's fields.
    void PrepareProc();
};

using DownloadMap = std::map<int, DownloadRecord>;

QString GetDownloadDBFolder();
QString GetDownloadDBPath();

// Check and repair at start, up to ten rounds; the store-failed box and the end of the program
// when it cannot be made sound.
bool PrepareDownloadDB();
// The file and its three tables sound and writable.
bool CheckDownloadTables();
// Repairs what the last check found: damaged tables and files are set aside, never dropped.
bool CreateDownloadTables();

bool LoadDownloadFiles(DownloadMap& map);
bool SaveDownloadFiles(const DownloadMap& map);
bool SaveDownloadFile(const DownloadRecord& record);
bool InsertDownloadFile(DownloadRecord& record);
bool DeleteDownloadFile(const DownloadRecord& record);
// True when no stored download has this file name in this folder.
bool IsDownloadFileStored(const DownloadFile& file);
// The podcast clean-up's delete (and, when asked, files to the trash), one transaction.
bool DeleteDownloadRowsAndFilesImpl(const std::vector<int>& fileIds, bool moveFiles);
bool DeleteDownloadDB();

// Installs the clean-up function above behind podcast::DeleteDownloadRowsAndFiles.
void InstallDownloadStore();

} // namespace podcast
