/*
 * Copies channels, podcast episodes and library documents to the device and tells the observers
 * how far it is. A channel passes through BeginChannel, WriteChannelDocument,
 * TransferChannelDocument and NotifyChannelDone; podcasts put a space check and the episode files
 * before the document. The transport, paths and exporter must be set before a run, while a null
 * pack is tolerated. Failures that end the run are thrown as a SyncError, and FailCopy first
 * leaves the file and the reason in the pack.
 */
#include "sync/sync_processers.h"

#include "core/language_manager.h"
#include "core/safe_file_names.h"
#include "sync/remoter.h"
#include "sync/sync_export.h"
#include "sync/sync_utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <thread>

namespace devsync {

namespace {

// Either separator counts as an ending, so a path that closes with a backslash gets no second one.
// An empty path becomes "/".
QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    return path;
}

QString singleSlashes(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

// A relative path of the stores (a document's folder, a channel's folder) that cannot climb out
// of the folder it is joined to.
bool plainRelative(const QString& path)
{
    const QString p = singleSlashes(path);
    if (p.startsWith(QLatin1Char('/')))
        return false;
    // Whole parts are compared, so "a/../b" is refused while "v1..2" passes. An empty path passes
    // too and means the folder it is joined to.
    for (const QString& part : p.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    return true;
}

} // namespace

// ---- the base ----

void BaseSyncProcesser::Reset()
{
    transport = nullptr;
    channels = nullptr;
    exporter = nullptr;
    paths = nullptr;
    pack = nullptr;
    countFilter = 0;
    dateFilter = 0;
    observers.clear();
    // A cleared time stands for "not asked yet", so the first IsCancelled of the next run can ask
    // the device at once.
    m_deviceAsked = {};
}

void BaseSyncProcesser::AddObservers(const std::vector<ISyncObserver*>& list)
{
    observers.insert(observers.end(), list.begin(), list.end());
}

QString BaseSyncProcesser::timeNow()
{
    return FormatSyncTime();
}

void BaseSyncProcesser::line(const QString& key)
{
    NotifyText(QStringLiteral("%1 (%2)").arg(key, timeNow()));
}

// Does not return: it throws, so callers need no return after it. An empty reason is replaced by
// the transport's last error; a caller that makes more transport calls before this one reads
// LastError first and passes it in.
void BaseSyncProcesser::FailCopy(const QString& file, const QString& reason)
{
    if (pack) {
        pack->SetFailedFile(file);
        pack->SetFailureReason(reason.isEmpty() && transport ? transport->LastError() : reason);
        if (pack->IsCancelled())
            throw SyncError{SYNC_ERROR_CANCELLED};
    }
    throw SyncError{SYNC_ERROR_TRANSFER};
}

// The payload is emptied after the last observer, so an observer must not rely on it later, and
// sending the same payload twice sends an empty one the second time.
void BaseSyncProcesser::NotifyObservers(int event, SyncVariant& payload)
{
    for (ISyncObserver* o : observers)
        o->Notify(event, &payload);
    payload.Clear();
}

void BaseSyncProcesser::NotifyText(const QString& text)
{
    SyncVariant v;
    v.text = text;
    NotifyObservers(SYNC_EVENT_TEXT, v);
}

void BaseSyncProcesser::NotifyChannelStart(const SyncChannel& channel)
{
    SyncVariant v;
    v.record = &channel;
    NotifyObservers(SYNC_EVENT_CHANNEL_START, v);
}

void BaseSyncProcesser::NotifyDataSent(const SyncChannel& channel)
{
    SyncVariant v;
    v.record = &channel;
    NotifyObservers(SYNC_EVENT_DATA_SENT, v);
}

void BaseSyncProcesser::NotifyChannelDone(const SyncChannel& channel)
{
    SyncVariant v;
    v.record = &channel;
    NotifyObservers(SYNC_EVENT_CHANNEL_DONE, v);
    // The call above has cleared v, so this event carries no record. It closes the channel's share
    // of the progress, even when no document was sent.
    NotifyObservers(SYNC_EVENT_STEP_DONE, v);
}

void BaseSyncProcesser::NotifyFile(const QString& title)
{
    SyncVariant v;
    v.text = title;
    NotifyObservers(SYNC_EVENT_FILE, v);
}

// m_failedLocal names the file from the start and is cleared on success alone, so a caller several
// folders up can tell which file stopped the copy. The Android branch hands the file over in one
// call and sends no chunk events; the other writes it piece by piece.
bool BaseSyncProcesser::CopyFileToDevice(const QString& local, const QString& device)
{
    m_failedLocal = local;
    if (transport->deviceKind == DEVICE_ANDROID)
        return transport->PutFile(local, device) && (m_failedLocal.clear(), true);
    QFile in(local);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    if (!transport->OpenRemoteFile(device))
        return false;
    bool ok = true;
    int chunks = 0;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), kChunk);
        if (got < 1)
            break;
        int written = 0;
        if (!transport->WriteRemoteFile(buffer.constData(), int(got), &written) || written != int(got)) {
            ok = false;
            break;
        }
        SyncVariant none;
        NotifyObservers(SYNC_EVENT_CHUNK, none);
        // A sign of life after every eleventh chunk.
        if (chunks == 10) {
            chunks = 0;
            // An answer other than 1 ends the copy, and so does a cancel, which lets a long file
            // stop midway.
            if (transport->SendCommand(QStringLiteral("SyncCheck"), QString()) != 1 || IsCancelled()) {
                ok = false;
                break;
            }
        } else {
            ++chunks;
        }
    }
    // Closed on both outcomes, and before the delete, so that a partial copy is not removed while
    // still open.
    transport->CloseRemoteFile();
    if (!ok)
        transport->DeleteFile(device);
    else
        m_failedLocal.clear();
    return ok;
}

