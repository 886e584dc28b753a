// The passes that decide which strings of a keyword tree are terms: the sub-phrase tests, the
// weights, the collection of keyword records and the marking of near-duplicate results.
#include "watch/keyword_tree.h"
#include "watch/text_segmentation.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace watch {

namespace {

double share(double numerator, double divisor)
{
    return divisor != 0 ? numerator / divisor : 0;
}

// Stored in 16 bits: the trees' pieces are far shorter (kMaxTreePieceLength).
std::int16_t wordCount(QStringView text, qsizetype upTo)
{
    int spaces = 0;
    for (qsizetype i = 0; i < upTo && i < text.size(); ++i) {
        if (text[i] == QLatin1Char(' '))
            ++spaces;
    }
    return std::int16_t(std::min(1 + spaces, int(INT16_MAX)));
}

// A reject flag set, as an atomic: the passes that set them may run in parts on threads.
void setFlag(bool& flag)
{
    std::atomic_ref<bool>(flag).store(true, std::memory_order_relaxed);
}

void rejectRight(PAT_NODE* nr, int flag, qsizetype length)
{
    if (!nr)
        return;
    if (flag == 1 && nr->charPosition() == length)
        setFlag(nr->prefixRejected);
    else if (flag == 0 && nr->keyLength == length)
        setFlag(nr->keyRejected);
}

void rejectLeft(PAT_NODE* nl, int flag)
{
    if (!nl)
        return;
    if (flag == 1)
        setFlag(nl->prefixRejected);
    else
        setFlag(nl->keyRejected);
}

float wordFactor(int words)
{
    if (words == 3)
        return 6;
    if (words == 2)
        return 4;
    return std::sqrt(float(words));
}

} // namespace

// ---- CJK sub-phrase test ----------------------------------------------------------------

void PAT_NODE::markWeak(const PAT_TREE& tree, double ratio, bool inText, const PartRunner& runner)
{
    auto test = [&](QStringView s, double fS, const PAT_NODE* visited) {
        const QStringView l = s.chopped(1);
        const QStringView r = s.mid(1);
        // 1.
        int flagL = 0, cL = 0, lengthL = 0;
        PAT_NODE* nl = tree.FindLongestKeyPrefix(l, flagL, cL, lengthL);
        if (!nl)
            cL = 0;
        int flagR = 0;
        PAT_NODE* nr = tree.FindPrefix(r, flagR);
        const double fR = nr ? tree.GetKeyCount(int(r.size()), r) : visited->prefixCount;
        const double fL = nl && lengthL == l.size() ? cL : fS;
        const double cL2 = nl ? cL : visited->prefixCount;
        const bool numeral = IsNumeralChar(s[0].unicode());
        if (!inText) {
            const double se = share(fS, fL + fR - fS);
            bool rightRejected = false;
            if (se >= 0.4) {
                rejectRight(nr, flagR, r.size());
                rightRejected = true;
            }
            const double divisor = cL + fR - fS;
            const double se2 = divisor != 0 ? fS / divisor : se;
            if (se2 >= 0.4 || (cL > 0 && fS / cL >= ratio))
                rejectLeft(nl, flagL);
            if (!rightRejected) {
                const double rr = share(fS, fR);
                if (numeral ? rr >= 0.05 : rr >= ratio)
                    rejectRight(nr, flagR, r.size());
            }
        } else {
            const double se = share(fS, cL2 + fR - fS);
            if (se >= 0.4) {
                rejectLeft(nl, flagL);
                rejectRight(nr, flagR, r.size());
                return;
            }
            if (cL2 > 0 && fS / cL2 >= ratio)
                rejectLeft(nl, flagL);
            if (share(fS, fR) >= ratio || numeral)
                rejectRight(nr, flagR, r.size());
        }
    };

    // Each node's own word count, and each key's from the one link that leads back to it; the
    // tests only set reject flags and read none, so the nodes may be taken in parts on threads.
    const std::vector<PAT_NODE*>& order = tree.PreOrderOf(this);
    auto visit = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            PAT_NODE* x = order[i];
            if (x->isTop()) {
                const QStringView pre = x->prefix();
                if (x->prefixHasCjk()) {
                    if (pre.size() >= 3)
                        test(pre, x->prefixCount, x);
                } else {
                    x->prefixWordCount = wordCount(pre, pre.size() - 1);
                }
            }
            for (int k = 0; k < 2; ++k) {
                if (x->isDownward(k))
                    continue;
                PAT_NODE* key = x->link[k];
                if (key->bitIndex < 0)
                    continue;
                if (key->keyHasCjk()) {
                    if (key->keyLength > 2 && key->keyLength != x->charPosition())
                        test(key->key, key->frequency, x);
                } else if (key->keyLength >= 2) {
                    key->keyWordCount = wordCount(key->key, key->keyLength - 1);
                }
            }
        }
    };
    if (!runner || bitIndex >= 0 || order.size() < 2048) {
        visit(0, order.size());
        return;
    }
    // The CJK positions the tests ask for, known before the threads read them.
    for (const PAT_NODE* x : order)
        x->firstCjk();
    const std::size_t parts = 32;
    runner(parts, [&](std::size_t part) { visit(order.size() * part / parts, order.size() * (part + 1) / parts); });
}

