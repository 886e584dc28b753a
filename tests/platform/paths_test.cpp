/*
 * Checks where the program looks for its data, settings and runtime folders, that private folders
 * are closed to other users, and how paths are joined and converted from their stored form.
 */
#include "platform/paths.h"
#include "tests/support/temp_home.h"

#include <QFileInfo>

#include <sys/stat.h>

TEST(Paths, ProgramDataFolderSitsBesideTheExecutables)
{
    EXPECT_EQ(platform::programDataFolder(),
              QDir::cleanPath(platform::executablesFolder() + "/../share/zemtu"));
    // Needs the data files laid out beside the built executables.
    EXPECT_TRUE(QFileInfo(platform::programDataFolder() + "/translations/lang_1033.txt").isFile());
}

TEST_F(TempHomeTest, XdgFoldersComeFromTheEnvironment)
{
    EXPECT_EQ(platform::configHome(), home().configHome());
    EXPECT_EQ(platform::dataHome(), home().dataHome());
    EXPECT_EQ(platform::runtimeFolder(), home().runtimeDir());
}

TEST_F(TempHomeTest, PrivatePathsAreUserOnly)
{
    const QString deep = home().path("a/b/c");
    ASSERT_TRUE(platform::makePrivatePath(deep));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(deep).constData(), &st), 0);
    // Only the permission bits are compared: 0700 gives the owner full access and others none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::makePrivatePath(deep)); // existing folder is fine
    EXPECT_FALSE(platform::makePrivatePath(QString()));
}

TEST(Paths, JoinAndStoredForms)
{
    EXPECT_EQ(platform::joinPath("/a", "b"), "/a/b");
    // A trailing slash is not doubled.
    EXPECT_EQ(platform::joinPath("/a/", "b"), "/a/b");
    // Backslashes turn into slashes; the drive letter stays.
    EXPECT_EQ(platform::fromStoredPath("C:\\Data\\Zemtu2\\RSS"), "C:/Data/Zemtu2/RSS");
}