// Returns 0 when the tree went over and -1 at the first thing that stops it: a cancel, a missing
// local folder, a folder the device refused or a file that failed. What was copied before that
// stays on the device.
int BaseSyncProcesser::CopyFolderToDevice(const QString& localFolder, const QString& deviceFolder)
{
    if (IsCancelled())
        return -1;
    const QString local = withSlash(localFolder);
    const QString device = withSlash(deviceFolder);
    const QDir dir(local);
    if (!dir.exists())
        return -1;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries) {
        if (e.isSymLink())
            continue; // a saved page's folder holds its own files only
        const QString l = local + e.fileName();
        const QString d = device + e.fileName();
        if (e.isDir()) {
            if (CreateRemoteFolder(d) == -1 || CopyFolderToDevice(l, d) == -1)
                return -1;
        } else if (!CopyFileToDevice(l, d)) {
            return -1;
        }
    }
    return 0;
}

// 0 means created and 1 means it was there already; both let the caller go on. -1 is the failure
// that callers test for.
int BaseSyncProcesser::CreateRemoteFolder(const QString& device)
{
    const int answer = transport->CreateFolder(device);
    const QString key = answer == 0   ? QStringLiteral("ID_CREATE_FOLDER_SUCCESS")
                        : answer == 1 ? QStringLiteral("ID_FOLDER_EXISTS")
                                      : QStringLiteral("ID_CREATE_FOLDER_FAILED");
    NotifyText(QStringLiteral("%1 : %2 (%3)").arg(key, device, timeNow()));
    return answer;
}

void BaseSyncProcesser::DeleteRemoteFolder(const QString& device)
{
    if (transport->RemoveFolder(device))
        NotifyText(QStringLiteral("%1 : %2 (%3)").arg(QStringLiteral("ID_DELETE_FOLDER"), device, timeNow()));
}

