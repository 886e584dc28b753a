/*
 * Drives a Windows CE device through a replaceable remote API, which a transport takes when it is
 * built. Initialize loads the API, and a connection check has to succeed before commands and file
 * work. A successful check adds one connection and re-reads the device's folders; Disconnect
 * undoes the counted connections and unloads the API. One remote file is open at a time, tracked
 * by a flag.
 */
#include "sync/wince_remoter.h"

#include "platform/codepage.h"

#include <mutex>

namespace devsync {

namespace {

// No remote API exists on Linux.
class UnavailableRapi : public RapiProvider {
public:
    bool Load() override { return false; }
    void Unload() override {}
    bool InitEx() override { return false; }
    void Uninit() override {}
    int Invoke(const QString&, const QString&, const QByteArray&) override { return -1; }
    bool OpenFile(const QString&) override { return false; }
    bool WriteFile(const char*, int, int* written) override
    {
        if (written)
            *written = 0;
        return false;
    }
    void CloseFile() override {}
    bool Exists(const QString&) override { return false; }
    bool CreateDirectory(const QString&) override { return false; }
    int CountEntries(const QString&) override { return -1; }
    bool RemoveDirectory(const QString&) override { return false; }
    std::int32_t FileSize(const QString&) override { return 0; }
    bool DeleteFile(const QString&) override { return false; }
    bool DiskSpace(const QString&, std::uint64_t*, std::uint64_t*) override { return false; }
    QString ProgramFilesFolder() override { return QString(); }
    bool RegistryString(const QString&, const QString&, QString*) override { return false; }
};

// Guards the exchange of the shared pointer, not the calls on the provider. A transport holds its
// own reference, so a provider set later serves the transports built after it.
std::mutex g_lock;
std::shared_ptr<RapiProvider>& provider()
{
    static std::shared_ptr<RapiProvider> p = std::make_shared<UnavailableRapi>();
    return p;
}

bool blank(const QString& s)
{
    return s.trimmed().isEmpty();
}

} // namespace

void SetRapiProvider(std::shared_ptr<RapiProvider> p)
{
    // A null provider brings the unavailable default back, so a transport never has to test m_api
    // for null.
    std::lock_guard lock(g_lock);
    provider() = p ? std::move(p) : std::make_shared<UnavailableRapi>();
}

std::shared_ptr<RapiProvider> GetRapiProvider()
{
    std::lock_guard lock(g_lock);
    return provider();
}

WinCERemoter::WinCERemoter() : m_api(GetRapiProvider())
{
    deviceKind = DEVICE_WINCE;
    // These defaults stand until the registry of a connected device names other folders.
    tempFolder = QStringLiteral("\\Program Files\\Zemtu\\Zemtu2\\Temp\\");
    podcastFolder = QStringLiteral("\\Program Files\\Zemtu\\Zemtu2\\Podcast\\");
    scrapbookFolder = QStringLiteral("\\Program Files\\Zemtu\\Zemtu2\\Scrapbook\\");
    exporter.titleDocumentWanted = false;
}

WinCERemoter::~WinCERemoter()
{
    if (m_open)
        m_api->CloseFile();
}

bool WinCERemoter::Initialize()
{
    m_connections = 0;
    m_loaded = m_api->Load();
    return m_loaded;
}

void WinCERemoter::Disconnect()
{
    // InitEx and Uninit must balance: after three successful checks three Uninit calls are due,
    // and they come before the API is unloaded.
    for (; m_connections > 0; --m_connections)
        m_api->Uninit();
    m_api->Unload();
    m_loaded = false;
}

bool WinCERemoter::IsDeviceConnected()
{
    if (!m_loaded)
        return false;
    // A failed InitEx is undone at once and left out of the count, so Disconnect does not undo it
    // a second time.
    if (!m_api->InitEx()) {
        m_api->Uninit();
        return false;
    }
    ReadDeviceFolders();
    ++m_connections;
    return true;
}

void WinCERemoter::ReadDeviceFolders()
{
    const QString key = QStringLiteral("Software\\Zemtu\\Zemtu2");
    QString value;
    if (m_api->RegistryString(key, QStringLiteral("GTEMPPATH"), &value))
        tempFolder = value;
    if (m_api->RegistryString(key, QStringLiteral("GPODPATH"), &value))
        podcastFolder = value;
    if (m_api->RegistryString(key, QStringLiteral("GBMPATH"), &value))
        scrapbookFolder = value;
}

bool WinCERemoter::OpenRemoteFile(const QString& path)
{
    if (m_open)
        CloseRemoteFile();
    m_open = m_api->OpenFile(path);
    return m_open;
}

// Answers 1 for a folder already there, 0 for one created and -1 for a failure. Parents come
// first: \A\B\C asks for \A\B, which asks for \A, whose last backslash is at 0 and ends the
// recursion. The parents' answers are dropped; the last CreateDirectory decides.
int WinCERemoter::CreateFolder(const QString& path)
{
    if (m_api->Exists(path))
        return 1;
    const int last = path.lastIndexOf(QLatin1Char('\\'));
    if (last > 0)
        CreateFolder(path.left(last));
    return m_api->CreateDirectory(path) ? 0 : -1;
}

bool WinCERemoter::RemoveFolder(const QString& path)
{
    if (blank(path))
        return false;
    // The path must match exactly one entry; no match, several matches or a failed count (-1)
    // leave the device as it is.
    return m_api->CountEntries(path) == 1 && m_api->RemoveDirectory(path);
}

bool WinCERemoter::FetchResponse(const QString&)
{
    // The path plays no part: the device library is asked, and only its answer 1 counts as yes.
    // Without a device SendCommand gives -100, which is false here.
    return SendCommand(QStringLiteral("SyncCheck"), QString()) == 1;
}

bool WinCERemoter::WriteRemoteFile(const char* buffer, int count, int* written)
{
    if (!m_open) {
        if (written)
            *written = 0;
        return false;
    }
    return m_api->WriteFile(buffer, count, written);
}

void WinCERemoter::CloseRemoteFile()
{
    if (m_open)
        m_api->CloseFile();
    m_open = false;
}

std::int32_t WinCERemoter::GetFileSize(const QString& path)
{
    if (!IsDeviceConnected() || blank(path))
        return 0;
    return m_api->FileSize(path);
}

bool WinCERemoter::DeleteFile(const QString& path)
{
    return IsDeviceConnected() && m_api->DeleteFile(path);
}

std::uint64_t WinCERemoter::GetFreeSpace(const QString& path)
{
    // Makes no connection check of its own, so the caller needs a connection first. A failed
    // look-up gives 0.
    std::uint64_t free = 0, total = 0;
    return m_api->DiskSpace(path, &free, &total) ? free : 0;
}

std::uint64_t WinCERemoter::GetTotalSpace(const QString& path)
{
    std::uint64_t free = 0, total = 0;
    return m_api->DiskSpace(path, &free, &total) ? total : 0;
}

int WinCERemoter::SendCommand(const QString& word, const QString& argument)
{
    if (!m_loaded || !IsDeviceConnected())
        return -100;
    QString programFiles = m_api->ProgramFilesFolder();
    if (programFiles.isEmpty())
        programFiles = QStringLiteral("\\Program Files");
    const QString library = QStringLiteral("%1\\Zemtu\\").arg(programFiles) + QStringLiteral("ZemtuDevSync");
    QByteArray input;
    // 65001 is UTF-8. A zero byte ends the text, so "abc" goes out as four bytes, while an empty
    // argument sends no bytes, not even the zero.
    if (!argument.isEmpty())
        input = platform::codepage::fromUtf16(argument, 65001) + '\0';
    return m_api->Invoke(library, word, input);
}

} // namespace devsync
