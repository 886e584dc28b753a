// Every write path of the watch store on files that refuse writes (opened read-only): the files
// and the model stay exactly as they were.
#include "news/rss_channels.h"
#include "tests/watch/watch_fixture.h"

#include <QCryptographicHash>
#include <QFile>

using namespace watchtest;
using watch::RSSWatch;
using watch::WatchChannels;
namespace WatchDB = watch::WatchDB;

namespace {

// A file that can't be opened gives an empty array, which differs from the 16-byte digest of even
// an empty file.
QByteArray digest(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5) : QByteArray();
}

} // namespace

using WatchRefusedWrites = WatchStoreTest;

// Sets up data on which each write would have something to change, makes the files read-only,
// calls the write paths one after another, then compares file digests and the model with their
// earlier state.
TEST_F(WatchRefusedWrites, ReadOnlyFilesAndTheModelStayAsTheyWere)
{
    RSSWatch root;
    watch::SetWatchRoot(&root);
    // The stored counts, 1 read of 3, agree with the three items inserted below, and the model's
    // counts are set to the same values.
    const int id = insertWatch("art;", {"art"}, 1, 3);
    const int item = insertItem(id, "http://x/1", 1, 1);
    insertItem(id, "http://x/2");
    insertItem(id, "http://x/3");
    insertPage(item);
    // This title contains the watch's keyword, so ImportRssNews has a candidate and its 0 below
    // comes from the refused write.
    insertNews(3, "Art fair", "", "http://n/1");
    WatchChannels* w = addToRoot(root, id, {"art"});
    w->readCount = 1;
    w->totalCount = 3;

    // Digests are taken after the last setup write and before the files become read-only, so any
    // later difference comes from the calls under test.
    const QByteArray watchBefore = digest(watchDb());
    const QByteArray pagesBefore = digest(pagesDb());
    makeFilesReadOnly();

    news::RSSChannels channel;
    channel.id = 3;
    channel.title = QStringLiteral("c");
    news::RSSNewsList items;
    news::RSSNews n;
    n.title = QStringLiteral("art");
    // The link is not among the stored ones and the title matches the keyword, so an insertion is
    // really attempted.
    n.link = QStringLiteral("http://x/new");
    n.channel = &channel;
    items << n;
    news::RSSNewsList result;

    EXPECT_EQ(WatchDB::AddWatch(&root, {"new"}), nullptr);
    EXPECT_EQ(WatchDB::AddKeywords(w, {"more"}), -1);
    WatchDB::DeleteKeywords(w);
    EXPECT_FALSE(WatchDB::DeleteWatch(&root, id));
    EXPECT_EQ(WatchDB::UpdateWatch(w), 0);
    EXPECT_EQ(WatchDB::DeleteNewsItems({item}), 0);
    // A limit of 1 against three stored items leaves something to delete; -1 tells the failure
    // apart from 0 rows removed.
    EXPECT_EQ(WatchDB::CleanChannelNewsByCount(w, 1), -1);
    EXPECT_EQ(WatchDB::CleanChannelNewsByAge(w, 0), -1);
    EXPECT_EQ(WatchDB::CleanNewsByCount(1), -1);
    EXPECT_EQ(WatchDB::RemoveChannelNews(w), -1);
    EXPECT_EQ(WatchDB::UpdateAllCounts(), 0);
    EXPECT_EQ(WatchDB::ImportRssNews(w), 0);
    EXPECT_EQ(WatchDB::SetNewsPreload(item, 0), 0);
    // The second item, whose id follows the first's, was inserted without the flags given to the
    // first.
    EXPECT_EQ(WatchDB::SetNewsRead(item + 1), 0);
    EXPECT_EQ(WatchDB::StoreFile(2, item + 1, "hi", "htm"), 0);
    EXPECT_EQ(WatchDB::AddMatchingNewsList(items, result, nullptr), 1); // each insertion failed; the run went on
    EXPECT_TRUE(result.isEmpty());
    news::RSSChannels source; // the channel the stored items came from, under a new title
    source.id = 7;
    source.title = QStringLiteral("renamed");
    EXPECT_FALSE(WatchDB::RenameSourceChannel(&source));

    // The mapper is global to the news store, so it is cleared here rather than left for later
    // opens.
    news::store::SetOpenPathMapper(nullptr);
    EXPECT_EQ(digest(watchDb()), watchBefore);
    EXPECT_EQ(digest(pagesDb()), pagesBefore);
    ASSERT_EQ(root.Count(), 1u);
    // The same pointer under the same id shows that the failed deletion neither dropped nor
    // replaced the watch, and a count of 1 that the failed add left nothing behind.
    EXPECT_EQ(root.Find(id).get(), w);
    EXPECT_EQ(w->Keywords(), QStringList{"art"});
    EXPECT_EQ(w->KeywordText(), "art");
    EXPECT_EQ(w->readCount.load(), 1);
    EXPECT_EQ(w->totalCount.load(), 3);
}
