// The transport for Android devices, over the Android Debug Bridge: pushes and pulls for files,
// "adb shell" for file operations and space queries, broadcasts for the companion app's command
// words, with a few answer files in the device's Temp folder.
//
// Every adb call is an argument list (never a shell on this side) naming its device with
// "-s SERIAL"; every argument that the device shell reads is single-quoted; every call has a
// bound and stops on the run's cancel, and counts as failed then, as it does when adb exits
// non-zero or says "error:". A file is pushed under a hidden temporary name beside its own and
// renamed once whole, so the device never shows half a file.
#pragma once

#include "sync/remoter.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <chrono>
#include <vector>

namespace devsync {

class AndroidRemoter : public Remoter {
public:
    AndroidRemoter();
    ~AndroidRemoter() override;

    bool Initialize() override
    {
        forget();
        return true;
    }
    void Disconnect() override;
    bool IsDeviceConnected() override;
    bool OpenRemoteFile(const QString& path) override;
    int CreateFolder(const QString& path) override;
    bool RemoveFolder(const QString& path) override;
    bool FetchResponse(const QString& path) override;
    bool WriteRemoteFile(const char* buffer, int count, int* written) override;
    void CloseRemoteFile() override { m_remembered.clear(); }
    std::int32_t GetFileSize(const QString& path) override;
    bool DeleteFile(const QString& path) override;
    std::uint64_t GetFreeSpace(const QString& path) override;
    void ForgetFreeSpace() override { m_spaceFolder.clear(); }
    bool PutFile(const QString& local, const QString& path) override;
    // Pushed into a hidden ".incoming" folder beside its place; the commit moves a folder's
    // files into it with one device command for many files.
    bool StageFile(const QString& local, const QString& path) override;
    int CommitStaged(bool last = true) override;
    std::uint64_t GetTotalSpace(const QString& path) override;
    int SendCommand(const QString& word, const QString& argument) override { return AdbSendCommand(word, argument); }

    // The lower-case hexadecimal MD5 of the name's UTF-8 bytes.
    static QString DigestFolderName(const QString& name);
    // ".../Temp" as ".../<digest of Temp>"; ".../Temp/status.syn" as ".../<digest>/status.syn".
    static QString MapDeviceFolder(const QString& path);
    static QString MapDeviceFilePath(const QString& path);
    // One word for the device shell: single-quoted, "'" as '\'' ; a leading "-" gets "./".
    static QString ShellQuote(const QString& word);

    int CountAdbDevices();
    // The serials of the attached devices that adb reports ready ("device").
    QStringList ListAdbDevices();
    bool AdbKillServer();
    bool AdbPush(const QString& local, const QString& device);
    bool AdbPull(const QString& device, const QString& local);
    bool AdbRemoveFile(const QString& device);
    int AdbMakeDirectory(const QString& device);
    bool AdbRemoveDirectory(const QString& device);
    std::int32_t AdbGetFileSize(const QString& device);
    std::uint64_t AdbGetFreeSpace(const QString& device);
    std::uint64_t AdbGetTotalSpace(const QString& device);
    bool AdbMoveOrJoin(const QString& device);
    int AdbSendCommand(const QString& word, const QString& argument);

    QString adbProgram = QStringLiteral("adb");
    // The bound of one adb command; a push gets one more second for each MiB it carries.
    std::chrono::milliseconds commandTimeout{std::chrono::seconds(60)};
    // What the last failed adb command said.
    QString LastError() const override { return m_lastError; }
    bool DeviceLost() const override { return m_lost; }

    // The device every adb call goes to ("-s SERIAL"); set when the device is connected.
    QString serial;
    // The device to take when several are attached (the user's choice, remembered).
    QString preferredSerial;
    // The devices attached when the last connection could not tell which one to use.
    QStringList AttachedDevices() const { return m_attached; }

private:
    struct Run {
        bool ok = false;      // ran to its end, exit code 0, no "error:" line
        bool started = false; // the program ran (it may have failed)
        QByteArray output;    // standard output and error together
    };
    Run adb(const QStringList& arguments, std::chrono::milliseconds timeout);
    Run adb(const QStringList& arguments) { return adb(arguments, commandTimeout); }
    Run deviceShell(const QString& commandLine) { return adb({QStringLiteral("shell"), commandLine}); }
    bool broadcast(const QString& word);
    bool deviceSpace(const QString& device, std::uint64_t* total, std::uint64_t* free);
    QString spaceFolder(const QString& path) const;
    QString local(const QString& name) const { return paths.tempFolder + name; }
    void madeLocally(const QString& path);
    void deleteMade(const QString& path);

    // What this session knows of the device's folders, so that copying a channel's episodes
    // costs one adb command an episode: a folder made once, listed once for the sizes of its
    // files, the free space read again only after a few seconds (less what was pushed since).
    struct Folder {
        bool made = false;
        bool listed = false;
        bool received = false; // a file went in: not empty
        bool incomingUsed = false; // its hidden folder took files this session and still stands
        QHash<QString, std::int32_t> sizes;
    };
    Folder& folderOf(const QString& devicePath);
    bool listFolder(const QString& folder, Folder& state);
    void forget()
    {
        m_folders.clear();
        m_spaceFolder.clear();
        m_staged.clear();
    }
    QHash<QString, Folder> m_folders;
    QString m_spaceFolder;
    std::uint64_t m_spaceFree = 0, m_spaceTotal = 0;
    std::chrono::steady_clock::time_point m_spaceRead;

    struct Staged {
        QString folder, name;
        std::int32_t size = 0;
    };
    std::vector<Staged> m_staged;

    QString m_remembered;
    QStringList m_made; // the local files this transport made, canonical, to delete after use
    QString m_lastError;
    QStringList m_attached;
    bool m_lost = false;
};

} // namespace devsync