// Throws unless the free space covers the reserve plus bytes. With 8,000,000,000 bytes in total, a
// reserve of 5 per cent and 1,000,000 bytes to copy, 401,000,000 must be free, and exactly that
// much is enough.
void BaseSyncProcesser::CheckFreeSpace(std::uint64_t bytes)
{
    const std::uint64_t total = transport->GetTotalSpace(transport->tempFolder);
    const std::uint64_t reserve = std::uint64_t(pack ? std::max(0, pack->reservePercent) : 0);
    const std::uint64_t needed = (total / 100) * reserve + bytes;
    const std::uint64_t free = transport->GetFreeSpace(transport->tempFolder);
    // Zero may also come from a device that is gone, so it is asked for a sign of life first; a
    // lost connection is then not reported as a full device.
    if (free == 0 && transport->SendCommand(QStringLiteral("SyncCheck"), QString()) != 1)
        throw SyncError{SYNC_ERROR_NOT_CONNECTED};
    if (free < needed)
        throw SyncError{SYNC_ERROR_LACK_SPACE};
}

void BaseSyncProcesser::CheckSpaceForFile(const QString& local)
{
    CheckFreeSpace(GetLocalFileSize(local));
}

// The pack's flag is read first, without asking the device. An answer of 13 is a cancel; it is
// stored in the pack, so later calls return true without another question.
bool BaseSyncProcesser::IsCancelled()
{
    if (pack && pack->IsCancelled())
        return true;
    // The device is asked at most once a second: a cancel there is seen within that second, and
    // a channel of many small files is not held up by a question for each.
    const auto now = std::chrono::steady_clock::now();
    if (m_deviceAsked.time_since_epoch().count() != 0 && now - m_deviceAsked < deviceCancelPoll)
        return false;
    m_deviceAsked = now;
    if (transport && transport->SendCommand(QStringLiteral("SyncCheckCancel"), QString()) == 13) {
        if (pack)
            pack->SetCancel(true);
        return true;
    }
    return false;
}

// Returns only when the device has answered for this file; a lost device, a passed bound or a
// cancel throws. The answer is looked for before the time is checked, so one that came in during
// the last sleep still counts.
void BaseSyncProcesser::WaitForDeviceAnswer(const QString& device)
{
    // The app answers every data file; one that stays silent past the bound is gone.
    const auto until = std::chrono::steady_clock::now() + answerTimeout;
    for (;;) {
        if (transport->FetchResponse(device))
            return;
        // A device that is gone will not answer: no point waiting out the bound.
        if (transport->DeviceLost() || std::chrono::steady_clock::now() >= until) {
            if (pack)
                pack->SetFailureReason(transport->LastError());
            throw SyncError{SYNC_ERROR_NOT_CONNECTED};
        }
        std::this_thread::sleep_for(answerPoll);
        if (IsCancelled())
            throw SyncError{SYNC_ERROR_CANCELLED};
    }
}

// A cancel or a lack of space throws before the start event, so observers see no start for a
// refused channel. The 0 tests the reserve alone; file sizes are checked later.
void BaseSyncProcesser::BeginChannel(SyncChannel& channel)
{
    if (IsCancelled())
        throw SyncError{SYNC_ERROR_CANCELLED};
    CheckFreeSpace(0);
    NotifyChannelStart(channel);
    if (countFilter != 0)
        NotifyText(QStringLiteral("%1 : %2").arg(QStringLiteral("ID_FILTER_COUNT"), QString::number(countFilter)));
}

// False means there is nothing to transfer, because the export failed or gave no items. The
// callers then skip the transfer but still close the channel, and go on with the next one.
bool BaseSyncProcesser::WriteChannelDocument(SyncChannel& channel, int sizeFilter, int ratingFilter)
{
    line(QStringLiteral("ID_GENERATE_SYNC_DATA"));
    int contents = 0;
    int items = 0;
    if (!exporter->WriteDocument(paths->exportFile, channel, contents, items, countFilter, dateFilter, sizeFilter,
                                 ratingFilter, kindFilter)) {
        line(QStringLiteral("ID_GENERATE_SYNC_DATA_ERROR"));
        return false;
    }
    NotifyText(QStringLiteral("%1 - P:%2/T:%3 (%4)")
                   .arg(QStringLiteral("ID_GENERATE_SYNC_DATA"), QString::number(contents), QString::number(items), timeNow()));
    if (items < 1) {
        line(QStringLiteral("ID_GENERATE_SYNC_DATA_EMPTY"));
        return false;
    }
    return true;
}