void PAT_NODE::MarkWeakTerms(const PAT_TREE& tree, double ratio, double, const PartRunner& runner)
{
    markWeak(tree, ratio, false, runner);
}

void PAT_NODE::MarkWeakTermsInText(const PAT_TREE& tree, double ratio, double)
{
    markWeak(tree, ratio, true);
}

// ---- Latin sub-phrase test ---------------------------------------------------------------

void PAT_NODE::MarkCoveredSubphrases(const PAT_TREE& tree, const PartRunner& runner)
{
    struct Part {
        double count = 0;
        bool* flag = nullptr;
    };
    auto partOf = [](QStringView x, PAT_NODE* node, int flag, PAT_NODE* key) {
        Part part;
        if (node && flag == 1 && node->charPosition() == x.size() + 1) {
            part.count = node->prefixCount;
            part.flag = &node->prefixRejected;
        } else if (x.size() >= 2 && key) {
            part.count = key->frequency;
            part.flag = &key->keyRejected;
        }
        return part;
    };
    auto countOf = [&](QStringView x) {
        int flag = 0;
        PAT_NODE* node = nullptr;
        PAT_NODE* key = nullptr;
        tree.FindPhraseAndWord(x, node, flag, key);
        return partOf(x, node, flag, key);
    };
    PAT_NODE* const header = tree.Header();
    const bool fromHeader = bitIndex < 0; // else the path does not start at the header
    // The tests of the nodes from..to of the pre-order `order` (the downward path of the first
    // rebuilt from its parents). They only set reject flags and read none, so neither the order
    // of the tests nor the part of the tree a thread takes changes what they mark; a flag set by
    // two threads at once is set as an atomic.
    auto scan = [&](const std::vector<PAT_NODE*>& order, std::size_t from, std::size_t to) {
        // The search path of the tested text: the nodes reached downward from the header (bits
        // rising) and, for a key, the node its last link leads back to. A leading part of the
        // text is found along it: both its descents follow the path up to the part's end.
        std::vector<PAT_NODE*> path;
        PAT_NODE* leaf = nullptr;
        auto countOfLeadingPart = [&](QStringView x) {
            if (!fromHeader)
                return countOf(x);
            const qsizetype n = x.size();
            auto firstAtOrPast = [&](int bit) {
                return std::lower_bound(path.begin(), path.end(), bit,
                                        [](const PAT_NODE* node, int b) { return node->bitIndex < b; });
            };
            // FindPrefixWithSpace: the first node at or past the blank's end, else the leaf.
            PAT_NODE* node = nullptr;
            int flag = 0;
            {
                const auto at = firstAtOrPast(int(n + 1) * 16);
                PAT_NODE* reached = at != path.end() ? *at : leaf;
                if (!reached)
                    return countOf(x);
                if (reached != header && reached->key.size() > n && reached->key[n] == QLatin1Char(' ') &&
                    reached->key.startsWith(x)) {
                    node = reached;
                    flag = at != path.end() ? 1 : 0;
                }
            }
            // Find: on from the first node at or past the part's end through zero bits.
            PAT_NODE* key = nullptr;
            if (n > 0) {
                const auto at = firstAtOrPast(int(n) * 16);
                PAT_NODE* p = at == path.begin() ? header : *(at - 1);
                PAT_NODE* q = at != path.end() ? *at : leaf;
                if (!q)
                    return countOf(x);
                while (q->bitIndex > p->bitIndex) {
                    p = q;
                    q = q->link[PAT_TREE::Bit(x, q->bitIndex)];
                }
                if (q != header && q->key == x)
                    key = q;
            }
            return partOf(x, node, flag, key);
        };
        auto test = [&](QStringView s, double fS) {
            // The blanks found by plain scans: a term's words are short, the library's searches
            // cost more than they read.
            const char16_t* u = s.utf16();
            qsizetype n = s.size();
            while (n > 0 && u[n - 1] == u' ')
                --n;
            s.truncate(n);
            qsizetype first = 0;
            while (first < n && u[first] != u' ')
                ++first;
            if (first == n)
                return;
            qsizetype last = n - 1;
            while (u[last] != u' ')
                --last;
            Part l = countOfLeadingPart(s.left(last));
            Part r = countOf(s.mid(first + 1));
            auto reject = [](Part& p) {
                if (p.flag)
                    setFlag(*p.flag);
            };
            const double se = share(fS, l.count + r.count - fS);
            if (se >= 0.5) {
                reject(l);
                reject(r);
                return;
            }
            if (l.count > 0 && fS / l.count >= 0.5)
                reject(l);
            if (r.count > 0 && fS / r.count >= 0.5)
                reject(r);
        };
        for (std::size_t i = from; i < to; ++i) {
            PAT_NODE* x = order[i];
            if (i == from) {
                for (PAT_NODE* up = x; up && up != header && up != this; up = up->parent)
                    path.push_back(up);
                if (x == this)
                    path.push_back(x);
                std::reverse(path.begin(), path.end());
            } else {
                // The next node of a pre-order hangs below a node of the path.
                while (!path.empty() && path.back() != x->parent)
                    path.pop_back();
                path.push_back(x);
            }
            if (x->isTop() && x->prefixWordCount > 1 && x->prefix().endsWith(QLatin1Char(' '))) {
                leaf = nullptr;
                test(x->prefix(), x->prefixCount);
            }
            for (int k = 0; k < 2; ++k) {
                if (x->isDownward(k))
                    continue;
                PAT_NODE* key = x->link[k];
                if (key->bitIndex >= 0 && !key->keyHasCjk() && key->keyWordCount > 1) {
                    leaf = key;
                    test(key->key, key->frequency);
                }
            }
        }
    };
    const std::vector<PAT_NODE*>& order = tree.PreOrderOf(this);
    if (!runner || !fromHeader || order.size() < 2048) {
        scan(order, 0, order.size());
        return;
    }
    // The CJK positions the tests ask for, known before the threads read them.
    for (const PAT_NODE* x : order)
        x->firstCjk();
    const std::size_t parts = 32;
    runner(parts, [&](std::size_t part) {
        scan(order, order.size() * part / parts, order.size() * (part + 1) / parts);
    });
}

