/*
 * Runs one device sync from start to end. SyncManager::StartSync hands its pack to a SyncActor,
 * blocks in the progress view, joins the actor's session thread and then shows a result box built
 * from the pack. On that thread the actor connects a transport, starts the device side, queues the
 * processers with work, runs them in turn and finishes the session. Steps report failure by
 * throwing SyncError, which Process turns into a result code in the pack. Pack and view are shared
 * by plain pointer, so they must outlive the session thread.
 */
#include "sync/sync_manager.h"

#include "core/config_data_manager.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/task_agent.h"
#include "sync/sync_utils.h"

#include <QDebug>

#include <condition_variable>
#include <mutex>

namespace devsync {

namespace {

constexpr int kFirstDeviceButton = 100;

// The Android device the user chose when several were attached, kept in the sync settings.
QString rememberedSerial()
{
    // With no config manager or no stored value the result is an empty string, which then becomes
    // the Android transport's preferred serial.
    core::SettingText remembered;
    core::ConfigDataManager* config = core::GetConfigDataManager();
    if (config && config->ReadString(QString::fromLatin1(core::kSyncSubKey), QStringLiteral("GDEVSerial"), remembered))
        return remembered.get();
    return QString();
}

// Without a UI: waits for the end of the sync.
class WaitingProgressView : public SyncProgressView {
public:
    // Called on the session thread while RunModal blocks the caller of StartSync; events before
    // the final one are ignored here.
    void Notify(int event, const SyncVariant*) override
    {
        if (event != SYNC_EVENT_ALL_DONE)
            return;
        std::lock_guard lock(m_lock);
        m_done = true;
        m_cv.notify_all();
    }
    int RunModal() override
    {
        std::unique_lock lock(m_lock);
        // The flag is tested before sleeping, so a sync that ends before RunModal is entered is
        // not missed, and a spurious wakeup does not end the wait.
        m_cv.wait(lock, [this] { return m_done; });
        return 1;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false;
};

std::mutex g_factoryLock;
SyncProgressFactory g_factory;

// Uses the installed factory, and falls back to the waiting view when there is none or it returns
// null, so the caller always gets a view whose RunModal it can call.
std::unique_ptr<SyncProgressView> makeProgressView(SyncDataPack& pack, int share)
{
    SyncProgressFactory factory;
    {
        // The lock covers the copy only. The factory runs unlocked, so it may call
        // SetSyncProgressFactory itself without a deadlock.
        std::lock_guard lock(g_factoryLock);
        factory = g_factory;
    }
    if (factory)
        if (auto view = factory(pack, share))
            return view;
    return std::make_unique<WaitingProgressView>();
}

} // namespace

void SetSyncProgressFactory(SyncProgressFactory factory)
{
    std::lock_guard lock(g_factoryLock);
    g_factory = std::move(factory);
}

// ---- the actor ----

SyncActor::SyncActor()
{
    SetKind(core::TASK_KIND_DATABASE);
    SetPriority(2);
    SetName(QStringLiteral("SyncActor"));
}

// A std::thread that is still joinable when destroyed terminates the program. Normally the session
// is joined here, but if the last reference is dropped on the session thread itself, joining would
// wait for itself, so it is detached instead.
SyncActor::~SyncActor()
{
    if (m_session.joinable() && m_session.get_id() != std::this_thread::get_id())
        m_session.join();
    else if (m_session.joinable())
        m_session.detach();
}

int SyncActor::DoTask()
{
    // The session waits on adb and on the device for minutes: it gets a thread of its own, and
    // the worker goes back to the agent's other work. Whoever posted the actor keeps it alive
    // and joins the session (SyncManager::StartSync does).
    m_session = std::thread([this] { Process(); });
    return core::TASK_STATE_FINISHED;
}

void SyncActor::JoinSession()
{
    if (m_session.joinable())
        m_session.join();
}

// Removing first keeps an observer from being notified twice; adding it again moves it to the end
// of the order.
void SyncActor::AddObserver(ISyncObserver* observer)
{
    RemoveObserver(observer);
    observerList.push_back(observer);
}

void SyncActor::RemoveObserver(ISyncObserver* observer)
{
    for (auto it = observerList.rbegin(); it != observerList.rend(); ++it)
        if (*it == observer) {
            // A reverse iterator's base() points one element past the one it refers to, so the
            // iterator is advanced first to make base() name the matched element.
            observerList.erase(std::next(it).base());
            return;
        }
}

// A failure also raises the pack's cancel flag, which the transports share, so FinishSession sends
// "SyncCancel" and not "SyncEnd" after an error. Without a pack the code is dropped.
void SyncActor::SetResultCode(int code)
{
    if (!pack)
        return;
    pack->resultCode = code;
    pack->SetCancel(true);
}

// Sleeps in slices of at most 50 ms so that a cancel is noticed quickly. The end may overrun by
// part of a slice: a pause of 120 ms takes three slices, about 150 ms.
void SyncActor::pause(std::chrono::milliseconds how)
{
    const auto until = std::chrono::steady_clock::now() + how;
    while (std::chrono::steady_clock::now() < until && !(pack && pack->IsCancelled()))
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(how, std::chrono::milliseconds(50)));
}

void SyncActor::Process()
{
    // The first step that throws skips the steps after it, but FinishSession still runs, so the
    // observers hear the end and RunModal can return.
    try {
        ConnectDevice();
        StartDeviceSession();
        BeginProgress();
        BuildProcessers();
        RunProcessers();
    } catch (const SyncError& e) {
        SetResultCode(e.code);
    } catch (...) {
        SetResultCode(SYNC_ERROR_OTHER);
    }
    FinishSession();
}

Remoter* SyncActor::transportOfKind(int kind)
{
    if (kind == DEVICE_WINCE)
        return wince.get();
    if (kind == DEVICE_ANDROID)
        return android.get();
    return nullptr;
}

// Tries the pack's device kind first and then alternates, three attempts in all: Android, WinCE,
// Android for a pack that asks for Android. An unknown kind uses up the first attempt, then WinCE
// and Android follow. On return `selected` is a connected transport; on a throw it is null and the
// code is that of the last attempt.
void SyncActor::ConnectDevice()
{
    if (!pack)
        throw SyncError{SYNC_ERROR_NO_PACK};
    const int timeout = std::max(1, int(core::settings().sync.GDEVCommandTimeout));
    // Both transports get the flag because either may be selected later.
    for (Remoter* t : {static_cast<Remoter*>(wince.get()), static_cast<Remoter*>(android.get())})
        t->cancel = pack->CancelFlag();
    // Only a timeout of exactly 60 seconds is replaced by the setting; any other value, such as
    // one set through prepareActor, stays.
    if (android->commandTimeout == std::chrono::seconds(60))
        android->commandTimeout = std::chrono::seconds(timeout);
    android->preferredSerial = rememberedSerial();
    selected = transportOfKind(pack->deviceKind);
    if (selected)
        pack->deviceKind = selected->deviceKind;
    int code = SYNC_ERROR_NO_TRANSPORT;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            // The other transport.
            selected = transportOfKind(selected && selected->deviceKind == DEVICE_WINCE ? DEVICE_ANDROID : DEVICE_WINCE);
            pack->deviceKind = selected->deviceKind;
        }
        if (!selected) {
            code = SYNC_ERROR_NO_TRANSPORT;
            continue;
        }
        if (!selected->Initialize()) {
            code = selected->deviceKind == DEVICE_WINCE     ? SYNC_ERROR_WINCE_UNAVAILABLE
                   : selected->deviceKind == DEVICE_ANDROID ? SYNC_ERROR_ANDROID_UNAVAILABLE
                                                            : SYNC_ERROR_TRANSPORT_KIND;
            continue;
        }
        if (selected->IsDeviceConnected())
            return;
        if (selected == android.get() && android->AttachedDevices().size() > 1) {
            // Several devices: the user's choice, remembered by serial for the next runs.
            const QStringList devices = android->AttachedDevices();
            const QString chosen = chooseDevice ? chooseDevice(devices) : QString();
            // An empty or unknown answer counts as no choice. Then, or when the chosen device does
            // not connect, the run ends at once without trying the other transport, and the
            // serials stay in the pack for the text of the result box.
            if (devices.contains(chosen)) {
                if (core::ConfigDataManager* config = core::GetConfigDataManager())
                    config->WriteString(QString::fromLatin1(core::kSyncSubKey), QStringLiteral("GDEVSerial"), chosen);
                android->preferredSerial = chosen;
                if (android->IsDeviceConnected())
                    return;
            }
            pack->attachedDevices = devices;
            selected = nullptr;
            throw SyncError{SYNC_ERROR_SEVERAL_DEVICES};
        }
        selected->Disconnect();
        code = SYNC_ERROR_NOT_CONNECTED;
    }
    selected = nullptr;
    throw SyncError{code};
}

