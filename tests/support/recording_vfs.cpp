/*
 * Puts a layer between SQLite and its default VFS: each file handle is a ShimFile with the real
 * handle behind it, and calls are passed on to the real methods. Writes, truncations, syncs and
 * deletes of named files first ask the RecordingVfs through its note methods, and a refusal
 * becomes an I/O error. The note methods collect changes as pending for each path and move them
 * into the durable content at a sync. After a simulated power cut, RestoreDurable() writes that
 * content back. One mutex guards the counters, the cut flag and the file states.
 */
#include "tests/support/recording_vfs.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>

namespace testsupport {

namespace {

constexpr const char* kVfsName = "zemtu-recording";

// Ours first, the real file's structure right behind it.
struct ShimFile {
    // This has to stay the first member: SQLite passes a pointer to it, and shim() casts that to
    // the whole struct.
    sqlite3_file base;
    RecordingVfs* owner;
    // A pointer to a shared_ptr, because SQLite supplies raw memory for the handle and no
    // constructor runs there; shimClose() deletes it.
    std::shared_ptr<RecordingVfs::FileState>* state; // null for a nameless (temporary) file
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

ShimFile* shim(sqlite3_file* f)
{
    return reinterpret_cast<ShimFile*>(f);
}

int shimClose(sqlite3_file* f)
{
    ShimFile* s = shim(f);
    const int rc = s->real()->pMethods ? s->real()->pMethods->xClose(s->real()) : SQLITE_OK;
    // This drops the handle's share only. The state lives on in the owner's map, so a file opened
    // again keeps its durable content.
    delete s->state;
    s->state = nullptr;
    return rc;
}

int shimRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return shim(f)->real()->pMethods->xRead(shim(f)->real(), buffer, amount, offset);
}

int shimWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    ShimFile* s = shim(f);
    // The owner is asked before the real write, so that nothing reaches the file once the power is
    // cut.
    if (s->state && !s->owner->noteWrite(*s->state, offset, data, amount))
        return SQLITE_IOERR_WRITE;
    // A nameless file has no state to record in, but its writes have to fail after the cut as
    // well.
    if (!s->state && s->owner->isCut())
        return SQLITE_IOERR_WRITE;
    return s->real()->pMethods->xWrite(s->real(), data, amount, offset);
}

int shimTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    ShimFile* s = shim(f);
    if (s->state && !s->owner->noteTruncate(*s->state, size))
        return SQLITE_IOERR_TRUNCATE;
    return s->real()->pMethods->xTruncate(s->real(), size);
}

int shimSync(sqlite3_file* f, int flags)
{
    ShimFile* s = shim(f);
    if (s->state && !s->owner->noteSync(*s->state))
        return SQLITE_IOERR_FSYNC;
    // The sync has been counted by now. Without realSync it reports success without waiting for
    // the disk, since durability is modelled in memory.
    if (!s->owner->options().realSync)
        return SQLITE_OK;
    return s->real()->pMethods->xSync(s->real(), flags);
}

int shimFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return shim(f)->real()->pMethods->xFileSize(shim(f)->real(), size);
}

int shimLock(sqlite3_file* f, int level)
{
    return shim(f)->real()->pMethods->xLock(shim(f)->real(), level);
}

int shimUnlock(sqlite3_file* f, int level)
{
    return shim(f)->real()->pMethods->xUnlock(shim(f)->real(), level);
}

int shimCheckReserved(sqlite3_file* f, int* out)
{
    return shim(f)->real()->pMethods->xCheckReservedLock(shim(f)->real(), out);
}

int shimFileControl(sqlite3_file* f, int op, void* arg)
{
    return shim(f)->real()->pMethods->xFileControl(shim(f)->real(), op, arg);
}

int shimSectorSize(sqlite3_file* f)
{
    return shim(f)->real()->pMethods->xSectorSize(shim(f)->real());
}

int shimDeviceCharacteristics(sqlite3_file* f)
{
    return shim(f)->real()->pMethods->xDeviceCharacteristics(shim(f)->real());
}

