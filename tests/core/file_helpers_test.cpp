/*
 * Checks the file and formatting helpers against real files in a temporary home folder rather than
 * against mocks. The fixture tests build a tree with makeTree and makeLink, call one helper, then
 * look at the disk with exists and readFile, since a return value alone would not show what was
 * left behind. Tests that touch settings() save the old value first and put it back themselves,
 * because those settings are shared by the whole process. The plain tests at the end work on
 * values and need no folder.
 */
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace core;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Uses lstat so that a symbolic link is seen as itself. A dangling link therefore counts as
// present, where a check that follows links would report it as gone.
bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The target is stored as plain text and need not exist, which is how the tests make dangling
// links. The call fails if the link name is already taken.
bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Sets or clears the immutable attribute, which stops even root from deleting a file.
bool setImmutable(const QString& path, bool on)
{
    // Reading rights are enough to get a descriptor for the attribute calls. O_CLOEXEC keeps it
    // from leaking into child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only the immutable bit changes. The flags are read first so that other attributes of the
        // file survive the write.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // The kernel allows this only with a special privilege and on file systems that support
        // it, so false is a normal answer that the caller must handle.
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// A small tree: root/a.txt, root/sub/b.txt, root/sub/deeper/c.txt, root/.hidden
void makeTree(const QString& root)
{
    // A failed ASSERT in a helper function leaves only the helper, not the calling test. The
    // sub-folders are not created here, so writeFile has to make them.
    ASSERT_TRUE(writeFile(root + "/a.txt", "a"));
    ASSERT_TRUE(writeFile(root + "/sub/b.txt", "b"));
    ASSERT_TRUE(writeFile(root + "/sub/deeper/c.txt", "c"));
    ASSERT_TRUE(writeFile(root + "/.hidden", "h"));
}

} // namespace

using FileHelpersTest = TempHomeTest;

TEST_F(FileHelpersTest, CreateDirectoryPathResults)
{
    const QString base = home().path("data");
    // The fixture's home already holds "data", so this is the "already there" answer. The result
    // is an errno-style code, with 0 for a folder newly made.
    EXPECT_EQ(CreateDirectoryPath(base), EEXIST);

    const QString deep = base + "/one/two/three";
    EXPECT_EQ(CreateDirectoryPath(deep), 0);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // Looks at each new level, not just the last, since the folders between could be created with
    // wider rights. The mask 0777 drops the file type bits from st_mode, leaving 0700: access for
    // the owner alone.
    for (const QString& level : {base + "/one", base + "/one/two", deep}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(level).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << level.toStdString();
    }
    EXPECT_EQ(CreateDirectoryPath(deep), EEXIST);

    // A trailing separator: the folder is made at the last separator, then the whole text
    // names it again.
    EXPECT_EQ(CreateDirectoryPath(base + "/trail/"), EEXIST);
    EXPECT_TRUE(QFileInfo(base + "/trail").isDir());

    // Stored with backslashes.
    EXPECT_EQ(CreateDirectoryPath(QString(base + "/back/slash").replace('/', '\\')), 0);
    // A backslash is an ordinary name character on Linux. Without conversion the call would make
    // one folder with backslashes in its name, and this nested path would not exist.
    EXPECT_TRUE(QFileInfo(base + "/back/slash").isDir());

    ASSERT_TRUE(writeFile(base + "/file", "x"));
    // A plain file in the middle of the path cannot hold a folder, and the system's own error code
    // comes through unchanged.
    EXPECT_EQ(CreateDirectoryPath(base + "/file/sub"), ENOTDIR);
    EXPECT_EQ(CreateDirectoryPath(QString()), 1);
    EXPECT_EQ(CreateDirectoryPath(""), ENOENT);
}

TEST_F(FileHelpersTest, ReplaceIllegalFileNameChars)
{
    const QString folder = home().path("names");
    QDir().mkpath(folder);
    QString name = "a:b?c.txt";
    // The name is changed in place. True means that the cleaned name is still free in the folder.
    // The last argument decides whether dots are replaced as well: false keeps ".txt", true turns
    // it into "_txt".
    EXPECT_TRUE(ReplaceIllegalFileNameChars(name, folder, false));
    EXPECT_EQ(name, "a_b_c.txt");
    name = "a:b?c.txt";
    EXPECT_TRUE(ReplaceIllegalFileNameChars(name, folder, true));
    EXPECT_EQ(name, "a_b_c_txt");
    // Nine illegal characters give nine underscores: each is replaced on its own, and runs are not
    // merged.
    name = "<>:\"/\\|?*";
    ReplaceIllegalFileNameChars(name, folder, false);
    EXPECT_EQ(name, "_________");

    ASSERT_TRUE(writeFile(folder + "/taken.txt", "x"));
    name = "taken.txt";
    // The name is legal, so false comes only from the file of that name already in the folder.
    EXPECT_FALSE(ReplaceIllegalFileNameChars(name, folder, false));
    ASSERT_TRUE(makeLink(folder + "/nowhere", folder + "/dangling"));
    name = "dangling";
    EXPECT_FALSE(ReplaceIllegalFileNameChars(name, folder, false)); // a link counts as taken
}

