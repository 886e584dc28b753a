// The sync session against the loopback device through the real adb client (the handshake's
// failures and their boxes, today's and the old tool outputs, a hung server, no server at all)
// and against an in-memory Windows CE device (the restart of a running app, the chunked copy).
#include "core/config_data_manager.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/task_agent.h"
#include "sync/sync_manager.h"
#include "sync/sync_processers.h"
#include "sync/wince_remoter.h"
#include "tests/support/temp_home.h"
#include "tests/sync/adb_device.h"
#include "tests/sync/numbered_episodes.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>

#include <mutex>

using namespace devsync;

namespace {

class BoxHost : public core::DialogHost {
public:
    int showBox(int style, const QString& title, const QString& content, const std::vector<core::DialogButton>& buttons) override
    {
        std::lock_guard lock(m);
        boxes << QStringLiteral("%1|%2|%3").arg(style).arg(title, content);
        for (const core::DialogButton& b : buttons)
            choices << QString::number(b.id) + QLatin1Char('=') + b.text;
        return buttons.size() > 1 ? choose : core::IDC_BASICDIALOG_OK;
    }
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox&) override { return 1; }
    std::mutex m;
    QStringList boxes;
    QStringList choices; // the buttons of every box that offered some
    int choose = core::IDC_BASICDIALOG_CANCEL;
};

std::unique_ptr<SyncChannel> record(const QString& title)
{
    auto r = std::make_unique<SyncChannel>(SYNC_KIND_NEWS_CHANNEL);
    r->SetTitle(title);
    return r;
}

// A pack whose kinds are all switched off: the session runs its handshake and ends.
void handshakeOnly(SyncDataPack& pack)
{
    pack.AddChannel(record(QStringLiteral("News")));
    for (int n : {SYNC_PARAM_NEWS_NOT_SYNC, SYNC_PARAM_WATCH_NOT_SYNC, SYNC_PARAM_PODCAST_NOT_SYNC, SYNC_PARAM_PLAYLIST_NOT_SYNC,
                  SYNC_PARAM_LIBRARY_NOT_SYNC})
        pack.SetParam(n, 1);
}

class SyncSession : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        core::setDialogHost(&host);
    }
    void TearDown() override
    {
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        EXPECT_TRUE(core::WaitTaskAgentEnded(std::chrono::seconds(20)));
        core::setDialogHost(nullptr);
        SetRapiProvider(nullptr);
        TempHomeTest::TearDown();
    }
    BoxHost host;
};

// An in-memory Windows CE device with the companion app's library.
class MemoryRapi : public RapiProvider {
public:
    bool Load() override { return true; }
    void Unload() override {}
    bool InitEx() override { return true; }
    void Uninit() override {}
    int Invoke(const QString&, const QString& entry, const QByteArray&) override
    {
        std::lock_guard lock(m);
        words << entry;
        times << clock.elapsed();
        if (entry == QLatin1String("SyncCheckInstall") || entry == QLatin1String("SyncClose_Zemtu") ||
            entry == QLatin1String("SyncStart"))
            return 1;
        if (entry == QLatin1String("SyncRun_Zemtu"))
            return running ? 2 : 1;
        if (entry == QLatin1String("SyncWaitStart"))
            return 6;
        if (entry == QLatin1String("SyncVerCheck"))
            return 12;
        if (entry == QLatin1String("SyncCheck"))
            return ++checks == failCheckAt ? 0 : 1;
        return 0;
    }
    bool OpenFile(const QString& path) override
    {
        open = path;
        files[path].clear();
        return true;
    }
    bool WriteFile(const char* buffer, int count, int* written) override
    {
        files[open].append(buffer, count);
        *written = count;
        return true;
    }
    void CloseFile() override { open.clear(); }
    bool Exists(const QString& path) override { return files.contains(path); }
    bool CreateDirectory(const QString&) override { return true; }
    int CountEntries(const QString&) override { return 1; }
    bool RemoveDirectory(const QString&) override { return true; }
    std::int32_t FileSize(const QString& path) override { return std::int32_t(files.value(path).size()); }
    bool DeleteFile(const QString& path) override { return files.remove(path) > 0; }
    bool DiskSpace(const QString&, std::uint64_t* freeBytes, std::uint64_t* totalBytes) override
    {
        *freeBytes = 500'000'000;
        *totalBytes = 1'000'000'000;
        return true;
    }
    QString ProgramFilesFolder() override { return QStringLiteral("\\Program Files"); }
    bool RegistryString(const QString&, const QString&, QString*) override { return false; }

