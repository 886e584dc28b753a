/*
 * Relates keywords by the results they share and hangs related ones under each other as weighted
 * sub-keywords. BuildClusters fetches the terms' id lists from the tree, compares the first 40
 * terms with the later ones below the limit, and files a qualifying pair in the chain of one or
 * both. Its stages must follow one another: lookup, pairs, then chains; a runner may spread the
 * parts of the last two over threads. The id list helpers walk two lists side by side and rely on
 * ascending order.
 */
#include "watch/keyword_clusters.h"

#include "watch/keyword_tree.h"
#include "watch/text_segmentation.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <utility>

namespace watch {

namespace {

// std::popcount compiles to a library call on the baseline x86-64 target: counted inline.
inline int bitCount(std::uint64_t v)
{
    // The sums grow from 2-bit to 4-bit to 8-bit fields; the multiplication adds the eight bytes
    // into the top one, where 64 still fits. For 1011 the pairs become 01 and 10, then 3.
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((v * 0x0101010101010101ULL) >> 56);
}

} // namespace


PAT_CLUSTER& PAT_CLUSTER::operator=(const PAT_CLUSTER& other)
{
    if (this == &other)
        return *this;
    id = other.id;
    count = other.count;
    kind = other.kind;
    weight = other.weight;
    // A length of 0 beside a text means the whole text. It is set before the text, which is cut to
    // it: length 4 and "keyword" give "keyw".
    length = other.length == 0 && !other.text.isNull() ? int(other.text.size()) : other.length;
    text = other.text.isNull() ? QString() : other.text.left(length);
    next = other.next;
    ids = other.ids;
    return *this;
}

void PAT_CLUSTER::AddToChain(PAT_CLUSTER record)
{
    // The chain runs from high to low weight. A record goes in front of the first strictly smaller
    // weight, so equal weights keep their order of arrival.
    const auto at = std::find_if(next.begin(), next.end(), [&](const PAT_CLUSTER& r) { return r.weight < record.weight; });
    next.insert(at, std::move(record));
}

// Both lists must be ascending. A value in both is taken once: {1, 3, 5} and {3, 4} give {1, 3, 4,
// 5}.
IdList MergeIdLists(const IdList& a, const IdList& b)
{
    IdList out;
    out.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            out.push_back(a[i]);
            ++i;
            ++j;
        } else if (a[i] < b[j]) {
            out.push_back(a[i++]);
        } else {
            out.push_back(b[j++]);
        }
    }
    out.insert(out.end(), a.begin() + std::ptrdiff_t(i), a.end());
    out.insert(out.end(), b.begin() + std::ptrdiff_t(j), b.end());
    return out;
}

void UnionIdLists(IdSpan source, IdList& target)
{
    if (source.empty())
        return;
    // One walk counts the values the target lacks (each once) and checks that both lists are
    // sorted; the merge then runs from the back in place. Inserting one value at a time moves the
    // target's tail for every value.
    bool sorted = true;
    std::size_t added = 0;
    {
        auto t = target.cbegin();
        const auto te = target.cend();
        int passed = INT_MIN; // the last target value walked over
        for (auto s = source.begin(); s != source.end() && sorted;) {
            const int v = *s;
            for (; t != te && *t < v; ++t) {
                sorted = sorted && *t >= passed;
                passed = *t;
            }
            if (t == te || *t != v)
                ++added;
            // Repeats in the source count once, and what follows must be larger; a smaller value
            // ends the walk as unsorted.
            while (s != source.end() && *s == v)
                ++s;
            sorted = sorted && (s == source.end() || *s > v);
        }
        for (; t != te && sorted; ++t) {
            sorted = *t >= passed;
            passed = *t;
        }
    }
    if (!sorted) {
        for (const int v : source) {
            const auto at = std::lower_bound(target.begin(), target.end(), v);
            if (at == target.end() || *at != v)
                target.insert(at, v);
        }
        return;
    }
    if (added == 0)
        return;
    std::ptrdiff_t t = std::ptrdiff_t(target.size()) - 1;
    target.resize(target.size() + added);
    std::ptrdiff_t w = std::ptrdiff_t(target.size()) - 1;
    // w - t is the number of values still to come in, so target values move before their places
    // are overwritten, and those left at the end are in place already. {2, 5, 9} with {5, 7}: 9
    // goes to the new fourth place, 7 to the third, and 5 stays.
    for (std::ptrdiff_t s = std::ptrdiff_t(source.size()) - 1; s >= 0;) {
        const int v = source[std::size_t(s)];
        while (t >= 0 && target[std::size_t(t)] > v)
            target[std::size_t(w--)] = target[std::size_t(t--)];
        if (t < 0 || target[std::size_t(t)] != v)
            target[std::size_t(w--)] = v;
        while (s >= 0 && source[std::size_t(s)] == v)
            --s;
    }
}

