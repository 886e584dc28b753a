// Keyword clustering of result rows over result sets of our own in English, Chinese, Japanese
// and Russian: what becomes a cluster, what never does, and the limits.
#include "search/result_clustering.h"
#include "tests/search/cluster_text.h"

#include "watch/keyword_tree.h"
#include "watch/stop_words.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QStringList>

#include <cmath>
#include <functional>
#include <set>
#include <thread>

using namespace search;

namespace {

// The sets are built on the first call and shared by all tests. Initialising a local static is
// thread-safe in C++11 and later, and the reference is const, so the test with several threads can
// pass it to every clustering.
const watch::StopWordSets& stopWords()
{
    static const watch::StopWordSets sets;
    return sets;
}

// A pseudo word of Latin syllables, different for every number.
QString latinWord(int n)
{
    static const char* const syl[] = {"ka", "lo", "mi", "ne", "su", "ra", "te", "vo", "pi", "du", "go", "ze"};
    QString w;
    // Writes n in base 12, lowest digit first, one syllable a digit: 13 gives "lo", then 1 gives
    // "lo" again, so "lolox". The loop runs at least once, so 0 gives "kax" and not a bare "x".
    do {
        w += QLatin1String(syl[n % 12]);
        n /= 12;
    } while (n > 0);
    // No syllable has an x, so the closing x marks the end of the word: no word is a prefix of
    // another. It can still be the tail of a longer one, as "lox" is of "lolox".
    return w + QLatin1String("x");
}

// The same base 12 scheme as latinWord, with a closing letter that none of the syllables contains.
QString cyrillicWord(int n)
{
    static const char16_t* const syl[] = {u"ка", u"ло", u"ми", u"не", u"су", u"ра", u"те", u"во", u"пи", u"ду", u"го", u"зе"};
    QString w;
    do {
        w += QString::fromUtf16(syl[n % 12]);
        n /= 12;
    } while (n > 0);
    return w + QStringLiteral("ж");
}

// Ideographs from a block with no numerals or function characters, different for every number.
QString ideographs(int n, int count)
{
    QString s;
    // Neighbouring characters lie 13 code points apart and successive numbers start 7 apart,
    // wrapped to the 0x400 characters from 0x6A00 on. For n = 1 and count = 3 that is 0x6A07,
    // 0x6A14, 0x6A21. Both arguments must not be negative, or the remainder would fall below the
    // block.
    for (int i = 0; i < count; ++i)
        s += QChar(char16_t(0x6A00 + (n * 7 + i * 13) % 0x400));
    return s;
}

// Owns the rows, while the clustering takes a list of pointers to them. The pointers hold until
// the vector changes or the set goes. Calling pointers() on a temporary set inside the clustering
// call works because the temporary lives to the end of that full expression.
struct RowSet {
    std::vector<SearchResultRow> rows;
    std::vector<const SearchResultRow*> pointers() const
    {
        std::vector<const SearchResultRow*> out;
        for (const SearchResultRow& r : rows)
            out.push_back(&r);
        return out;
    }
};

// Rows whose titles carry recurring phrases by row number; descriptions of unique words.
RowSet makeRows(int n, const std::function<QString(int)>& title, const std::function<QString(int)>& desc)
{
    // Both callbacks are called once per row, in row order and before the function returns, so
    // callers may capture their locals by reference.
    RowSet set;
    for (int i = 0; i < n; ++i) {
        SearchResultRow r;
        r.url = QStringLiteral("http://r%1.example/").arg(i);
        // Rows rotate through engine slots 0, 1 and 2, and the texts go into the slot that
        // shownEngine names. Row 4 has slot 1 and the engine mask 2; its other slots keep empty
        // texts.
        r.shownEngine = i % 3;
        r.engines = 1u << r.shownEngine;
        r.title[std::size_t(r.shownEngine)] = title(i);
        r.description[std::size_t(r.shownEngine)] = desc(i);
        set.rows.push_back(r);
    }
    return set;
}

RowSet english(int n)
{
    // Recurrence comes from the row number: row 0 carries "news reader", "keyword watch" and
    // "2026", row 1 "feed aggregator" and "version3". The phrases stand between two filler words
    // numbered i * 5 + 1 and i * 5 + 2, which no other row's title uses.
    return makeRows(
        n,
        [](int i) {
            QString t = latinWord(i * 5 + 1);
            if (i % 2 == 0)
                t += QStringLiteral(" news reader");
            if (i % 3 == 0)
                t += QStringLiteral(" keyword watch");
            if (i % 4 == 1)
                t += QStringLiteral(" feed aggregator");
            if (i % 5 == 0)
                t += QStringLiteral(" 2026");
            if (i % 5 == 1)
                t += QStringLiteral(" version3");
            return t + QLatin1Char(' ') + latinWord(i * 5 + 2);
        },
        [](int i) {
            QString d;
            // Nine words from a stride of 11, so no two rows share a description word.
            for (int k = 0; k < 9; ++k)
                d += latinWord(1000 + i * 11 + k) + QLatin1Char(' ');
            // The one word that recurs in the descriptions: it closes every odd row's text, which
            // makes it a cluster for the test of the query text.
            return d + (i % 2 ? QStringLiteral("zemtu") : QString());
        });
}

RowSet chinese(int n)
{
    // There are no blanks between the phrases and the ideographs around them, so the clustering
    // has to find where a phrase begins and ends by itself. Rows divisible by 6 carry both phrases
    // in one run.
    return makeRows(
        n,
        [](int i) {
            QString t = ideographs(i, 3);
            if (i % 2 == 0)
                t += QStringLiteral("开源软件");
            if (i % 3 == 0)
                t += QStringLiteral("新闻阅读器");
            if (i % 2 == 1)
                t += QStringLiteral("，十一五，"); // numerals only: never a cluster
            return t + ideographs(i + 500, 3);
        },
        [](int i) { return ideographs(i + 1000, 24); });
}

RowSet japanese(int n)
{
    // As in the Chinese set, the phrases stand without blanks between ideographs, but here they
    // are katakana, so the script changes at each end of a phrase.
    return makeRows(
        n,
        [](int i) {
            QString t = ideographs(i, 2);
            if (i % 2 == 0)
                t += QStringLiteral("ニュースリーダー");
            if (i % 3 == 0)
                t += QStringLiteral("オープンソース");
            return t + ideographs(i + 700, 2);
        },
        [](int i) { return ideographs(i + 2000, 20); });
}

RowSet russian(int n)
{
    // The conjunction stands before the phrase in every second title and after every description
    // word. It is by far the most frequent word of the set, and still must not come out as a term.
    return makeRows(
        n,
        [](int i) {
            QString t = cyrillicWord(i * 5 + 1);
            if (i % 2 == 0)
                t += QStringLiteral(" и новостной агрегатор");
            if (i % 3 == 0)
                t += QStringLiteral(" лента");
            return t + QLatin1Char(' ') + cyrillicWord(i * 5 + 2);
        },
        [](int i) {
            QString d;
            for (int k = 0; k < 9; ++k)
                d += cyrillicWord(1000 + i * 11 + k) + QStringLiteral(" и ");
            return d;
        });
}

// Rows of a news search: titles and descriptions drawn from a small vocabulary around a few
// recurring phrases, with every seventh description repeating the one before word for word.
RowSet newsRows(int n)
{
    unsigned seed = 20261217;
    // A linear congruential generator on unsigned arithmetic, which wraps by definition, so a
    // fixed seed gives the same rows on every run. The recorded digests depend on that. The low
    // eight bits are dropped because they repeat with short periods in such a generator.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    QStringList vocabulary;
    for (int i = 0; i < 45; ++i)
        vocabulary << latinWord(i * 7 + 3);
    const QStringList phrases = {QStringLiteral("open source software"), QStringLiteral("city council"),
                                 QStringLiteral("climate change"),       QStringLiteral("public transport"),
                                 QStringLiteral("energy prices"),        QStringLiteral("school budget")};
    auto words = [&](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << vocabulary[int(next() % unsigned(vocabulary.size()))];
        return out.join(QLatin1Char(' '));
    };
    // The texts are made ahead, title and description in turn, since both draw from one number
    // stream. An added, removed or moved call of next() changes all the text after it, and with it
    // the recorded digests.
    std::vector<QString> titles, descs;
    for (int i = 0; i < n; ++i) {
        // The title's phrase changes with each row and the description's with every third. Row 7
        // has "city council" in its title, from 7 % 6 = 1, and "climate change" in its
        // description, from 7 / 3 = 2.
        titles.push_back(words(3) + QLatin1Char(' ') + phrases[i % phrases.size()] + QLatin1Char(' ') + words(2));
        // The first row to meet this is row 3, so there is already a description to repeat.
        if (i % 7 == 3)
            descs.push_back(descs.back());
        else
            descs.push_back(words(8) + QLatin1Char(' ') + phrases[(i / 3) % phrases.size()] + QLatin1Char(' ') +
                            words(10));
    }
    return makeRows(
        n, [&](int i) { return titles[std::size_t(i)]; }, [&](int i) { return descs[std::size_t(i)]; });
}

// Rows of every shape the clustering meets: punctuation of both scripts, quotations, brackets,
// hyphens and apostrophes, Korean, kana and ideographs beside Latin words, surrogate pairs, tabs
// and runs of blanks, upper case and full-width forms, empty titles and descriptions, rows
// repeated whole, and descriptions longer than the tree's longest piece.
RowSet variedRows(int n)
{
    // The same generator as in newsRows with a seed of its own; here too the order of the calls
    // decides the text.
    unsigned seed = 977;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const QStringList vocabulary = {
        QStringLiteral("market"), QStringLiteral("Energy"), QStringLiteral("policy"), QStringLiteral("harbour"),
        QStringLiteral("RAILWAY"), QStringLiteral("museum"), QStringLiteral("garden"), QStringLiteral("league"),
        QStringLiteral("2026"), QStringLiteral("v2.1"), QStringLiteral("北京"), QStringLiteral("市场"),
        QStringLiteral("ニュース"), QStringLiteral("서울"), QStringLiteral("лента"), QStringLiteral("café"),
    };
    const QStringList pieces = {
        QStringLiteral("open-source news reader"),
        QStringLiteral("\u201Ccity council\u201D vote"),
        QStringLiteral("climate change: the 2026 report"),
        QStringLiteral("public transport (night buses)"),
        QStringLiteral("it's the council's budget"),
        QStringLiteral("开源软件，新闻阅读器。"),
        QStringLiteral("【气候变化】北京市场"),
        QStringLiteral("ニュースリーダーの使い方"),
        QStringLiteral("뉴스 리더 사용법"),
        QStringLiteral("U.S. e.g. St. Louis"),
        QStringLiteral("Zemtu\t|\tfeeds & watch"),
        QStringLiteral("\U00020000\U00020001\U00020002字典"),
        QStringLiteral("ＡＢＣ１２３ full width"),
        QStringLiteral("Новости: лента и агрегатор"),
        QStringLiteral("self-hosted; privacy-first / mobile"),
        QStringLiteral("[open source] \"news reader\" ...  climate   change"),
    };
    auto words = [&](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << vocabulary[int(next() % unsigned(vocabulary.size()))];
        // One value in four joins the words with two blanks, so runs of blanks also occur between
        // ordinary words.
        return out.join(next() % 4 ? QStringLiteral(" ") : QStringLiteral("  "));
    };
    auto piece = [&] { return pieces[int(next() % unsigned(pieces.size()))]; };
    std::vector<QString> titles, descs;
    for (int i = 0; i < n; ++i) {
        // Row 7 is the first to repeat, so back() has something to give. The repeat draws no
        // numbers, and it pushes to both lists to keep their indexes in step with the row numbers.
        if (i % 8 == 7) { // the row before, repeated whole
            titles.push_back(titles.back());
            descs.push_back(descs.back());
            continue;
        }
        // Row 4 is the first without a title. No words are drawn for it, as the conditional
        // evaluates just the branch it takes.
        titles.push_back(i % 9 == 4 ? QString() : words(1) + QLatin1Char(' ') + piece() + QLatin1Char(' ') + words(2));
        QString d;
        // The empty case is tested first and wins where both apply: row 104 leaves 5 over 11 and 0
        // over 13, and gets no description.
        if (i % 11 == 5) {
            // empty
        } else if (i % 13 == 0) {
            // Twelve rounds of a piece and three words make the very long descriptions, beginning
            // with row 0.
            for (int k = 0; k < 12; ++k)
                d += piece() + QLatin1Char(' ') + words(3) + QLatin1Char(' ');
        } else {
            d = words(4) + QLatin1Char(' ') + piece() + QStringLiteral(", ") + words(5) + QLatin1Char(' ') + piece();
        }
        descs.push_back(d);
    }
    return makeRows(
        n, [&](int i) { return titles[std::size_t(i)]; }, [&](int i) { return descs[std::size_t(i)]; });
}

// One line per cluster: its text, the number of its rows in brackets, then its sub-keywords. It
// serves as the failure message and as text to search, so a search in it finds sub-keywords as
// well as cluster texts.
QString describe(const std::vector<watch::PAT_CLUSTER>& clusters)
{
    QString s;
    for (const watch::PAT_CLUSTER& c : clusters) {
        s += c.text + QStringLiteral(" [") + QString::number(c.ids.size()) + QStringLiteral("]:");
        for (const watch::PAT_CLUSTER& sub : c.next)
            s += QLatin1Char(' ') + sub.text;
        s += QLatin1Char('\n');
    }
    return s;
}

// A cluster made of linked terms has their texts joined by commas. Splitting them allows a test
// for a whole term, which a search in the joined text could not give. Sub-keywords are left out.
QStringList parts(const std::vector<watch::PAT_CLUSTER>& clusters)
{
    QStringList out;
    for (const watch::PAT_CLUSTER& c : clusters)
        out << c.text.split(QLatin1Char(','));
    return out;
}

// Thirty Latin rows, every other one with "keyword watch" in its title, of unique descriptions
// but row 20's, which repeats a part of row 10's as `twin` makes it.
RowSet twinRows(const std::function<QString(const QString& own, const QStringList& earlier)>& twin, int words = 9)
{
    // Rows are 61 numbers apart and the longest description asked for has 60 words, so no word is
    // shared between rows. More than 61 words would run into the next row's and make matches the
    // tests do not mean.
    auto own = [words](int i) {
        QStringList w;
        for (int k = 0; k < words; ++k)
            w << latinWord(5000 + i * 61 + k);
        return w;
    };
    // Rows 10 and 20 are both even, so both have "keyword watch" in their titles. Row 20 would
    // therefore be listed with that phrase unless its description marks it as a near-duplicate,
    // and this is how the tests can see the mark.
    return makeRows(
        30,
        [](int i) {
            return latinWord(i * 3) + (i % 2 ? QStringLiteral(" ") : QStringLiteral(" keyword watch ")) +
                   latinWord(i * 3 + 1);
        },
        [&](int i) { return i == 20 ? twin(own(20).join(QLatin1Char(' ')), own(10)) : own(i).join(QLatin1Char(' ')); });
}

// Every row that some cluster or sub-keyword lists.
std::set<int> listedRows(const std::vector<watch::PAT_CLUSTER>& clusters)
{
    // Near-duplicates are not reported as such; they show by their absence from this set.
    // Sub-keywords count too, as a row may be listed there and not under the cluster itself.
    std::set<int> rows;
    for (const watch::PAT_CLUSTER& c : clusters) {
        rows.insert(c.ids.begin(), c.ids.end());
        for (const watch::PAT_CLUSTER& sub : c.next)
            rows.insert(sub.ids.begin(), sub.ids.end());
    }
    return rows;
}

// What holds for every outcome.
void checkInvariants(const std::vector<watch::PAT_CLUSTER>& clusters, int rows, const QString& query)
{
    // The limits of the final result: 20 clusters with 9 sub-keywords each.
    EXPECT_LE(clusters.size(), 20u);
    for (std::size_t a = 0; a < clusters.size(); ++a) {
        const watch::PAT_CLUSTER& c = clusters[a];
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_FALSE(c.text.isEmpty());
        EXPECT_LE(c.next.size(), 9u);
        // Catches a division by zero in the weighting, which would give infinity or NaN.
        EXPECT_TRUE(std::isfinite(c.weight));
        EXPECT_TRUE(std::is_sorted(c.ids.begin(), c.ids.end()));
        for (const int id : c.ids) {
            EXPECT_GE(id, 0);
            // Ids are row numbers from 0, bounded by the number of rows or by the last row that
            // takes part, whichever comes first.
            EXPECT_LT(id, std::min(rows, kLastClusterRow + 1));
        }
        for (const QString& p : c.text.split(QLatin1Char(','))) {
            EXPECT_NE(p, query);
            // This also refuses an empty part, since all_of is true for an empty range.
            EXPECT_FALSE(std::all_of(p.begin(), p.end(), [](QChar ch) { return IsClusterNumeral(ch.unicode()); }));
            // A part of exactly two characters may end in a digit. The check for an empty part
            // protects back(), because the EXPECT above does not stop the function.
            if (p.size() != 2 && !p.isEmpty()) {
                EXPECT_FALSE(p.back().unicode() >= '0' && p.back().unicode() <= '9');
            }
        }
        // Each pair is met once, which is why the sub-term test below is made in both directions:
        // the shorter text may stand first or second.
        for (std::size_t b = a + 1; b < clusters.size(); ++b) {
            const watch::PAT_CLUSTER& d = clusters[b];
            EXPECT_FALSE(c.length == d.length && c.text == d.text);
            // The ban on one text inside another is checked for clusters that begin with a Latin-1
            // character. For others, such as Chinese, equal texts alone are refused.
            if (!c.text.isEmpty() && c.text[0].unicode() <= 0xFF) {
                EXPECT_FALSE(watch::IsSubTerm(c.length, d.length, c.text, d.text)) << d.text.toStdString();
                EXPECT_FALSE(watch::IsSubTerm(d.length, c.length, d.text, c.text)) << d.text.toStdString();
            }
        }
    }
}

} // namespace