    std::mutex m;
    QStringList words;
    QList<qint64> times;
    QElapsedTimer clock;
    bool running = false;
    int checks = 0;
    int failCheckAt = 0;
    QString open;
    QMap<QString, QByteArray> files;
};

} // namespace

// Each failure of the session shows its box, in a table over the device's switches.
TEST_F(SyncSession, EveryFailureOfTheHandshakeShowsItsBox)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    struct Case {
        const char* name;
        std::function<void(testsupport::FakeAdbServer&)> set;
        int code;
        int style;
        int titleId, textId;
    };
    const Case cases[] = {
        {"no device", [](auto& d) { d.offline = true; }, SYNC_ERROR_NOT_CONNECTED, 1, 32201, 32203},
        {"app not ready", [](auto& d) { d.appSilent = true; }, SYNC_ERROR_STARTUP, 1, 32201, 32207},
        {"version refused", [](auto& d) { d.oldApp = true; }, SYNC_ERROR_VERSION, 1, 32201, 32217},
        {"full device", [](auto& d) { d.full = true; }, SYNC_ERROR_DEVICE_FULL, 1, 32200, 32209},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.boxes.clear();
        synctest::AdbDevice device(home().path(QStringLiteral("device-%1").arg(c.code)));
        c.set(device.server);
        SyncDataPack pack;
        handshakeOnly(pack);
        EXPECT_EQ(synctest::RunSync(pack, SyncRegData{}), c.code);
        EXPECT_EQ(host.boxes, QStringList{QStringLiteral("%1|%2|%3").arg(c.style).arg(core::LoadText(c.titleId), core::LoadText(c.textId))});
        // Android, Windows CE (unavailable here), Android: the pack ends on the Android kind.
        EXPECT_EQ(pack.deviceKind, DEVICE_ANDROID);
        if (c.code != SYNC_ERROR_NOT_CONNECTED) { // a connected device hears the end
            EXPECT_EQ(device.words().value(device.words().size() - 1), QStringLiteral("SyncCancel"));
        }
    }
    // The box texts of the codes the processers raise.
    QString title, text;
    bool alert = false;
    ASSERT_TRUE(SyncManager::SyncErrorBox(SYNC_ERROR_TRANSFER, QStringLiteral("ep4"), &title, &text, &alert));
    EXPECT_TRUE(alert);
    EXPECT_EQ(text, core::LoadText(32211).arg(QStringLiteral("ep4")));
    EXPECT_TRUE(text.contains(QStringLiteral("[ ep4 ]")));
}