void UnionIdLists(const PAT_CLUSTER& source, PAT_CLUSTER& target)
{
    UnionIdLists(source.ids, target.ids);
}

// Both lists must be ascending. Repeats are matched one to one: {1, 2, 2} and {2, 2, 3} have 2 in
// common.
int CountCommonIds(IdSpan a, IdSpan b)
{
    int common = 0;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            ++common;
            ++i;
            ++j;
        } else if (a[i] < b[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    return common;
}

void IntersectIdLists(IdSpan a, IdSpan b, PAT_CLUSTER& target)
{
    // Emptied before the walk, so neither a nor b may be the target's own list.
    target.ids.clear();
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            target.ids.push_back(a[i]);
            ++i;
            ++j;
        } else if (a[i] < b[j]) {
            ++i;
        } else {
            ++j;
        }
    }
}

bool IsSubTerm(int lengthA, int lengthB, const QString& textA, const QString& textB)
{
    if (lengthB >= lengthA || lengthB <= 0 || textA.size() < lengthA || textB.size() < lengthB)
        return false;
    const QStringView a = QStringView(textA).left(lengthA);
    const QStringView b = QStringView(textB).left(lengthB);
    if (ContainsCjk(a))
        return ContainsCjk(b) && a.indexOf(b) >= 0;
    if (ContainsCjk(b))
        return false;
    // A match has to begin at a word but may end inside one: in "open source", "sour" is found and
    // "pen" is not.
    for (int pos = 0; pos <= lengthA - lengthB; ++pos) {
        if ((pos == 0 || a[pos - 1] == QLatin1Char(' ')) && a.mid(pos, lengthB) == b)
            return true;
    }
    return false;
}

// Equal weights order by text from high to low. Equal records give false, as std::sort requires.
bool CompareKeywordRecords(const PAT_CLUSTER& a, const PAT_CLUSTER& b)
{
    if (a.weight != b.weight)
        return a.weight > b.weight;
    return QStringView(a.text).compare(QStringView(b.text)) > 0;
}

bool ClustersOverlap(const PAT_CLUSTER& x, const PAT_CLUSTER& y, double ratio)
{
    if (x.ids.empty() || y.ids.empty())
        return false;
    // The shared part must reach the ratio on both sides: 4 common ids of 4 and 8 are shares of 1
    // and 0.5, which pass at 0.5 and fail at 0.6.
    const double c = CountCommonIds(x.ids, y.ids);
    return c / double(x.ids.size()) >= ratio && c / double(y.ids.size()) >= ratio;
}

bool LookUpTermResults(const PAT_TREE& tree, const PAT_CLUSTER& record, IdSpan& ids, int& count)
{
    ids = {};
    count = 0;
    if (record.text.isEmpty())
        return false;
    int flag = 0;
    const PAT_NODE* node = nullptr;
    // CJK text is searched as a prefix whatever its kind; other text needs KindKey for Find or
    // KindPhrase for the prefix search, and a further kind finds nothing.
    if (ContainsCjk(record.text)) {
        node = tree.FindPrefix(record.text, flag);
    } else if (record.kind == PAT_CLUSTER::KindKey) {
        node = tree.Find(record.text);
        flag = 0;
    } else if (record.kind == PAT_CLUSTER::KindPhrase) {
        node = tree.FindPrefixWithSpace(record.text, flag);
    }
    if (!node)
        return false;
    if (flag == 1) {
        ids = node->prefixIds;
        count = node->prefixResultCount;
    } else {
        ids = node->keyIds;
        count = node->keyResultCount;
    }
    return true;
}

bool TermsShareResults(const PAT_CLUSTER& p, double ratio, const PAT_CLUSTER& q, const PAT_TREE& tree)
{
    IdSpan pIds, qIds;
    int pCount = 0, qCount = 0;
    if (!LookUpTermResults(tree, p, pIds, pCount) || !LookUpTermResults(tree, q, qIds, qCount))
        return false;
    // The shares are taken of the counts stored in the node, not of the list sizes, and a count of
    // 0 would divide by zero.
    if (pCount <= 0 || qCount <= 0)
        return false;
    const double c = CountCommonIds(pIds, qIds);
    return c / pCount >= ratio && c / qCount >= ratio;
}