// The free space must reach the reserved share of the total: with 1000 bytes in total and a
// reserve of 25 percent, at least 250 must be free.
bool SyncActor::CheckDeviceSpace()
{
    const std::uint64_t total = selected->GetTotalSpace(selected->tempFolder);
    const std::uint64_t free = selected->GetFreeSpace(selected->tempFolder);
    return double(free) >= double(total) * double(float(pack->reservePercent) / 100.0f);
}

// The order matters: the checks that need no command to the device come first, then the
// installation, the start, the wait for readiness and the version. Each unexpected answer ends the
// run with its own code, before any processer is built.
void SyncActor::StartDeviceSession()
{
    const auto send = [this](const char* word, const QString& argument = QString()) {
        return selected->SendCommand(QString::fromLatin1(word), argument);
    };
    if (companionWindowOpen())
        throw SyncError{SYNC_ERROR_COMPANION_RUNNING};
    if (pack->GetChannelCount() == 0)
        throw SyncError{SYNC_ERROR_NO_RECORD};
    if (!CheckDeviceSpace())
        throw SyncError{SYNC_ERROR_DEVICE_FULL};
    if (send("SyncCheckInstall") != 1)
        throw SyncError{SYNC_ERROR_NOT_INSTALLED};
    // Answer 2 leads to a close and a restart. The close is asked for up to ten times, and the
    // restart follows only once it was answered with 1.
    if (send("SyncRun_Zemtu") == 2) {
        bool closed = false;
        for (int i = 0; i < 10 && !closed; ++i) {
            closed = send("SyncClose_Zemtu") == 1;
            if (!closed)
                pause(retryPause);
        }
        if (!closed)
            throw SyncError{SYNC_ERROR_CLOSE};
        pause(restartPause);
        send("SyncRestart_Zemtu");
    }
    bool ready = false;
    // Up to ten polls for answer 6. The flag is tested before each poll because pause returns
    // early on a cancel, which would otherwise use up the polls and be reported as a startup
    // failure.
    for (int i = 0; i < 10 && !ready; ++i) {
        if (pack->IsCancelled())
            throw SyncError{SYNC_ERROR_CANCELLED};
        ready = send("SyncWaitStart") == 6;
        if (!ready)
            pause(retryPause);
    }
    if (!ready)
        throw SyncError{SYNC_ERROR_STARTUP};
    if (selected->SendCommandById(1125, QString()) != 1)
        throw SyncError{SYNC_ERROR_START};
    if (send("SyncVerCheck", QStringLiteral("%1.%2").arg(QStringLiteral("2"), QStringLiteral("1"))) != 12)
        throw SyncError{SYNC_ERROR_VERSION};
}