// Space and size read from today's tools (toybox ls, tabular df, stat) and from the old forms.
TEST_F(SyncSession, SizesAndSpaceReadFromTodaysAndOldToolOutputs)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    for (const bool modern : {false, true}) {
        SCOPED_TRACE(modern ? "toybox" : "toolbox");
        synctest::AdbDevice device(home().path(modern ? QStringLiteral("new") : QStringLiteral("old")));
        device.server.modernTools = modern;
        device.server.totalKb = 8000000;
        device.server.freeKb = 3000000;
        AndroidRemoter t;
        t.commandTimeout = std::chrono::seconds(10);
        const QString file = QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/Show/ep.mp3");
        synctest::WriteFile(device.mapped(file), QByteArray(12345, 'e'));
        EXPECT_EQ(t.GetFileSize(file), 12345); // from the folder's listing
        EXPECT_EQ(t.AdbGetFileSize(AndroidRemoter::MapDeviceFilePath(file)), 12345); // one file alone
        EXPECT_EQ(t.GetFileSize(QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/Show/none.mp3")), 0);
        EXPECT_EQ(t.GetTotalSpace(t.tempFolder), 8000000ull * 1024);
        EXPECT_EQ(t.GetFreeSpace(t.tempFolder), 3000000ull * 1024);
        // A file's path reads the space of its folder; a folder not made yet, of its parent's.
        EXPECT_EQ(t.GetFreeSpace(file), 3000000ull * 1024);
        EXPECT_EQ(t.GetFreeSpace(QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/New/ep.mp3")), 3000000ull * 1024);
        EXPECT_TRUE(device.server.refused().isEmpty()) << device.server.refused().join(u'\n').toStdString();
    }
}

// A server that takes connections and never answers: the sync ends with "Device not connected"
// once the bounds of its commands have passed, not never.
TEST_F(SyncSession, AHungServerEndsTheSyncWithinTheBound)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    synctest::AdbDevice device(home().path(QStringLiteral("device")));
    device.server.slow = true;
    SyncDataPack pack;
    handshakeOnly(pack);
    QElapsedTimer clock;
    clock.start();
    const int code = synctest::RunSync(pack, SyncRegData{}, QString(), [](SyncActor& a) {
        a.android->commandTimeout = std::chrono::milliseconds(700);
    });
    EXPECT_EQ(code, SYNC_ERROR_NOT_CONNECTED);
    // Two Android attempts of at most five bounded commands each.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(host.boxes.size(), 1);
}

// With no server and no device the real adb starts its own server, finds nothing, and the sync
// ends with code 9; the transport's kill-server leaves no server behind.
TEST_F(SyncSession, TheRealAdbWithNoDeviceEndsWithDeviceNotConnected)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port));
    SyncDataPack pack;
    handshakeOnly(pack);
    const int code = synctest::RunSync(pack, SyncRegData{});
    const QStringList left = synctest::EndAdbServersOn(port);
    qunsetenv("ANDROID_ADB_SERVER_PORT");
    EXPECT_EQ(code, SYNC_ERROR_NOT_CONNECTED);
    EXPECT_EQ(host.boxes, QStringList{QStringLiteral("1|%1|%2").arg(core::LoadText(32201), core::LoadText(32203))});
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// A Windows CE device whose app is syncing already: the close, the pause of three seconds and
// the restart come before the wait for readiness.
TEST_F(SyncSession, AnAppAlreadyRunningIsClosedPausedAndRestarted)
{
    auto device = std::make_shared<MemoryRapi>();
    device->running = true;
    device->clock.start();
    SetRapiProvider(device);
    core::settings().sync.GDEVSyncDevice = DEVICE_WINCE;
    SyncDataPack pack;
    handshakeOnly(pack);
    auto& manager = SyncManager::Instance();
    manager.pack = &pack;
    manager.StartSync();
    EXPECT_EQ(pack.resultCode, 0);
    EXPECT_EQ(pack.deviceKind, DEVICE_WINCE);
    const QStringList expected{"SyncCheckInstall", "SyncRun_Zemtu", "SyncClose_Zemtu", "SyncRestart_Zemtu",
                               "SyncWaitStart", "SyncStart", "SyncVerCheck", "SyncEnd"};
    EXPECT_EQ(device->words, expected);
    const int close = device->words.indexOf(QStringLiteral("SyncClose_Zemtu"));
    ASSERT_GE(close, 0);
    EXPECT_GE(device->times.at(close + 1) - device->times.at(close), 2900);
    // Nothing was asked for but the handshake: the result says so.
    EXPECT_EQ(host.boxes, QStringList{QStringLiteral("4|%1|%2\n\n%3")
                                          .arg(core::LoadText(32212), core::LoadText(32221),
                                               core::LoadText(32222).arg(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                                                         QStringLiteral("0"), QStringLiteral("0.000 MB")))});
}

