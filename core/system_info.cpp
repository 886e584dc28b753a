/*
 * Keeps one process-wide record of the user and the system behind a mutex, and answers questions
 * about folders and hardware through the platform layer. InitUserAccountInfo must fill the record
 * before CheckFolderAccess has an identity to test; ReleaseUserAccountInfo takes the identity away
 * but leaves the names and the version. Event logging and the machine query do not touch the
 * record.
 */
#include "core/system_info.h"

#include "platform/sysinfo.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

#include <sys/stat.h>
#include <syslog.h>

namespace core {

namespace {

// Guards both g_info and g_fatProbe.
std::mutex g_mutex;
UserAccountInfo g_info;
std::function<bool(const QString&)> g_fatProbe;

int severityOf(std::uint16_t eventType)
{
    switch (eventType) {
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_AUDIT_FAILURE:
        return LOG_ERR;
    case EVENTLOG_WARNING_TYPE:
        return LOG_WARNING;
    case EVENTLOG_AUDIT_SUCCESS:
        return LOG_NOTICE;
    default:
        return LOG_INFO;
    }
}

// The DMI field, trimmed; "UNKNOWN" when empty, "Failed_7" when it cannot be read.
QString dmiText(const platform::DmiField& f, const QString& empty)
{
    if (f.state == platform::DmiField::State::Unreadable)
        return QStringLiteral("Failed_7");
    const QString v = f.value.trimmed();
    return v.isEmpty() ? empty : v;
}

} // namespace

void InitUserAccountInfo()
{
    // Filled locally and moved in at the end, so readers never see a half-built record and the
    // platform calls run without the lock.
    UserAccountInfo info;
    // The version first: it stays valid when the later steps fail.
    const platform::KernelVersion k = platform::kernelVersion();
    // A negative number would wrap to a huge unsigned one, -1 to 4294967295, so it becomes 0.
    info.version.dwMajorVersion = std::uint32_t(std::max(0, k.major));
    info.version.dwMinorVersion = std::uint32_t(std::max(0, k.minor));
    info.version.dwBuildNumber = std::uint32_t(std::max(0, k.patch));
    info.version.platform = k.sysname;
    info.version.csdVersion = platform::osReleaseText();

    info.userName = platform::userName();
    info.computerName = platform::computerName();
    // Without both names the identity stays unset, and CheckFolderAccess then answers false.
    if (!info.userName.isEmpty() && !info.computerName.isEmpty()) {
        info.hasEveryone = true;
        info.hasUser = true;
        info.userId = platform::userId();
        info.groupIds = platform::groupIds();
    }
    std::lock_guard lock(g_mutex);
    g_info = std::move(info);
}

void ReleaseUserAccountInfo()
{
    std::lock_guard lock(g_mutex);
    g_info.hasUser = false;
    g_info.hasEveryone = false;
    g_info.userId = 0;
    g_info.groupIds.clear();
}

UserAccountInfo GetUserAccountInfo()
{
    std::lock_guard lock(g_mutex);
    return g_info;
}

void SetUserAccountIdentityForTesting(std::uint32_t userId, std::vector<std::uint32_t> groupIds)
{
    std::lock_guard lock(g_mutex);
    g_info.hasUser = true;
    g_info.hasEveryone = true;
    g_info.userId = userId;
    g_info.groupIds = std::move(groupIds);
}

int WriteEventLog(const QString& sourceName, std::uint16_t eventType, std::uint32_t eventId,
                  const QString& message)
{
    QString text = message;
    // Event 7 with "disk full" is logged as "[7] disk full". Both arguments go into one arg()
    // call, so a "%1" inside the message is not replaced.
    if (eventId != 0)
        text = QStringLiteral("[%1] %2").arg(QString::number(eventId), message);
    return platform::writeSyslog(sourceName, severityOf(eventType), text) ? 1 : 0;
}

void SetFatVolumeProbeForTesting(std::function<bool(const QString&)> probe)
{
    std::lock_guard lock(g_mutex);
    g_fatProbe = std::move(probe);
}

bool CheckFolderAccess(const QString& folderPath, std::uint32_t& accessMask)
{
    std::function<bool(const QString&)> fatProbe;
    bool hasUser = false;
    std::uint32_t uid = 0;
    std::vector<std::uint32_t> groups;
    {
        // Copies what the check needs, so the probe and the file system calls below run without
        // holding the lock.
        std::lock_guard lock(g_mutex);
        hasUser = g_info.hasUser;
        uid = g_info.userId;
        groups = g_info.groupIds;
        fatProbe = g_fatProbe;
    }
    if (!hasUser || folderPath.isEmpty())
        return false;

    const QString path = folderPath;
    // Comes before stat, so a path on such a volume gets every bit without its mode being looked
    // at. A probe that is set replaces the platform's test.
    if (fatProbe ? fatProbe(path) : platform::isFatFileSystem(path)) {
        accessMask = 0xFFFFFFFFu;
        return true;
    }

    accessMask = 0;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;

    // The class the kernel applies: owner, else a group of the user, else other.
    unsigned bits = 0;
    // Only the first class that matches counts, even if a later one grants more: with mode 0750
    // the owner gets 7, a group member 5 and others 0, while with 0077 the owner gets nothing.
    if (st.st_uid == uid)
        bits = (st.st_mode >> 6) & 7u;
    else if (std::find(groups.begin(), groups.end(), std::uint32_t(st.st_gid)) != groups.end())
        bits = (st.st_mode >> 3) & 7u;
    else
        bits = st.st_mode & 7u;

    const bool isDir = S_ISDIR(st.st_mode);
    const auto space = platform::diskSpace(path);
    // Clears the write bit alone: 7 becomes 5, which leaves read and execute and so rules out
    // GENERIC_ALL below.
    if (space && space->readOnly)
        bits &= ~2u;

    std::uint32_t mask = 0;
    if (bits & 4u)
        mask |= GENERIC_READ;
    // Bits 6 on a folder give GENERIC_READ only, since w lacks its x; on a plain file they give
    // read and write.
    if ((bits & 2u) && (!isDir || (bits & 1u)))
        mask |= GENERIC_WRITE;
    if (bits & 1u)
        mask |= GENERIC_EXECUTE;
    // Bits 7 end as 0xF0000000.
    if ((mask & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE))
        == (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE))
        mask |= GENERIC_ALL;
    accessMask = mask;
    return mask != 0;
}

