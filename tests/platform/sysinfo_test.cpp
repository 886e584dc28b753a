/*
 * Tests what the platform module reports about its host: kernel, distribution, user, hardware
 * fields, disk, network and processors, plus its syslog writer. Some answers are compared with the
 * system's own calls, such as getuid and sched_getaffinity; others with files, a socket or a
 * function that the test puts in place of the real source. Those replacements are set through free
 * functions and would outlast the test that made them, so they are cleared with an empty value
 * afterwards. The DMI folder and the syslog socket are cleared in TearDown, the network test at
 * the end of its own body.
 */
#include "platform/sysinfo.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>

#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

TEST(SysInfo, KernelReleaseParsing)
{
    struct Case {
        const char* release;
        int major, minor, patch;
    } cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"5.15.133.1-microsoft-standard-WSL2", 5, 15, 133},
        {"4.9", 4, 9, 0},
        {"7", 7, 0, 0},
        {"weird", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto v = platform::parseKernelRelease(c.release);
        EXPECT_EQ(v.major, c.major) << c.release;
        EXPECT_EQ(v.minor, c.minor) << c.release;
        EXPECT_EQ(v.patch, c.patch) << c.release;
    }
    const auto real = platform::kernelVersion();
    EXPECT_GT(real.major, 0);
    EXPECT_EQ(real.sysname, "Linux");
}

