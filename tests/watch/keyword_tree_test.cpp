// The keyword tree against a brute-force count of every key and prefix, on random text and on
// real CJK text, plus the tree's own edge cases.
#include "watch/keyword_tree.h"
#include "watch/text_segmentation.h"

#include <QFile>

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

using watch::PAT_NODE;
using watch::PAT_TREE;

// Every key put into a tree, with its occurrences and result indices.
struct BruteForce {
    std::map<QString, int> frequency;
    std::map<QString, std::set<int>> results;

    int prefixCount(const QString& prefix) const
    {
        int n = 0;
        for (auto it = frequency.lower_bound(prefix); it != frequency.end() && it->first.startsWith(prefix); ++it)
            n += it->second;
        return n;
    }
    std::set<int> prefixResults(const QString& prefix) const
    {
        std::set<int> out;
        for (auto it = results.lower_bound(prefix); it != results.end() && it->first.startsWith(prefix); ++it)
            out.insert(it->second.begin(), it->second.end());
        return out;
    }
    int distinctWithPrefix(const QString& prefix) const
    {
        int n = 0;
        for (auto it = frequency.lower_bound(prefix); it != frequency.end() && it->first.startsWith(prefix); ++it)
            ++n;
        return n;
    }
    // The part is a key, or the keys that begin with it go on with two different characters.
    bool branchesAt(const QString& part) const
    {
        std::set<char16_t> next;
        for (auto it = frequency.lower_bound(part); it != frequency.end() && it->first.startsWith(part); ++it)
            next.insert(it->first.size() > part.size() ? it->first[part.size()].unicode() : 0);
        return next.count(0) || next.size() >= 2;
    }
};

QString randomText(std::mt19937& rng, const QString& alphabet, int maxLength)
{
    std::uniform_int_distribution<int> len(1, maxLength);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    QString s;
    const int n = len(rng);
    for (int i = 0; i < n; ++i)
        s += alphabet[pick(rng)];
    return s;
}

// Prefixes to look up: every leading part of every key, and some texts that are in no key.
std::set<QString> probes(const BruteForce& brute)
{
    std::set<QString> out;
    for (const auto& [key, n] : brute.frequency) {
        for (qsizetype l = 1; l <= key.size() && l <= 24; ++l)
            out.insert(key.left(l));
        out.insert(key + QStringLiteral("\u4E00zz"));
    }
    return out;
}

// The lookup of the longest leading part done plainly: a descent for every part length.
const PAT_NODE* plainLongestKeyPrefix(const PAT_TREE& tree, const QString& text, int& flag, int& length)
{
    for (qsizetype l = text.size(); l >= 2; --l) {
        const QString part = text.left(l);
        const PAT_NODE* p = tree.Header();
        const PAT_NODE* x = p->link[0];
        while (x->bitIndex > p->bitIndex) {
            if (x->charPosition() == l && x->key.startsWith(part)) {
                flag = 1;
                length = int(l);
                return x;
            }
            p = x;
            x = x->link[PAT_TREE::Bit(part, x->bitIndex)];
        }
        if (x != tree.Header() && x->keyLength == l && x->key.startsWith(part)) {
            flag = 0;
            length = int(l);
            return x;
        }
    }
    return nullptr;
}