TEST_F(FileHelpersTest, DeleteFolderTreeRemovesEverything)
{
    const QString root = home().path("tree");
    makeTree(root);
    EXPECT_TRUE(DeleteFolderTree(root));
    EXPECT_FALSE(exists(root));
    EXPECT_FALSE(DeleteFolderTree(root)); // gone
    EXPECT_FALSE(DeleteFolderTree(QString()));
    ASSERT_TRUE(writeFile(home().path("plain"), "x"));
    EXPECT_FALSE(DeleteFolderTree(home().path("plain"))); // a file is no folder
    EXPECT_TRUE(exists(home().path("plain")));
}

TEST_F(FileHelpersTest, DeleteFolderTreeNeverFollowsLinks)
{
    const QString outside = home().path("outside");
    ASSERT_TRUE(writeFile(outside + "/keep.txt", "keep"));
    const QString root = home().path("tree");
    makeTree(root);
    // Three kinds of link, each a different trap. Following the first would delete keep.txt,
    // following the second could damage it, and the third fails any check that looks at its
    // target.
    ASSERT_TRUE(makeLink(outside, root + "/sub/link-to-folder"));
    ASSERT_TRUE(makeLink(outside + "/keep.txt", root + "/link-to-file"));
    ASSERT_TRUE(makeLink(root + "/missing", root + "/dangling"));

    EXPECT_TRUE(DeleteFolderTree(root));
    EXPECT_FALSE(exists(root));
    EXPECT_EQ(readFile(outside + "/keep.txt"), "keep");

    // A link given as the folder itself: the link goes, the folder it names stays.
    ASSERT_TRUE(makeLink(outside, home().path("top-link")));
    EXPECT_TRUE(DeleteFolderTree(home().path("top-link")));
    EXPECT_FALSE(exists(home().path("top-link")));
    EXPECT_EQ(readFile(outside + "/keep.txt"), "keep");
}

TEST_F(FileHelpersTest, DeleteFolderTreeStopsAtAnEntryThatCannotGo)
{
    const QString root = home().path("tree");
    makeTree(root);
    const QString stuck = root + "/sub/b.txt";
    // Must succeed before the deletion starts, otherwise nothing would hold the file and the test
    // would prove nothing.
    if (!setImmutable(stuck, true))
        GTEST_SKIP() << "the file system here has no immutable attribute";
    const bool result = DeleteFolderTree(root);
    // Cleared before the expectations, so that the temporary home can be removed afterwards
    // whatever their outcome.
    setImmutable(stuck, false);
    EXPECT_FALSE(result);
    // A folder can only be removed when empty, so the stuck file keeps "sub" and the root alive
    // too. Nothing is said about the other entries, whose fate depends on the order of the walk.
    EXPECT_TRUE(exists(root));
    EXPECT_TRUE(exists(stuck));
}

TEST_F(FileHelpersTest, EmptyTempFolderKeepsTheFolderAndWhatLinksPointTo)
{
    const QString saved = settings().root.GRSSPATH;
    const QString rss = home().path("data/Zemtu/Zemtu2/RSS");
    const QString temp = rss + "/temp";
    makeTree(temp);
    const QString outside = home().path("outside");
    ASSERT_TRUE(writeFile(outside + "/keep.txt", "keep"));
    ASSERT_TRUE(makeLink(outside, temp + "/link"));
    // Lies beside "temp", not in it, to show that the emptying stays inside that one folder.
    ASSERT_TRUE(writeFile(rss + "/RSS.db", "db"));

    settings().root.GRSSPATH = QString(rss).replace('/', '\\'); // as it may have been stored
    // Takes no argument: the folder is found through GRSSPATH, so the setting must be in place
    // before the call.
    EmptyTempFolder();
    settings().root.GRSSPATH = saved;

    EXPECT_TRUE(QFileInfo(temp).isDir());
    // Hidden is needed to notice a leftover ".hidden", and System to notice dangling links, which
    // a plain listing leaves out.
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_EQ(readFile(outside + "/keep.txt"), "keep");
    EXPECT_EQ(readFile(rss + "/RSS.db"), "db");
}

TEST_F(FileHelpersTest, CopyFolderTree)
{
    const QString source = home().path("src");
    makeTree(source);
    ASSERT_TRUE(makeLink(source, source + "/sub/loop")); // would recurse forever if followed
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + "/pipe").constData(), 0600), 0); // would block
    const QString outside = home().path("outside/secret.txt");
    ASSERT_TRUE(writeFile(outside, "secret"));
    ASSERT_TRUE(makeLink(outside, source + "/sub/secret.txt")); // content from outside the tree
    const QString destination = home().path("dst");
    // An older file at the destination, to show that the copy overwrites it.
    ASSERT_TRUE(writeFile(destination + "/a.txt", "old"));

    // Skipped links and pipes do not count as failures, so the result is still true although the
    // copy lacks them.
    EXPECT_TRUE(CopyFolderTree(source, destination));
    EXPECT_EQ(readFile(destination + "/a.txt"), "a");
    EXPECT_EQ(readFile(destination + "/sub/b.txt"), "b");
    EXPECT_EQ(readFile(destination + "/sub/deeper/c.txt"), "c");
    EXPECT_EQ(readFile(destination + "/.hidden"), "h");
    EXPECT_FALSE(exists(destination + "/sub/loop"));
    EXPECT_FALSE(exists(destination + "/pipe"));
    EXPECT_FALSE(exists(destination + "/sub/secret.txt"));
    EXPECT_EQ(readFile(source + "/a.txt"), "a");

    EXPECT_FALSE(CopyFolderTree(home().path("no-such"), destination));
    EXPECT_FALSE(CopyFolderTree(QString(), destination));
    EXPECT_FALSE(CopyFolderTree(source, QString()));
}