TEST(SysInfo, OsReleasePrettyName)
{
    EXPECT_EQ(platform::prettyNameFromOsRelease("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    // After C++ unescaping the input is PRETTY_NAME='A \"b\"'. The outer single quotes go and each
    // backslash-quote pair becomes a plain quote.
    EXPECT_EQ(platform::prettyNameFromOsRelease("PRETTY_NAME='A \\\"b\\\"'"), "A \"b\"");
    EXPECT_EQ(platform::prettyNameFromOsRelease("PRETTY_NAME=Plain"), "Plain");
    EXPECT_EQ(platform::prettyNameFromOsRelease("NAME=x"), "");
}

TEST(SysInfo, UserAndComputer)
{
    EXPECT_EQ(platform::userId(), ::getuid());
    const auto groups = platform::groupIds();
    ASSERT_FALSE(groups.empty());
    // The primary group has to come first in the list; the order of the rest is left open.
    EXPECT_EQ(groups.front(), ::getgid());
    EXPECT_FALSE(platform::userName().isEmpty());
    EXPECT_FALSE(platform::computerName().isEmpty());
}

class DmiTest : public TempHomeTest {
protected:
    void TearDown() override
    {
        // TearDown runs even when an ASSERT has ended the test early, so the override cannot reach
        // later tests.
        platform::setDmiFolderForTesting({});
        TempHomeTest::TearDown();
    }
};

TEST_F(DmiTest, ReadsOnlyVendorModelAndBoardVendor)
{
    const QString dmi = home().path("dmi");
    ASSERT_TRUE(testsupport::writeFile(dmi + "/sys_vendor", "ACME Corp\n"));
    ASSERT_TRUE(testsupport::writeFile(dmi + "/product_serial", "SECRET-123\n"));
    ASSERT_TRUE(QDir().mkpath(dmi + "/product_name")); // a folder cannot be read as a file
    platform::setDmiFolderForTesting(dmi);

    auto vendor = platform::readDmiField("sys_vendor");
    EXPECT_EQ(vendor.state, platform::DmiField::State::Value);
    // The field comes back raw, with the newline that ends the file; trimming is left to the
    // caller.
    EXPECT_EQ(vendor.value, "ACME Corp\n");
    EXPECT_EQ(platform::readDmiField("product_name").state, platform::DmiField::State::Unreadable);
    // Missing and Unreadable are kept apart: board_vendor was never created, while product_name
    // exists but cannot be read.
    EXPECT_EQ(platform::readDmiField("board_vendor").state, platform::DmiField::State::Missing);
    // The serial is never read, even when the file is there.
    const auto serial = platform::readDmiField("product_serial");
    EXPECT_EQ(serial.state, platform::DmiField::State::Missing);
    EXPECT_TRUE(serial.value.isEmpty());
    // Joined to the folder, this path leads back to the sys_vendor file written above, so Missing
    // shows that the name itself is refused.
    EXPECT_EQ(platform::readDmiField("../dmi/sys_vendor").state, platform::DmiField::State::Missing);
}

class SyslogTest : public TempHomeTest {
protected:
    void TearDown() override
    {
        platform::setSyslogSocketForTesting({});
        TempHomeTest::TearDown();
    }
};

TEST_F(SyslogTest, WritesOneEntryToTheLogSocket)
{
    const QByteArray path = QFile::encodeName(home().path("log.sock"));
    int server = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The zero-initialised address supplies the null that ends the path.
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    platform::setSyslogSocketForTesting(QString::fromUtf8(path));

    EXPECT_TRUE(platform::writeSyslog("Application", LOG_INFO, "Zemtu only can be run under Windows XP/Vista."));
    char buf[1024] = {};
    // A local datagram is queued by the time the send returns, so no wait is needed, and a missing
    // entry fails the test instead of hanging it.
    const ssize_t n = ::recv(server, buf, sizeof buf - 1, MSG_DONTWAIT);
    ::close(server);
    ASSERT_GT(n, 0);
    const QByteArray got(buf, n);
    // The priority is facility times 8 plus severity: user is 1 and info is 6, so 1 * 8 + 6 = 14.
    EXPECT_TRUE(got.startsWith("<14>")) << got.constData(); // user.info
    EXPECT_TRUE(got.contains(" Application[" + QByteArray::number(::getpid()) + "]: ")) << got.constData();
    EXPECT_TRUE(got.endsWith("Zemtu only can be run under Windows XP/Vista.")) << got.constData();

    // Nobody listening: not written.
    EXPECT_FALSE(platform::writeSyslog("Application", LOG_INFO, "x"));
    // Closing the server left its socket file on disk, so the call above met a path without a
    // listener; this one meets a path that does not exist.
    platform::setSyslogSocketForTesting(home().path("none.sock"));
    EXPECT_FALSE(platform::writeSyslog("Application", LOG_INFO, "x"));
}

class SysInfoDiskTest : public TempHomeTest {};

TEST_F(SysInfoDiskTest, DiskSpaceAndFileSystem)
{
    const auto d = platform::diskSpace(home().root());
    ASSERT_TRUE(d.has_value());
    EXPECT_GT(d->total, 0u);
    EXPECT_LE(d->available, d->total);
    EXPECT_FALSE(platform::diskSpace(home().path("missing")).has_value());
    EXPECT_FALSE(platform::diskSpace(QString()).has_value());
    EXPECT_FALSE(platform::isFatFileSystem(home().root()));
    EXPECT_FALSE(platform::isFatFileSystem(QString()));
}

TEST(SysInfo, NetworkTestCanBeReplaced)
{
    std::uint32_t flags = 99;
    platform::setNetworkAliveTest([](std::uint32_t* f) {
        if (f)
            *f = platform::kNetworkAliveWan;
        return true;
    });
    EXPECT_TRUE(platform::isNetworkAlive(&flags));
    EXPECT_EQ(flags, platform::kNetworkAliveWan);
    platform::setNetworkAliveTest([](std::uint32_t*) { return false; });
    EXPECT_FALSE(platform::isNetworkAlive(&flags));
    // The replacement never touches its argument and flags still held the value from the first
    // call, so the 0 has to be written by isNetworkAlive itself.
    EXPECT_EQ(flags, 0u);
    platform::setNetworkAliveTest({});
    platform::isNetworkAlive(); // the real test answers without a fault
}

// Pools are sized by the processors a thread may run on, not by those the machine has.
TEST(SysInfo, UsableProcessorsFollowTheAffinity)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::usableProcessorCount(), CPU_COUNT(&all));
    // Finds the two lowest processors this thread may use: a set of {2, 5} gives first 2 and
    // second 5. With a single usable processor second stays -1 and the two-processor check is
    // skipped.
    int first = 0, second = -1;
    while (!CPU_ISSET(first, &all))
        ++first;
    for (int c = first + 1; c < CPU_SETSIZE && second < 0; ++c) {
        if (CPU_ISSET(c, &all))
            second = c;
    }
    // On a thread of its own: the narrowed set is that thread's alone.
    int one = 0, two = 0;
    // The join comes before one and two are read, since the thread writes them through references.
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (::sched_setaffinity(0, sizeof set, &set) == 0)
            one = platform::usableProcessorCount();
        if (second >= 0) {
            // The set still holds first, so this widens it to two processors.
            CPU_SET(second, &set);
            if (::sched_setaffinity(0, sizeof set, &set) == 0)
                two = platform::usableProcessorCount();
        }
    }).join();
    EXPECT_EQ(one, 1);
    if (second >= 0) {
        EXPECT_EQ(two, 2);
    }
}
