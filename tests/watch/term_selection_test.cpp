// The term passes: weights and their minimums, sub-phrase rejection, keyword collection in
// count mode and near-duplicate results.
#include "watch/keyword_tree.h"
#include "watch/text_segmentation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

namespace {

using watch::PAT_CLUSTER;
using watch::PAT_NODE;
using watch::PAT_TREE;

// Runs the passes over a single tree in the order they depend on: scores are summed before weak
// terms are judged by them, and collection comes last because it leaves out what the marking
// passes rejected. The final 0 selects count mode, where a term's weight is its number of
// occurrences.
std::vector<PAT_CLUSTER> countModeTerms(PAT_TREE& tree)
{
    PAT_NODE* h = tree.Header();
    h->SumScores(tree);
    h->FoldWordBoundaryCounts(tree);
    h->MarkWeakTermsInText(tree, 0.6, 0.02);
    h->MarkCoveredSubphrases(tree);
    std::vector<PAT_CLUSTER> out;
    h->CollectKeywords(tree, out, 0);
    return out;
}

// The match is exact, case included. The pointer refers into the vector, so the caller must keep
// that vector alive and unchanged; null means that the term was not collected.
const PAT_CLUSTER* findTerm(const std::vector<PAT_CLUSTER>& v, const QString& text)
{
    for (const PAT_CLUSTER& r : v) {
        if (r.text == text)
            return &r;
    }
    return nullptr;
}

TEST(TermSelection, LatinWordEndingATextCountsEveryOccurrence)
{
    PAT_TREE tree;
    // "linux" ends three texts and begins one more.
    tree.AddWordSuffixes(QStringLiteral("linux"));
    tree.AddWordSuffixes(QStringLiteral("linux kernel"));
    // Counts towards "linux" as well, so case is folded on the way into the tree.
    tree.AddWordSuffixes(QStringLiteral("Linux"));
    tree.AddWordSuffixes(QStringLiteral("about linux"));
    tree.AddWordSuffixes(QStringLiteral("rare"));
    const auto terms = countModeTerms(tree);
    const PAT_CLUSTER* linux = findTerm(terms, QStringLiteral("linux"));
    ASSERT_TRUE(linux);
    EXPECT_EQ(linux->kind, PAT_CLUSTER::KindKey);
    // One occurrence from each of the four texts holding the word, whether it stands alone, first
    // or last.
    EXPECT_FLOAT_EQ(linux->weight, 4);
    EXPECT_FALSE(findTerm(terms, QStringLiteral("rare")));
}

TEST(TermSelection, ShorterCjkTermInsideALongerOneIsRejected)
{
    PAT_TREE tree;
    // Every suffix is inserted, so 資訊安 and 訊安全 also reach three occurrences. They never occur
    // outside the four-character term, which is why they are dropped in its favour.
    for (int i = 0; i < 3; ++i)
        tree.AddCharSuffixes(QString::fromUtf8("資訊安全"));
    tree.AddCharSuffixes(QString::fromUtf8("其他文字"));
    const auto terms = countModeTerms(tree);
    EXPECT_TRUE(findTerm(terms, QString::fromUtf8("資訊安全")));
    EXPECT_FALSE(findTerm(terms, QString::fromUtf8("資訊安")));
    EXPECT_FALSE(findTerm(terms, QString::fromUtf8("訊安全")));
}

// A tree of results where the term "kw" occurs in `inResults` of `n` results.
bool weighted(int n, int inResults)
{
    PAT_TREE global;
    for (int r = 0; r < n; ++r) {
        PAT_TREE one;
        // Each filler word carries its result number, so it occurs in one result only and "kw" is
        // the only term that can repeat. With n = 50 and inResults = 3, results 0 to 2 hold "kw"
        // and the others hold zz3 to zz49.
        one.AddWordSuffixes(r < inResults ? QStringLiteral("kw") : QStringLiteral("zz%1").arg(r));
        // The largest frequency is known only after summing, and the relative frequencies are set
        // from it. Both steps come before the merge, which carries this result into the global
        // tree under its number r.
        one.Header()->SumFrequencies(one);
        const int max = one.Header()->MaxFrequency(one);
        one.Header()->SetRelativeFrequency(max);
        one.Header()->MergeInto(global, r);
    }
    PAT_NODE* h = global.Header();
    h->SumScores(global);
    h->BuildIdLists(global);
    h->FoldWordBoundaryCounts(global);
    h->MarkWeakTerms(global, 0.5, 0.04);
    h->MarkCoveredSubphrases(global);
    // The minimum has to be exceeded, not just reached: 50 results give 2, so a term in two
    // results fails and one in three passes, while 49 results give 1 and two are enough.
    const int minimum = n >= 300 ? 3 : n >= 50 ? 2 : 1;
    h->ComputeWeights(n, minimum, minimum);
    const PAT_NODE* kw = global.Find(QStringLiteral("kw"));
    // A term that is absent, rejected or left without weight counts as not weighted; the null test
    // must come first.
    return kw && !kw->keyRejected && kw->keyWeight > 0;
}

TEST(TermSelection, MinimumResultsByNumberOfResults)
{
    EXPECT_FALSE(weighted(50, 2));
    EXPECT_TRUE(weighted(50, 3));
    EXPECT_FALSE(weighted(49, 1));
    EXPECT_TRUE(weighted(49, 2));
}

TEST(TermSelection, LongCjkTermsAreRejectedByTheWeights)
{
    PAT_TREE tree;
    // Despite its name, key14 holds 13 characters here; the one appended at each use makes it 14.
    // The limit under test lies between these two lengths.
    const QString key13(13, QChar(0x4E2D)), key14 = QString::fromUtf8("中文中文中文中文中文中文字");
    for (int r = 0; r < 5; ++r) {
        // Both terms occur in all five results and so clear the minimum of 1, which leaves length
        // as the reason for the different outcome.
        tree.InsertForResult(r, key13, 1, 1);
        tree.InsertForResult(r, key14 + QString::fromUtf8("字"), 1, 1);
    }
    tree.Header()->ComputeWeights(5, 1, 1);
    EXPECT_FALSE(tree.Find(key13)->keyRejected);
    EXPECT_TRUE(tree.Find(key14 + QString::fromUtf8("字"))->keyRejected);
}

TEST(TermSelection, NearDuplicateResults)
{
    const QString shared = QStringLiteral("the quick brown fox jumps over the lazy dog near the river bank");
    // A shared Latin part of 60 characters is enough to mark a result however long the texts are;
    // this one has 63.
    ASSERT_GE(shared.size(), 60);
    const QStringList texts = {QStringLiteral("breaking ") + shared + QStringLiteral(" with many more words that make it long"),
                               shared + QStringLiteral(" and then some other different words follow here"),
                               QStringLiteral("an unrelated result about something else entirely")};
    PAT_TREE tree;
    std::vector<watch::ResultTextEntry> table;
    for (int r = 0; r < texts.size(); ++r) {
        tree.AddResultWordSuffixes(texts[r], r);
        // Rows are found by result number, so they must be added in the same order as the ids
        // given to the tree.
        table.push_back({int(texts[r].size()), false});
    }
    tree.Header()->BuildIdLists(tree);
    tree.Header()->GroupResults(table, 0.5, 8);
    // Of two results sharing a part, the earlier one is kept and only the later one is marked.
    EXPECT_FALSE(table[0].nearDuplicate);
    EXPECT_TRUE(table[1].nearDuplicate);
    EXPECT_FALSE(table[2].nearDuplicate);

    // 17 CJK characters in common mark the later result too.
    PAT_TREE cjk;
    std::vector<watch::ResultTextEntry> t2;
    const QString core = QString::fromUtf8("台北市政府今天宣布新的交通政策將於下");
    const QStringList ct = {QString::fromUtf8("消息") + core + QString::fromUtf8("月開始實施相關細節請見官方網站公告內容"),
                            core + QString::fromUtf8("週起上路民眾可多加留意各項規定與說明事項")};
    for (int r = 0; r < ct.size(); ++r) {
        QStringList keys;
        int length = 0;
        // The text inserted is the last key produced, and the table takes the length reported with
        // it instead of the size of the raw text.
        watch::MakeCjkKeyText(ct[r], keys, length, int(ct[r].size()));
        cjk.AddResultCharSuffixes(keys.last(), r);
        t2.push_back({length, false});
    }
    cjk.Header()->BuildIdLists(cjk);
    cjk.Header()->GroupResults(t2, 0.5, 8);
    EXPECT_FALSE(t2[0].nearDuplicate);
    EXPECT_TRUE(t2[1].nearDuplicate);
}

// Lists made only from the shortest prefix that can mark a result (ShortestMarkingPrefix) mark
// the same results as lists of every prefix from 8 characters: random Latin and CJK texts of
// mixed lengths, many of which share a part, so that the ratio and the long-enough length both
// decide.
TEST(TermSelection, NearDuplicatesFromTheShortestMarkingPrefix)
{
    // A fixed seed with plain remainders, not library distributions, repeats the same texts on
    // every run, so a failing round can be reproduced.
    std::mt19937 rng(2718);
    const QStringList latin = {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
                               QStringLiteral("news"), QStringLiteral("x")};
    const QStringList cjkWords = {QString::fromUtf8("台北"), QString::fromUtf8("政府"), QString::fromUtf8("交通"),
                                  QString::fromUtf8("新聞"), QString::fromUtf8("市")};
    auto words = [&](const QStringList& from, int count, bool cjk) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << from[int(rng() % unsigned(from.size()))];
        return out.join(cjk ? QString() : QStringLiteral(" "));
    };
    int marked = 0;
    for (int round = 0; round < 60; ++round) {
        // Every third round is CJK, 20 of the 60; its words are joined without spaces.
        const bool cjk = round % 3 == 2;
        const QStringList& from = cjk ? cjkWords : latin;
        const QString core = words(from, 2 + int(rng() % 14), cjk);
        QStringList texts;
        for (int i = 0, n = 4 + int(rng() % 8); i < n; ++i) {
            const QString before = words(from, int(rng() % 3), cjk);
            const QString after = words(from, int(rng() % 12), cjk);
            // About two texts in three hold the shared part, with up to 2 words before it and up
            // to 11 after, so its share of the text falls on either side of the 0.5 ratio. The
            // others are 1 to 20 unrelated words.
            texts << (rng() % 3 != 0 ? before + (cjk ? QString() : QStringLiteral(" ")) + core + QStringLiteral(" ") + after
                                     : words(from, 1 + int(rng() % 20), cjk));
        }
        std::vector<watch::ResultTextEntry> every, shortest;
        PAT_TREE a, b;
        bool anyCjk = false;
        for (int r = 0; r < texts.size(); ++r) {
            QString inserted = texts[r];
            if (cjk) {
                QStringList keys;
                int length = 0;
                watch::MakeCjkKeyText(texts[r], keys, length, int(texts[r].size()));
                inserted = keys.last();
            }
            // Both trees get identical suffixes, so any difference in the marks comes from where
            // their id lists start.
            for (PAT_TREE* tree : {&a, &b}) {
                if (cjk)
                    tree->AddResultCharSuffixes(inserted, r);
                else
                    tree->AddResultWordSuffixes(inserted, r);
            }
            every.push_back({int(inserted.size()), false});
            anyCjk = anyCjk || watch::ContainsCjk(inserted);
        }
        // Copied before the first grouping sets any flag; a later copy would carry those marks
        // into the second run and hide a difference.
        shortest = every;
        // The start of the lists is given in bits, and a QChar has 16, so 8 characters are 128
        // bits.
        a.Header()->BuildIdLists(a, 16 * 8);
        a.Header()->GroupResults(every, 0.5, 8);
        b.Header()->BuildIdLists(b, 16 * watch::ShortestMarkingPrefix(shortest, 0.5, 8, anyCjk));
        b.Header()->GroupResults(shortest, 0.5, 8);
        for (std::size_t i = 0; i < every.size(); ++i) {
            EXPECT_EQ(every[i].nearDuplicate, shortest[i].nearDuplicate) << round << ": " << texts[int(i)].toStdString();
            marked += every[i].nearDuplicate;
        }
    }
    // Guards against an empty success: two runs that mark nothing would agree as well.
    EXPECT_GT(marked, 20);
    // No text, or one: the lists start at the minimum.
    EXPECT_EQ(watch::ShortestMarkingPrefix({}, 0.5, 8, false), 8);
    // A single text with any length has nothing to duplicate, so the minimum of 8 stands.
    EXPECT_EQ(watch::ShortestMarkingPrefix({{200, false}, {0, false}}, 0.5, 8, false), 8);
    // Half of 200 is already 100, so the fixed Latin length of 60 is reached first. With CJK text
    // present, as in the next check, that length is 17.
    EXPECT_EQ(watch::ShortestMarkingPrefix({{200, false}, {300, false}}, 0.5, 8, false), 60);
    EXPECT_EQ(watch::ShortestMarkingPrefix({{200, false}, {300, false}}, 0.5, 8, true), 17);
    // Half of 41 is 20.5, and 21 is the first whole length above it. The 10-character text does
    // not lower the result, since it is too short to share half of either of the others.
    EXPECT_EQ(watch::ShortestMarkingPrefix({{10, false}, {41, false}, {90, false}}, 0.5, 8, false), 21);
}

