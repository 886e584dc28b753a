// What the program records about the machine and the user at start-up, the event log, the
// user's rights on a folder, and the computer's vendor and model for the update query.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace core {

// The "Windows version" of this system: the kernel's numbers (uname), the system name as the
// platform and the distribution's name as the service-pack text.
struct OsVersionInfo {
    std::uint32_t dwMajorVersion = 0;
    std::uint32_t dwMinorVersion = 0;
    std::uint32_t dwBuildNumber = 0;
    QString platform;     // "Linux"
    QString csdVersion;   // such as "Debian GNU/Linux 12 (bookworm)"
};

// The user account record. The user's id stands in for the user's security identifier, the
// "other" class of the mode bits for the group Everyone, the user's groups for the local groups.
struct UserAccountInfo {
    OsVersionInfo version;
    QString userName;
    QString computerName;
    bool hasUser = false;   // the record holds the user's identity
    std::uint32_t userId = 0;
    bool hasEveryone = false;
    std::vector<std::uint32_t> groupIds;
};

void InitUserAccountInfo();
void ReleaseUserAccountInfo();
// A copy of the record (any thread).
UserAccountInfo GetUserAccountInfo();
// Tests: put another identity into the record (a user other than root, say).
void SetUserAccountIdentityForTesting(std::uint32_t userId, std::vector<std::uint32_t> groupIds);

// Event types of the event log and the syslog severities they become.
constexpr std::uint16_t EVENTLOG_ERROR_TYPE = 0x0001;
constexpr std::uint16_t EVENTLOG_WARNING_TYPE = 0x0002;
constexpr std::uint16_t EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr std::uint16_t EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr std::uint16_t EVENTLOG_AUDIT_FAILURE = 0x0010;

// Writes one entry to the system log under the source name; 1 when the log took it, else 0.
int WriteEventLog(const QString& sourceName, std::uint16_t eventType, std::uint32_t eventId,
                  const QString& message);

// Access-mask bits that CheckFolderAccess answers with. The folder's mode bits of the class
// that applies to the user (owner, else group, else other, as the kernel chooses) map as:
//   r -> GENERIC_READ, w with x -> GENERIC_WRITE (a folder takes new files only with both),
//   x -> GENERIC_EXECUTE, all three -> also GENERIC_ALL.
// WRITE_DAC is never given: owning a folder whose write bit is clear does not make it writable
// for the callers, which test for any of GENERIC_WRITE, GENERIC_ALL, WRITE_DAC. A read-only
// mount clears the write rights.
constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
constexpr std::uint32_t GENERIC_EXECUTE = 0x20000000u;
constexpr std::uint32_t GENERIC_ALL = 0x10000000u;
constexpr std::uint32_t WRITE_DAC = 0x00040000u;
constexpr std::uint32_t kFolderWriteRights = GENERIC_WRITE | GENERIC_ALL | WRITE_DAC; // 0x50040000

// True with the user's rights in `accessMask` when the user holds any right on the folder.
// False, the mask untouched, before InitUserAccountInfo or for an empty path; false with the
// mask 0 when the folder cannot be read or grants the user nothing. A FAT or exFAT volume has
// no access control of its own: true with every bit set.
bool CheckFolderAccess(const QString& folderPath, std::uint32_t& accessMask);
// Tests: replace the FAT probe (an empty function restores the real one).
void SetFatVolumeProbeForTesting(std::function<bool(const QString&)> probe);

// Vendor and model of the computer from the DMI tables; 0 when the query ran, 1 when it failed.
// The serial number is never read: it is "unknown" whenever the query runs.
// Failure texts in vendor and model: "Failed_3" when the machine has no DMI tables (the serial
// keeps the caller's value), "Failed_7" for a field that cannot be read; "NoData" when the
// tables hold neither field; "UNKNOWN" for an empty one.
int QueryMachineIdentity(QString& model, QString& vendor, QString& serial);

} // namespace core