// Checks the tree against the brute force. Cases where the counting rule differs on purpose:
// a lookup that stops at a node testing the last bit of a character counts only the side of
// that node's own key, and a node below bit 32 stores no prefix count.
void compare(const PAT_TREE& tree, const BruteForce& brute, bool checkIds)
{
    int compared = 0;
    for (const auto& [key, n] : brute.frequency) {
        const PAT_NODE* node = tree.Find(key);
        ASSERT_TRUE(node) << key.toStdString();
        EXPECT_EQ(node->frequency, n) << key.toStdString();
        if (checkIds) {
            EXPECT_EQ(std::set<int>(node->keyIds.begin(), node->keyIds.end()), brute.results.at(key));
            EXPECT_EQ(node->keyResultCount, int(node->keyIds.size()));
        }
    }
    for (const QString& text : probes(brute)) {
        int flag = -1;
        const PAT_NODE* node = tree.FindPrefix(text, flag);
        const int expected = brute.prefixCount(text);
        if (expected == 0) {
            EXPECT_FALSE(node) << text.toStdString();
            EXPECT_EQ(tree.GetKeyCount(int(text.size()), text), 0);
            continue;
        }
        ASSERT_TRUE(node) << text.toStdString();
        EXPECT_TRUE(node->key.startsWith(text));
        if (flag == 0) {
            // A leaf: the only key that begins with the text.
            EXPECT_EQ(brute.distinctWithPrefix(text), 1) << text.toStdString();
            EXPECT_EQ(tree.GetKeyCount(int(text.size()), text), node->frequency);
        } else {
            // An inner node: its prefix covers exactly the keys that begin with the text.
            EXPECT_EQ(brute.prefixCount(node->prefix().toString()), expected) << text.toStdString();
            if (node->bitIndex >= 32 && node->bitIndex % 16 != 15) {
                int withWord = expected;
                const QString pre = node->prefix().toString();
                if (!watch::ContainsCjk(pre) && pre.endsWith(QLatin1Char(' ')) && brute.frequency.count(pre.chopped(1)))
                    withWord += brute.frequency.at(pre.chopped(1));
                EXPECT_EQ(tree.GetKeyCount(int(text.size()), text), withWord) << text.toStdString();
                if (checkIds && node->isTop()) {
                    EXPECT_EQ(std::set<int>(node->prefixIds.begin(), node->prefixIds.end()), brute.prefixResults(pre))
                        << pre.toStdString();
                }
                ++compared;
            }
        }
        // The longest leading part of 2 or more characters that branches or is a key.
        int lflag = 0, count = 0, length = 0;
        const PAT_NODE* longest = tree.FindLongestKeyPrefix(text, lflag, count, length);
        int want = 0;
        for (qsizetype l = text.size(); l >= 2 && !want; --l) {
            if (brute.prefixCount(text.left(l)) && brute.branchesAt(text.left(l)))
                want = int(l);
        }
        EXPECT_EQ(longest ? length : 0, want) << text.toStdString();
        int plainFlag = -1, plainLength = 0;
        EXPECT_EQ(plainLongestKeyPrefix(tree, text, plainFlag, plainLength), longest) << text.toStdString();
        if (longest) {
            EXPECT_EQ(plainFlag, lflag);
            EXPECT_EQ(plainLength, length);
        }
        if (longest) {
            EXPECT_EQ(count, longest->prefixCount);
        }
    }
    EXPECT_GT(compared, 0);
}

void fill(PAT_TREE& tree, BruteForce& brute, const QStringList& texts)
{
    for (int r = 0; r < texts.size(); ++r) {
        const QString& t = texts[r];
        tree.AddResultCharSuffixes(t, r);
        for (qsizetype i = 0; i < t.size(); ++i) {
            brute.frequency[t.mid(i)] += 0;
            brute.results[t.mid(i)].insert(r);
        }
        // Frequencies come from plain insertions.
        for (qsizetype i = 0; i < t.size(); ++i) {
            tree.Insert(t.mid(i));
            ++brute.frequency[t.mid(i)];
        }
    }
    tree.Header()->SumFrequencies(tree);
    tree.Header()->BuildIdLists(tree);
}

TEST(KeywordTreeDifferential, RandomTextAgreesWithBruteForce)
{
    std::mt19937 rng(20260417);
    // Characters whose codes differ in low bits and in the last bit, Latin and CJK.
    const QString alphabet = QString::fromUtf8("abcpq新闻中文字");
    for (int round = 0; round < 4; ++round) {
        PAT_TREE tree;
        BruteForce brute;
        QStringList texts;
        for (int i = 0; i < 60; ++i)
            texts << randomText(rng, alphabet, 12);
        fill(tree, brute, texts);
        compare(tree, brute, true);
    }
}

