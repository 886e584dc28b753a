/*
 * Checks a lock, made as a file in the user's runtime folder, that lets one holder at a time claim
 * a name. The tests play the other side by hand: they write the lock file a different process
 * would leave, age it, or open the folder to other users, and then ask tryAcquire() for its
 * answer. Taking over depends on whether the recorded owner still lives and, where no owner is
 * recorded, on the file's age. The fixture supplies the runtime folder in which these files are
 * placed.
 */
#include "platform/instance.h"

#include "tests/support/temp_home.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

// A lock file as another live or dead process of this user would have left it.
void writeForeignLock(const QString& path, qint64 pid, const QByteArray& processName)
{
    // The host, machine and boot lines come from the running system, so the file names a process
    // of this very boot and the test varies only pid and name.
    const QByteArray text = QByteArray::number(pid) + '\n' + processName + '\n'
                            + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId()
                            + '\n' + QSysInfo::bootUniqueId() + '\n';
    ASSERT_TRUE(testsupport::writeFile(path, text));
}

void makeOld(const QString& path)
{
    const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
    // Access time and modification time, both set one hour (3600 s) back.
    const struct timeval times[2] = {{hourAgo, 0}, {hourAgo, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

class InstanceLockTest : public TempHomeTest {};

TEST_F(InstanceLockTest, LockLivesInTheUsersRuntimeFolderAndExcludesASecondHolder)
{
    platform::InstanceLock first(QStringLiteral("lTest"));
    EXPECT_EQ(first.filePath(), home().runtimeDir() + "/lTest.lock");
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_TRUE(first.isHeld());
    EXPECT_TRUE(QFileInfo::exists(first.filePath()));

    platform::InstanceLock second(QStringLiteral("lTest"));
    EXPECT_FALSE(second.tryAcquire());
    // Another name is another mark.
    platform::InstanceLock other(QStringLiteral("gTest"));
    EXPECT_TRUE(other.tryAcquire());

    // Releasing removes the file, and the second object, refused before, can simply try again.
    first.release();
    EXPECT_FALSE(QFileInfo::exists(first.filePath()));
    EXPECT_TRUE(second.tryAcquire());
}

TEST_F(InstanceLockTest, LiveProcessKeepsItsLockHoweverOldTheFile)
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const QString path = home().runtimeDir() + "/lLive.lock";
    // The name matches the program that really runs under this pid.
    writeForeignLock(path, sleeper.processId(), "sleep");
    makeOld(path);

    platform::InstanceLock lock(QStringLiteral("lLive"));
    EXPECT_FALSE(lock.tryAcquire());

    sleeper.kill();
    // Reaps the child. Until then a killed process still occupies its pid as a zombie and could
    // pass for a live owner.
    sleeper.waitForFinished();
    // Its owner is gone: the lock is taken over.
    EXPECT_TRUE(lock.tryAcquire());
}

TEST_F(InstanceLockTest, LockFileWithoutOwnerIsTakenOverOnlyOnceItIsOld)
{
    const QString path = home().runtimeDir() + "/lEmpty.lock";
    ASSERT_TRUE(testsupport::writeFile(path, ""));
    platform::InstanceLock lock(QStringLiteral("lEmpty"));
    // It may be a lock that is being written right now.
    EXPECT_FALSE(lock.tryAcquire());
    makeOld(path);
    EXPECT_TRUE(lock.tryAcquire());
}

TEST_F(InstanceLockTest, RuntimeFolderOthersCanEnterIsNotUsed)
{
    // Mode 0777 lets group and others in; instanceFolder() then answers an empty path and no lock
    // file is created.
    ASSERT_EQ(::chmod(QFile::encodeName(home().runtimeDir()).constData(), 0777), 0);
    EXPECT_TRUE(platform::instanceFolder().isEmpty());
    platform::InstanceLock lock(QStringLiteral("lOpen"));
    EXPECT_FALSE(lock.tryAcquire());
    EXPECT_FALSE(QFileInfo::exists(home().runtimeDir() + "/lOpen.lock"));
}

TEST_F(InstanceLockTest, NamesWithSeparatorsAreRefused)
{
    // The null name and ".." hold no separator but are refused as well.
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("a/b"), QString(), QStringLiteral("..")}) {
        platform::InstanceLock lock(name);
        EXPECT_TRUE(lock.filePath().isEmpty()) << name.toStdString();
        EXPECT_FALSE(lock.tryAcquire()) << name.toStdString();
    }
}

TEST_F(InstanceLockTest, ProcessLockIsKeptAndASecondCallAnswersFalse)
{
    EXPECT_TRUE(platform::acquireProcessInstanceLock(QStringLiteral("pTest")));
    // Even the process that holds the lock gets false the second time, so true means "taken by
    // this call".
    EXPECT_FALSE(platform::acquireProcessInstanceLock(QStringLiteral("pTest")));
    platform::InstanceLock outsider(QStringLiteral("pTest"));
    EXPECT_FALSE(outsider.tryAcquire());
}

} // namespace
