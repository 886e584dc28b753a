// The built-in stop-word sets and the Chinese and English term tests.
#include "watch/keyword_tree.h"
#include "watch/stop_words.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(StopWords, DistinctEntriesOfEverySet)
{
    const watch::StopWordSets s;
    struct Row {
        const char* name;
        const watch::STOP_WORD& set;
        int words;
    } rows[] = {
        {"CHS", s.chs, 94}, {"CHT", s.cht, 490}, {"CZ", s.cz, 138},  {"DE", s.de, 420},  {"EN", s.en, 1842},
        {"ES", s.es, 185},  {"FIN", s.fin, 747}, {"FR", s.fr, 146},  {"IT", s.it, 379},  {"JP", s.jp, 219},
        {"KR", s.kr, 140},  {"NL", s.nl, 370},   {"PT", s.pt, 232},  {"RUS", s.rus, 407}, {"SV", s.sv, 192},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.set.tables().words.size(), r.words) << r.name;
        if (&r.set != &s.en) {
            EXPECT_TRUE(r.set.tables().phraseStarts.isEmpty()) << r.name;
            EXPECT_FALSE(r.set.IsStopPhrase(QStringLiteral("the cat"))) << r.name;
        }
    }
    EXPECT_EQ(s.en.tables().innerWords.size(), 7);
    EXPECT_EQ(s.en.tables().phraseStarts.size(), 301);
    EXPECT_EQ(s.en.tables().phraseEnds.size(), 295);
    // Every set of a kind shares one table.
    const watch::STOP_WORD_EN other;
    EXPECT_EQ(&other.tables(), &s.en.tables());
}

TEST(StopWords, EntriesAsStoredTrailingSpacesIncluded)
{
    const watch::StopWordSets s;
    EXPECT_TRUE(s.cht.IsStopWord(QString::fromUtf8("牠們 ")));
    EXPECT_FALSE(s.cht.IsStopWord(QString::fromUtf8("牠們")));
    EXPECT_TRUE(s.cht.IsStopWord(QString(2, QChar(0xE5E5))));
    EXPECT_TRUE(s.en.tables().phraseStarts.contains(QStringLiteral("that's ")));
    for (const char* w : {"largest", "personal", "top", "idle", "full", "distributed", "animated", "accept",
                          "acknowledge", "allow", "boldly", "quickly", "happy", "angry", "deep", "tasty", "loud",
                          "about", "cannot", "whoever", "seven", "million", "yesterday", "year", "usd", "kg", "mm",
                          "for all", "gmt + 8", "view as html", "web search citation", "related articles",
                          "bl direct", "hours ago", "days ago", "regularly "})
        EXPECT_TRUE(s.en.IsStopWord(QString::fromUtf8(w))) << w;
    EXPECT_FALSE(s.en.IsStopWord(QStringLiteral("regularly")));
    EXPECT_FALSE(s.en.IsStopWord(QStringLiteral("About"))); // callers pass lower-cased text
    EXPECT_TRUE(s.fr.IsStopWord(QString::fromUtf8("Où")));
    EXPECT_TRUE(s.es.IsStopWord(QStringLiteral("uno de los")));
    EXPECT_TRUE(s.jp.IsStopWord(QString::fromUtf8("(©)")));
}

TEST(StopWords, PhraseTest)
{
    const watch::STOP_WORD_EN en;
    struct Case {
        const char* text;
        bool stop;
    } cases[] = {
        {"the cat", true},                       // starts with a phrase start
        {"big cat the", true},                   // ends with a phrase end
        {"red fox jumps the lazy dog", false},   // 3 or more spaces, edges not listed
        {"red the fox", true},                   // an inner word in a short phrase
        {"top10", false},                        // the token is top1
        {"this0red", true},                      // cut at the digit 0
        {"keyword", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(en.IsStopPhrase(QString::fromUtf8(c.text)), c.stop) << c.text;
}

// The one look-up answers as the ten Latin-script sets asked one by one, for their words, the
// other sets' words and texts in none, from a second object of the sets too.
TEST(StopWords, LatinUnionAnswersAsEachSet)
{
    const watch::StopWordSets s;
    const watch::StopWordSets other;
    const watch::STOP_WORD* latin[] = {&s.en, &s.fr, &s.de, &s.es, &s.it, &s.sv, &s.nl, &s.pt, &s.fin, &s.cz};
    QStringList texts = {QString(), QStringLiteral("market"), QStringLiteral("The"), QStringLiteral("the "),
                         QStringLiteral("city council"), QString::fromUtf8("Où")};
    const watch::STOP_WORD* sources[] = {&s.en, &s.cht, &s.rus, &s.jp, &s.de, &s.fin};
    for (const watch::STOP_WORD* set : sources)
        for (const QString& w : set->tables().words)
            texts << w << w.toUpper();
    int stop = 0;
    for (const QString& t : texts) {
        const bool each = std::any_of(std::begin(latin), std::end(latin), [&](const watch::STOP_WORD* set) {
            return set->IsStopWord(t);
        });
        EXPECT_EQ(watch::IsLatinStopWord(s, t), each) << t.toStdString();
        EXPECT_EQ(watch::IsLatinStopWord(other, t), each) << t.toStdString();
        stop += each;
    }
    EXPECT_GT(stop, 3000);
}

TEST(StopWords, EnglishEdForm)
{
    EXPECT_TRUE(watch::IsEnglishEdForm(QStringLiteral("stopped")));
    EXPECT_TRUE(watch::IsEnglishEdForm(QStringLiteral("bed")));
    EXPECT_FALSE(watch::IsEnglishEdForm(QStringLiteral("freed")));
    EXPECT_FALSE(watch::IsEnglishEdForm(QStringLiteral("ed")));
    EXPECT_FALSE(watch::IsEnglishEdForm(QStringLiteral("sued")));
}

TEST(StopWords, ChineseTerms)
{
    watch::PAT_TREE tree;
    tree.AddCharSuffixes(QString::fromUtf8("台北市政府"));
    tree.AddCharSuffixes(QString::fromUtf8("說台北"));
    tree.Header()->SumFrequencies(tree);
    // A two-character term starting with 的 fails both tests.
    EXPECT_TRUE(watch::HasChineseStopCharAtEdge(QString::fromUtf8("的人")));
    EXPECT_TRUE(watch::IsChineseStopTerm(QString::fromUtf8("的人"), tree));
    EXPECT_FALSE(watch::HasChineseStopCharAtEdge(QString()));
    EXPECT_TRUE(watch::IsChineseStopTerm(QString::fromUtf8("台北我"), tree)); // final character
    // 說 + a valid term of the tree.
    EXPECT_TRUE(watch::IsChineseStopTerm(QString::fromUtf8("說台北"), tree));
    EXPECT_FALSE(watch::IsChineseStopTerm(QString::fromUtf8("說高雄"), tree));
    // A reporting word at the end of a known term.
    tree.AddCharSuffixes(QString::fromUtf8("市政府表示"));
    EXPECT_TRUE(watch::IsChineseStopTerm(QString::fromUtf8("市政府表示"), tree));
    // Once the shorter term is rejected it no longer makes the longer one a stop term.
    int flag = 0;
    watch::PAT_NODE* node = tree.FindPrefix(QString::fromUtf8("台北"), flag);
    ASSERT_TRUE(node);
    (flag ? node->prefixRejected : node->keyRejected) = true;
    EXPECT_FALSE(watch::IsChineseStopTerm(QString::fromUtf8("說台北"), tree));
}

} // namespace