// The chunked copy of the Windows CE device: 32 KB chunks, "SyncCheck" after every eleventh,
// the partial file deleted when the device stops answering.
TEST_F(SyncSession, TheChunkedCopyChecksEveryEleventhChunkAndDropsAPartialFile)
{
    auto device = std::make_shared<MemoryRapi>();
    SetRapiProvider(device);
    WinCERemoter t;
    ASSERT_TRUE(t.Initialize());
    ASSERT_TRUE(t.IsDeviceConnected());
    SyncDataPack pack;
    RssSyncProcesser p;
    p.transport = &t;
    p.pack = &pack;
    struct Counter : ISyncObserver {
        int chunks = 0;
        void Notify(int event, const SyncVariant*) override { chunks += event == SYNC_EVENT_CHUNK; }
    } counter;
    p.observers = {&counter};
    struct Case {
        int bytes;
        int failCheckAt;
        bool ok;
        int checks;
        int chunks;
    };
    const Case cases[] = {
        {11 * 32768, 0, true, 1, 11},
        {22 * 32768 + 1, 0, true, 2, 23},
        {0, 0, true, 0, 0},
        {30 * 32768, 1, false, 1, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        device->words.clear();
        device->checks = 0;
        device->failCheckAt = c.failCheckAt;
        counter.chunks = 0;
        const QString local = home().path(QStringLiteral("f%1.bin").arg(c.bytes));
        synctest::WriteFile(local, QByteArray(c.bytes, 'c'));
        const QString remote = QStringLiteral("\\Temp\\f.bin");
        EXPECT_EQ(p.CopyFileToDevice(local, remote), c.ok);
        EXPECT_EQ(device->words.count(QStringLiteral("SyncCheck")), c.checks);
        EXPECT_EQ(counter.chunks, c.chunks);
        EXPECT_EQ(device->files.contains(remote), c.ok);
        if (c.ok) {
            EXPECT_EQ(device->files.value(remote).size(), c.bytes);
        }
    }
    t.Disconnect();
}

// Free space at its edges: the reserve and the file together, and a reading of 0.
TEST_F(SyncSession, FreeSpaceNeedsTheReserveAndTheFile)
{
    auto device = std::make_shared<MemoryRapi>();
    SetRapiProvider(device);
    struct SpaceRapi : MemoryRapi {
        std::uint64_t free = 0;
        bool DiskSpace(const QString&, std::uint64_t* f, std::uint64_t* t) override
        {
            *f = free;
            *t = 1'000'000'000;
            return true;
        }
    };
    auto space = std::make_shared<SpaceRapi>();
    SetRapiProvider(space);
    WinCERemoter t;
    ASSERT_TRUE(t.Initialize());
    ASSERT_TRUE(t.IsDeviceConnected());
    SyncDataPack pack;
    pack.reservePercent = 10;
    RssSyncProcesser p;
    p.transport = &t;
    p.pack = &pack;
    const auto code = [&](std::uint64_t free, std::uint64_t bytes) {
        space->free = free;
        try {
            p.CheckFreeSpace(bytes);
            return 0;
        } catch (const SyncError& e) {
            return e.code;
        }
    };
    EXPECT_EQ(code(105'000'000, 5'000'000), 0);
    EXPECT_EQ(code(104'999'999, 5'000'000), SYNC_ERROR_LACK_SPACE);
    EXPECT_EQ(code(0, 5'000'000), SYNC_ERROR_LACK_SPACE); // the device answers SyncCheck
    t.Disconnect();
}

// While the session waits on a device that never answers, the database worker that runs the
// actor goes on with other work: the waits are on the session's own thread.
TEST_F(SyncSession, TheDatabaseWorkerGoesOnWhileASyncWaitsForTheDevice)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    struct Write : core::CTaskItem {
        Write() { SetKind(core::TASK_KIND_DATABASE); }
        int DoTask() override { return core::TASK_STATE_FINISHED; }
    };
    synctest::AdbDevice device(home().path(QStringLiteral("device")));
    device.server.slow = true;
    SyncDataPack pack;
    handshakeOnly(pack);
    std::atomic<bool> syncing{true};
    int state = -1;
    bool duringSync = false;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto write = std::make_shared<Write>();
        state = write->ExecuteAndWait(5);
        duringSync = syncing.load();
        write->Release();
    });
    const int code = synctest::RunSync(pack, SyncRegData{}, QString(), [](SyncActor& a) {
        a.android->commandTimeout = std::chrono::milliseconds(800);
    });
    syncing = false;
    other.join();
    EXPECT_EQ(code, SYNC_ERROR_NOT_CONNECTED);
    EXPECT_EQ(state, core::TASK_STATE_FINISHED);
    EXPECT_TRUE(duringSync);
}