// Version 1: no shared memory (no write-ahead log) and no memory-mapped reads, so that every
// change of a file passes xWrite.
const sqlite3_io_methods kMethods = {
    1,           shimClose,         shimRead,   shimWrite,          shimTruncate,     shimSync,
    shimFileSize, shimLock,         shimUnlock, shimCheckReserved,  shimFileControl,  shimSectorSize,
    shimDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

RecordingVfs* ownerOf(sqlite3_vfs* vfs)
{
    return static_cast<RecordingVfs*>(vfs->pAppData);
}

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    RecordingVfs* owner = ownerOf(vfs);
    ShimFile* s = shim(f);
    // The memory comes from SQLite without a constructor having run. Zeroing leaves state null,
    // which is right for a nameless file.
    std::memset(s, 0, sizeof(ShimFile));
    const QString path = name ? QString::fromUtf8(name) : QString();
    // This has to be looked up before xOpen, which may create the file; afterwards a new file
    // would look like an old one.
    const bool existed = !path.isEmpty() && QFileInfo::exists(path);
    const int rc = owner->base()->xOpen(owner->base(), name, s->real(), flags, outFlags);
    if (rc != SQLITE_OK) {
        // SQLite calls xClose after a failed open only if pMethods is set, so null keeps it away
        // from this handle.
        s->base.pMethods = nullptr;
        return rc;
    }
    s->owner = owner;
    // Only a journal that this open creates counts as new; reopening an existing one does not sync
    // its folder.
    const bool newJournal = !existed && (flags & SQLITE_OPEN_CREATE) &&
                            (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL));
    if (!path.isEmpty())
        s->state = new std::shared_ptr<RecordingVfs::FileState>(owner->stateFor(path, existed, newJournal));
    s->base.pMethods = &kMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    RecordingVfs* owner = ownerOf(vfs);
    if (!owner->noteDelete(QString::fromUtf8(name), syncDir != 0))
        return SQLITE_IOERR_DELETE;
    return owner->base()->xDelete(owner->base(), name, syncDir);
}

int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return ownerOf(vfs)->base()->xAccess(ownerOf(vfs)->base(), name, flags, out);
}

int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out)
{
    return ownerOf(vfs)->base()->xFullPathname(ownerOf(vfs)->base(), name, n, out);
}

int vfsRandomness(sqlite3_vfs* vfs, int n, char* out)
{
    return ownerOf(vfs)->base()->xRandomness(ownerOf(vfs)->base(), n, out);
}

int vfsSleep(sqlite3_vfs* vfs, int micro)
{
    return ownerOf(vfs)->base()->xSleep(ownerOf(vfs)->base(), micro);
}

int vfsCurrentTime(sqlite3_vfs* vfs, double* out)
{
    return ownerOf(vfs)->base()->xCurrentTime(ownerOf(vfs)->base(), out);
}

int vfsGetLastError(sqlite3_vfs* vfs, int n, char* out)
{
    // The base VFS may lack this method; 0 then stands for no error code.
    return ownerOf(vfs)->base()->xGetLastError ? ownerOf(vfs)->base()->xGetLastError(ownerOf(vfs)->base(), n, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return ownerOf(vfs)->base()->xCurrentTimeInt64(ownerOf(vfs)->base(), out);
}

void apply(QByteArray& content, const RecordingVfs::FileState::Change& c)
{
    if (c.offset < 0) {
        content.resize(c.size);
        return;
    }
    // A write past the end fills the gap with zeros, as in a real file: 3 bytes at offset 6 of a
    // 4-byte content make end 9, and bytes 4 and 5 become zero.
    const qint64 end = c.offset + c.data.size();
    if (content.size() < end)
        content.resize(end, '\0');
    std::memcpy(content.data() + c.offset, c.data.constData(), std::size_t(c.data.size()));
}

} // namespace

RecordingVfs::RecordingVfs(Options options) : m_options(options)
{
    // Null asks for the current default VFS. This has to come before the registration below, which
    // changes the default. Without one, m_registered stays false and isValid() tells the caller.
    m_base = sqlite3_vfs_find(nullptr);
    if (!m_base)
        return;
    m_vfs = std::make_unique<sqlite3_vfs>();
    std::memset(m_vfs.get(), 0, sizeof(sqlite3_vfs));
    m_vfs->iVersion = 2;
    // SQLite allocates this many bytes per handle. real() relies on the room behind ShimFile: if
    // the two sizes were 24 and 120, a handle would take 144.
    m_vfs->szOsFile = int(sizeof(ShimFile)) + m_base->szOsFile;
    m_vfs->mxPathname = m_base->mxPathname;
    m_vfs->zName = kVfsName;
    // ownerOf() finds its way back to this object through this pointer.
    m_vfs->pAppData = this;
    m_vfs->xOpen = vfsOpen;
    m_vfs->xDelete = vfsDelete;
    m_vfs->xAccess = vfsAccess;
    m_vfs->xFullPathname = vfsFullPathname;
    m_vfs->xRandomness = vfsRandomness;
    m_vfs->xSleep = vfsSleep;
    m_vfs->xCurrentTime = vfsCurrentTime;
    m_vfs->xGetLastError = vfsGetLastError;
    m_vfs->xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // The 1 makes it the default, so connections that name no VFS go through it.
    m_registered = sqlite3_vfs_register(m_vfs.get(), 1) == SQLITE_OK;
}

RecordingVfs::~RecordingVfs()
{
    if (m_registered) {
        // Connections opened through this VFS have to be closed by now, since their handles point
        // at this object. Registering the base again makes it the default once more.
        sqlite3_vfs_unregister(m_vfs.get());
        sqlite3_vfs_register(m_base, 1);
    }
}

int RecordingVfs::syncs() const
{
    std::lock_guard lock(m_mutex);
    return m_syncs;
}