// A runner that hands the parts, last first, to three threads that take them as they come free.
void runOnThreads(std::size_t parts, const std::function<void(std::size_t)>& part)
{
    // Each fetch_add hands out a different number, so no part runs twice. With 5 parts, number 0
    // runs part 4 and number 4 runs part 0; with none, every thread stops at once.
    std::atomic<std::size_t> taken{0};
    auto take = [&] {
        for (std::size_t k = taken.fetch_add(1); k < parts; k = taken.fetch_add(1))
            part(parts - 1 - k);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(take);
    // All parts are finished on return, which callers rely on when they read the results. The
    // threads also use the counter and the lambda on this stack frame, so they must not outlive
    // it.
    for (std::thread& t : threads)
        t.join();
}

// The keyword tree of 300 results drawn from a few words and phrases, through the passes before
// the sub-phrase test (the word counts in parts on the runner's threads); large enough for the
// passes to cut it into parts.
void buildResultTree(PAT_TREE& global, const watch::PartRunner& runner)
{
    // Both calls start from the same seed and draw the same texts, so the trees they build can be
    // compared node by node.
    std::mt19937 random(7);
    const QStringList words = {QStringLiteral("city"),    QStringLiteral("council"), QStringLiteral("budget"),
                               QStringLiteral("school"),  QStringLiteral("open"),    QStringLiteral("source"),
                               QStringLiteral("software"), QStringLiteral("railway"), QStringLiteral("station"),
                               QStringLiteral("health"),  QStringLiteral("care"),    QStringLiteral("river"),
                               QStringLiteral("harbour"), QStringLiteral("energy"),  QStringLiteral("prices"),
                               QStringLiteral("storm"),   QStringLiteral("league"),  QStringLiteral("coach")};
    for (int r = 0; r < 300; ++r) {
        // Fourteen words per result, about one in three with r % 37 appended. Results 3, 40 and 77
        // can thus share a word such as "city3", which adds many distinct terms that still repeat.
        QStringList text;
        for (int w = 0; w < 14; ++w)
            text << words[int(random() % std::uint32_t(words.size()))] + (random() % 3 ? QString() : QString::number(r % 37));
        PAT_TREE one;
        one.AddWordSuffixes(text.join(QLatin1Char(' ')));
        one.Header()->SumFrequencies(one);
        one.Header()->SetRelativeFrequency(one.Header()->MaxFrequency(one));
        one.Header()->MergeInto(global, r);
    }
    // Done once the last result is merged, so the layout covers every node before the passes walk
    // the tree.
    global.LayOutInPreOrder();
    PAT_NODE* h = global.Header();
    h->SumScores(global);
    h->BuildIdLists(global);
    h->FoldWordBoundaryCounts(global);
    h->MarkWeakTerms(global, 0.5, 0.04, runner);
}

// The word counts, the sub-phrase test and the chains, their parts on threads, mark and build what
// one thread does.
TEST(TermSelection, PartsOnThreadsGiveWhatOneThreadGives)
{
    PAT_TREE one, parted;
    // An empty runner keeps the work on the calling thread, which gives the reference result.
    buildResultTree(one, {});
    buildResultTree(parted, runOnThreads);
    ASSERT_GE(one.NodeCount(), 2048); // large enough to be cut into parts
    one.Header()->MarkCoveredSubphrases(one);
    parted.Header()->MarkCoveredSubphrases(parted, runOnThreads);
    const std::vector<PAT_NODE*>& a = one.PreOrderOf(one.Header());
    const std::vector<PAT_NODE*>& b = parted.PreOrderOf(parted.Header());
    // The loop below pairs nodes by position, so a difference in size has to stop the test here.
    ASSERT_EQ(a.size(), b.size());
    int rejections = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i]->key, b[i]->key);
        EXPECT_EQ(a[i]->prefixRejected, b[i]->prefixRejected) << a[i]->prefix().toString().toStdString();
        EXPECT_EQ(a[i]->keyRejected, b[i]->keyRejected) << a[i]->key.toString().toStdString();
        rejections += a[i]->prefixRejected + a[i]->keyRejected;
    }
    // Shows that the passes really rejected terms; equal flags that were all unset would prove
    // little.
    EXPECT_GT(rejections, 100);

    // Turns collected terms, weights, kinds, result ids and sub-terms into lines of text, so that
    // one list comparison covers both content and order. An empty runner takes the overloads
    // without one, which checks those against the versions run in parts.
    auto chains = [](PAT_TREE& tree, const watch::PartRunner& runner) {
        std::vector<PAT_CLUSTER> c;
        if (runner) {
            tree.Header()->ComputeWeights(tree, 300, 3, 3, runner);
            tree.Header()->CollectKeywords(tree, c, 1, runner);
        } else {
            tree.Header()->ComputeWeights(300, 3, 3);
            tree.Header()->CollectKeywords(tree, c, 1);
        }
        // The records as collected, in their order (equal weights keep it through the sort).
        QStringList out;
        for (const PAT_CLUSTER& term : c)
            out << term.text + QLatin1Char('|') + QString::number(term.weight) + QLatin1Char('|') +
                       QString::number(term.kind);
        std::stable_sort(c.begin(), c.end(), [](const PAT_CLUSTER& x, const PAT_CLUSTER& y) { return x.weight > y.weight; });
        // Fills in the ids and the sub-terms in next, which is why the terms are listed a second
        // time afterwards.
        watch::BuildClusters(tree, c, 150, 0.4, runner);
        for (const PAT_CLUSTER& term : c) {
            QStringList ids;
            for (const int id : term.ids)
                ids << QString::number(id);
            out << term.text + QLatin1Char('|') + ids.join(QLatin1Char(' '));
            for (const PAT_CLUSTER& sub : term.next) {
                ids.clear();
                for (const int id : sub.ids)
                    ids << QString::number(id);
                out << QStringLiteral("  ") + sub.text + QLatin1Char('|') + QString::number(sub.weight) +
                           QLatin1Char('|') + ids.join(QLatin1Char(' '));
            }
        }
        return out;
    };
    const QStringList alone = chains(one, {});
    // Makes sure there is enough to compare, as two empty lists would also be equal.
    EXPECT_GT(alone.size(), 200);
    EXPECT_EQ(alone, chains(parted, runOnThreads));
}

} // namespace