TEST(ResultClustering, LanguagesGiveTheirRecurringPhrases)
{
    struct Case {
        const char* name;
        RowSet rows;
        QString expected; // stands in one cluster's text (letter case ignored)
        QString never;    // is no part of any cluster
    };
    const Case cases[] = {
        {"English", english(40), QStringLiteral("news reader"), QStringLiteral("and")},
        {"Chinese", chinese(40), QStringLiteral("开源软件"), QStringLiteral("十一五")},
        {"Japanese", japanese(40), QStringLiteral("ニュースリーダー"), QStringLiteral("の")},
        {"Russian", russian(40), QStringLiteral("агрегатор"), QStringLiteral("и")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clusters = ClusterSearchResults(c.rows.pointers(), QStringLiteral("query"), stopWords());
        // With no clusters at all, the check below that a word is absent would pass without
        // proving anything.
        ASSERT_FALSE(clusters.empty());
        checkInvariants(clusters, 40, QStringLiteral("query"));
        // The expected phrase is looked for anywhere in the text, since it may be part of a longer
        // term. The unwanted word is compared with whole parts, because a word as short as the
        // Russian conjunction is also a letter inside other words.
        EXPECT_TRUE(describe(clusters).contains(c.expected, Qt::CaseInsensitive)) << describe(clusters).toStdString();
        EXPECT_FALSE(parts(clusters).contains(c.never, Qt::CaseInsensitive)) << describe(clusters).toStdString();
    }
}

TEST(ResultClustering, LatinClustersAreCapitalisedAndDigitsNeverEnd)
{
    const auto clusters = ClusterSearchResults(english(40).pointers(), QStringLiteral("query"), stopWords());
    ASSERT_FALSE(clusters.empty());
    // The number 2026 and the word ending in 3 each stand in 8 of the 40 titles, often enough to
    // recur. The number may appear nowhere in a part, while the word may stand inside one but not
    // close it.
    for (const QString& p : parts(clusters)) {
        EXPECT_TRUE(p[0].isUpper()) << p.toStdString();
        EXPECT_FALSE(p.contains(QLatin1String("2026"))) << p.toStdString();
        EXPECT_FALSE(p.endsWith(QLatin1String("version3"), Qt::CaseInsensitive)) << p.toStdString();
    }
}

TEST(ResultClustering, RowCountThreshold)
{
    // Twenty rows is the least that gives clusters. Fewer, down to an empty list, give an empty
    // result and no error.
    EXPECT_TRUE(ClusterSearchResults(english(19).pointers(), QString(), stopWords()).empty());
    EXPECT_FALSE(ClusterSearchResults(english(20).pointers(), QString(), stopWords()).empty());
    EXPECT_TRUE(ClusterSearchResults({}, QString(), stopWords()).empty());
}

TEST(ResultClustering, DocumentCountSteps)
{
    // The values stand on both sides of each step: 49 rows still need 1 document and 50 need 2,
    // 299 need 2 and 300 need 3. Beyond that the minimum stays at 3.
    const std::pair<int, int> steps[] = {{20, 1}, {49, 1}, {50, 2}, {299, 2}, {300, 3}, {1501, 3}};
    for (const auto& [rows, mode] : steps)
        EXPECT_EQ(MinimumDocumentCount(rows), mode) << rows;
}

// The query text is no cluster; the comparison is exact.
TEST(ResultClustering, QueryTextIsNoCluster)
{
    const RowSet rows = english(40);
    // The word closes 20 of the 40 descriptions, so it is a cluster unless the query removes it.
    // The result shows it capitalised, yet the lower-case query removes it and the capitalised one
    // does not: the comparison is with the term as it is before capitalising.
    const auto withQuery = ClusterSearchResults(rows.pointers(), QStringLiteral("zemtu"), stopWords());
    EXPECT_FALSE(parts(withQuery).contains(QStringLiteral("Zemtu"))) << describe(withQuery).toStdString();
    const auto otherCase = ClusterSearchResults(rows.pointers(), QStringLiteral("Zemtu"), stopWords());
    EXPECT_TRUE(parts(otherCase).contains(QStringLiteral("Zemtu"))) << describe(otherCase).toStdString();
}

// Every row after the first a near-duplicate: nothing to divide by, no crash and no NaN.
TEST(ResultClustering, OneSnippetTwentyTimes)
{
    RowSet set = makeRows(
        20, [](int) { return QStringLiteral("zemtu news reader released today for everyone"); },
        [](int) {
            return QStringLiteral("The zemtu news reader was released today with keyword watches and a meta search "
                                  "over many engines.");
        });
    const auto clusters = ClusterSearchResults(set.pointers(), QStringLiteral("zemtu"), stopWords());
    checkInvariants(clusters, 20, QStringLiteral("zemtu"));
    // Nineteen of the twenty rows repeat the first, so no cluster can list more than one row. The
    // set may also give no clusters, which this loop accepts.
    for (const watch::PAT_CLUSTER& c : clusters)
        EXPECT_LE(c.ids.size(), 1u);
}

// A description that repeats enough of an earlier one from a word start on marks its row as a
// near-duplicate, in whatever letter case and wherever the repeat stands in a long text; one
// that repeats too little keeps its row.
TEST(ResultClustering, NearDuplicatesByTheirDescriptions)
{
    const QLatin1Char blank(' ');
    // The first `count` words of a description.
    auto first = [](const QString& text, int count) { return text.section(QLatin1Char(' '), 0, count - 1); };
    // Row 20's own text and row 10's words are mixed in different shares. With nine words each,
    // two of its own and seven repeated mark the row, while six of its own and three repeated do
    // not. In the long case the texts have 60 words, and twelve repeated ones behind forty others
    // are enough. The glued case puts a letter before the first word, so the repeat there does not
    // begin at a word start of row 20.
    const struct {
        const char* name;
        RowSet rows;
        bool marked;
    } cases[] = {
        {"whole, in upper case", twinRows([&](const QString&, const QStringList& e) { return e.join(blank).toUpper(); }),
         true},
        {"its later words behind words of its own",
         twinRows([&](const QString& own, const QStringList& e) { return first(own, 2) + blank + e.mid(2).join(blank); }),
         true},
        {"glued to a word of its own",
         twinRows([&](const QString&, const QStringList& e) { return QStringLiteral("q") + e.join(blank); }), true},
        {"a long run far into texts longer than a piece",
         twinRows([&](const QString& own,
                      const QStringList& e) { return first(own, 40) + blank + e.mid(40, 12).join(blank); },
                  60),
         true},
        {"too little of it",
         twinRows([&](const QString& own, const QStringList& e) { return first(own, 6) + blank + e.mid(6).join(blank); }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clusters = ClusterSearchResults(c.rows.pointers(), QString(), stopWords());
        checkInvariants(clusters, 30, QString());
        const std::set<int> listed = listedRows(clusters);
        // Row 10 must be listed in every case. It shows that the title phrase did form a cluster,
        // so that row 20's absence comes from the mark and not from a result without that phrase.
        EXPECT_TRUE(listed.count(10)) << describe(clusters).toStdString();
        EXPECT_EQ(listed.count(20) == 0, c.marked) << describe(clusters).toStdString();
    }
}

// Clusterings on several threads at once, some on the process's helper threads and the others on
// their own, give what each gives alone; a set with a near-duplicate among them.
TEST(ResultClustering, ClusteringsAtOnceGiveWhatEachGivesAlone)
{
    // The sizes differ widely, so the runs are of unequal length and overlap in changing ways. The
    // last set puts the marking of near-duplicates under the same test.
    const RowSet sets[] = {
        english(400), newsRows(300),
        twinRows([](const QString&, const QStringList& e) { return e.join(QLatin1Char(' ')).toUpper(); })};
    std::vector<QString> alone;
    // The reference results are made one after another before any thread starts.
    for (const RowSet& set : sets)
        alone.push_back(ClusterFullText(ClusterSearchResults(set.pointers(), QStringLiteral("query"), stopWords())));
    constexpr int kRuns = 9;
    // Sized before the threads start: each writes an element of its own, so there is no lock, and
    // the vector must not grow while they run.
    std::vector<QString> atOnce(kRuns);
    std::vector<std::thread> threads;
    // Nine runs over three sets, so each set is clustered three times. The run number is captured
    // by value because the loop goes on changing it.
    for (int k = 0; k < kRuns; ++k)
        threads.emplace_back([&, k] {
            atOnce[std::size_t(k)] =
                ClusterFullText(ClusterSearchResults(sets[k % 3].pointers(), QStringLiteral("query"), stopWords()));
        });
    // All threads are joined before the results are read; the join makes their writes visible
    // here.
    for (std::thread& t : threads)
        t.join();
    for (int k = 0; k < kRuns; ++k)
        EXPECT_EQ(atOnce[std::size_t(k)], alone[std::size_t(k % 3)]) << "run " << k;
}

TEST(ResultClustering, RowsBeyond1500TakeNoPart)
{
    RowSet set = makeRows(
        1600,
        [](int i) {
            // Row numbers begin at 0, so rows 0 to 1500 take part and 1501 to 1599 do not. Those
            // 99 rows would be far more than the 3 documents a term needs at this size, so the
            // late phrase can be missing for no reason but the limit.
            return latinWord(i * 3) + (i > 1500 ? QStringLiteral(" lateword phrase") : QStringLiteral(" early topic"));
        },
        [](int i) { return latinWord(i * 3 + 1) + QLatin1Char(' ') + latinWord(i * 3 + 2); });
    const auto clusters = ClusterSearchResults(set.pointers(), QString(), stopWords());
    checkInvariants(clusters, 1600, QString());
    EXPECT_FALSE(describe(clusters).contains(QLatin1String("lateword"), Qt::CaseInsensitive));
}

TEST(ResultClustering, CjkSampleTestLooksAtEveryThirdCharacter)
{
    // Positions 0, 3, 6 and so on are looked at, and one hit is enough. In "abc中" the ideograph is
    // at 3 and counts; in "ab中de中" the two are at 2 and 5 and are passed over. Hangul, a radical
    // and a vertical punctuation form count as well, Cyrillic does not.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"", false},        {u"abc", false},    {u"中ab", true}, {u"ab中", false}, {u"abc中", true},
        {u"abcde中", false}, {u"abcdef中", true},  {u"ab中de中", false}, {u"한국어", true}, {u"⺀ab", true},  {u"︰", true},
        {u"ПРИВЕТ", false},
    };
    for (const auto& [text, cjk] : cases)
        EXPECT_EQ(LooksLikeCjkText(QString::fromUtf16(text)), cjk) << QString::fromUtf16(text).toStdString();
}

TEST(ResultClustering, CapitalisingPasses)
{
    struct Case {
        const char* in;
        bool wide;
        const char* out;
    };
    // The first character is raised in both passes. A blank parts words in both, but a comma or a
    // full stop does so in the wide pass alone. In "a  b" the first blank raises the character
    // behind it, which is the second blank, and the pass then moves on beyond it, so b stays
    // small. A separator at the end has nothing behind it to raise.
    const Case cases[] = {
        {"open source,news reader", true, "Open Source,News Reader"},
        {"open source,news reader", false, "Open Source,news Reader"},
        {"x.y", true, "X.Y"},
        {"x.y", false, "X.y"},
        {"a  b", false, "A  b"}, // the character behind a separator is never a separator itself
        {"end ", false, "End "},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        QString s = QString::fromUtf8(c.in);
        CapitaliseWords(s, c.wide);
        EXPECT_EQ(s, QString::fromUtf8(c.out)) << c.in;
    }
    QString cyr = QStringLiteral("лента новостей");
    CapitaliseWords(cyr, false);
    EXPECT_EQ(cyr, QStringLiteral("Лента Новостей")); // by QChar, not the C locale
}

namespace {

// Builds a term by hand, without the keyword tree. The length is counted in QChar units and must
// agree with the text, as the code under test reads both. Sub-keywords get falling weights from
// 0.9 on, so they are in order of weight as written.
watch::PAT_CLUSTER term(const char* text, std::initializer_list<const char*> subs, watch::IdList ids = {})
{
    watch::PAT_CLUSTER c;
    c.text = QString::fromUtf8(text);
    c.length = int(c.text.size());
    c.weight = 1;
    c.ids = std::move(ids);
    float w = 0.9f;
    for (const char* s : subs) {
        watch::PAT_CLUSTER sub;
        sub.text = QString::fromUtf8(s);
        sub.length = int(sub.text.size());
        sub.weight = w;
        w -= 0.1f;
        c.next.push_back(sub);
    }
    return c;
}

// The texts stay whole, unlike in parts(), so a comparison also checks the order in which linked
// terms were joined.
QStringList texts(const std::vector<watch::PAT_CLUSTER>& list)
{
    QStringList out;
    for (const watch::PAT_CLUSTER& c : list)
        out << c.text;
    return out;
}

} // namespace

// P linked to Q and to R, Q and R not linked: one cluster rooted at Q listing Q, P and R; Q's
// chain gains what it lacks of P's and R's, other than the three themselves.
TEST(ResultClustering, GroupRootedAtTheFirstLink)
{
    // The links are the sub-keywords that name another selected term: p names q and r, and both
    // name p. The term without sub-keywords stays a group of its own.
    std::vector<watch::PAT_CLUSTER> selected{
        term("p", {"q", "r", "x"}, {1, 2}), term("q", {"p", "x", "y"}, {2, 3}), term("r", {"p", "x", "z"}, {5}),
        term("alone", {}, {7})};
    const auto groups = GroupLinkedTerms(selected);
    ASSERT_EQ(texts(groups), QStringList({"q,p,r", "alone"}));
    // The rows of all three terms are united in order, with row 2, which p and q share, listed
    // once.
    EXPECT_EQ(groups[0].ids, (watch::IdList{1, 2, 3, 5}));
    // The root's chain loses p, which is now in the group, keeps x and y, and takes z from r. The
    // x that all three have is not repeated.
    EXPECT_EQ(texts(groups[0].next), QStringList({"x", "y", "z"}));
    // The length is that of the joined text, three letters and two commas, and not of the root
    // alone.
    EXPECT_EQ(groups[0].length, 5);
}

TEST(ResultClustering, FirstThirtyKeepNineSubKeywords)
{
    std::vector<watch::PAT_CLUSTER> candidates;
    // One candidate more than the thirty that are presented, each with twelve sub-keywords, so
    // that index 30 shows what the step leaves alone: it keeps all twelve and its small first
    // letter.
    for (int i = 0; i < 31; ++i)
        candidates.push_back(term("news", {"a1", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}));
    PresentClusters(candidates);
    EXPECT_EQ(candidates[0].text, QStringLiteral("News"));
    EXPECT_EQ(candidates[0].next.size(), 9u);
    EXPECT_EQ(candidates[0].next[1].text, QStringLiteral("B"));
    EXPECT_EQ(candidates[29].next.size(), 9u);
    EXPECT_EQ(candidates[30].next.size(), 12u);
    EXPECT_EQ(candidates[30].text, QStringLiteral("news"));
}

// A Latin text that stands in another's goes; the selection is refilled to 20.
TEST(ResultClustering, FinalSelectionDropsSubTermsAndRefills)
{
    // Two Latin terms stand inside a third, one before it and one behind it in the list, so
    // dropping has to work in both directions. The Chinese pair has the same relation and stays
    // whole.
    std::vector<watch::PAT_CLUSTER> candidates{term("News", {}), term("News Reader", {}), term("Reader", {}),
                                               term("新闻阅读", {}), term("阅读", {})};
    for (int i = 0; i < 20; ++i)
        candidates.push_back(term(QStringLiteral("Topic%1x").arg(QChar(u'a' + i)).toUtf8().constData(), {}));
    // The result holds indexes into the candidates. The first 20 end with the fifteenth topic; two
    // of them drop out and the next two topics, p and q, move up. That makes three of the first
    // five and 17 topics, so the one with r is the first left out.
    const std::vector<std::size_t> taken = SelectFinalClusters(candidates);
    ASSERT_EQ(taken.size(), 20u);
    QStringList chosen;
    for (const std::size_t i : taken)
        chosen << candidates[i].text;
    EXPECT_FALSE(chosen.contains(QStringLiteral("News")));
    EXPECT_TRUE(chosen.contains(QStringLiteral("News Reader")));
    EXPECT_FALSE(chosen.contains(QStringLiteral("Reader")));
    EXPECT_TRUE(chosen.contains(QStringLiteral("新闻阅读")));
    EXPECT_TRUE(chosen.contains(QStringLiteral("阅读"))); // CJK firsts are left to the equal-text rule
    EXPECT_TRUE(chosen.contains(QStringLiteral("Topicqx")));  // refilled
    EXPECT_FALSE(chosen.contains(QStringLiteral("Topicrx")));
}

// Fixed result sets against the digests of their clusters as first recorded: a change to how
// the keyword tree is laid out or walked must leave every cluster, weight and id as it was.
TEST(ResultClustering, FixedResultSetsGiveTheRecordedClusters)
{
    RowSet mixed = english(120);
    const RowSet cjk = chinese(60);
    // Every second Chinese row, 30 in all, goes behind the 120 English ones. These are the even
    // rows, which carry the software phrase.
    for (std::size_t i = 0; i < cjk.rows.size(); i += 2)
        mixed.rows.push_back(cjk.rows[i]);
    // The sizes cover all three minimum document counts, such as 40, 60 and 400 rows, and the news
    // set of 1600 goes beyond the last row that takes part. The digests also depend on the row
    // builders above: a changed syllable, phrase or stride alters them just as a change in the
    // clustering does.
    const struct {
        const char* name;
        RowSet rows;
        const char* digest;
    } cases[] = {
        {"English 40", english(40), "1e5570e943383c644ae54ea9df456782"},
        {"English 400", english(400), "2f746992d8fa3a6c9b858301437ed5e5"},
        {"Chinese 60", chinese(60), "3c7b86da792957742ff46405d2e5f540"},
        {"Japanese 40", japanese(40), "3b96237cbde431a0d9148d113c93a59b"},
        {"Russian 50", russian(50), "97a59f532480f5819cc4a15490dcce72"},
        {"mixed", mixed, "8bc4a874f905a43d48a5f9f971fc16a3"},
        {"News 300", newsRows(300), "c85c641bbf4be8384ddfc3ddf39a136d"},
        {"News 1600", newsRows(1600), "62c0e64689b7f6890978d240db7ae90f"},
        {"varied 45", variedRows(45), "6bb884beec579789409c573fdfa0250e"},
        {"varied 180", variedRows(180), "a9e1ede30f72b7f551789e17d9d341df"},
        {"varied 330", variedRows(330), "994f864a7924df3788e6952ffa8f38a1"},
    };
    for (const auto& c : cases) {
        const QString text = ClusterFullText(ClusterSearchResults(c.rows.pointers(), QStringLiteral("query"), stopWords()));
        // The hash serves as a short fingerprint of the full text, for which MD5 is enough. On a
        // mismatch the message prints that text, as a digest alone would not show which cluster,
        // weight or id has changed.
        const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
        EXPECT_EQ(digest.toStdString(), c.digest) << c.name << ":\n" << text.toStdString();
    }
}
