// Keyword records handed out by the keyword tree: a term with its weight, the results it occurs
// in and the chain of terms that go with it; their set operations, order and clustering.
#pragma once

#include <QString>

#include <functional>
#include <span>
#include <vector>

namespace watch {

class PAT_TREE;

// Runs part(0) .. part(parts - 1), each once, in any order and on any of its threads, and returns
// when all have run.
using PartRunner = std::function<void(std::size_t parts, const std::function<void(std::size_t part)>& part)>;

// Result indices in ascending order (repeats allowed where a result added a text twice).
using IdList = std::vector<int>;
// A list read in place: a record's ids or a tree node's (which live in the tree's pool).
using IdSpan = std::span<const int>;

struct PAT_CLUSTER {
    enum Kind { KindNone = 0, KindPhrase = 1, KindKey = 2 };

    int id = 0;
    QString text;
    float weight = 0;
    int count = -1;
    int kind = KindNone;
    int length = 0;
    // Sub-keywords in descending weight (equal weights in arrival order).
    std::vector<PAT_CLUSTER> next;
    IdList ids;

    PAT_CLUSTER() = default;
    PAT_CLUSTER(const PAT_CLUSTER& other) { *this = other; }
    PAT_CLUSTER(PAT_CLUSTER&&) noexcept = default;
    // A deep copy; a record with length 0 and a text takes the text's length.
    PAT_CLUSTER& operator=(const PAT_CLUSTER& other);
    PAT_CLUSTER& operator=(PAT_CLUSTER&&) noexcept = default;

    // Puts a sub-keyword before the first one of smaller weight.
    void AddToChain(PAT_CLUSTER record);
};

// Sorted union of two lists (an index in both written once, repeats within one list kept).
IdList MergeIdLists(const IdList& a, const IdList& b);
// Inserts every value of the source's ids that the target lacks at its ascending place.
void UnionIdLists(const PAT_CLUSTER& source, PAT_CLUSTER& target);
void UnionIdLists(IdSpan source, IdList& target);
// Values present in both sorted lists (a sorted merge walk).
int CountCommonIds(IdSpan a, IdSpan b);
void IntersectIdLists(IdSpan a, IdSpan b, PAT_CLUSTER& target);
// The same for lists written in braces, which a span cannot be made from.
inline int CountCommonIds(const IdList& a, const IdList& b)
{
    return CountCommonIds(IdSpan(a), IdSpan(b));
}
inline void IntersectIdLists(const IdList& a, const IdList& b, PAT_CLUSTER& target)
{
    IntersectIdLists(IdSpan(a), IdSpan(b), target);
}
// True when text B occurs in text A and is shorter: anywhere for CJK text, at a word start
// for other text.
bool IsSubTerm(int lengthA, int lengthB, const QString& textA, const QString& textB);

// The sort order: greater weight first, then greater text in code-unit order.
bool CompareKeywordRecords(const PAT_CLUSTER& a, const PAT_CLUSTER& b);
// Both lists non-empty and the common results reach `ratio` of each list.
bool ClustersOverlap(const PAT_CLUSTER& x, const PAT_CLUSTER& y, double ratio);
// The terms' result lists in the tree share at least `ratio` of each.
bool TermsShareResults(const PAT_CLUSTER& p, double ratio, const PAT_CLUSTER& q, const PAT_TREE& tree);
// Builds the sub-keyword chains of the sorted candidates (with a runner, the pairs of the first
// terms on its threads).
void BuildClusters(const PAT_TREE& tree, std::vector<PAT_CLUSTER>& candidates, int limit, double ratio,
                   const PartRunner& runner = {});

// A term's result list and count in the tree, by its kind; false when it has none.
bool LookUpTermResults(const PAT_TREE& tree, const PAT_CLUSTER& record, IdSpan& ids, int& count);

} // namespace watch
