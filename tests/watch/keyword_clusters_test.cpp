// Keyword records: copies, id-list operations, order and the sub-keyword chains.
#include "watch/keyword_clusters.h"
#include "watch/keyword_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using watch::IdList;
using watch::PAT_CLUSTER;

// Keeps length in step with text and stores ids as passed, without sorting them. The id and count
// fields stay at their defaults, so a count seen later was set by the code under test.
PAT_CLUSTER record(const QString& text, float weight, IdList ids = {}, int kind = PAT_CLUSTER::KindKey)
{
    PAT_CLUSTER r;
    r.text = text;
    r.length = int(text.size());
    r.weight = weight;
    r.kind = kind;
    r.ids = std::move(ids);
    return r;
}

TEST(KeywordClusters, NewRecordAndCopies)
{
    const PAT_CLUSTER fresh;
    EXPECT_EQ(fresh.id, 0);
    // -1 stands for a count not yet worked out; BuildClustersChainsAndLimits relies on it for the
    // candidate that gets no chain.
    EXPECT_EQ(fresh.count, -1);
    EXPECT_EQ(fresh.kind, 0);
    EXPECT_TRUE(fresh.text.isNull());

    PAT_CLUSTER source = record(QStringLiteral("term"), 2, {1, 4});
    source.length = 0; // a text without its length takes the text's
    // The weights rise 0, 1, 2 while the chain runs from heaviest to lightest, so sub2 is expected
    // first and sub0, with ids 0 and 10, last.
    for (int i = 0; i < 3; ++i)
        source.AddToChain(record(QStringLiteral("sub%1").arg(i), float(i), {i, i + 10}));
    auto copy = std::make_unique<PAT_CLUSTER>();
    *copy = source;
    EXPECT_EQ(copy->length, 4);
    EXPECT_EQ(copy->text, "term");
    ASSERT_EQ(copy->next.size(), 3u);
    source = PAT_CLUSTER(); // releasing the source leaves the copy whole
    EXPECT_EQ(copy->next[0].text, "sub2");
    EXPECT_EQ(copy->next[2].ids, (IdList{0, 10}));
}

TEST(KeywordClusters, IdListOperations)
{
    // With no ids of its own, the target ends up with the whole source list.
    PAT_CLUSTER empty;
    const PAT_CLUSTER source = record(QStringLiteral("a"), 1, {2, 5, 9});
    watch::UnionIdLists(source, empty);
    EXPECT_EQ(empty.ids, (IdList{2, 5, 9}));
    // 5 is in both lists and must come out once.
    PAT_CLUSTER target = record(QStringLiteral("b"), 1, {1, 5, 7});
    watch::UnionIdLists(source, target);
    EXPECT_EQ(target.ids, (IdList{1, 2, 5, 7, 9}));
    EXPECT_EQ(watch::CountCommonIds({1, 3, 5, 7}, {3, 4, 5}), 2);
    EXPECT_EQ(watch::CountCommonIds({}, {1}), 0);
    // The intersection replaces what target held: 1, 2, 7 and 9 from the union are gone.
    watch::IntersectIdLists({1, 3, 5, 7}, {3, 4, 5, 8}, target);
    EXPECT_EQ(target.ids, (IdList{3, 5}));
    // A repeat inside one list survives, but the 1 of the second list adds no third.
    EXPECT_EQ(watch::MergeIdLists({1, 1, 4}, {1, 2}), (IdList{1, 1, 2, 4}));
}

// The union merges sorted lists in one pass; against inserting each value at its place, over
// random lists with repeats on either side and unsorted sources and targets.
TEST(KeywordClusters, UnionMatchesInsertingOneValueAtATime)
{
    // The reference result: a value found at its lower bound is skipped, so repeats in the source
    // go in once while those already in the target stay. {3, 3} into {1, 1} gives {1, 1, 3}.
    auto oneAtATime = [](const IdList& source, IdList target) {
        for (const int v : source) {
            const auto at = std::lower_bound(target.begin(), target.end(), v);
            if (at == target.end() || *at != v)
                target.insert(at, v);
        }
        return target;
    };
    // A fixed seed gives the same lists on every run, so a failing round can be repeated.
    unsigned seed = 7;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped. The result lies between 0 and range - 1.
        return int((seed >> 8) % range);
    };
    for (int round = 0; round < 3000; ++round) {
        // From 1 to 60 different values: a small range forces many repeats, a large one few.
        const unsigned range = 1u + unsigned(next(60));
        auto list = [&] {
            // 0 to 24 entries, so empty lists occur on both sides.
            IdList l(std::size_t(next(25)));
            for (int& v : l)
                v = next(range) - 2;
            // About one list in eight stays unsorted.
            if (next(8) != 0)
                std::sort(l.begin(), l.end());
            return l;
        };
        const IdList source = list();
        IdList target = list();
        // Worked out first, because UnionIdLists changes target in place.
        const IdList expected = oneAtATime(source, target);
        watch::UnionIdLists(source, target);
        ASSERT_EQ(target, expected) << "round " << round;
    }
}

