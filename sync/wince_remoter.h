// The transport for Windows CE devices. Its remote API is an interface with the entry points
// the transport uses; on Linux no such API exists, so the installed provider reports it
// unavailable (Initialize is false, which the actor reports as the missing desktop software).
// Tests install an in-memory device.
#pragma once

#include "sync/remoter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace devsync {

class RapiProvider {
public:
    virtual ~RapiProvider() = default;
    virtual bool Load() = 0; // the library and every entry point
    virtual void Unload() = 0;
    // CeRapiInitEx with its wait of at most 2000 ms: true when the device answered in time.
    virtual bool InitEx() = 0;
    virtual void Uninit() = 0;
    // CeRapiInvoke of the device library's entry; a negative answer on failure.
    virtual int Invoke(const QString& library, const QString& entry, const QByteArray& input) = 0;
    virtual bool OpenFile(const QString& path) = 0; // read and write, open always
    virtual bool WriteFile(const char* buffer, int count, int* written) = 0;
    virtual void CloseFile() = 0;
    virtual bool Exists(const QString& path) = 0;
    virtual bool CreateDirectory(const QString& path) = 0;
    virtual int CountEntries(const QString& path) = 0; // CeFindAllFiles of the path; -1 on failure
    virtual bool RemoveDirectory(const QString& path) = 0;
    virtual std::int32_t FileSize(const QString& path) = 0;
    virtual bool DeleteFile(const QString& path) = 0;
    virtual bool DiskSpace(const QString& path, std::uint64_t* freeBytes, std::uint64_t* totalBytes) = 0;
    virtual QString ProgramFilesFolder() = 0; // empty when the call fails
    virtual bool RegistryString(const QString& key, const QString& value, QString* out) = 0;
};

// The provider every Windows CE transport uses; the default one answers "unavailable".
void SetRapiProvider(std::shared_ptr<RapiProvider> provider);
std::shared_ptr<RapiProvider> GetRapiProvider();

class WinCERemoter : public Remoter {
public:
    WinCERemoter();
    ~WinCERemoter() override;

    bool Initialize() override;
    void Disconnect() override;
    bool IsDeviceConnected() override;
    bool OpenRemoteFile(const QString& path) override;
    int CreateFolder(const QString& path) override;
    bool RemoveFolder(const QString& path) override;
    bool FetchResponse(const QString& path) override;
    bool WriteRemoteFile(const char* buffer, int count, int* written) override;
    void CloseRemoteFile() override;
    std::int32_t GetFileSize(const QString& path) override;
    bool DeleteFile(const QString& path) override;
    std::uint64_t GetFreeSpace(const QString& path) override;
    bool PutFile(const QString&, const QString&) override { return false; }
    std::uint64_t GetTotalSpace(const QString& path) override;
    int SendCommand(const QString& word, const QString& argument) override;

private:
    void ReadDeviceFolders();
    std::shared_ptr<RapiProvider> m_api;
    bool m_loaded = false;
    bool m_open = false;
    int m_connections = 0;
};

} // namespace devsync