void RecordingVfs::CutPowerAtSync(int n)
{
    std::lock_guard lock(m_mutex);
    // The relative count becomes an absolute one: after 5 syncs, n = 2 stores 7, and the sync that
    // brings the count to 7 fails.
    m_cutAt = n > 0 ? m_syncs + n : 0;
}

bool RecordingVfs::powerCut() const
{
    return isCut();
}

bool RecordingVfs::isCut() const
{
    std::lock_guard lock(m_mutex);
    return m_cut;
}

std::shared_ptr<RecordingVfs::FileState> RecordingVfs::stateFor(const QString& path, bool existedBefore, bool newJournal)
{
    std::lock_guard lock(m_mutex);
    // Handles on the same path share one state. For a new path the map inserts a null pointer,
    // which is filled in through this reference.
    std::shared_ptr<FileState>& state = m_files[path];
    // The path is known and the journal has been made again. Its old durable content and any
    // pending delete stay until the folder is synced.
    if (state && newJournal)
        state->syncsFolder = true;
    if (!state) {
        state = std::make_shared<FileState>();
        state->path = path;
        state->durableExists = existedBefore;
        if (existedBefore && m_options.trackDurable) {
            // A file that was there before its first open counts as wholly on the disk, so its
            // present content is the starting point.
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                state->durable = f.readAll();
        }
        state->syncsFolder = newJournal;
    }
    return state;
}

bool RecordingVfs::noteWrite(const std::shared_ptr<FileState>& file, qint64 offset, const void* data, int size)
{
    std::lock_guard lock(m_mutex);
    if (m_cut)
        return false;
    // The bytes are copied because SQLite's buffer is its own again after the call.
    if (m_options.trackDurable)
        file->pending.push_back({offset, size, QByteArray(static_cast<const char*>(data), size)});
    return true;
}

bool RecordingVfs::noteTruncate(const std::shared_ptr<FileState>& file, qint64 size)
{
    std::lock_guard lock(m_mutex);
    if (m_cut)
        return false;
    if (m_options.trackDurable)
        file->pending.push_back({-1, size, QByteArray()});
    return true;
}

bool RecordingVfs::noteSync(const std::shared_ptr<FileState>& file)
{
    std::lock_guard lock(m_mutex);
    if (m_cut)
        return false;
    ++m_syncs;
    // The failing sync is counted too. Its changes remain pending, so RestoreDurable() discards
    // them.
    if (m_cutAt > 0 && m_syncs >= m_cutAt) {
        m_cut = true;
        return false;
    }
    if (m_options.trackDurable) {
        // A journal made anew: the folder first, with the deletes in it (its own earlier self's).
        if (file->syncsFolder)
            folderSynced(QFileInfo(file->path).path());
        // The changes are replayed in the order they were made, so that the later of two
        // overlapping writes wins.
        for (const FileState::Change& c : file->pending)
            apply(file->durable, c);
        file->pending.clear();
        file->durableExists = true;
    }
    // Only the first sync after the journal was made reaches the folder.
    file->syncsFolder = false;
    return true;
}

void RecordingVfs::folderSynced(const QString& folder)
{
    for (auto& [path, state] : m_files) {
        // This covers files directly in the folder, not in its subfolders. The folders are
        // compared as text, so paths have to be spelled alike.
        if (state->deletePending && QFileInfo(path).path() == folder) {
            state->deletePending = false;
            state->durableExists = false;
            state->durable.clear();
        }
    }
}

bool RecordingVfs::noteDelete(const QString& path, bool syncFolder)
{
    std::lock_guard lock(m_mutex);
    if (m_cut)
        return false;
    // The file's unsynced writes go with it; its synced content stays on the disk until the
    // folder is synced.
    const auto it = m_files.find(path);
    // A path that was never opened through this VFS has no state, and its delete goes ahead
    // unrecorded.
    if (it != m_files.end()) {
        it->second->pending.clear();
        it->second->deletePending = true;
    }
    // This comes after deletePending is set, so that this very delete becomes durable along with
    // earlier ones in the folder.
    if (syncFolder)
        folderSynced(QFileInfo(path).path());
    return true;
}

// This needs trackDurable, since without it no content was kept to write back. Example: A is
// written and synced, B is written, and the next sync cuts the power; the file then holds A
// without B.
void RecordingVfs::RestoreDurable()
{
    std::lock_guard lock(m_mutex);
    for (auto& [path, state] : m_files) {
        state->pending.clear();
        state->deletePending = false;
        state->syncsFolder = false;
        // Either the file was never synced, or its delete has become durable.
        if (!state->durableExists) {
            QFile::remove(path);
            continue;
        }
        // QFile goes around the VFS, so nothing is recorded here and the cut that is still in
        // force does not block it.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(state->durable);
    }
    // m_syncs is not reset, so syncs() goes on counting across the cut.
    m_cut = false;
    m_cutAt = 0;
}

void RecordingVfs::Forget()
{
    std::lock_guard lock(m_mutex);
    // Open handles keep their old state through their own shared_ptr; a later open of the same
    // path starts a new one.
    m_files.clear();
}

} // namespace testsupport