TEST(KeywordTreeDifferential, FortuneTextAgreesWithBruteForce)
{
    QFile f(QStringLiteral("/usr/share/games/fortunes/tang300.u8"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "fortunes-zh must be installed";
    QStringList texts;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        for (const QString& phrase : watch::SplitIntoPhrases(line)) {
            if (watch::ContainsCjk(phrase) && !phrase.contains(QLatin1Char(' ')))
                texts << phrase;
        }
        if (texts.size() >= 300)
            break;
    }
    ASSERT_GE(texts.size(), 100);
    PAT_TREE tree;
    BruteForce brute;
    fill(tree, brute, texts);
    compare(tree, brute, true);
}

// The combined lookup of a phrase and its word, the kept word-alone answers and a tree used again
// after Clear, against the separate lookups on a fresh tree.
TEST(KeywordTreeDifferential, OneDescentAndReusedTreeAgreeWithSeparateLookups)
{
    std::mt19937 rng(20261218);
    QString alphabet = QString::fromUtf8("ab c  q新");
    PAT_TREE reused;
    for (int round = 0; round < 6; ++round) {
        if (round == 3)
            alphabet += QChar(0); // keys end at a U+0000
        QStringList texts;
        for (int i = 0; i < 40; ++i)
            texts << randomText(rng, alphabet, 14);
        reused.Clear();
        PAT_TREE fresh;
        PAT_TREE merged;
        for (int r = 0; r < texts.size(); ++r) {
            fresh.AddWordSuffixes(texts[r]);
            reused.AddWordSuffixes(texts[r]);
            PAT_TREE chars;
            chars.AddCharSuffixes(texts[r]);
            chars.Header()->MergeInto(merged, r);
        }
        ASSERT_EQ(reused.NodeCount(), fresh.NodeCount());
        // The first CJK unit each key was given on its way in, against reading the key.
        for (const PAT_TREE* tree : {&fresh, &reused, &merged}) {
            for (PAT_NODE* x : tree->Header()->PreOrder()) {
                const auto cjk = std::find_if(x->key.begin(), x->key.end(), [](QChar c) { return watch::IsCjkUnit(c.unicode()); });
                const int expected = cjk == x->key.end() ? INT_MAX : int(cjk - x->key.begin());
                EXPECT_EQ(x->firstCjk(), expected) << x->key.toString().toStdString();
            }
        }
        std::set<QString> asked;
        for (PAT_NODE* x : fresh.Header()->PreOrder()) {
            for (qsizetype l = 0; l <= x->key.size() + 1 && l <= 16; ++l)
                asked.insert(x->key.left(l).toString());
            asked.insert(x->key.toString() + QLatin1Char('q'));
            if (x->bitIndex >= 16) {
                EXPECT_EQ(fresh.WordAlone(x), fresh.Find(x->prefix().chopped(1))) << x->key.toString().toStdString();
            }
        }
        for (const PAT_TREE* tree : {&fresh, &reused}) {
            for (const QString& text : asked) {
                PAT_NODE* phrase = nullptr;
                PAT_NODE* word = nullptr;
                int flag = -1;
                tree->FindPhraseAndWord(text, phrase, flag, word);
                int plainFlag = -1;
                PAT_NODE* plainPhrase = tree->FindPrefixWithSpace(text, plainFlag);
                EXPECT_EQ(phrase, plainPhrase) << text.toStdString();
                if (plainPhrase) {
                    EXPECT_EQ(flag, plainFlag) << text.toStdString();
                }
                EXPECT_EQ(word, tree->Find(text)) << text.toStdString();
                const PAT_NODE* a = fresh.Find(text);
                const PAT_NODE* b = reused.Find(text);
                ASSERT_EQ(a == nullptr, b == nullptr) << text.toStdString();
                if (a) {
                    EXPECT_EQ(a->frequency, b->frequency);
                    EXPECT_EQ(a->bitIndex, b->bitIndex);
                }
            }
        }
    }
}

// Each row's keys handed on one by one, from copies that outlive neither the row nor its tree,
// build the same tree as merging the row's tree itself: the same nodes in the same order, with
// the same counts, scores and result lists.
TEST(KeywordTreeDifferential, KeysHandedOnOneByOneMergeAsTheirTreeDoes)
{
    std::mt19937 rng(20261219);
    const QString alphabet = QString::fromUtf8("ab c  dq新聞");
    PAT_TREE merged, handed, row;
    for (int r = 0; r < 60; ++r) {
        row.Clear();
        for (int k = 0; k < 3; ++k) {
            const QString text = randomText(rng, alphabet, 18);
            if (k == 2)
                row.AddCharSuffixes(text);
            else
                row.AddWordSuffixes(text);
        }
        PAT_NODE* h = row.Header();
        h->SumFrequencies(row);
        h->SetRelativeFrequency(row, h->MaxFrequency(row));
        h->MergeInto(row, merged, r);
        for (const PAT_NODE* x : row.PreOrderOf(h)) {
            const std::u16string copy(x->key.utf16(), std::size_t(x->key.size()));
            handed.InsertKeyForResult(r, QStringView(copy.data(), qsizetype(copy.size())), x->keyScore, x->frequency,
                                      x->firstCjk());
        }
    }
    const std::vector<PAT_NODE*> a = merged.Header()->PreOrder();
    const std::vector<PAT_NODE*> b = handed.Header()->PreOrder();
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 200u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string key = a[i]->key.toString().toStdString();
        ASSERT_EQ(a[i]->key, b[i]->key) << i;
        EXPECT_EQ(a[i]->bitIndex, b[i]->bitIndex) << key;
        EXPECT_EQ(a[i]->frequency, b[i]->frequency) << key;
        EXPECT_EQ(a[i]->keyScore, b[i]->keyScore) << key;
        EXPECT_EQ(a[i]->keyResultCount, b[i]->keyResultCount) << key;
        EXPECT_TRUE(a[i]->keyIds == watch::IdSpan(b[i]->keyIds)) << key;
        EXPECT_EQ(a[i]->firstCjk(), b[i]->firstCjk()) << key;
    }
}