void SyncActor::BeginProgress()
{
    // The whole progress is 10000 units, divided evenly: 3 channels give 3333 each. The lower
    // bound of 1 prevents a division by zero.
    const int count = std::max(1, pack->GetChannelCount());
    notifier.Reset(10000 / count, selected);
    AddObserver(&notifier);
}

void SyncActor::BuildProcessers()
{
    if (!pack)
        throw SyncError{SYNC_ERROR_NO_PACK};
    const auto param = [this](int n) { return pack->GetIntParam(n); };
    // Queues a processer only if its list has entries and its "not sync" parameter is 0. The
    // filters are set after this call, since Reset runs inside it. The processer keeps a pointer
    // to the pack's own list, so the pack must stay alive and the list in place until the run
    // ends.
    const auto take = [&](BaseSyncProcesser& p, const SyncDataPack::List& list, int notSync) {
        if (list.empty() || param(notSync) != 0)
            return false;
        p.Reset();
        p.channels = &list;
        queue.push_back(&p);
        return true;
    };
    if (take(newsProcesser, pack->NewsChannels(), SYNC_PARAM_NEWS_NOT_SYNC)) {
        newsProcesser.countFilter = param(SYNC_PARAM_NEWS_COUNT);
        newsProcesser.dateFilter = std::int64_t(param(SYNC_PARAM_NEWS_START));
    }
    if (take(watchProcesser, pack->Watches(), SYNC_PARAM_WATCH_NOT_SYNC)) {
        watchProcesser.countFilter = param(SYNC_PARAM_WATCH_COUNT);
        watchProcesser.dateFilter = std::int64_t(param(SYNC_PARAM_WATCH_START));
    }
    if (take(podcastProcesser, pack->PodcastChannels(), SYNC_PARAM_PODCAST_NOT_SYNC)) {
        podcastProcesser.sizeFilter = param(SYNC_PARAM_PODCAST_SIZE);
        podcastProcesser.countFilter = param(SYNC_PARAM_PODCAST_COUNT);
        podcastProcesser.dateFilter = std::int64_t(param(SYNC_PARAM_PODCAST_START));
    }
    if (take(playlistProcesser, pack->Playlists(), SYNC_PARAM_PLAYLIST_NOT_SYNC))
        playlistProcesser.ratingFilter = param(SYNC_PARAM_PLAYLIST_RATING);
    if (take(libraryProcesser, pack->LibraryFolders(), SYNC_PARAM_LIBRARY_NOT_SYNC))
        libraryProcesser.kindFilter = pack->GetTextParam(SYNC_PARAM_LIBRARY_KIND);
}