TEST(KeywordClusters, SubTermsAndOverlap)
{
    // Latin parts must match whole words: "york" follows a space, "ork" starts inside a word. The
    // CJK part below needs no space before it.
    EXPECT_TRUE(watch::IsSubTerm(8, 4, QStringLiteral("new york"), QStringLiteral("york")));
    EXPECT_FALSE(watch::IsSubTerm(8, 3, QStringLiteral("new york"), QStringLiteral("ork")));
    EXPECT_TRUE(watch::IsSubTerm(4, 2, QString::fromUtf8("台北市府"), QString::fromUtf8("市府")));
    EXPECT_FALSE(watch::IsSubTerm(4, 4, QString::fromUtf8("台北市府"), QString::fromUtf8("台北市府")));
    EXPECT_FALSE(watch::IsSubTerm(4, 1, QString::fromUtf8("台北市府"), QStringLiteral("a")));
    // Three shared ids are all of x and 3/4 of y, both above 0.6. In the next case x is still
    // covered whole but y only by 1/4, which is not enough.
    EXPECT_TRUE(watch::ClustersOverlap(record("x", 1, {1, 2, 3}), record("y", 1, {1, 2, 3, 4}), 0.6));
    EXPECT_FALSE(watch::ClustersOverlap(record("x", 1, {1}), record("y", 1, {1, 2, 3, 4}), 0.6));
    EXPECT_FALSE(watch::ClustersOverlap(record("x", 1, {}), record("y", 1, {1}), 0.6));
}

TEST(KeywordClusters, EqualWeightsSortByTextDescending)
{
    std::vector<PAT_CLUSTER> v = {record("apple", 1), record("zebra", 1), record("mango", 3)};
    std::sort(v.begin(), v.end(), watch::CompareKeywordRecords);
    EXPECT_EQ(v[0].text, "mango");
    EXPECT_EQ(v[1].text, "zebra");
    EXPECT_EQ(v[2].text, "apple");
}

// Key terms of results: "alpha" in results 0-9, "beta" in 0-3 (40 % of alpha's), "gamma" in
// exactly alpha's results, and 41 filler terms so that late candidates exist.
TEST(KeywordClusters, BuildClustersChainsAndLimits)
{
    watch::PAT_TREE tree;
    for (int r = 0; r < 10; ++r) {
        tree.InsertForResult(r, QStringLiteral("alpha"), 1, 1);
        tree.InsertForResult(r, QStringLiteral("gamma"), 1, 1);
        if (r < 4)
            tree.InsertForResult(r, QStringLiteral("beta"), 1, 1);
    }
    // These records carry no ids; the result lists come from the tree, which must be filled before
    // BuildClusters.
    std::vector<PAT_CLUSTER> c = {record("alpha", 10), record("gamma", 9), record("beta", 4)};
    for (int i = 0; i < 40; ++i) {
        // Two digits keep any filler from being the leading part of another, as "filler1" would be
        // of "filler10".
        const QString t = QStringLiteral("filler%1").arg(i, 2, 10, QLatin1Char('0'));
        tree.InsertForResult(0, t, 1, 1);
        c.push_back(record(t, 1));
    }
    // Five of alpha's ten results, a share of 0.5, so "late" passes the 0.4 limit despite its low
    // weight.
    for (int r = 1; r <= 5; ++r)
        tree.InsertForResult(r, QStringLiteral("late"), 1, 1);
    c.push_back(record("late", 0.5f));
    // Three terms, 40 fillers and "late", which therefore sits at index 43.
    ASSERT_EQ(c.size(), 44u);
    watch::BuildClusters(tree, c, int(c.size()), 0.4);

    auto chainTexts = [](const PAT_CLUSTER& r) {
        QStringList t;
        for (const PAT_CLUSTER& s : r.next)
            t << s.text;
        return t;
    };
    EXPECT_EQ(c[0].count, 10);
    // Shares of 1 both ways: gamma and alpha are not each other's sub-keywords.
    EXPECT_FALSE(chainTexts(c[0]).contains("gamma"));
    EXPECT_FALSE(chainTexts(c[1]).contains("alpha"));
    // beta covers 40 % of alpha's results.
    EXPECT_TRUE(chainTexts(c[0]).contains("beta"));
    // Alpha covers all of beta's results but beta only 4 of alpha's 10, so the pair is kept; only
    // a full share in both directions rules it out.
    EXPECT_TRUE(chainTexts(c[2]).contains("alpha"));
    const auto beta = std::find_if(c[0].next.begin(), c[0].next.end(), [](const PAT_CLUSTER& s) { return s.text == "beta"; });
    // The chain entry has a weight of its own, not the 4 of beta's record in the candidate list.
    EXPECT_FLOAT_EQ(beta->weight, 1.0f);
    EXPECT_EQ(beta->ids, (IdList{0, 1, 2, 3}));
    // Chains stay in descending weight.
    for (const PAT_CLUSTER& r : c) {
        for (std::size_t i = 1; i < r.next.size(); ++i)
            EXPECT_GE(r.next[i - 1].weight, r.next[i].weight);
    }
    // The candidate at index 43 is past 39: it joins chains but gets none of its own.
    EXPECT_TRUE(chainTexts(c[0]).contains("late"));
    EXPECT_TRUE(c[43].next.empty());
    EXPECT_EQ(c[43].count, -1);
}

} // namespace