void BaseSyncProcesser::TransferChannelDocument(SyncChannel& channel)
{
    // A document that did not arrive ends the run: the device must not go on with the one
    // before it, nor the user read "done".
    const QString named = QStringLiteral("%1 (%2)").arg(channel.GetTitle());
    // The name still has an open place: for a channel "News" it is "News (%2)", and here it
    // becomes "News (syncDataTitle.xml)". This document goes ahead of syncData.xml, the one whose
    // answer is awaited.
    if (exporter->titleDocumentWanted && !CopyFileToDevice(paths->tempFolder + QStringLiteral("syncDataTitle.xml"),
                                                           transport->tempFolder + QStringLiteral("syncDataTitle.xml")))
        FailCopy(named.arg(QStringLiteral("syncDataTitle.xml")));
    const QString device = transport->tempFolder + QStringLiteral("syncData.xml");
    CheckSpaceForFile(paths->exportFile);
    if (!CopyFileToDevice(paths->exportFile, device)) {
        line(QStringLiteral("ID_TRANSFER_SYNC_DATA_ERROR"));
        FailCopy(named.arg(QStringLiteral("syncData.xml")));
    }
    NotifyDataSent(channel);
    WaitForDeviceAnswer(device);
    line(QStringLiteral("ID_SYNC_COMPLETED"));
    // Counted only after the device has answered; a wait that ends in a throw adds nothing.
    if (pack) {
        ++pack->tally.channels;
        pack->tally.bytes += std::int64_t(GetLocalFileSize(paths->exportFile));
    }
}

// ---- feeds ----

bool RssSyncProcesser::Process()
{
    if (!ready())
        return false;
    for (const auto& record : *channels) {
        SyncChannel& channel = *record;
        BeginChannel(channel);
        if (dateFilter != 0)
            NotifyText(QStringLiteral("%1 : %2").arg(QStringLiteral("ID_FILTER_DATE"),
                                                     QDateTime::fromSecsSinceEpoch(dateFilter).toString(QStringLiteral("yyyy-MM-dd"))));
        // Feeds pass 0 for the size and rating filters; the count, date and kind filters are added
        // inside.
        if (WriteChannelDocument(channel, 0, 0)) {
            line(QStringLiteral("ID_TRANSFER_SYNC_DATA"));
            TransferChannelDocument(channel);
        }
        NotifyChannelDone(channel);
    }
    return true;
}

// ---- podcasts ----

bool PodSyncProcesser::HasFileTarget()
{
    return !GetEpisodeFolder().isEmpty() && !GetPodcastDbPath().isEmpty();
}

QString PodSyncProcesser::GetEpisodeFolder()
{
    return paths ? paths->episodeFolder : QString();
}

QString PodSyncProcesser::GetPodcastDbPath()
{
    return paths ? paths->podcastDb : QString();
}

bool PodSyncProcesser::Process()
{
    if (!ready() || !HasFileTarget())
        return false;
    for (const auto& record : *channels) {
        SyncChannel& channel = *record;
        BeginChannel(channel);
        if (dateFilter != 0)
            NotifyText(QStringLiteral("%1 : %2").arg(QStringLiteral("ID_FILTER_DATE"), QStringLiteral("ID_UNLIMIT")));
        if (sizeFilter != 0)
            NotifyText(QStringLiteral("%1 : %2").arg(QStringLiteral("ID_FILTER_SIZE"), QString::number(sizeFilter)));
        if (WriteChannelDocument(channel, sizeFilter, ratingFilter)) {
            // The order matters: space for the episodes is checked before the first one is copied,
            // and the document follows the files, so a throw while copying keeps the document from
            // being sent.
            CheckFilesSpace(channel);
            line(QStringLiteral("ID_TRANSFER_SYNC_DATA"));
            TransferItemFiles(channel);
            TransferChannelDocument(channel);
        }
        NotifyChannelDone(channel);
    }
    return true;
}

bool PodSyncProcesser::QueryItems(const SyncChannel& channel, ItemList& out)
{
    return exporter->ExportPodcastItems(sizeFilter, GetPodcastDbPath(), channel, out, countFilter, dateFilter);
}