// The same keys, in the same order, into one tree and into parts by their first unit that are
// then joined: the trees agree node for node (keys, bits, links, parents, counts, lists), before
// and after the layout and the lists. Parts of one unit each, of a few units, one part for all,
// and parts left empty.
TEST(KeywordTreeDifferential, TreeJoinedFromPartsIsTheOneTree)
{
    std::mt19937 rng(20261225);
    const QString alphabet = QString::fromUtf8("abAc  dq\u00e9z新聞한") + QString(QChar(0xD83D)) + QChar(0xDE00);
    struct Key {
        QString text;
        int result;
        float score;
        int frequency;
    };
    std::vector<Key> keys;
    for (int r = 0; r < 80; ++r) {
        for (int k = 0; k < 12; ++k) {
            QString text = randomText(rng, alphabet, 1 + int(rng() % 14));
            text.remove(QChar(0));
            if (!text.isEmpty())
                keys.push_back({text, r, float(rng() % 7) / 4, 1 + int(rng() % 3)});
        }
    }
    const std::vector<std::function<std::size_t(char16_t)>> partitions = {
        [](char16_t u) { return std::size_t(u) % 97; },
        [](char16_t u) { return std::size_t(u) % 3; },
        [](char16_t) { return std::size_t(0); },
        [](char16_t u) { return std::size_t(u & 1) * 5; }, // parts 1 to 4 and 6 stay empty
    };
    auto describe = [](const PAT_NODE* n) { return n ? n->key.toString() + QString::number(n->bitIndex) : QString(); };
    for (std::size_t way = 0; way < partitions.size(); ++way) {
        SCOPED_TRACE(way);
        PAT_TREE whole, joined;
        std::vector<std::unique_ptr<PAT_TREE>> parts(97);
        for (auto& part : parts)
            part = PAT_TREE::MakePart();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const Key& k = keys[i];
            whole.InsertKeyForResult(k.result, k.text, k.score, k.frequency, PAT_NODE::kCjkUnknown);
            parts[partitions[way](k.text[0].unicode())]->InsertKeyForResultInPart(
                i, k.result, k.text, k.score, k.frequency, PAT_NODE::kCjkUnknown);
        }
        joined.JoinParts(parts);
        ASSERT_EQ(whole.NodeCount(), joined.NodeCount());
        for (int stage = 0; stage < 2; ++stage) {
            if (stage == 1) {
                for (PAT_TREE* t : {&whole, &joined}) {
                    t->LayOutInPreOrder();
                    t->Header()->BuildIdLists(*t);
                }
            }
            const std::vector<PAT_NODE*> a = whole.Header()->PreOrder();
            const std::vector<PAT_NODE*> b = joined.Header()->PreOrder();
            ASSERT_EQ(a.size(), b.size());
            ASSERT_GT(a.size(), 300u);
            for (std::size_t i = 0; i < a.size(); ++i) {
                const std::string key = a[i]->key.toString().toStdString();
                ASSERT_EQ(describe(a[i]), describe(b[i])) << i;
                EXPECT_EQ(describe(a[i]->link[0]), describe(b[i]->link[0])) << key;
                EXPECT_EQ(describe(a[i]->link[1]), describe(b[i]->link[1])) << key;
                EXPECT_EQ(describe(a[i]->parent), describe(b[i]->parent)) << key;
                EXPECT_EQ(a[i]->frequency, b[i]->frequency) << key;
                EXPECT_EQ(a[i]->keyScore, b[i]->keyScore) << key;
                EXPECT_EQ(a[i]->keyResultCount, b[i]->keyResultCount) << key;
                EXPECT_EQ(a[i]->keyIds, b[i]->keyIds) << key;
                EXPECT_EQ(a[i]->prefixIds, b[i]->prefixIds) << key;
                if (stage == 1) {
                    EXPECT_EQ(a[i]->index, b[i]->index) << key;
                }
            }
        }
    }
}

