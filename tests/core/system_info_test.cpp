/*
 * Checks the user account record, the folder access check, the machine identity query and the
 * event log against folders, files and a socket in a temporary home. What would come from the real
 * machine is swapped through test hooks: the user's ids, the FAT probe, the DMI folder and the
 * syslog socket. The hooks are state shared by the tests, so a test sets its hook before the call
 * it checks and the fixture puts the hooks back afterwards.
 */
#include "core/system_info.h"
#include "platform/sysinfo.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace core;

namespace {

class SystemInfoTest : public TempHomeTest {
protected:
    void TearDown() override
    {
        // The hooks outlive a test body, so they are dropped before the base class tears down the
        // home that the DMI folder and socket path point into. The FAT probe also refers to a
        // local of its test and must not be called once that test is over.
        ReleaseUserAccountInfo();
        SetFatVolumeProbeForTesting({});
        platform::setDmiFolderForTesting({});
        platform::setSyslogSocketForTesting({});
        TempHomeTest::TearDown();
    }

    // A folder with the given mode; its owner and group come back in uid and gid.
    QString folder(const char* name, mode_t mode, std::uint32_t& uid, std::uint32_t& gid)
    {
        const QString p = home().path(name);
        EXPECT_TRUE(QDir().mkpath(p));
        const QByteArray native = QFile::encodeName(p);
        EXPECT_EQ(::chmod(native.constData(), mode), 0);
        struct stat st {};
        // The ids are read from the folder itself, because a parent with the set-group-id bit
        // hands its own group to new folders instead of the group of the process.
        EXPECT_EQ(::stat(native.constData(), &st), 0);
        uid = st.st_uid;
        gid = st.st_gid;
        return p;
    }
};

constexpr std::uint32_t kRWX = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL;
constexpr std::uint32_t kRX = GENERIC_READ | GENERIC_EXECUTE;

} // namespace

TEST_F(SystemInfoTest, RecordHoldsKernelVersionAndUser)
{
    InitUserAccountInfo();
    const UserAccountInfo info = GetUserAccountInfo();
    const auto k = platform::kernelVersion();
    EXPECT_EQ(info.version.dwMajorVersion, std::uint32_t(k.major));
    EXPECT_EQ(info.version.dwMinorVersion, std::uint32_t(k.minor));
    EXPECT_EQ(info.version.platform, "Linux");
    EXPECT_TRUE(info.hasUser);
    EXPECT_EQ(info.userId, ::getuid());
    EXPECT_FALSE(info.groupIds.empty());
    EXPECT_FALSE(info.userName.isEmpty());

    // Releasing clears the user part of the record but leaves the kernel version readable.
    ReleaseUserAccountInfo();
    EXPECT_FALSE(GetUserAccountInfo().hasUser);
    EXPECT_EQ(GetUserAccountInfo().version.dwMajorVersion, std::uint32_t(k.major));
}