void PodSyncProcesser::CheckFilesSpace(SyncChannel& channel)
{
    CheckFreeSpace(GetFilesSize(channel));
}

// Empty when there is no usable name. Without a download title the name is cut from the link:
// "feeds/ep1.mp3?id=7" gives "ep1.mp3". A name that MakeSafeBaseName would change is refused, not
// renamed, since the local file is looked up under the same name.
QString PodSyncProcesser::EpisodeFileName(const SyncPodcastItem& item)
{
    QString name = item.downloadTitle;
    if (name.isEmpty()) {
        const QString link = item.enclosureLink;
        name = link.mid(link.lastIndexOf(QLatin1Char('/')) + 1);
        if (const int q = name.indexOf(QLatin1Char('?')); q >= 0)
            name.truncate(q);
    }
    // The name becomes a path on both sides: only a plain base name will do.
    return !name.isEmpty() && core::MakeSafeBaseName(name) == name ? name : QString();
}

// Items of a playlist bring the folder of their own source channel; otherwise the channel's folder
// holds for all. Episode folder "/pod/", folder "News" and name "ep1.mp3" give
// "/pod/News/ep1.mp3". Empty when the name or the folder is refused.
QString PodSyncProcesser::EpisodeLocalPath(const SyncChannel& channel, const SyncPodcastItem& item)
{
    const QString name = EpisodeFileName(item);
    const QString folder = channel.GetKind() == SYNC_KIND_PLAYLIST ? item.sourceChannelFilePath : channel.GetFilePath();
    if (name.isEmpty() || folder.isEmpty() || core::MakeSafeBaseName(folder) != folder)
        return QString();
    return QDir::cleanPath(GetEpisodeFolder()) + QLatin1Char('/') + folder + QLatin1Char('/') + name;
}

// Episodes that the device already has are counted too, so the sum can exceed what the copy adds.
// A failed query gives 0, which leaves the space check with the reserve alone.
std::uint64_t PodSyncProcesser::GetFilesSize(SyncChannel& channel)
{
    ItemList items;
    if (!QueryItems(channel, items))
        return 0;
    std::uint64_t total = 0;
    for (const auto& item : items)
        if (const QString path = EpisodeLocalPath(channel, *item); !path.isEmpty())
            total += GetLocalFileSize(path);
    FreeItems(items);
    return total;
}

// Offers each episode to TransferFile, commits what is still staged, and only then looks for
// episodes left out. A skipped episode does not stop the others; the error comes after the loop.
// Items whose downloadTime is 0 may stay behind without one.
void PodSyncProcesser::TransferItemFiles(SyncChannel& channel)
{
    QString failedReason; // why the first episode left out did not go
    bool reasonTaken = false;
    ItemList items;
    if (!QueryItems(channel, items)) {
        line(QStringLiteral("ID_LOAD_PODCAST_ITEM_ERROR"));
        return;
    }
    for (const auto& item : items) {
        if (IsCancelled()) {
            m_staged.clear(); // stay hidden; the next commit into their folder clears them
            throw SyncError{SYNC_ERROR_CANCELLED};
        }
        const QString folder = channel.GetKind() == SYNC_KIND_PLAYLIST ? item->sourceChannelFilePath : channel.GetFilePath();
        if (folder.isEmpty() || core::MakeSafeBaseName(folder) != folder)
            continue;
        const QString device = transport->podcastFolder + folder;
        m_skipReason.clear();
        if (CreateRemoteFolder(device) != -1) {
            // A staged episode is marked as copied before it has its final name. If the commit
            // falls short, CommitStagedEpisodes throws, so the check after the loop is not reached
            // with a wrong mark.
            if (TransferFile(device, channel, *item))
                item->copied = true;
            // Goes only when it received nothing: the transport removes empty folders only.
            DeleteRemoteFolder(device);
        } else {
            m_skipReason = transport->LastError();
        }
        if (!item->copied && item->downloadTime != 0 && !reasonTaken) {
            failedReason = m_skipReason;
            reasonTaken = true;
        }
    }
    CommitStagedEpisodes();
    QString failed;
    for (const auto& item : items)
        if (!item->copied && item->downloadTime != 0) {
            failed = item->GetTitle();
            break;
        }
    FreeItems(items);
    if (!failed.isEmpty()) {
        if (pack) {
            pack->SetFailedFile(failed);
            pack->SetFailureReason(failedReason);
        }
        if (!pack || !pack->IsCancelled())
            throw SyncError{SYNC_ERROR_TRANSFER};
    }
}