// Two devices attached: the user is asked which (one button a serial); no choice ends the run
// with its own code and a box naming both; a choice is remembered by serial in the sync
// settings and taken without asking next time; every adb call then names that device.
TEST_F(SyncSession, WithTwoDevicesTheUserChoosesOneAndEveryCallNamesIt)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    const QString first = testsupport::FakeAdbServer::serialOf(0), second = testsupport::FakeAdbServer::serialOf(1);
    const QString key = QString::fromLatin1(core::kSyncSubKey);
    struct Case {
        const char* name;
        QString remembered;
        int choose;
        int code;
        bool asked;
        QString used;
    };
    const Case cases[] = {
        {"no choice", QString(), core::IDC_BASICDIALOG_CANCEL, SYNC_ERROR_SEVERAL_DEVICES, true, QString()},
        {"the second chosen", QString(), 101, 0, true, second},
        {"remembered", first, core::IDC_BASICDIALOG_CANCEL, 0, false, first},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.boxes.clear();
        host.choices.clear();
        host.choose = c.choose;
        core::GetConfigDataManager()->WriteString(key, QStringLiteral("GDEVSerial"), c.remembered);
        synctest::AdbDevice device(home().path(QStringLiteral("two-%1").arg(++n)));
        device.server.devices = 2;
        SyncDataPack pack;
        handshakeOnly(pack);
        EXPECT_EQ(synctest::RunSync(pack, SyncRegData{}), c.code);
        EXPECT_EQ(host.choices.contains(QStringLiteral("100=") + first) && host.choices.contains(QStringLiteral("101=") + second), c.asked)
            << host.choices.join(u' ').toStdString();
        ASSERT_FALSE(host.boxes.isEmpty());
        const QString result = host.boxes.last();
        core::SettingText stored;
        core::GetConfigDataManager()->ReadString(key, QStringLiteral("GDEVSerial"), stored);
        if (c.code == SYNC_ERROR_SEVERAL_DEVICES) {
            EXPECT_EQ(result, QStringLiteral("1|%1|%2").arg(core::LoadText(32201), core::LoadText(32220).arg(first + QStringLiteral(", ") + second)));
            EXPECT_TRUE(device.server.targets().isEmpty()) << device.server.targets().join(u' ').toStdString();
            EXPECT_EQ(stored.get(), c.remembered);
        } else {
            EXPECT_TRUE(result.startsWith(QStringLiteral("4|%1|%2").arg(core::LoadText(32212), core::LoadText(32221)))) << result.toStdString();
            EXPECT_EQ(stored.get(), c.used);
            EXPECT_FALSE(device.server.targets().isEmpty());
            EXPECT_EQ(device.server.targets().filter(c.used).size(), device.server.targets().size())
                << device.server.targets().join(u' ').toStdString();
            EXPECT_EQ(device.words().value(device.words().size() - 1), QStringLiteral("SyncEnd"));
        }
    }
}