int QueryMachineIdentity(QString& model, QString& vendor, QString& serial)
{
    if (!QFileInfo(platform::dmiFolder()).isDir()) {
        vendor = model = QStringLiteral("Failed_3");
        return 1;
    }
    const platform::DmiField v = platform::readDmiField(QStringLiteral("sys_vendor"));
    const platform::DmiField m = platform::readDmiField(QStringLiteral("product_name"));
    // Needs both fields missing; when just one is, each goes through dmiText on its own.
    if (v.state == platform::DmiField::State::Missing && m.state == platform::DmiField::State::Missing) {
        vendor = model = QStringLiteral("NoData");
    } else {
        vendor = dmiText(v, QStringLiteral("UNKNOWN"));
        model = dmiText(m, QStringLiteral("UNKNOWN"));
    }
    serial = QStringLiteral("unknown");

    // The board's maker when the product record names none.
    if (vendor == QLatin1String("UNKNOWN") || vendor == QLatin1String("NoData")) {
        // Replaces the vendor only, and the model stays as found. A board value of nothing but
        // blanks turns "NoData" into "UNKNOWN", and a board field that is missing or unreadable
        // leaves the vendor text alone.
        const platform::DmiField b = platform::readDmiField(QStringLiteral("board_vendor"));
        if (b.state == platform::DmiField::State::Value)
            vendor = dmiText(b, QStringLiteral("UNKNOWN"));
    }
    return 0;
}

} // namespace core