// CommitStaged answers how many files it finished, counted in the order of staging. With 5 files
// and an answer of 3, entries 0 to 2 are reported as done and entry 3 is named as the failure. A
// negative answer counts as 0.
void PodSyncProcesser::CommitStagedEpisodes(bool last)
{
    if (m_staged.empty()) {
        // A full batch went in last: the transport still tidies up after the batches.
        if (last)
            transport->CommitStaged(true);
        return;
    }
    std::vector<StagedEpisode> staged;
    // Emptied before the commit, so that a throw from FailCopy leaves no entries for a later
    // commit to report again.
    staged.swap(m_staged);
    const std::size_t done = std::size_t(std::max(0, transport->CommitStaged(last)));
    for (std::size_t i = 0; i < std::min(done, staged.size()); ++i) {
        // The stored name is the item's title, a line break and the file name. The log lines use
        // the part after the break, FailCopy the part before it.
        const QString name = staged[i].name.mid(staged[i].name.indexOf(QLatin1Char('\n')) + 1);
        NotifyText(QStringLiteral("%1 : %2 - %3 (%4)").arg(QStringLiteral("ID_TRANSFER_FILE_SUCCESS"), name, staged[i].size, timeNow()));
        if (pack) {
            ++pack->tally.episodes;
            pack->tally.bytes += staged[i].length;
        }
    }
    if (done < staged.size()) {
        const QString& named = staged[done].name;
        const QString why = transport->LastError();
        NotifyText(QStringLiteral("%1 : %2 -%3 (%4)").arg(QStringLiteral("ID_TRANSFER_FILE_FAILED"), named.mid(named.indexOf(QLatin1Char('\n')) + 1),
                                                              staged[done].size, timeNow()));
        FailCopy(named.left(named.indexOf(QLatin1Char('\n'))), why);
    }
}

