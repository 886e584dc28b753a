/*
 * Checks the XML document that supplies the default watches, from parsing to stored rows. Load
 * reads a file and returns 0 on success; each item then hands out its keywords, which
 * AddWatchWithKeywords writes as one watch. The tests cover document order, refused documents, the
 * road into the database and back, and the document among the program's resources.
 */
#include "tests/watch/watch_fixture.h"
#include "watch/watch_default_keyword.h"

#include <QProcess>

using namespace watchtest;
using watch::WatchDefaultKeyword;

namespace {

// The keywords of every default watch, one watch a line, keywords joined by "|".
QStringList watchesOf(const WatchDefaultKeyword& doc)
{
    // A watch without keywords gives an empty string, and an empty first keyword shows as a
    // leading bar, so the two cases can be told apart.
    QStringList out;
    for (const auto& item : doc.items()) {
        QStringList keywords;
        item.GetKeywords(keywords);
        out << keywords.join('|');
    }
    return out;
}

} // namespace

class DefaultKeywords : public TempHomeTest {
protected:
    // Every call writes the same path, so a new document replaces the one before it.
    QString write(const QByteArray& bytes)
    {
        const QString path = home().path(QStringLiteral("config/Watch_Default.xml"));
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }
};

TEST_F(DefaultKeywords, ReadsItemsAndKeywordsInDocumentOrder)
{
    // Only item elements directly under the root count, and only keyword elements inside them. An
    // item without keywords still makes an entry, and a keyword of spaces is kept as an empty one,
    // hence the leading bar in the third entry.
    WatchDefaultKeyword doc;
    const QString path = write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<ZemtuWatch ver=\"1.0\">\n"
                               "  <!-- markets -->\n"
                               "  text between items\n"
                               "  <item><keyword>stocks</keyword><note>skipped</note><keyword>bonds &amp; notes</keyword></item>\n"
                               "  <other><keyword>not an item</keyword></other>\n"
                               "  <item></item>\n"
                               "  <item><keyword>  </keyword><keyword>天氣</keyword></item>\n"
                               "</ZemtuWatch>\n");
    ASSERT_EQ(doc.Load(path), 0);
    EXPECT_EQ(watchesOf(doc), (QStringList{"stocks|bonds & notes", "", "|天氣"}));

    // GetKeywords appends to what the caller has.
    QStringList list{"mine"};
    doc.items().front().GetKeywords(list);
    EXPECT_EQ(list, (QStringList{"mine", "stocks", "bonds & notes"}));
}

TEST_F(DefaultKeywords, DocumentsThatAreRefusedOrBringNothing)
{
    // Another version number is the one case here that loads, and it brings no items. The others
    // fail to load: the root name is compared with its case, and the version attribute has to be
    // present.
    const struct {
        const char* name;
        QByteArray xml;
        bool loads;
    } cases[] = {
        {"other version", "<ZemtuWatch ver=\"2.0\"><item><keyword>a</keyword></item></ZemtuWatch>", true},
        {"root name in other case", "<zemtuwatch ver=\"1.0\"><item><keyword>a</keyword></item></zemtuwatch>", false},
        {"other root", "<Watch ver=\"1.0\"><item><keyword>a</keyword></item></Watch>", false},
        {"no attributes", "<ZemtuWatch><item><keyword>a</keyword></item></ZemtuWatch>", false},
        {"no version", "<ZemtuWatch lang=\"en\"><item><keyword>a</keyword></item></ZemtuWatch>", false},
        {"not well-formed", "<ZemtuWatch ver=\"1.0\"><item><keyword>a</item></ZemtuWatch>", false},
        {"undefined entity", "<ZemtuWatch ver=\"1.0\"><item><keyword>&nbsp;</keyword></item></ZemtuWatch>", false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        // A new object for each case keeps items from an earlier document from showing up in a
        // later one.
        WatchDefaultKeyword doc;
        const int result = doc.Load(write(c.xml));
        EXPECT_EQ(result == 0, c.loads) << c.name;
        EXPECT_TRUE(doc.items().isEmpty()) << c.name;
    }

    WatchDefaultKeyword missing;
    EXPECT_NE(missing.Load(home().path(QStringLiteral("config/none.xml"))), 0);
}

class DefaultWatches : public WatchStoreTest {};

TEST_F(DefaultWatches, TheFirstRunStoresEachDefaultWatchAndTheTreeLoadsThem)
{
    WatchDefaultKeyword doc;
    const QString path = home().path(QStringLiteral("config/Watch_Default.xml"));
    // The second item holds only spaces. It is still stored as a watch, but with no keyword row,
    // so it joins to an empty string after loading; the spaces around the second keyword of the
    // first item are gone by then.
    ASSERT_TRUE(testsupport::writeFile(path, "<ZemtuWatch ver=\"1.0\"><item><keyword>rain</keyword><keyword> snow </keyword></item>"
                                             "<item><keyword>   </keyword></item></ZemtuWatch>"));
    ASSERT_EQ(doc.Load(path), 0);
    for (const auto& item : doc.items()) {
        QStringList keywords;
        item.GetKeywords(keywords);
        EXPECT_EQ(watch::WatchDB::AddWatchWithKeywords(keywords), 1);
    }
    auto root = watch::RSSWatch::Create();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->watches.size(), 2u);
    QStringList joined;
    for (auto& [id, w] : root->watches)
        joined << w->JoinKeywords();
    EXPECT_EQ(joined, (QStringList{"rain;snow", ""}));
}

// The document that ships with the program reads as default watches, and xmllint accepts it.
TEST(ShippedDefaultKeywords, TheShippedDocumentIsSoundAndBringsWatches)
{
    const QString path = QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/resources/config/Watch_Default.xml");
    WatchDefaultKeyword doc;
    ASSERT_EQ(doc.Load(path), 0);
    const QStringList watches = watchesOf(doc);
    // Without this check an empty document would pass, as the loop below would have nothing to
    // look at.
    EXPECT_FALSE(watches.isEmpty());
    for (const QString& w : watches)
        EXPECT_FALSE(w.trimmed().isEmpty());

    // With --noout the tool prints no document and reports by its exit code whether the XML is
    // well-formed. It has to be installed: if it cannot start, the wait fails and the test with
    // it.
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    ASSERT_TRUE(lint.waitForFinished(20000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}