// A tree cleared after a first set of results hands its nodes out again: the second set's lists
// are those of a fresh tree, with nothing left over from the first.
TEST(KeywordTreeDifferential, ClearedTreeGivesTheListsOfAFreshOne)
{
    std::mt19937 rng(4711);
    const QString alphabet = QStringLiteral("ab c q");
    PAT_TREE reused;
    for (int round = 0; round < 4; ++round) {
        QStringList texts;
        for (int i = 0; i < 40; ++i)
            texts << randomText(rng, alphabet, 14);
        reused.Clear();
        PAT_TREE fresh;
        for (PAT_TREE* tree : {&fresh, &reused}) {
            for (int r = 0; r < texts.size(); ++r)
                tree->AddResultWordSuffixes(texts[r], r);
            tree->Header()->BuildIdLists(*tree);
        }
        const std::vector<PAT_NODE*> a = fresh.Header()->PreOrder();
        const std::vector<PAT_NODE*> b = reused.Header()->PreOrder();
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i]->key, b[i]->key);
            EXPECT_EQ(a[i]->keyIds, b[i]->keyIds);
            EXPECT_EQ(a[i]->prefixIds, b[i]->prefixIds);
            EXPECT_EQ(a[i]->frequency, b[i]->frequency);
            EXPECT_EQ(a[i]->index, b[i]->index);
        }
    }
}

// The covered-subphrase pass finds the leading part of a text along the text's own search path;
// against the same pass with a lookup from the header for every part, on random word texts.
TEST(KeywordTreeDifferential, CoveredSubphrasesAgreeWithLookupsFromTheHeader)
{
    auto plainPass = [](PAT_TREE& tree) {
        auto countOf = [&](QStringView x) -> std::pair<double, bool*> {
            int flag = 0;
            PAT_NODE* node = tree.FindPrefixWithSpace(x, flag);
            if (node && flag == 1 && node->charPosition() == x.size() + 1)
                return {node->prefixCount, &node->prefixRejected};
            if (x.size() >= 2) {
                if (PAT_NODE* key = tree.Find(x))
                    return {key->frequency, &key->keyRejected};
            }
            return {0, nullptr};
        };
        auto test = [&](QStringView s, double fS) {
            while (s.endsWith(QLatin1Char(' ')))
                s.chop(1);
            const qsizetype first = s.indexOf(QLatin1Char(' '));
            const qsizetype last = s.lastIndexOf(QLatin1Char(' '));
            if (first < 0)
                return;
            auto l = countOf(s.left(last));
            auto r = countOf(s.mid(first + 1));
            const double d = l.first + r.first - fS;
            const double se = d != 0 ? fS / d : 0;
            const bool both = se >= 0.5;
            if ((both || (l.first > 0 && fS / l.first >= 0.5)) && l.second)
                *l.second = true;
            if ((both || (r.first > 0 && fS / r.first >= 0.5)) && r.second)
                *r.second = true;
        };
        for (PAT_NODE* x : tree.Header()->PreOrder()) {
            if (x->isTop() && x->prefixWordCount > 1 && x->prefix().endsWith(QLatin1Char(' ')))
                test(x->prefix(), x->prefixCount);
            for (int k = 0; k < 2; ++k) {
                PAT_NODE* key = x->link[k];
                if (!x->isDownward(k) && key->bitIndex >= 0 && !key->keyHasCjk() && key->keyWordCount > 1)
                    test(key->key, key->frequency);
            }
        }
    };
    std::mt19937 rng(5150);
    const QString alphabet = QStringLiteral("ab  c");
    for (int round = 0; round < 8; ++round) {
        QStringList texts;
        for (int i = 0; i < 50; ++i)
            texts << randomText(rng, alphabet, 16);
        PAT_TREE a, b;
        for (PAT_TREE* tree : {&a, &b}) {
            for (int r = 0; r < texts.size(); ++r) {
                // As the clustering fills its tree: a tree of each text's words merged in.
                PAT_TREE one;
                one.AddWordSuffixes(texts[r]);
                one.Header()->SumFrequencies(one);
                one.Header()->SetRelativeFrequency(one.Header()->MaxFrequency(one));
                one.Header()->MergeInto(*tree, r);
            }
            tree->Header()->SumScores(*tree);
            tree->Header()->BuildIdLists(*tree);
            tree->Header()->FoldWordBoundaryCounts(*tree);
            tree->Header()->MarkWeakTerms(*tree, 0.5, 0.04);
        }
        a.Header()->MarkCoveredSubphrases(a);
        plainPass(b);
        const std::vector<PAT_NODE*> na = a.Header()->PreOrder();
        const std::vector<PAT_NODE*> nb = b.Header()->PreOrder();
        ASSERT_EQ(na.size(), nb.size());
        int rejected = 0;
        for (std::size_t i = 0; i < na.size(); ++i) {
            ASSERT_EQ(na[i]->key, nb[i]->key);
            EXPECT_EQ(na[i]->prefixRejected, nb[i]->prefixRejected) << na[i]->key.toString().toStdString();
            EXPECT_EQ(na[i]->keyRejected, nb[i]->keyRejected) << na[i]->key.toString().toStdString();
            rejected += na[i]->prefixRejected + na[i]->keyRejected;
        }
        EXPECT_GT(rejected, 0);
    }
}

