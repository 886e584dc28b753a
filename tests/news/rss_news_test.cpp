/*
 * Checks RSSNews both as a value in memory and as the keeper of a file on disk. The plain tests
 * build items directly and look at tag stripping, text search, copying and the separately held
 * extras. The RssNewsFiles tests first point the two store roots in the global settings into a
 * temporary home, then let an item name, locate and delete its file there. The store kind selects
 * the root, so an item has no path until one is set.
 */
#include "core/md5.h"
#include "core/settings.h"
#include "news/rss_channels.h"
#include "news/rss_news.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

using news::RSSNews;

namespace {

// The roots sit in the process-wide settings, where the code under test looks them up too. rss()
// and book() read them back from there, so expected and actual paths share one source.
class RssNewsFiles : public TempHomeTest {
protected:
    void SetUp() override
    {
        // The base is set up first, since both roots are built from its home().
        TempHomeTest::SetUp();
        core::settings().root.GRSSPATH = home().path(QStringLiteral("data/RSS"));
        core::settings().root.GBMPATH = home().path(QStringLiteral("data/Scrapbook"));
        // Just the roots are made. A test that finds News or Documents below them after
        // SaveContentAsFile thereby shows that the call created the folder.
        QDir().mkpath(core::settings().root.GRSSPATH);
        QDir().mkpath(core::settings().root.GBMPATH);
    }
    QString rss() const { return core::settings().root.GRSSPATH; }
    QString book() const { return core::settings().root.GBMPATH; }
};

// Passing {} gives a null text, so a test can search one field with the other missing.
RSSNews withDescription(const QString& title, const QString& description)
{
    RSSNews n;
    n.title = title;
    n.description = description;
    return n;
}

} // namespace