// ---- weights -----------------------------------------------------------------------------

namespace {

// One node's weights (its own fields only).
void weigh(PAT_NODE* x, int n, int minPrefixResults, int minKeyResults)
{
    const float nf = float(n);
    const int t = x->charPosition();
    if (x->isTop() && t >= 2) {
        const QStringView pre = x->prefix();
        const int df = x->prefixResultCount;
        if (x->prefixHasCjk()) {
            if (t <= 20 && df > minPrefixResults)
                x->prefixWeight = std::log(nf / float(df) + float(n / 6)) * x->prefixScore * float(t);
            else
                x->prefixRejected = true;
        } else if (pre.endsWith(QLatin1Char(' ')) && df > minPrefixResults) {
            x->prefixWeight = std::log(nf / float(df) + nf / 6.0f) * x->prefixScore * wordFactor(x->prefixWordCount);
        } else {
            x->prefixRejected = true;
        }
    }
    const int df = x->keyResultCount;
    const int length = x->keyLength;
    if (x->keyHasCjk()) {
        if (length < 2 || length > 13 || df <= minKeyResults) {
            x->keyRejected = true;
        } else {
            const float factor = length <= 7 ? float(length) : std::sqrt(float(length));
            x->keyWeight = std::log(nf / float(df) + float(n / 6)) * x->keyScore * factor;
        }
    } else if (df <= minKeyResults) {
        x->keyRejected = true;
    } else {
        x->keyWeight = std::log(nf / float(df) + nf / 6.0f) * x->keyScore * wordFactor(x->keyWordCount);
    }
}

// Parts of a pre-order for passes that read or write only the nodes of their part.
constexpr std::size_t kOrderParts = 16;

} // namespace

