// What the program asks of the machine and the user: kernel version (our "Windows version"),
// the distribution's name, the user's ids and name, the computer name, the DMI vendor and
// model, syslog, free disk space and a network-alive test that tests can replace.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

struct KernelVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    QString release; // uname -r, such as "6.1.0-18-amd64"
    QString sysname; // "Linux"
};

KernelVersion kernelVersion();
// Parses a kernel release text ("6.1.0-18-amd64" gives 6, 1, 0); missing parts are 0.
KernelVersion parseKernelRelease(const QString& release);

// PRETTY_NAME of /etc/os-release (else /usr/lib/os-release); empty when there is none.
QString osReleaseText();
// PRETTY_NAME out of the text of an os-release file (quotes and escapes removed).
QString prettyNameFromOsRelease(const QByteArray& text);

std::uint32_t userId();
std::uint32_t primaryGroupId();
// The primary group first, then the supplementary groups, each once.
std::vector<std::uint32_t> groupIds();
QString userName();     // the account name of userId(); $USER when it has no entry
QString computerName(); // the host name

// Vendor and model from the DMI tables. Only the named fields are read, never a serial number.
struct DmiField {
    enum class State { Value, Missing, Unreadable };
    State state = State::Missing;
    QString value; // as read, with its line end
};
// The folder of the DMI identity files; a test may point it elsewhere (empty: the default).
QString dmiFolder();
void setDmiFolderForTesting(const QString& folder);
// Reads one of "sys_vendor", "product_name" or "board_vendor"; any other name is refused.
DmiField readDmiField(const QString& name);

// Sends one entry to the system log (the /dev/log socket). True when the log took it.
// Severity as in syslog(3) (LOG_ERR, LOG_INFO, ...); the facility is "user".
bool writeSyslog(const QString& ident, int severity, const QString& message);
void setSyslogSocketForTesting(const QString& path); // empty: /dev/log

struct DiskSpace {
    std::uint64_t available = 0; // for this user
    std::uint64_t free = 0;
    std::uint64_t total = 0;
    bool readOnly = false;
};
std::optional<DiskSpace> diskSpace(const QString& path);
// True when the path lies on a FAT or exFAT file system (no owner or mode bits of its own).
bool isFatFileSystem(const QString& path);

// The processors this process may run on (its CPU affinity: a `taskset` or a cgroup's CPU set
// holds it to fewer than the machine has), at least 1. Every pool sized by processors asks this;
// read afresh each time (a system call), since the set can change while the process runs.
int usableProcessorCount();
// The calling thread's set of processors as the kernel hands it out (empty when it cannot be
// read), and a thread held to such a set: a worker that serves callers held to fewer processors
// runs where each caller may (nothing is done for an empty set; false when refused).
std::vector<unsigned char> threadProcessorSet();
bool holdThreadToProcessors(const std::vector<unsigned char>& set);

// Network-alive test: true when a connection other than loopback is up. Flags (when asked for)
// get kNetworkAliveLan for such an interface.
constexpr std::uint32_t kNetworkAliveLan = 1;
constexpr std::uint32_t kNetworkAliveWan = 2;
bool isNetworkAlive(std::uint32_t* flags = nullptr);
using NetworkAliveTest = std::function<bool(std::uint32_t* flags)>;
// Replaces the test (tests answer it themselves); an empty function restores the real one.
void setNetworkAliveTest(NetworkAliveTest test);

} // namespace platform