// True means this call sent or staged the file. False means either that it was left out, with the
// cause in m_skipReason, or that the device has it already; then item.copied is set here, so the
// caller does not count it as missing. A failed push throws.
bool PodSyncProcesser::TransferFile(const QString& deviceFolder, const SyncChannel& channel, SyncPodcastItem& item)
{
    const QString name = EpisodeFileName(item);
    const QString local = EpisodeLocalPath(channel, item);
    m_skipReason = core::LoadText(32225);
    if (local.isEmpty())
        return false;
    QFile in(local);
    // Linux has no sharing violation: a file the player holds opens as any other.
    if (!in.open(QIODevice::ReadOnly))
        return false;
    m_skipReason.clear();
    const std::int32_t length = std::int32_t(in.size());
    in.close();
    const QString device = withSlash(deviceFolder) + name;
    const QString size = FormatSizeMB(length);
    // Equal size is the whole test for an unchanged file; contents and dates are not compared.
    if (transport->GetFileSize(device) == length) {
        item.copied = true;
        if (pack)
            ++pack->tally.unchanged;
        NotifyText(QStringLiteral("%1 : %2 -%3 (%4)").arg(QStringLiteral("ID_TRANSFER_FILE_IGNORE"), name, size, timeNow()));
        return false;
    }
    // The old copy goes before the room is measured, so its space can serve the new one. The test
    // wants more than the file's length: 500 bytes are refused at 500 free and accepted at 501.
    transport->DeleteFile(device);
    const auto lacksRoom = [&] { return transport->GetFreeSpace(device) <= std::uint64_t(std::max(0, length)); };
    // A reading counted down since it was taken knows nothing of the room the copy just removed
    // or others made: it decides only that there is room.
    bool noRoom = lacksRoom();
    if (noRoom) {
        transport->ForgetFreeSpace();
        noRoom = lacksRoom();
    }
    if (noRoom) {
        m_skipReason = core::LoadText(32226);
        NotifyText(QStringLiteral("%1 : %2 - %3 (%4)").arg(QStringLiteral("ID_DISK_SPACE_NOT_ENOUGH"), name, size, timeNow()));
        return false;
    }
    NotifyFile(item.GetTitle());
    NotifyText(QStringLiteral("%1%2 - %3").arg(QStringLiteral("ID_TRANSFER_FILE"), name, size));
    if (transport->deviceKind == DEVICE_ANDROID) {
        m_failedLocal = local;
        if (transport->StageFile(local, device)) {
            m_failedLocal.clear();
            m_staged.push_back({item.GetTitle() + QLatin1Char('\n') + name, size, length});
            // Full batches are committed as the loop runs, so a cut connection leaves at most one
            // batch without final names.
            if (m_staged.size() >= kStageBatch)
                CommitStagedEpisodes(false);
            return true;
        }
        // Read before the commit below, whose transport calls may replace the last error. That
        // commit can throw by itself, and then its own file is the one named.
        const QString why = transport->LastError();
        // What went in whole before this one still takes its name.
        if (!transport->DeviceLost())
            CommitStagedEpisodes();
        m_staged.clear();
        NotifyText(QStringLiteral("%1 : %2 -%3 (%4)").arg(QStringLiteral("ID_TRANSFER_FILE_FAILED"), name, size, timeNow()));
        FailCopy(item.GetTitle(), why);
    }
    if (CopyFileToDevice(local, device)) {
        NotifyText(QStringLiteral("%1 : %2 - %3 (%4)").arg(QStringLiteral("ID_TRANSFER_FILE_SUCCESS"), name, size, timeNow()));
        if (pack) {
            ++pack->tally.episodes;
            pack->tally.bytes += length;
        }
        return true;
    }
    // A push that failed ends the run at once: the device is cut off or full.
    const QString why = transport->LastError();
    // CopyFileToDevice removes nothing when the remote file could not be opened, so the delete is
    // made here as well.
    transport->DeleteFile(device);
    NotifyText(QStringLiteral("%1 : %2 -%3 (%4)").arg(QStringLiteral("ID_TRANSFER_FILE_FAILED"), name, size, timeNow()));
    FailCopy(item.GetTitle(), why);
}

// ---- playlists ----

QString PlaylistSyncProcesser::GetPlaylistDbPath()
{
    return paths ? paths->playlistDb : QString();
}

bool PlaylistSyncProcesser::Process()
{
    if (GetPlaylistDbPath().isEmpty())
        return false;
    return PodSyncProcesser::Process();
}

// Takes both the playlist and the podcast database. Only the rating filter is handed on; count,
// size and date are not.
bool PlaylistSyncProcesser::QueryItems(const SyncChannel& channel, ItemList& out)
{
    return exporter->ExportPlaylistItems(channel, GetPlaylistDbPath(), GetPodcastDbPath(), out, ratingFilter);
}

// ---- the library ----

namespace {

struct DocumentPaths {
    QString localFolder, deviceFolder, localFile, deviceFile, localCompanion, deviceCompanion;
    bool ok = false;
};

// The paths count only when ok is true, which is set last. With library folder "/lib/", document
// folder "\Documents", name "page" and type "html", the file is "/lib/Documents/page.html" and its
// companion "/lib/Documents/page". Both base folders are joined as they are, so they must end in a
// separator.
DocumentPaths documentPaths(const SyncRegData& paths, const Remoter& transport, const SyncLibItem& doc)
{
    DocumentPaths p;
    // The library store keeps a document's folder from the library folder on, with a leading
    // separator ("\\Documents"): that is still a path below the library folder.
    QString folder = singleSlashes(doc.filePath);
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    if (!plainRelative(folder) || doc.fileName.isEmpty() || core::MakeSafeBaseName(doc.fileName) != doc.fileName ||
        (!doc.fileType.isEmpty() && core::MakeSafeBaseName(doc.fileType) != doc.fileType))
        return p;
    p.localFolder = singleSlashes(paths.libraryFolder + folder);
    p.deviceFolder = singleSlashes(transport.scrapbookFolder + folder);
    while (p.localFolder.endsWith(QLatin1Char('/')) && p.localFolder.size() > 1)
        p.localFolder.chop(1);
    while (p.deviceFolder.endsWith(QLatin1Char('/')) && p.deviceFolder.size() > 1)
        p.deviceFolder.chop(1);
    const QString file = doc.fileName + QLatin1Char('.') + doc.fileType;
    p.localFile = p.localFolder + QLatin1Char('/') + file;
    p.deviceFile = p.deviceFolder + QLatin1Char('/') + file;
    p.localCompanion = p.localFolder + QLatin1Char('/') + doc.fileName;
    p.deviceCompanion = p.deviceFolder + QLatin1Char('/') + doc.fileName;
    p.ok = true;
    return p;
}

} // namespace