TEST(KeywordTree, SameTextTwiceAndForTheSameResult)
{
    PAT_TREE tree;
    tree.Insert(QStringLiteral("news"));
    tree.Insert(QStringLiteral("news"));
    ASSERT_TRUE(tree.Find(QStringLiteral("news")));
    EXPECT_EQ(tree.Find(QStringLiteral("news"))->frequency, 2);
    EXPECT_EQ(tree.NodeCount(), 1);

    PAT_TREE results;
    results.InsertForResult(3, QStringLiteral("news"), 0.5f, 1);
    results.InsertForResult(3, QStringLiteral("news"), 0.25f, 2);
    const PAT_NODE* n = results.Find(QStringLiteral("news"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->keyIds, (watch::IdList{3, 3}));
    EXPECT_EQ(n->keyResultCount, 2);
    EXPECT_EQ(n->frequency, 3);
    EXPECT_FLOAT_EQ(n->keyScore, 0.75f);
}

// Result lists live in the tree's pool: a list longer than a pool block, lists that grow while
// others are made and results out of order, in a tree used twice. Laying the nodes out in
// pre-order keeps every key, count and list, numbers the nodes in that order, and the tree
// takes keys after it.
TEST(KeywordTree, PooledListsAndPreOrderLayout)
{
    std::mt19937 rng(99);
    const QString alphabet = QStringLiteral("ab c");
    PAT_TREE tree;
    for (int round = 0; round < 2; ++round) {
        tree.Clear();
        std::map<QString, std::multiset<int>> expected;
        for (int r = 0; r < 6000; ++r) {
            const QString text = r % 6 != 0 ? QStringLiteral("common") : randomText(rng, alphabet, 5);
            const int result = r % 7 == 0 ? r / 2 : r + round;
            tree.InsertForResult(result, text, 1, 1);
            expected[text].insert(result);
        }
        auto check = [&] {
            for (const auto& [text, ids] : expected) {
                const PAT_NODE* n = tree.Find(text);
                ASSERT_TRUE(n) << text.toStdString();
                EXPECT_EQ(watch::IdList(n->keyIds.begin(), n->keyIds.end()), watch::IdList(ids.begin(), ids.end()))
                    << text.toStdString();
                EXPECT_EQ(n->frequency, int(ids.size()));
            }
        };
        check();
        tree.LayOutInPreOrder();
        check();
        const std::vector<PAT_NODE*> order = tree.Header()->PreOrder();
        ASSERT_EQ(int(order.size()), tree.NodeCount());
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i]->index, int(i + 1));
        tree.InsertForResult(1, QStringLiteral("after"), 1, 1);
        expected[QStringLiteral("after")].insert(1);
        check();
    }
}

TEST(KeywordTree, LeadingPartOfAnotherKey)
{
    PAT_TREE tree;
    tree.Insert(QStringLiteral("news"));
    tree.Insert(QStringLiteral("new"));
    tree.Insert(QStringLiteral("new"));
    // "new" ends where "news" goes on with "s": it lies on the 0 side of the node between them.
    const PAT_NODE* sep = tree.Find(QStringLiteral("new"));
    ASSERT_TRUE(sep);
    tree.Header()->SumFrequencies(tree);
    EXPECT_EQ(tree.GetKeyCount(3, QStringLiteral("new")), 3);
    int flag = 0;
    const PAT_NODE* node = tree.FindPrefix(QStringLiteral("new"), flag);
    ASSERT_TRUE(node);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(node->charPosition(), 3);
    EXPECT_EQ(node->link[0]->key, QStringLiteral("new"));
}