// The folder keeps its real owner and the user's identity is moved around it, so the three classes
// can be tried without the right to change owners. Just one class counts: for own-none, mode 0077
// and a matching uid give 0 although group and others have full rights.
TEST_F(SystemInfoTest, FolderAccessFollowsTheClassThatAppliesToTheUser)
{
    std::uint32_t uid = 0, gid = 0;
    struct Case {
        const char* name;
        mode_t mode;
        enum { Owner, Group, Other } who;
        bool expected;
        std::uint32_t mask;
    } cases[] = {
        {"own-rwx", 0700, Case::Owner, true, kRWX},
        {"own-rx", 0500, Case::Owner, true, kRX},          // "read-only": no write rights
        {"own-none", 0077, Case::Owner, false, 0},          // the owner's class decides, not other's
        {"own-wonly", 0300, Case::Owner, true, GENERIC_WRITE | GENERIC_EXECUTE},
        {"own-w-nox", 0600, Case::Owner, true, GENERIC_READ}, // no new files without x
        {"grp-rwx", 0070, Case::Group, true, kRWX},
        {"grp-rx", 0750, Case::Group, true, kRX},
        {"oth-rwx", 0007, Case::Other, true, kRWX},
        {"oth-none", 0770, Case::Other, false, 0},
    };
    for (const Case& c : cases) {
        const QString p = folder(c.name, c.mode, uid, gid);
        switch (c.who) {
        // Adding 1000 to the folder's gid or 4242 to its uid makes an id that does not match. The
        // Group case lists the matching gid second, so a check that looked at the first entry
        // alone would fail.
        case Case::Owner: SetUserAccountIdentityForTesting(uid, {gid + 1000}); break;
        case Case::Group: SetUserAccountIdentityForTesting(uid + 4242, {gid + 1000, gid}); break;
        case Case::Other: SetUserAccountIdentityForTesting(uid + 4242, {gid + 1000}); break;
        }
        std::uint32_t mask = 0x1234;
        EXPECT_EQ(CheckFolderAccess(p, mask), c.expected) << c.name;
        EXPECT_EQ(mask, c.mask) << c.name;
        // Write rights need both w and x on the folder: 0600 gives GENERIC_READ alone, 0300 gives
        // write and execute.
        EXPECT_EQ((mask & kFolderWriteRights) != 0, (c.mask & GENERIC_WRITE) != 0) << c.name;
        ::chmod(QFile::encodeName(p).constData(), 0700);
    }
}

TEST_F(SystemInfoTest, FolderAccessWithoutRecordPathOrFolder)
{
    std::uint32_t uid = 0, gid = 0;
    const QString p = folder("f", 0700, uid, gid);
    std::uint32_t mask = 0x1234;
    EXPECT_FALSE(CheckFolderAccess(p, mask)); // before InitUserAccountInfo
    EXPECT_EQ(mask, 0x1234u);

    InitUserAccountInfo();
    // An empty path, like a missing record, is turned away before the mask is touched, while a
    // path that names no folder sets it to 0. After false the mask may therefore still hold the
    // caller's old value.
    EXPECT_FALSE(CheckFolderAccess(QString(), mask));
    EXPECT_EQ(mask, 0x1234u);
    EXPECT_FALSE(CheckFolderAccess(home().path("missing"), mask));
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(CheckFolderAccess(p, mask)); // the real identity owns what it made
    EXPECT_NE(mask & GENERIC_WRITE, 0u);
}

TEST_F(SystemInfoTest, FatVolumeGrantsEverything)
{
    std::uint32_t uid = 0, gid = 0;
    const QString p = folder("fat", 0000, uid, gid);
    // With mode 0000 and a foreign identity without groups the mode bits would refuse, so the
    // grant can come only from the probe. The mask is then all ones, not just the generic rights.
    SetUserAccountIdentityForTesting(uid + 4242, {});
    SetFatVolumeProbeForTesting([&](const QString& path) { return path == p; });
    std::uint32_t mask = 0;
    EXPECT_TRUE(CheckFolderAccess(p, mask));
    EXPECT_EQ(mask, 0xFFFFFFFFu);
}