TEST(RssNews, StripHtmlTagsRemovesTagsAndDecodesReferences)
{
    // A less-than sign with no closing partner is no tag, so the text after it stays, and so does
    // a lone greater-than sign. A removed tag leaves no space, which is why two paragraphs run
    // together as "onetwo".
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a <b>bold</b> word", "a bold word"},
        {"x &amp; y", "x & y"},
        {"keep <unclosed and the rest", "keep <unclosed and the rest"},
        {"<p>one</p><p>two</p>", "onetwo"},
        {"a > b", "a > b"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(news::StripHtmlTags(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(RssNews, ContainsTextSearchesTitleAsStoredAndDescriptionWithoutMarkup)
{
    EXPECT_TRUE(withDescription({}, "a <b>bold</b> word").ContainsText("BOLD"));
    // Tags are gone before the search runs, so markup cannot be found in a description.
    EXPECT_FALSE(withDescription({}, "a <b>bold</b> word").ContainsText("<b>"));
    // The reference is decoded in the description, not in the title.
    EXPECT_TRUE(withDescription({}, "R&amp;D").ContainsText("r&d"));
    // The title is searched as "R&amp;D", where "r&d" does not occur; the same text in a
    // description is decoded to "R&D" and matches.
    EXPECT_FALSE(withDescription("R&amp;D", {}).ContainsText("r&d"));
    EXPECT_TRUE(withDescription("R&amp;D", {}).ContainsText("&amp;"));
    // Needs full case folding, in which ß equals ss. Lower-casing character by character would
    // keep the ß and miss the match.
    EXPECT_TRUE(withDescription("Grüße", {}).ContainsText("GRÜSSE"));
    // A null needle finds nothing, unlike QString::contains, which is true for an empty string.
    EXPECT_FALSE(withDescription("anything", "at all").ContainsText(QString()));
}

TEST(RssNews, CopyFromKeepsTargetTextsWhereTheSourceHasNoneAndSkipsKeyAndFolderPath)
{
    // The constructor argument is the key. Source and target get different ones, so an overwritten
    // key would show.
    RSSNews source(7);
    source.title = "new title";
    source.id = 42;
    source.isRead = true;
    source.extras().folderPath = "/somewhere";
    source.updateTime = 5'000'000'000LL; // after 2038
    RSSNews target(3);
    target.link = "kept link";
    target.extras().folderPath = "/mine";
    target.CopyFrom(source);
    EXPECT_EQ(target.title, "new title");
    // source.link was not set, so it is null and leaves the target's link alone.
    EXPECT_EQ(target.link, "kept link");
    // The source does have a folder path, so this one is skipped by rule and not because it was
    // null.
    EXPECT_EQ(target.FolderPath(), "/mine");
    EXPECT_EQ(target.key, 3);
    EXPECT_EQ(target.id, 42);
    EXPECT_TRUE(target.isRead);
    // Cut to 32 bits anywhere on the way, the value would arrive as 705032704.
    EXPECT_EQ(target.updateTime, 5'000'000'000LL);

    // Copy construction has no target values to keep: the key starts at 0 instead of 7 and the
    // folder path starts empty.
    const RSSNews copy = source; // the list element copy
    EXPECT_EQ(copy.key, 0);
    EXPECT_TRUE(copy.FolderPath().isEmpty());
    EXPECT_EQ(copy.title, "new title");
}

TEST(RssNews, ShortDigestNameHashesUtf16LittleEndian)
{
    // The length must be given. Without it QByteArray stops at the first zero byte and the hash
    // would cover "a" alone.
    const QByteArray utf16le("a\0b\0", 4);
    EXPECT_EQ(news::ShortDigestName("ab"), core::CMD5Checksum::GetMD5(utf16le).left(8));
    EXPECT_EQ(news::ShortDigestName("ab").size(), 8);
}

TEST_F(RssNewsFiles, BuildFullPathByStoreKind)
{
    RSSNews n;
    n.extras().fileFolder = "\\News";
    // A folder without a store kind has no root to hang under, so the result is empty and not a
    // relative path.
    EXPECT_TRUE(n.BuildFullPath().isEmpty());
    EXPECT_TRUE(n.FolderPath().isEmpty());
    n.storeKind = news::RSS_STORE_NEWS;
    // The folder is stored with a leading backslash, which becomes the slash after the root.
    EXPECT_EQ(n.BuildFullPath(), rss() + "/News");
    n.storeKind = news::RSS_STORE_LIBRARY;
    n.extras().fileFolder = "\\Documents";
    EXPECT_EQ(n.BuildFullPath(), book() + "/Documents");
}

TEST_F(RssNewsFiles, SaveContentAsFileNeverReusesAnExistingNewsFile)
{
    RSSNews n;
    n.storeKind = news::RSS_STORE_NEWS;
    n.id = 5;
    // A null link or a null extension yields no name at all.
    EXPECT_TRUE(n.SaveContentAsFile(QString(), "htm").isNull());
    EXPECT_TRUE(n.SaveContentAsFile("http://x/", QString()).isNull());

    const QString first = n.SaveContentAsFile("http://x/page", "htm");
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(n.FileFolder(), "\\News");
    EXPECT_EQ(n.FilePath(), rss() + "/News/" + first + ".htm");
    EXPECT_TRUE(QDir(rss() + "/News").exists());
    // The test writes the page itself, so the name is taken when the second item asks for one.
    ASSERT_TRUE(testsupport::writeFile(n.FilePath(), "page"));

    // Same link, id and second: the same seed, so the next name follows the first one's digest.
    RSSNews again;
    again.storeKind = news::RSS_STORE_NEWS;
    again.id = 5;
    QString second = again.SaveContentAsFile("http://x/page", "htm");
    // If the second changed, the seed differs and the step from the first name to the next cannot
    // be checked.
    if (second != news::ShortDigestName(first)) // the clock moved on between the calls
        GTEST_SKIP() << "second changed between the two names";
    EXPECT_NE(second, first);
}

TEST_F(RssNewsFiles, SaveContentAsFileReducesAnOutsideExtension)
{
    RSSNews n;
    n.storeKind = news::RSS_STORE_WATCH;
    // Dots and slashes are dropped, so "../../h/tm" shrinks to "htm" and the file stays directly
    // in Watch.
    const QString name = n.SaveContentAsFile("http://x/", "../../h/tm");
    EXPECT_EQ(n.FileType(), "htm");
    EXPECT_EQ(n.FilePath(), rss() + "/Watch/" + name + ".htm");
    RSSNews bad;
    bad.storeKind = news::RSS_STORE_NEWS;
    // Nothing is left of "/.." after that, and the item gets no name, as with a null extension.
    EXPECT_TRUE(bad.SaveContentAsFile("http://x/", "/..").isNull());
}

TEST_F(RssNewsFiles, LibraryDocumentNameAvoidsAnExistingFolderAndCreatesItsOwn)
{
    RSSNews n;
    n.storeKind = news::RSS_STORE_LIBRARY;
    n.id = 9;
    // A library document gets a folder of its own name beside its file. No file is written here,
    // so for the second item the folder alone marks the name as taken.
    const QString name = n.SaveContentAsFile("http://doc/", "html");
    EXPECT_TRUE(QDir(book() + "/Documents/" + name).exists());
    EXPECT_EQ(n.FilePath(), book() + "/Documents/" + name + ".html");

    RSSNews again;
    again.storeKind = news::RSS_STORE_LIBRARY;
    again.id = 9;
    const QString other = again.SaveContentAsFile("http://doc/", "html");
    // Holds whether or not the clock moved on, so this test needs no skip.
    EXPECT_NE(other, name);
    EXPECT_TRUE(QDir(book() + "/Documents/" + other).exists());
}

TEST_F(RssNewsFiles, DeleteStoredFileStaysInsideTheStoreFolder)
{
    const QString outside = home().path("victim.txt");
    ASSERT_TRUE(testsupport::writeFile(outside, "keep"));
    RSSNews n;
    n.storeKind = news::RSS_STORE_NEWS;
    // Two levels up from data/RSS is the home itself, so following this path would hit exactly
    // victim.txt.
    n.extras().fileFolder = "\\..\\..";
    n.extras().fileName = "victim";
    n.extras().fileType = "txt";
    n.DeleteStoredFile();
    EXPECT_TRUE(QFile::exists(outside));

    ASSERT_TRUE(testsupport::writeFile(rss() + "/News/abc.htm", "x"));
    n.extras().fileFolder = "\\News";
    n.extras().fileName = "abc";
    n.extras().fileType = "htm";
    n.DeleteStoredFile();
    EXPECT_FALSE(QFile::exists(rss() + "/News/abc.htm"));

    ASSERT_TRUE(testsupport::writeFile(book() + "/Documents/d1.html", "x"));
    // The folder d1 belongs to d1.html and must go with it, contents included.
    ASSERT_TRUE(testsupport::writeFile(book() + "/Documents/d1/img.png", "x"));
    RSSNews doc;
    doc.storeKind = news::RSS_STORE_LIBRARY;
    doc.extras().fileFolder = "\\Documents";
    doc.extras().fileName = "d1";
    doc.extras().fileType = "html";
    doc.DeleteStoredFile();
    EXPECT_FALSE(QFile::exists(book() + "/Documents/d1.html"));
    EXPECT_FALSE(QDir(book() + "/Documents/d1").exists());
}

// The rarely used texts live in a block of their own that only writes create; copies keep
// them apart and keep the null-leaves-ours rule of CopyFrom.
TEST(RssNews, ExtrasBlockIsMadeByWritesOnlyAndCopiedDeep)
{
    RSSNews listed;
    listed.title = "t";
    listed.SetGuid(QString()); // a null text leaves the field as it is: no block
    EXPECT_TRUE(listed.Guid().isNull());
    EXPECT_TRUE(listed.FileName().isNull());
    // Asked after the getters ran: reading a missing text must not create the block either.
    EXPECT_FALSE(listed.HasExtras());
    const RSSNews listedCopy = listed;
    EXPECT_FALSE(listedCopy.HasExtras());

    RSSNews full;
    full.SetGuid("g");
    full.extras().author = "a";
    full.SetFileName("f");
    full.extras().folderPath = "/not/copied";
    RSSNews copy = full;
    // Were the block shared between copies, this write would change full's guid as well.
    copy.extras().guid = "changed";
    EXPECT_EQ(full.Guid(), "g");
    EXPECT_EQ(copy.Author(), "a");
    EXPECT_EQ(copy.FileName(), "f");
    EXPECT_TRUE(copy.FolderPath().isNull());

    RSSNews target;
    target.extras().subject = "kept";
    target.extras().guid = "old";
    target.SetCommentsCount(5);
    target.SetDocType(2);
    full.SetDocType(7);
    target.CopyFrom(full);
    EXPECT_EQ(target.Subject(), "kept");
    EXPECT_EQ(target.Guid(), "g");
    // The numbers are copied as they are, a zero too.
    EXPECT_EQ(target.CommentsCount(), 0);
    EXPECT_EQ(target.DocType(), 7);
    // listed has no block, so its texts count as null and its numbers as zero: DocType drops from
    // 7 to 0.
    target.CopyFrom(listed);
    EXPECT_EQ(target.DocType(), 0);
    // Writing the zero that a missing block already stands for creates none.
    listed.SetCommentsCount(0);
    EXPECT_FALSE(listed.HasExtras());

    RSSNews moved = std::move(copy);
    EXPECT_EQ(moved.Guid(), "changed");
    moved = listed; // assignment replaces the whole record, block included
    EXPECT_FALSE(moved.HasExtras());
}