void LibSyncProcesser::TransferItemFiles(SyncChannel& folder)
{
    struct Adjust {
        Remoter* t;
        // The destructor turns the adjusting on again when a throw leaves the method too. It sets
        // true whatever the value was before.
        explicit Adjust(Remoter* r) : t(r) { t->adjustDevicePaths = false; }
        ~Adjust() { t->adjustDevicePaths = true; }
    } adjust(transport);
    // Every document and its companion files arrive, or the run ends naming the one that did
    // not: the folder's list goes to the device only after all of them.
    for (const auto& entry : folder.Items()) {
        if (IsCancelled())
            throw SyncError{SYNC_ERROR_CANCELLED};
        if (entry->GetKind() != SYNC_KIND_LIBRARY_ITEM)
            continue;
        const auto& doc = static_cast<const SyncLibItem&>(*entry);
        const QString file = doc.fileName + QLatin1Char('.') + doc.fileType;
        const DocumentPaths p = documentPaths(*paths, *transport, doc);
        if (!p.ok)
            FailCopy(file, core::LoadText(32227));
        if (CreateRemoteFolder(p.deviceFolder) == -1)
            FailCopy(file);
        NotifyFile(file);
        // A missing local file gets its own text; otherwise the empty reason makes FailCopy take
        // the transport's error.
        if (!CopyFileToDevice(p.localFile, p.deviceFile))
            FailCopy(file, QFileInfo::exists(p.localFile) ? QString() : core::LoadText(32225));
        if (CreateRemoteFolder(p.deviceCompanion) == -1)
            FailCopy(doc.fileName);
        // A plain document has no companion folder: the device keeps an empty one.
        if (QFileInfo(p.localCompanion).isDir() && CopyFolderToDevice(p.localCompanion, p.deviceCompanion) == -1) {
            if (IsCancelled())
                throw SyncError{SYNC_ERROR_CANCELLED};
            // m_failedLocal is empty when no file was at fault, as after a refused folder, and the
            // document itself is named. Otherwise "/lib/page/img/a.png" with the companion
            // "/lib/page" is shown as "page/img/a.png".
            FailCopy(m_failedLocal.isEmpty() ? doc.fileName : doc.fileName + QLatin1Char('/') + QDir(p.localCompanion).relativeFilePath(m_failedLocal));
        }
        if (pack) {
            ++pack->tally.documents;
            pack->tally.bytes += std::int64_t(GetLocalFileSize(p.localFile) + GetLocalFolderSize(p.localCompanion));
        }
    }
}

// Uses the same paths as the transfer. A document whose path is refused adds nothing here, while
// the transfer ends the run at it.
std::uint64_t LibSyncProcesser::GetFilesSize(SyncChannel& folder)
{
    std::uint64_t total = 0;
    for (const auto& entry : folder.Items()) {
        if (entry->GetKind() != SYNC_KIND_LIBRARY_ITEM)
            continue;
        const DocumentPaths p = documentPaths(*paths, *transport, static_cast<const SyncLibItem&>(*entry));
        if (p.ok)
            total += GetLocalFileSize(p.localFile) + GetLocalFolderSize(p.localCompanion);
    }
    return total;
}

} // namespace devsync