TEST_F(SystemInfoTest, MachineIdentityFromDmi)
{
    const QString dmi = home().path("dmi");
    platform::setDmiFolderForTesting(dmi);
    // The starting values reveal which arguments a call writes: without the DMI folder it returns
    // 1 and replaces vendor and model, while serial keeps the caller's text.
    QString model = "m", vendor = "v", serial = "caller";

    // No DMI tables at all.
    EXPECT_EQ(QueryMachineIdentity(model, vendor, serial), 1);
    EXPECT_EQ(vendor, "Failed_3");
    EXPECT_EQ(model, "Failed_3");
    EXPECT_EQ(serial, "caller");

    // Tables without either field.
    ASSERT_TRUE(QDir().mkpath(dmi));
    EXPECT_EQ(QueryMachineIdentity(model, vendor, serial), 0);
    EXPECT_EQ(vendor, "NoData");
    EXPECT_EQ(model, "NoData");
    EXPECT_EQ(serial, "unknown");

    ASSERT_TRUE(testsupport::writeFile(dmi + "/sys_vendor", "  ACME Corp \n"));
    ASSERT_TRUE(testsupport::writeFile(dmi + "/product_name", "Box 1\n"));
    ASSERT_TRUE(testsupport::writeFile(dmi + "/product_serial", "SECRET\n"));
    ASSERT_TRUE(testsupport::writeFile(dmi + "/board_vendor", "Board Inc\n"));
    EXPECT_EQ(QueryMachineIdentity(model, vendor, serial), 0);
    EXPECT_EQ(vendor, "ACME Corp");
    EXPECT_EQ(model, "Box 1");
    EXPECT_EQ(serial, "unknown"); // never the serial

    // An empty vendor takes the board's maker; an empty board vendor stays "UNKNOWN".
    ASSERT_TRUE(testsupport::writeFile(dmi + "/sys_vendor", " \n"));
    EXPECT_EQ(QueryMachineIdentity(model, vendor, serial), 0);
    EXPECT_EQ(vendor, "Board Inc");
    ASSERT_TRUE(testsupport::writeFile(dmi + "/board_vendor", "\n"));
    EXPECT_EQ(QueryMachineIdentity(model, vendor, serial), 0);
    EXPECT_EQ(vendor, "UNKNOWN");
    EXPECT_EQ(model, "Box 1");

    // A field that cannot be read.
    ASSERT_TRUE(QFile::remove(dmi + "/product_name"));
    // A folder in place of the file makes the read fail for root as well, which removing read
    // permission would not. The failure stays in this one field and the result is still 0.
    ASSERT_TRUE(QDir().mkpath(dmi + "/product_name"));
    EXPECT_EQ(QueryMachineIdentity(model, vendor, serial), 0);
    EXPECT_EQ(model, "Failed_7");
}

TEST_F(SystemInfoTest, EventLogWritesToSyslog)
{
    InitUserAccountInfo();
    const QByteArray path = QFile::encodeName(home().path("log.sock"));
    const int server = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    platform::setSyslogSocketForTesting(QString::fromUtf8(path));

    // The prefix is the syslog priority, facility times 8 plus severity: user facility 1 gives 8 +
    // 6 = 14 for information, 8 + 3 = 11 for an error and 8 + 4 = 12 for a warning. An id other
    // than 0 goes before the text in brackets; 0 is left out.
    struct Case {
        std::uint16_t type;
        std::uint32_t id;
        const char* prefix;
        const char* tail;
    } cases[] = {
        {EVENTLOG_INFORMATION_TYPE, 0, "<14>", "]: Zemtu only can be run under Windows XP/Vista."},
        {EVENTLOG_ERROR_TYPE, 7, "<11>", "]: [7] broken"},
        {EVENTLOG_WARNING_TYPE, 0, "<12>", "]: careful"},
    };
    const char* texts[] = {"Zemtu only can be run under Windows XP/Vista.", "broken", "careful"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(WriteEventLog("Application", cases[i].type, cases[i].id, texts[i]), 1);
        char buf[512] = {};
        // The record is already queued when WriteEventLog returns, so no waiting is needed; a lost
        // one fails the next check instead of blocking the test.
        const ssize_t n = ::recv(server, buf, sizeof buf - 1, MSG_DONTWAIT);
        ASSERT_GT(n, 0);
        const QByteArray got(buf, n);
        EXPECT_TRUE(got.startsWith(cases[i].prefix)) << got.constData();
        EXPECT_TRUE(got.endsWith(cases[i].tail)) << got.constData();
    }
    ::close(server);
    // Closing the server leaves the socket's file behind, so this covers a path that exists but
    // has no listener.
    EXPECT_EQ(WriteEventLog("Application", EVENTLOG_INFORMATION_TYPE, 0, "x"), 0); // nobody listens
}