void BuildClusters(const PAT_TREE& tree, std::vector<PAT_CLUSTER>& c, int limit, double ratio, const PartRunner& runner)
{
    const int n = int(c.size());
    // Every term's result list is looked up once, not once for every pair.
    struct Lookup {
        IdSpan ids;
        int count = 0;
        bool found = false;
    };
    // Covers both indexes used below: b stays under 40 and k under the limit. With 70 terms, a
    // limit of 10 looks up 40 and a limit of 100 looks up 70.
    const int looked = std::min(n, std::max(limit, 40));
    std::vector<Lookup> lists(std::size_t(std::max(0, looked)));
    int largest = -1;
    bool increasing = true; // every list without repeats: the pairs are counted on bit sets
    for (int i = 0; i < looked; ++i) {
        Lookup& l = lists[std::size_t(i)];
        l.found = LookUpTermResults(tree, c[i], l.ids, l.count);
        if (!l.found)
            continue;
        for (std::size_t j = 0; j < l.ids.size(); ++j) {
            const int v = l.ids[j];
            // A repeat would set the same bit twice and be counted once, unlike in CountCommonIds;
            // a negative value has no bit.
            if (v < 0 || (j > 0 && v <= l.ids[j - 1]))
                increasing = false;
        }
        if (!l.ids.empty())
            largest = std::max(largest, l.ids.back());
    }
    increasing = increasing && largest < (1 << 16); // and the sets stay small
    // Rounded up to whole words: a largest id of 63 needs 1, 64 needs 2, and with no ids at all -1
    // gives 0.
    const std::size_t words = increasing ? std::size_t(largest + 64) / 64 : 0;
    std::vector<std::uint64_t> bits(words * lists.size(), 0);
    if (increasing) {
        for (std::size_t i = 0; i < lists.size(); ++i) {
            if (!lists[i].found)
                continue;
            std::uint64_t* w = bits.data() + i * words;
            for (const int v : lists[i].ids)
                w[std::size_t(v) >> 6] |= std::uint64_t(1) << (v & 63);
        }
    }
    auto commonCount = [&](int a, int b) {
        if (!increasing)
            return CountCommonIds(lists[std::size_t(a)].ids, lists[std::size_t(b)].ids);
        const std::uint64_t* x = bits.data() + std::size_t(a) * words;
        const std::uint64_t* y = bits.data() + std::size_t(b) * words;
        int common = 0;
        for (std::size_t i = 0; i < words; ++i)
            if (const std::uint64_t both = x[i] & y[i])
                common += bitCount(both);
        return common;
    };
    // The pairs of each of the first 40 terms are met on their own (in parts on the runner's
    // threads); their sub-keywords then arrive in the order of the terms and pairs.
    struct Pair {
        int k = 0;
        bool toB = false, toK = false;
        PAT_CLUSTER forB, forK;
    };
    const int firstTerms = std::min(n, 40);
    std::vector<std::vector<Pair>> pairsOf(std::size_t(std::max(0, firstTerms)));
    // Part b writes only c[b].count, c[b].ids and pairsOf[b] and reads just text and length of the
    // other terms, which no part changes, so parts can run at the same time. A term not found in
    // the tree keeps its count and ids and forms no pairs.
    auto meet = [&](std::size_t part) {
        const int b = int(part);
        // 1.
        const Lookup& lb = lists[std::size_t(b)];
        if (!lb.found)
            return;
        const IdSpan bIds = lb.ids;
        const int bCount = lb.count;
        c[b].count = bCount;
        c[b].ids.assign(bIds.begin(), bIds.end());
        PAT_CLUSTER scratch; // the common rows of a pair, its room kept between pairs
        // 2.
        for (int k = b + 1; k < n && k < limit; ++k) {
            const Lookup& lk = lists[std::size_t(k)];
            if (!lk.found)
                continue;
            const IdSpan kIds = lk.ids;
            const int kCount = lk.count;
            const int w = commonCount(b, k);
            const double shareB = bCount > 0 ? double(w) / bCount : 0;
            const double shareK = kCount > 0 ? double(w) / kCount : 0;
            // 3.
            const bool inRange = (shareB >= ratio && shareB < 1) || (shareK >= ratio && shareK < 1);
            if (!inRange)
                continue;
            if (increasing) {
                // The common rows straight from the bit sets, in ascending order as the merge
                // walk gives them.
                scratch.ids.clear();
                const std::uint64_t* x = bits.data() + std::size_t(b) * words;
                const std::uint64_t* y = bits.data() + std::size_t(k) * words;
                for (std::size_t i = 0; i < words; ++i) {
                    for (std::uint64_t both = x[i] & y[i]; both != 0; both &= both - 1)
                        scratch.ids.push_back(int(i * 64) + std::countr_zero(both));
                }
            } else {
                IntersectIdLists(bIds, kIds, scratch);
            }
            Pair pair;
            pair.k = k;
            pair.toB = !IsSubTerm(c[b].length, c[k].length, c[b].text, c[k].text);
            // Only the first 40 terms get sub-keywords here, and arrived has no list for a k
            // beyond them.
            pair.toK = k <= 39 && !IsSubTerm(c[k].length, c[b].length, c[k].text, c[b].text);
            if (pair.toB) {
                pair.forB.text = c[k].text;
                pair.forB.length = c[k].length;
                // The weight is the sub-keyword's own share: with 3 common of 10 and 4, k stands
                // under b with 0.75 and b under k with 0.3.
                pair.forB.weight = float(shareK);
                pair.forB.ids = scratch.ids;
            }
            if (pair.toK) {
                pair.forK.text = c[b].text;
                pair.forK.length = c[b].length;
                pair.forK.weight = float(shareB);
                pair.forK.ids = scratch.ids;
            }
            if (pair.toB || pair.toK)
                pairsOf[std::size_t(b)].push_back(std::move(pair));
        }
    };
    // The runner must return only after its parts are done, as pairsOf is read right afterwards.
    if (runner && firstTerms > 1)
        runner(std::size_t(firstTerms), meet);
    else
        for (int b = 0; b < firstTerms; ++b)
            meet(std::size_t(b));
    // Sub-keywords arrive in a list per term and go into the chains at the end: a chain that was
    // empty takes them sorted by weight with equal weights in arrival order, which is where
    // AddToChain puts each of them one by one. The lists point into the pairs, so that each
    // record is moved once, and each chain is filled on its own (in parts on the runner).
    std::vector<std::vector<PAT_CLUSTER*>> arrived(static_cast<std::size_t>(firstTerms));
    // Collected in one plain loop, so the order does not depend on which part finished first: term
    // 5 gets the records from its pairs with terms 0 to 4, then those from its pairs with later
    // terms.
    for (int b = 0; b < firstTerms; ++b) {
        for (Pair& pair : pairsOf[std::size_t(b)]) {
            if (pair.toB)
                arrived[std::size_t(b)].push_back(&pair.forB);
            if (pair.toK)
                arrived[std::size_t(pair.k)].push_back(&pair.forK);
        }
    }
    // A record stands in one list only, and part i changes only c[i].next and the records in its
    // list, so chains can be filled side by side.
    auto fill = [&](std::size_t i) {
        const std::vector<PAT_CLUSTER*>& subs = arrived[i];
        if (subs.empty())
            return;
        std::vector<PAT_CLUSTER>& chain = c[i].next;
        if (chain.empty()) {
            // The weights sorted with their places, each record moved once.
            std::vector<std::pair<float, std::uint32_t>> order(subs.size());
            for (std::size_t k = 0; k < subs.size(); ++k)
                order[k] = {subs[k]->weight, std::uint32_t(k)};
            std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
            chain.reserve(subs.size());
            for (const auto& [weight, k] : order)
                chain.push_back(std::move(*subs[k]));
        } else {
            for (PAT_CLUSTER* sub : subs)
                c[i].AddToChain(std::move(*sub));
        }
    };
    // The pairs' emptied records are freed in parts too.
    auto release = [&](std::size_t b) { std::vector<Pair>().swap(pairsOf[b]); };
    if (runner && firstTerms > 1) {
        runner(arrived.size(), fill);
        // Comes after the fill, since arrived points into these records until then.
        runner(pairsOf.size(), release);
    } else {
        for (std::size_t i = 0; i < arrived.size(); ++i)
            fill(i);
    }
}

} // namespace watch