using synctest::NumberedEpisodes;

// More episodes than one batch (and exactly one batch, whose last commit has nothing left to
// move): every one under its name, byte for byte; the copy of the right size is not pushed again,
// the one of a wrong size is replaced; the hidden folder, with what a cut-off run left in it, goes
// once at the end, not after every batch; the free space is read once, the device's cancel
// questions in between (answer files that are not there) do not make it ask again.
TEST_F(SyncSession, ManyEpisodesTakeTheirNamesInBatchesAndTheHiddenFolderGoesOnce)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    for (const int count : {70, 64}) {
        SCOPED_TRACE(count);
        synctest::AdbDevice device(home().path(QStringLiteral("device%1").arg(count)));
        const QString local = home().path(QStringLiteral("episodes%1").arg(count));
        const auto bytesOf = [](int i) { return QByteArray(1000 + i, char('a' + i % 26)); };
        for (int i = 0; i < count; ++i)
            synctest::WriteFile(local + QStringLiteral("/Show/ep%1.mp3").arg(i, 3, 10, QLatin1Char('0')), bytesOf(i));
        const QString folder = QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/Show/");
        synctest::WriteFile(device.mapped(folder + QStringLiteral("ep005.mp3")), bytesOf(5));
        synctest::WriteFile(device.mapped(folder + QStringLiteral("ep006.mp3")), "old and short");
        synctest::WriteFile(device.mapped(folder + QStringLiteral(".incoming/ep007.mp3")), "half");
        // With one episode there already, 63 are pushed: one more makes the batch full.
        if (count == 64)
            QFile::remove(device.mapped(folder + QStringLiteral("ep005.mp3")));

        AndroidRemoter transport;
        transport.commandTimeout = std::chrono::seconds(20);
        SyncRegData paths = transport.paths;
        paths.episodeFolder = local;
        SyncDataPack pack;
        NumberedEpisodes processer;
        processer.count = count;
        processer.transport = &transport;
        processer.paths = &paths;
        processer.pack = &pack;
        processer.deviceCancelPoll = std::chrono::milliseconds(0); // asked before every episode
        SyncChannel channel(SYNC_KIND_PODCAST_CHANNEL);
        channel.SetTitle(QStringLiteral("Show"));
        channel.SetFilePath(QStringLiteral("Show"));
        ASSERT_NO_THROW(processer.TransferItemFiles(channel)) << transport.LastError().toStdString();

        const int kept = count == 64 ? 0 : 1;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(synctest::FileBytes(device.mapped(folder + QStringLiteral("ep%1.mp3").arg(i, 3, 10, QLatin1Char('0')))), bytesOf(i)) << i;
        EXPECT_EQ(pack.tally.episodes, count - kept);
        EXPECT_EQ(pack.tally.unchanged, kept);
        int pushes = 0;
        for (const QString& p : device.server.pushed()) {
            if (kept) {
                EXPECT_FALSE(p.endsWith(QLatin1String("/ep005.mp3"))) << p.toStdString();
            }
            pushes += p.contains(QLatin1String("/.incoming/"));
        }
        EXPECT_EQ(pushes, count - kept);
        EXPECT_FALSE(QFileInfo::exists(device.mapped(folder + QStringLiteral(".incoming"))));
        const QStringList commands = device.server.shellCommands();
        EXPECT_EQ(commands.filter(QRegularExpression(QStringLiteral("^rm -rf "))).size(), 1) << commands.join(u'\n').toStdString();
        EXPECT_EQ(commands.filter(QRegularExpression(QStringLiteral("^df "))).size(), 1) << commands.join(u'\n').toStdString();
        EXPECT_TRUE(device.server.refused().isEmpty()) << device.server.refused().join(u'\n').toStdString();
    }
}

