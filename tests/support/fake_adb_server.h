// A loopback adb server that plays one Android device with the companion app, for the device
// sync tests: the real adb client reaches it through ANDROID_ADB_SERVER_PORT. It speaks the
// adb host protocol (host:version, host:devices, host:features, host:transport-any and
// host:tport:any, then shell: and sync: with STAT, SEND, DATA, DONE, RECV and QUIT) over a
// folder of the test that stands for the device's root ("/sdcard" is <root>/sdcard).
//
// The device shell accepts only the commands the sync transport may send (rm, mkdir, rmdir,
// ls -l, stat -c %s, df, mv, cat a b > c, am broadcast -a <word>), parsed as a POSIX shell splits words
// (quotes, backslashes); anything else, or any other shell syntax (;, |, &, $(...), `...`,
// redirections other than the one of cat), is recorded and refused.
//
// The companion app answers the broadcasts: Sync_Request copies status.syn to status.resp in
// the Temp folder, SyncVerCheck makes status_ver_vaild.resp, SyncData makes the ".resp" of the
// last data file pushed. Switches make the device offline, full, slow (never answers),
// cancelled on the device, or already running the app; attach a second device; cut the cable
// part-way through a push; or refuse pushes for want of room while df still shows plenty.
// Every socket it makes is close-on-exec, so the adb children a test starts never hold them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class FakeAdbServer {
public:
    explicit FakeAdbServer(const QString& root); // starts listening on 127.0.0.1 at a free port
    ~FakeAdbServer();
    FakeAdbServer(const FakeAdbServer&) = delete;
    FakeAdbServer& operator=(const FakeAdbServer&) = delete;

    int port() const { return m_port; }
    // The device path's file in the test's folder ("/sdcard/x" is <root>/sdcard/x).
    QString localPath(const QString& devicePath) const;

    std::atomic<bool> offline{false};      // host:devices lists the device as offline
    std::atomic<bool> slow{false};         // takes connections and never answers
    std::atomic<bool> full{false};         // df reports no free space
    std::atomic<bool> cancelled{false};    // the user cancelled on the device (cancel.act)
    std::atomic<bool> appRunning{false};   // the app is syncing already
    std::atomic<bool> appSilent{false};    // the app never answers Sync_Request
    std::atomic<bool> oldApp{false};       // the app refuses the version (no status_ver_vaild.resp)
    std::atomic<bool> failMediaPush{false}; // pushes of ".mp3" files fail
    // Today's tools: toybox "ls -l" (a link count), a tabular "df -k" and "stat -c %s"; else the
    // old toolbox forms, and stat is not found.
    std::atomic<bool> modernTools{false};
    std::atomic<long long> totalKb{8000000};
    std::atomic<long long> freeKb{4000000};
    // How many devices are attached (1 or 2; both see the same folder): "zemtu-fake-0001", ...
    std::atomic<int> devices{1};
    // The cable comes out half-way through the nth push (1 = the first) of a device path that
    // holds cutPath; from then on no device is attached.
    void cutDuringPush(const QString& pathPart, int nth = 1);
    std::atomic<bool> unplugged{false};
    // Pushes of device paths that hold pathPart fail with "No space left on device", while df
    // goes on reporting freeKb.
    void refuseRoomFor(const QString& pathPart);

    static QString serialOf(int device); // 0-based

    // Every shell command line as it arrived, the broadcasts, and what the shell refused.
    QStringList shellCommands() const;
    QStringList broadcasts() const;
    QStringList refused() const;
    QStringList pushed() const; // device paths written through sync SEND
    // Every sync data document ("syncData.xml") as it arrived, in order: each one overwrites
    // the one before on the device.
    QList<QByteArray> dataDocuments() const;
    // The device each shell and sync service was asked for: a serial, or "any" when the call
    // named none.
    QStringList targets() const;

private:
    void acceptLoop();
    void serve(int fd);
    void shell(int fd, const QString& command);
    void sync(int fd);
    QString runShell(const QString& command);
    void broadcast(const QString& word);
    void refuse(const QString& command);

    QString m_root;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
    mutable std::mutex m_lock;
    QStringList m_commands, m_broadcasts, m_refused, m_pushed;
    QString m_lastData; // the last data file pushed, for SyncData's answer
    QList<QByteArray> m_documents;
    QStringList m_targets;
    QString m_cutPath;
    int m_cutNth = 0;
    QString m_noRoomPath;
    void arrived(const QString& path, const QByteArray& content);
};

// Splits a command line as a POSIX shell splits words; `special` is set when the line holds
// shell syntax other than plain words (unquoted ; | & < > ( ) $ ` or a newline).
QStringList SplitShellWords(const QString& line, bool* special = nullptr, bool* unbalanced = nullptr);

} // namespace testsupport