TEST_F(FileHelpersTest, DeleteToRecycleBinMovesToTheTrash)
{
    const QString file = home().path("home/old.txt");
    ASSERT_TRUE(writeFile(file, "x"));
    EXPECT_TRUE(DeleteToRecycleBin(file));
    EXPECT_FALSE(exists(file));
    // The file has already gone, so a second call has nothing to move and reports failure.
    EXPECT_FALSE(DeleteToRecycleBin(file));
    EXPECT_FALSE(DeleteToRecycleBin(QString()));
}

TEST(FileHelpers, SafeWideLength)
{
    // The cast gives the null pointer a character type, so the call takes the pointer form and not
    // the QString form used below.
    EXPECT_EQ(SafeWideLength(static_cast<const char16_t*>(nullptr)), 0);
    EXPECT_EQ(SafeWideLength(u""), 0);
    EXPECT_EQ(SafeWideLength(u"abc"), 3);
    EXPECT_EQ(SafeWideLength(QString()), 0);
    // The length is in UTF-16 units, not in visible characters. This emoji lies outside the basic
    // plane and takes a surrogate pair, hence 2.
    EXPECT_EQ(SafeWideLength(QString::fromUtf8("😀")), 2);
}

TEST(FileHelpers, ByteSizeTexts)
{
    const int savedLanguage = settings().general.CurrentLanguage;
    // The language is held in the setting and in the manager, so both are changed together. The
    // manager is only touched if one already exists.
    auto setLanguage = [](int langId) {
        settings().general.CurrentLanguage = langId;
        if (HasLanguageManager())
            GetLanguageManager().SetCurrentLanguage(langId);
    };
    setLanguage(1033);
    struct Case {
        bool mega;
        std::uint64_t bytes;
        int decimals;
        const char* expected;
    };
    // Digits past the wanted count are dropped: 1048575 / 1048576 is 0.99999904..., which gives
    // "0.9" and "0.999999". The largest 64-bit value is just below 17,592,186,044,416 megabytes. A
    // double would round it up to that number, so the expected "415.9" needs whole-number
    // arithmetic.
    const Case cases[] = {
        {true, 1572864, 2, "1.50"},
        {true, 0, 2, "0.00"},
        {true, 1048575, 1, "0.9"}, // cut, not rounded
        {true, 1048575, 6, "0.999999"},
        {true, 5 * 1048576ull + 1, 0, "5"},
        {true, 1099511627776ull, 2, "1,048,576.00"},
        {true, 1048576, 8, "1.00000000"},
        {true, ~0ull, 1, "17,592,186,044,415.9"},
        {false, 1536, 1, "1.5"},
        {false, 1023, 3, "0.999"},
        {false, 1023, 2, "0.99"},
        {false, 10240000, 0, "10,000"},
    };
    for (const Case& c : cases) {
        const QString text = c.mega ? FormatBytesAsMegabytes(c.bytes, c.decimals)
                                    : FormatBytesAsKilobytes(c.bytes, c.decimals);
        EXPECT_EQ(text, c.expected) << c.bytes << " " << c.decimals;
    }
    // German swaps the two separators: a dot groups the thousands and a comma starts the decimals.
    setLanguage(1031);
    EXPECT_EQ(FormatBytesAsMegabytes(1099511627776ull, 2), "1.048.576,00");
    setLanguage(savedLanguage);
}

TEST(FileHelpers, InsertLineBreaks)
{
    EXPECT_EQ(InsertLineBreaks(QString(39, 'a')), QString(39, 'a'));
    // The break follows each full group of 40, even when no text comes after it. 39 characters get
    // none.
    EXPECT_EQ(InsertLineBreaks(QString(40, 'a')), QString(40, 'a') + "\n");
    const QString in = QString(40, 'a') + QString(40, 'b') + "c";
    EXPECT_EQ(InsertLineBreaks(in), QString(40, 'a') + "\n" + QString(40, 'b') + "\nc");
    const QString out = InsertLineBreaks(QString(120, 'x'));
    EXPECT_EQ(out.count('\n'), 3);
    // Each break pushes later text one place on: 40, then 40 + 1 + 40 = 81, then 81 + 1 + 40 =
    // 122.
    EXPECT_EQ(out.indexOf('\n'), 40);
    EXPECT_EQ(out.indexOf('\n', 41), 81);
    EXPECT_EQ(out.indexOf('\n', 82), 122);
    EXPECT_EQ(InsertLineBreaks(""), "");
}