void SyncActor::RunProcessers()
{
    // Processers run one after another in the order BuildProcessers queued them. They borrow the
    // selected transport, its paths and its exporter. An exception leaves the rest unrun, and
    // FinishSession empties the queue.
    for (BaseSyncProcesser* p : queue) {
        p->transport = selected;
        p->paths = &selected->paths;
        p->exporter = &selected->exporter;
        p->pack = pack;
        p->AddObservers(observerList);
        p->answerTimeout = std::chrono::seconds(std::max(1, int(core::settings().sync.GDEVCommandTimeout)));
        p->Process();
    }
    queue.clear();
}

// Runs after success and failure alike. When no transport was connected, only the observers are
// told.
void SyncActor::FinishSession()
{
    if (selected) {
        selected->DeleteLocalSyncFiles();
        // The device hears the end even when the run was cancelled: the transports' own waits
        // stop on the flag, so the last words go out without it.
        const std::atomic<bool>* flag = selected->cancel;
        selected->cancel = nullptr;
        selected->SendCommand(pack && pack->IsCancelled() ? QStringLiteral("SyncCancel") : QStringLiteral("SyncEnd"),
                              QString());
        selected->Disconnect();
        selected->cancel = flag;
    }
    // This releases RunModal in StartSync while this thread is still running; the join there keeps
    // the view and the pack alive until the lines below are done.
    NotifyAllDone();
    queue.clear();
    observerList.clear();
    pack = nullptr;
}

// Button ids are 100 plus the index, so answer 101 gives the second serial. Cancel, or another id
// outside the list, gives an empty string, which ConnectDevice takes as no choice.
QString SyncActor::AskForDevice(const QStringList& serials)
{
    std::vector<core::DialogButton> buttons;
    for (int i = 0; i < serials.size(); ++i)
        buttons.push_back({kFirstDeviceButton + i, serials.at(i)});
    buttons.push_back({core::IDC_BASICDIALOG_CANCEL, core::LoadText(3005)});
    const int answer = core::dialogHost().showBox(6, core::LoadText(32212), core::LoadText(32219), buttons);
    return serials.value(answer - kFirstDeviceButton);
}

void SyncActor::NotifyAllDone()
{
    SyncVariant none;
    for (ISyncObserver* o : observerList)
        o->Notify(SYNC_EVENT_ALL_DONE, &none);
}

// ---- the manager ----

SyncManager& SyncManager::Instance()
{
    static SyncManager manager;
    return manager;
}

// Makes a transport owned by the caller, separate from the two an actor holds; an unknown kind
// gives null.
std::unique_ptr<Remoter> SyncManager::CreateRemoter(int kind)
{
    if (kind == DEVICE_WINCE)
        return std::make_unique<WinCERemoter>();
    if (kind == DEVICE_ANDROID) {
        auto android = std::make_unique<AndroidRemoter>();
        android->preferredSerial = rememberedSerial();
        return android;
    }
    return nullptr;
}

// Blocks until the sync is over. A missing or empty pack returns without a box, which also keeps
// the division by the channel count below from meeting zero.
void SyncManager::StartSync()
{
    SyncDataPack* current = pack;
    if (!current || current->GetChannelCount() == 0) {
        pack = nullptr;
        return;
    }
    current->deviceKind = core::settings().sync.GDEVSyncDevice;
    current->reservePercent = core::settings().sync.GDEVReservePercent;
    auto view = makeProgressView(*current, 10000 / current->GetChannelCount());
    auto actor = std::make_shared<SyncActor>();
    actor->SetPack(current);
    actor->AddObserver(view.get());
    // The hook runs after the pack and the view are attached and before the session starts, so its
    // changes to the actor hold for the whole run.
    if (prepareActor)
        prepareActor(*actor);
    if (!actor->PostToAgent())
        actor->DoTask(); // no agent (a tool, a test): the session thread all the same
    view->RunModal();
    // The view may return before the session thread has ended, and that thread still uses the
    // pack, so the result is read only after the join.
    actor->JoinSession();
    // Every run ends with one box that says what arrived, and on failure what failed and why.
    ShowSyncError();
    pack = nullptr;
}