TEST(KeywordTree, LongestKeyPrefixHasTwoCharactersAtLeast)
{
    PAT_TREE tree;
    tree.Insert(QStringLiteral("ab"));
    tree.Insert(QStringLiteral("ax"));
    int flag = 0, count = 0, length = 0;
    EXPECT_FALSE(tree.FindLongestKeyPrefix(QStringLiteral("a"), flag, count, length));
    EXPECT_FALSE(tree.FindLongestKeyPrefix(QStringLiteral("aq"), flag, count, length));
    EXPECT_TRUE(tree.FindLongestKeyPrefix(QStringLiteral("abc"), flag, count, length));
    EXPECT_EQ(length, 2);
}

TEST(KeywordTree, LatinPrefixEndingInSpaceCountsTheWordAlone)
{
    PAT_TREE tree;
    tree.AddWordSuffixes(QStringLiteral("New York"));
    tree.AddWordSuffixes(QStringLiteral("new jersey"));
    tree.AddWordSuffixes(QStringLiteral("new"));
    tree.Header()->SumFrequencies(tree);
    int flag = 0;
    const PAT_NODE* node = tree.FindPrefix(QStringLiteral("new "), flag);
    ASSERT_TRUE(node);
    ASSERT_EQ(flag, 1);
    ASSERT_EQ(node->prefix(), QStringLiteral("new "));
    // "new york", "new jersey" and the word alone.
    EXPECT_EQ(node->prefixCount, 3);
    EXPECT_TRUE(tree.Find(QStringLiteral("york")));
    EXPECT_TRUE(tree.Find(QStringLiteral("jersey")));
}

// Each Latin word is folded once: its frequency afterwards is its own, or its own plus every
// key that goes on after it with a space, never more.
TEST(KeywordTree, WordBoundaryFoldCountsOccurrencesOnce)
{
    std::mt19937 rng(7);
    const QStringList words = {"ab", "abc", "ba", "new", "news", "cab"};
    for (int round = 0; round < 20; ++round) {
        PAT_TREE tree;
        std::map<QString, int> keys;
        for (int t = 0; t < 12; ++t) {
            QStringList w;
            const int n = 1 + int(rng() % 4);
            for (int i = 0; i < n; ++i)
                w << words[int(rng() % words.size())];
            for (int i = 0; i < n; ++i)
                ++keys[w.mid(i).join(QLatin1Char(' '))];
            tree.AddWordSuffixes(w.join(QLatin1Char(' ')));
        }
        tree.Header()->SumScores(tree);
        tree.Header()->BuildIdLists(tree);
        tree.Header()->FoldWordBoundaryCounts(tree);
        for (const auto& [key, own] : keys) {
            const PAT_NODE* node = tree.Find(key);
            ASSERT_TRUE(node);
            int following = 0;
            for (const auto& [other, n] : keys) {
                if (other.startsWith(key + QLatin1Char(' ')))
                    following += n;
            }
            if (key.size() >= 2) {
                EXPECT_TRUE(node->frequency == own || node->frequency == own + following)
                    << key.toStdString() << " " << node->frequency << " own " << own << " following " << following;
            }
        }
    }
}

// The case where both steps of the fold meet the same key: "new" sits at the node that tells
// it from "news", and "new york" is both the leaf that the first step takes over and the node
// whose upward link the second step follows to "new". It is taken over once, in every order.
TEST(KeywordTree, WordBoundaryFoldTakesTheSameKeyOverOnce)
{
    QStringList texts = {"new", "new york", "news"};
    std::sort(texts.begin(), texts.end());
    do {
        PAT_TREE tree;
        for (const QString& t : texts)
            tree.AddWordSuffixes(t);
        tree.Header()->SumScores(tree);
        tree.Header()->BuildIdLists(tree);
        tree.Header()->FoldWordBoundaryCounts(tree);
        const PAT_NODE* word = tree.Find(QStringLiteral("new"));
        ASSERT_TRUE(word);
        EXPECT_LE(word->frequency, 2) << texts.join(QLatin1Char(',')).toStdString();
    } while (std::next_permutation(texts.begin(), texts.end()));
}

// A run of one letter makes a tree as deep as the run; the passes must not recurse.
void* runPasses(void* arg)
{
    auto* tree = static_cast<PAT_TREE*>(arg);
    PAT_NODE* h = tree->Header();
    h->SumScores(*tree);
    h->MaxFrequency(*tree);
    h->BuildIdLists(*tree);
    h->FoldWordBoundaryCounts(*tree);
    h->MarkWeakTermsInText(*tree, 0.6, 0.02);
    h->MarkCoveredSubphrases(*tree);
    h->ComputeWeights(10, 1, 1);
    std::vector<watch::PAT_CLUSTER> out;
    h->CollectKeywords(*tree, out, 0);
    return nullptr;
}