// The free space counted down after a push stands until a change fails: a refused push makes
// the next reading ask the device again.
TEST_F(SyncSession, AFailedPushMakesTheNextSpaceReadingAskTheDevice)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    synctest::AdbDevice device(home().path(QStringLiteral("device")));
    device.server.freeKb = 3000000;
    AndroidRemoter t;
    t.commandTimeout = std::chrono::seconds(20);
    const QString local = home().path(QStringLiteral("ep.mp3"));
    synctest::WriteFile(local, QByteArray(10240, 'e'));
    const QString folder = QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/Show/");
    const auto dfs = [&] { return device.server.shellCommands().filter(QRegularExpression(QStringLiteral("^df "))).size(); };

    EXPECT_EQ(t.GetFreeSpace(folder + QStringLiteral("a.mp3")), 3000000ull * 1024);
    const qsizetype read = dfs(); // the folder is not made yet: its parent's too
    EXPECT_EQ(t.SendCommand(QStringLiteral("SyncCheckCancel"), QString()), -99); // no cancel.act: a failed pull
    ASSERT_TRUE(t.PutFile(local, folder + QStringLiteral("a.mp3")));
    EXPECT_EQ(t.GetFreeSpace(folder + QStringLiteral("b.mp3")), 3000000ull * 1024 - 10240);
    EXPECT_EQ(dfs(), read);

    device.server.refuseRoomFor(QStringLiteral("b.mp3"));
    device.server.freeKb = 2000000;
    EXPECT_FALSE(t.PutFile(local, folder + QStringLiteral("b.mp3")));
    EXPECT_TRUE(t.LastError().contains(QLatin1String("No space left on device"))) << t.LastError().toStdString();
    EXPECT_EQ(t.GetFreeSpace(folder + QStringLiteral("b.mp3")), 2000000ull * 1024);
    EXPECT_EQ(dfs(), read + 1);
}

// The free space is counted down per episode; when the count says an episode does not fit,
// the device is asked again before the episode is left out (df here goes on showing the same
// room), and one that does not fit the fresh reading either is not pushed.
TEST_F(SyncSession, ASpaceCountThatRunsShortIsReadAgainBeforeAnEpisodeIsLeftOut)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    const QString local = home().path(QStringLiteral("episodes"));
    for (int i = 0; i < 3; ++i)
        synctest::WriteFile(local + QStringLiteral("/Show/ep%1.mp3").arg(i, 3, 10, QLatin1Char('0')), QByteArray(12288, char('0' + i)));
    for (const long long freeKb : {30LL, 10LL}) {
        SCOPED_TRACE(freeKb);
        synctest::AdbDevice device(home().path(QStringLiteral("device-%1").arg(freeKb)));
        device.server.freeKb = freeKb;
        AndroidRemoter transport;
        transport.commandTimeout = std::chrono::seconds(20);
        SyncRegData paths = transport.paths;
        paths.episodeFolder = local;
        SyncDataPack pack;
        NumberedEpisodes processer;
        processer.count = 3;
        processer.transport = &transport;
        processer.paths = &paths;
        processer.pack = &pack;
        SyncChannel channel(SYNC_KIND_PODCAST_CHANNEL);
        channel.SetTitle(QStringLiteral("Show"));
        channel.SetFilePath(QStringLiteral("Show"));
        int code = 0;
        try {
            processer.TransferItemFiles(channel);
        } catch (const SyncError& e) {
            code = e.code;
        }
        const bool fits = freeKb == 30;
        EXPECT_EQ(code, fits ? 0 : SYNC_ERROR_TRANSFER);
        EXPECT_EQ(pack.tally.episodes, fits ? 3 : 0);
        EXPECT_EQ(device.server.pushed().size(), fits ? 3 : 0);
        if (!fits) {
            EXPECT_EQ(pack.GetFailedFile(), QStringLiteral("Episode 0"));
            EXPECT_EQ(pack.GetFailureReason(), core::LoadText(32226));
        }
    }
}