void PAT_NODE::ComputeWeights(int n, int minPrefixResults, int minKeyResults)
{
    for (PAT_NODE* x : PreOrder())
        weigh(x, n, minPrefixResults, minKeyResults);
}

void PAT_NODE::ComputeWeights(const PAT_TREE& tree, int n, int minPrefixResults, int minKeyResults,
                              const PartRunner& runner)
{
    const std::vector<PAT_NODE*>& order = tree.PreOrderOf(this);
    runner(kOrderParts, [&](std::size_t part) {
        const std::size_t to = order.size() * (part + 1) / kOrderParts;
        for (std::size_t i = order.size() * part / kOrderParts; i < to; ++i)
            weigh(order[i], n, minPrefixResults, minKeyResults);
    });
}

// ---- collecting keywords -----------------------------------------------------------------

namespace {

// The records of one node: its prefix, then its keys reached by upward links.
void collectOf(const PAT_TREE& tree, const PAT_NODE* x, bool byWeight, std::vector<PAT_CLUSTER>& out)
{
    if (x->isTop() && x->bitIndex >= 32 && x->prefixCount >= 2 && !x->prefixRejected && x->prefixWeight != 0) {
        const QStringView pre = x->prefix();
        const bool cjk = x->prefixHasCjk();
        if (cjk || (pre.endsWith(QLatin1Char(' ')) && pre.size() >= 3)) {
            PAT_CLUSTER record;
            record.kind = PAT_CLUSTER::KindPhrase;
            record.text = (cjk ? pre : pre.chopped(1)).toString();
            record.length = int(record.text.size());
            record.weight = byWeight ? x->prefixWeight : float(x->prefixCount);
            out.push_back(std::move(record));
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (x->isDownward(k))
            continue;
        const PAT_NODE* key = x->link[k];
        if (key->bitIndex < 0 || key->keyLength < 2 || key->keyRejected || key->frequency < 2)
            continue;
        if (key->keyLength == x->charPosition()) {
            if (key->keyHasCjk())
                continue;
            int flag = 0;
            if (tree.FindPrefixWithSpace(key->key, flag) && flag == 1)
                continue;
        }
        PAT_CLUSTER record;
        record.kind = PAT_CLUSTER::KindKey;
        record.text = key->key.toString();
        record.length = key->keyLength;
        record.weight = byWeight ? key->keyWeight : float(key->frequency);
        out.push_back(std::move(record));
    }
}

} // namespace

void PAT_NODE::CollectKeywords(const PAT_TREE& tree, std::vector<PAT_CLUSTER>& out, int mode)
{
    for (PAT_NODE* x : tree.PreOrderOf(this))
        collectOf(tree, x, mode == 1, out);
}

void PAT_NODE::CollectKeywords(const PAT_TREE& tree, std::vector<PAT_CLUSTER>& out, int mode, const PartRunner& runner)
{
    // Each part's records in its own list, the lists joined in the parts' order: the order of
    // a walk on one thread. The nodes' CJK positions must be known (ComputeWeights asks them).
    const std::vector<PAT_NODE*>& order = tree.PreOrderOf(this);
    std::vector<std::vector<PAT_CLUSTER>> parts(kOrderParts);
    runner(kOrderParts, [&](std::size_t part) {
        const std::size_t to = order.size() * (part + 1) / kOrderParts;
        for (std::size_t i = order.size() * part / kOrderParts; i < to; ++i)
            collectOf(tree, order[i], mode == 1, parts[part]);
    });
    std::size_t total = out.size();
    for (const auto& p : parts)
        total += p.size();
    out.reserve(total);
    for (auto& p : parts)
        std::move(p.begin(), p.end(), std::back_inserter(out));
}

// ---- near-duplicate results --------------------------------------------------------------

namespace {

// A shared part at least this long marks the other result whatever the texts' lengths.
int longEnoughPart(bool cjk)
{
    return cjk ? 17 : 60;
}

} // namespace

void PAT_NODE::GroupResults(std::vector<ResultTextEntry>& table, double ratio, int minLength)
{
    auto markPairs = [&](IdSpan ids, int g, bool cjk) {
        const int longEnough = longEnoughPart(cjk);
        for (std::size_t a = 0; a < ids.size(); ++a) {
            const int xi = ids[a];
            if (xi < 0 || std::size_t(xi) >= table.size() || table[std::size_t(xi)].nearDuplicate)
                continue;
            // A shared part that is short for this text marks none of the others: skip the walk.
            if (g < longEnough && share(g, table[std::size_t(xi)].length) < ratio)
                continue;
            for (std::size_t b = a + 1; b < ids.size(); ++b) {
                const int yi = ids[b];
                // A result that added the text twice is no duplicate of itself.
                if (yi == xi || yi < 0 || std::size_t(yi) >= table.size() || table[std::size_t(yi)].nearDuplicate)
                    continue;
                const double lx = table[std::size_t(xi)].length;
                const double ly = table[std::size_t(yi)].length;
                if (g >= longEnough || (share(g, lx) >= ratio && share(g, ly) >= ratio))
                    table[std::size_t(yi)].nearDuplicate = true;
            }
        }
    };
    for (PAT_NODE* x : PreOrder()) {
        if (x->isTop() && x->bitIndex >= 16 * minLength)
            markPairs(x->prefixIds, x->charPosition(), x->prefixHasCjk());
        for (int k = 0; k < 2; ++k) {
            if (x->isDownward(k))
                continue;
            const PAT_NODE* key = x->link[k];
            if (key->bitIndex >= 0 && key->keyLength >= minLength && key->keyResultCount > 1)
                markPairs(key->keyIds, key->keyLength, key->keyHasCjk());
        }
    }
}

int ShortestMarkingPrefix(const std::vector<ResultTextEntry>& table, double ratio, int minLength, bool cjk)
{
    // A pair is marked by a part of g units when g reaches the long-enough length, or when g is
    // `ratio` of both texts, so of the longer one: at least of the second shortest text.
    int shortest = INT_MAX, second = INT_MAX;
    for (const ResultTextEntry& e : table) {
        if (e.length <= 0)
            continue;
        if (e.length < shortest) {
            second = shortest;
            shortest = e.length;
        } else if (e.length < second) {
            second = e.length;
        }
    }
    if (second == INT_MAX)
        return minLength;
    // The least g that passes the same test as GroupResults makes.
    int g = int(std::floor(ratio * second));
    while (g > 0 && share(g - 1, second) >= ratio)
        --g;
    while (share(g, second) < ratio)
        ++g;
    return std::max(minLength, std::min(g, longEnoughPart(cjk)));
}

} // namespace watch