TEST(KeywordTree, DeepTreeOnASmallStack)
{
    PAT_TREE tree;
    QString key;
    for (int i = 0; i < 4000; ++i) {
        key += QLatin1Char('a');
        tree.InsertForResult(0, key, 1, 1);
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, runPasses, &tree), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(tree.NodeCount(), 4000);
}

TEST(KeywordTree, LongPiecesAreCutAndSuffixesKeepPairs)
{
    QString run(1000, QChar(0x4E2D));
    const auto pieces = watch::CutLongPiece(run);
    ASSERT_EQ(pieces.size(), 4u);
    for (const QString& p : pieces)
        EXPECT_LE(p.size(), watch::kMaxTreePieceLength);
    // The views are the same pieces, read in place: one after another they cover the text.
    for (const QString& text : {run, QStringLiteral("word ").repeated(120), QStringLiteral("short text")}) {
        const auto copies = watch::CutLongPiece(text);
        const auto views = watch::CutLongPieceViews(text);
        ASSERT_EQ(views.size(), copies.size());
        const char16_t* at = QStringView(text).utf16();
        for (std::size_t k = 0; k < views.size(); ++k) {
            EXPECT_EQ(views[k], copies[k]);
            EXPECT_EQ(views[k].utf16(), at);
            at += views[k].size();
        }
        EXPECT_EQ(at, QStringView(text).utf16() + text.size());
    }
    PAT_TREE tree;
    tree.AddCharSuffixes(QString::fromUtf8("中𠮷文"));
    // 中𠮷文, 𠮷文, 文: no key starts with a low surrogate.
    EXPECT_EQ(tree.NodeCount(), 3);
    EXPECT_TRUE(tree.Find(QString::fromUtf8("𠮷文")));
}

} // namespace

// The result lists built in parts (on threads, or one part after another in any order) with the
// scores summed in the same parts are those of the one pass, node by node.
TEST(KeywordTree, IdListsInPartsEqualTheOnePass)
{
    std::mt19937 rng(2718);
    const QString alphabet = QStringLiteral("abcdefghij  k");
    QStringList texts;
    for (int i = 0; i < 300; ++i)
        texts << randomText(rng, alphabet, 40);
    auto fill = [&](PAT_TREE& tree) {
        for (int r = 0; r < texts.size(); ++r) {
            PAT_TREE one;
            one.AddWordSuffixes(texts[r]);
            one.Header()->SumFrequencies(one);
            one.Header()->SetRelativeFrequency(one.Header()->MaxFrequency(one));
            one.Header()->MergeInto(tree, r);
        }
        tree.LayOutInPreOrder();
    };
    const watch::PartRunner backwards = [](std::size_t parts, const std::function<void(std::size_t)>& part) {
        for (std::size_t i = parts; i-- > 0;)
            part(i);
    };
    const watch::PartRunner threads = [](std::size_t parts, const std::function<void(std::size_t)>& part) {
        std::vector<std::thread> run;
        for (std::size_t i = 0; i < parts; ++i)
            run.emplace_back([&part, i] { part(i); });
        for (std::thread& t : run)
            t.join();
    };
    PAT_TREE one;
    fill(one);
    one.Header()->SumScores(one);
    one.Header()->BuildIdLists(one);
    const std::vector<PAT_NODE*> expected = one.Header()->PreOrder();
    ASSERT_GT(expected.size(), 500u); // large enough to be cut into parts
    for (const auto& [name, runner] : {std::pair{"backwards", backwards}, std::pair{"threads", threads}}) {
        SCOPED_TRACE(name);
        PAT_TREE tree;
        fill(tree);
        tree.PrepareForSharedReading(runner);
        tree.Header()->BuildIdLists(tree, runner, true);
        const std::vector<PAT_NODE*> got = tree.Header()->PreOrder();
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i]->key, expected[i]->key);
            EXPECT_TRUE(got[i]->prefixIds == watch::IdSpan(expected[i]->prefixIds)) << i;
            EXPECT_EQ(got[i]->prefixResultCount, expected[i]->prefixResultCount) << i;
            EXPECT_EQ(got[i]->prefixScore, expected[i]->prefixScore) << i;
            EXPECT_EQ(got[i]->prefixCount, expected[i]->prefixCount) << i;
        }
    }
}