// Returns false and leaves the outputs untouched for a code without a text of its own;
// SyncResultBox then shows a general text with the number. Only the transfer text takes the failed
// file's name.
bool SyncManager::SyncErrorBox(int code, const QString& failedFile, QString* title, QString* text, bool* alert)
{
    int titleId = 32200;
    int textId = 0;
    bool isAlert = false;
    switch (code) {
    case SYNC_ERROR_COMPANION_RUNNING: textId = 32202; break;
    case SYNC_ERROR_NO_TRANSPORT:
    case SYNC_ERROR_NOT_CONNECTED: titleId = 32201, textId = 32203, isAlert = true; break;
    case SYNC_ERROR_NO_RECORD: textId = 32204; break;
    case SYNC_ERROR_WINCE_UNAVAILABLE: textId = 32205; break;
    // The version and the start refused would otherwise end the run without a word.
    case SYNC_ERROR_VERSION: titleId = 32201, textId = 32217, isAlert = true; break;
    case SYNC_ERROR_START: titleId = 32201, textId = 32218, isAlert = true; break;
    case SYNC_ERROR_CLOSE: titleId = 32201, textId = 32206, isAlert = true; break;
    case SYNC_ERROR_STARTUP: titleId = 32201, textId = 32207, isAlert = true; break;
    case SYNC_ERROR_NOT_INSTALLED: textId = 32208; break;
    case SYNC_ERROR_DEVICE_FULL: textId = 32209, isAlert = true; break;
    case SYNC_ERROR_LACK_SPACE: textId = 32210; break;
    case SYNC_ERROR_TRANSFER: titleId = 32201, textId = 32211, isAlert = true; break;
    default: return false;
    }
    *title = core::LoadText(titleId);
    *text = core::LoadText(textId);
    if (code == SYNC_ERROR_TRANSFER)
        *text = text->arg(failedFile);
    *alert = isAlert;
    return true;
}

// Picks title and text by result code, then appends the failure reason if there is one, then the
// counts.
void SyncManager::SyncResultBox(const SyncDataPack& pack, QString* title, QString* text, int* style)
{
    const int code = pack.resultCode;
    bool alert = false;
    const SyncDataPack::Tally& t = pack.tally;
    // A failed run still shows its counts if something was copied or found unchanged before the
    // failure.
    const bool copied = t.channels || t.documents || t.episodes || t.unchanged || t.bytes;
    if (code == 0) {
        *title = core::LoadText(32212);
        *text = core::LoadText(32221);
    } else if (code == SYNC_ERROR_SEVERAL_DEVICES) {
        *title = core::LoadText(32201);
        *text = core::LoadText(32220).arg(pack.attachedDevices.join(QStringLiteral(", ")));
        alert = true;
    } else if (code == SYNC_ERROR_CANCELLED) {
        *title = core::LoadText(32200);
        *text = core::LoadText(32223);
    } else if (!SyncErrorBox(code, pack.GetFailedFile(), title, text, &alert)) {
        *title = core::LoadText(32201);
        *text = core::LoadText(32228).arg(QString::number(code));
        alert = true;
    }
    if (code != 0 && !pack.GetFailureReason().isEmpty())
        *text += QStringLiteral("\n\n") + core::LoadText(32224).arg(pack.GetFailureReason());
    if (code == 0 || copied) {
        const std::int64_t mb = t.bytes / (1024 * 1024);
        // FormatSizeMB takes a 32-bit size. 2147483647 bytes is 2047 MB and still fits; one byte
        // more makes 2048 MB, which is written here as a whole number.
        const QString size = mb > 2047 ? QStringLiteral("%1 MB").arg(QString::number(mb))
                                       : FormatSizeMB(std::int32_t(t.bytes > 0x7fffffff ? 0x7fffffff : t.bytes));
        *text += QStringLiteral("\n\n") + core::LoadText(32222).arg(QString::number(t.channels), QString::number(t.documents),
                                                                   QString::number(t.episodes), QString::number(t.unchanged), size);
    }
    *style = alert ? 1 : 4;
}

// Must run before StartSync clears the pack, since without one no box is shown.
void SyncManager::ShowSyncError()
{
    if (!pack)
        return;
    QString title, text;
    int style = 4;
    SyncResultBox(*pack, &title, &text, &style);
    core::dialogHost().showBox(style, title, text);
}

} // namespace devsync
