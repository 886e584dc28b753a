// A SQLite VFS over the system's default one that counts syncs and, for crash tests, keeps what
// the disk would hold after a power cut: every write reaches the file at once (so the program
// reads what it wrote), and becomes durable only at the file's next sync. A cut at a chosen sync
// makes that sync and every later write, sync or delete fail; RestoreDurable then lays every file
// back as the disk would have it, with each write that no sync followed discarded. A delete is
// durable only once its folder is synced: by the delete itself (SQLite asks for that at
// synchronous=EXTRA), or by the first sync of a journal made anew, with which the system's VFS
// syncs the journal's folder; until then a cut brings the file back as it was last synced.
// While one exists it is the process's default VFS.
#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3_vfs;

namespace testsupport {

class RecordingVfs {
public:
    struct Options {
        // Keep each file's durable content (crash tests); off, only syncs are counted.
        bool trackDurable = true;
        // Pass syncs on to the disk (benchmarks); a crash test has no need to wait for it.
        bool realSync = false;
    };
    RecordingVfs() : RecordingVfs(Options{}) {}
    explicit RecordingVfs(Options options);
    ~RecordingVfs();
    RecordingVfs(const RecordingVfs&) = delete;
    RecordingVfs& operator=(const RecordingVfs&) = delete;

    bool isValid() const { return m_registered; }
    // Syncs of named files so far.
    int syncs() const;
    // The n-th sync from now on (1 = the next) fails and cuts the power; 0 cuts nothing.
    void CutPowerAtSync(int n);
    bool powerCut() const;
    // Every named file seen is laid back to its durable content (a file never made durable is
    // removed), and the power comes back. Only once every connection on them has closed.
    void RestoreDurable();
    // Forgets every file (laid anew from outside): its next open takes its content as durable.
    void Forget();

    // For the file methods.
    struct FileState {
        QString path;
        bool durableExists = false;
        QByteArray durable;
        // Writes since the last sync, in order: a negative offset is a truncation to `size`.
        struct Change {
            qint64 offset;
            qint64 size;
            QByteArray data;
        };
        std::vector<Change> pending;
        // Deleted, and the folder not synced since.
        bool deletePending = false;
        // Made anew as a journal: its next sync syncs its folder too.
        bool syncsFolder = false;
    };
    std::shared_ptr<FileState> stateFor(const QString& path, bool existedBefore, bool newJournal = false);
    bool noteWrite(const std::shared_ptr<FileState>& file, qint64 offset, const void* data, int size);
    bool noteTruncate(const std::shared_ptr<FileState>& file, qint64 size);
    // False when this sync cuts the power or comes after the cut.
    bool noteSync(const std::shared_ptr<FileState>& file);
    bool noteDelete(const QString& path, bool syncFolder);
    bool isCut() const;
    sqlite3_vfs* base() const { return m_base; }
    const Options& options() const { return m_options; }

private:
    Options m_options;
    sqlite3_vfs* m_base = nullptr;
    std::unique_ptr<sqlite3_vfs> m_vfs;
    bool m_registered = false;
    mutable std::mutex m_mutex;
    int m_syncs = 0;
    int m_cutAt = 0; // the sync count at which the power goes; 0 none
    bool m_cut = false;
    std::map<QString, std::shared_ptr<FileState>> m_files;
    // The folder's deletes are durable from now on (the lock held).
    void folderSynced(const QString& folder);
};

} // namespace testsupport
