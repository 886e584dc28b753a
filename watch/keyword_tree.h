// The keyword tree: a Patricia tree over the bits of UTF-16 keys that holds every suffix of the
// analysed texts, and the passes that give every string in it its count, score, result list and
// weight, reject strings that are only parts of longer ones, and collect the keywords.
#pragma once

#include "watch/keyword_clusters.h"
#include "watch/text_segmentation.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace watch {

class PAT_TREE;

// Longest piece put into the tree as one text; longer pieces are cut first. Every suffix of a
// piece becomes a key, so the work and the key text of a piece grow with the square of its
// length; the weights keep no term longer than 20 characters.
constexpr int kMaxTreePieceLength = 256;

// One near-duplicate entry of the result table: its text length and whether it was marked.
struct ResultTextEntry {
    int length = 0;
    bool nearDuplicate = false;
};

// A node's result list: ascending indices in its tree's pool of ids, which a Clear or the tree's
// end gives back all at once (a list for each node from the heap made most of a clustering's
// time malloc and free).
class IdRun {
public:
    using value_type = int;
    using iterator = const int*;
    using const_iterator = const int*;

    const int* begin() const { return m_data; }
    const int* end() const { return m_data + m_size; }
    const int* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    int operator[](std::size_t i) const { return m_data[i]; }
    int back() const { return m_data[m_size - 1]; }
    operator IdSpan() const { return IdSpan(m_data, m_size); }
    // Empty, its room left to the pool.
    void clear() { *this = IdRun(); }

    friend bool operator==(const IdRun& a, IdSpan b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
    friend bool operator==(const IdRun& a, const IdRun& b) { return a == IdSpan(b); }
    friend bool operator==(const IdRun& a, const IdList& b) { return a == IdSpan(b); }

private:
    friend class PAT_TREE;
    int* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

// Two cache lines a node: the first holds what the descents and most passes read.
class alignas(64) PAT_NODE {
public:
    // What a descent reads first, side by side.
    PAT_NODE* link[2] = {nullptr, nullptr};
    int bitIndex = -1;
    int keyLength = 0;
    QStringView key; // into text the tree keeps
    // The node's number in its tree: the header 0, then in order of creation (or of the
    // pre-order, after LayOutInPreOrder).
    int index = 0;
    int prefixCount = 0;
    int frequency = 0;
    int prefixResultCount = 0;
    PAT_NODE* parent = nullptr;
    int keyResultCount = 0;
    // The first CJK unit of the key, found on the first question (the key never changes): the
    // passes ask about the key and its prefixes many times, and keys are whole phrase tails.
    mutable int cjkAt = kCjkUnknown;
    static constexpr int kCjkUnknown = -1;
    IdRun keyIds;
    IdRun prefixIds;
    float prefixScore = 0;
    float keyScore = 0;
    float prefixWeight = 0;
    float keyWeight = 0;
    // Words of the prefix and the key (at most INT16_MAX; pieces are far shorter).
    std::int16_t prefixWordCount = 0;
    std::int16_t keyWordCount = 0;
    bool prefixRejected = false;
    bool keyRejected = false;

    // Every field as a new node has it (a tree's Clear hands its nodes out again); field by
    // field, as assigning a new node costs more than the rest of an insert.
    void resetKeepingRoom()
    {
        link[0] = link[1] = nullptr;
        bitIndex = -1;
        keyLength = 0;
        key = QStringView();
        index = 0;
        prefixCount = frequency = 0;
        parent = nullptr;
        prefixRejected = keyRejected = false;
        prefixResultCount = keyResultCount = 0;
        keyIds.clear();
        prefixIds.clear();
        prefixScore = keyScore = prefixWeight = keyWeight = 0;
        prefixWordCount = keyWordCount = 0;
        cjkAt = kCjkUnknown;
    }

    int charPosition() const { return bitIndex < 0 ? -1 : bitIndex / 16; }
    QStringView prefix() const { return key.left(qMax(0, charPosition())); }
    bool isDownward(int side) const { return link[side]->bitIndex > bitIndex; }
    // Its parent stands at a smaller character position: the node stands for its prefix.
    bool isTop() const { return parent && parent->charPosition() < charPosition(); }
    // ContainsCjk of the key and of the prefix.
    bool keyHasCjk() const { return firstCjk() < keyLength; }
    bool prefixHasCjk() const { return firstCjk() < charPosition(); }
    int firstCjk() const
    {
        if (cjkAt == kCjkUnknown) {
            cjkAt = INT_MAX;
            for (qsizetype i = 0; i < key.size(); ++i) {
                if (IsCjkUnit(key[i].unicode())) {
                    cjkAt = int(i);
                    break;
                }
            }
        }
        return cjkAt;
    }

    // Passes, each called on the header node.
    void SumFrequencies(const PAT_TREE& tree);
    void SumScores(const PAT_TREE& tree);
    int MaxFrequency(const PAT_TREE& tree);
    void SetRelativeFrequency(int maximum);
    void MergeInto(PAT_TREE& other, int resultIndex) const;
    // The same, walking the header's order that its own tree keeps.
    void SetRelativeFrequency(const PAT_TREE& own, int maximum);
    void MergeInto(const PAT_TREE& own, PAT_TREE& other, int resultIndex);
    // `fromBit`: nodes that test an earlier bit get no lists and merge none (for a pass that
    // reads only longer prefixes; their parents test earlier bits still).
    void BuildIdLists(PAT_TREE& tree, int fromBit = 0);
    // The same from the header, its subtrees in parts on the runner's threads, with `sumScores`
    // SumScores too in the same parts; the tree's WordAlone answers must be asked ahead
    // (PAT_TREE::PrepareForSharedReading).
    void BuildIdLists(PAT_TREE& tree, const PartRunner& runner, bool sumScores);
    void FoldWordBoundaryCounts(PAT_TREE& tree);
    // With a runner, its parts on the runner's threads (a large tree from the header).
    void MarkWeakTerms(const PAT_TREE& tree, double ratio, double ignored, const PartRunner& runner = {});
    void MarkWeakTermsInText(const PAT_TREE& tree, double ratio, double ignored);
    // With a runner, its parts on the runner's threads (a large tree from the header).
    void MarkCoveredSubphrases(const PAT_TREE& tree, const PartRunner& runner = {});
    void ComputeWeights(int results, int minPrefixResults, int minKeyResults);
    // The same from the header in parts of its pre-order on the runner's threads.
    void ComputeWeights(const PAT_TREE& tree, int results, int minPrefixResults, int minKeyResults,
                        const PartRunner& runner);
    void CollectKeywords(const PAT_TREE& tree, std::vector<PAT_CLUSTER>& out, int mode);
    // The same in parts on the runner's threads, the records in the same order; after
    // ComputeWeights, which knows every node's CJK position.
    void CollectKeywords(const PAT_TREE& tree, std::vector<PAT_CLUSTER>& out, int mode, const PartRunner& runner);
    void GroupResults(std::vector<ResultTextEntry>& table, double ratio, int minLength);

    // Nodes below the header: every node after both of its downward children.
    std::vector<PAT_NODE*> PostOrder();
    // The node itself, then its link-0 subtree, then its link-1 subtree.
    std::vector<PAT_NODE*> PreOrder();
    // PreOrder and PostOrder into lists whose room is reused.
    void PreOrderInto(std::vector<PAT_NODE*>& order, std::vector<PAT_NODE*>& stack);
    void PostOrderInto(std::vector<PAT_NODE*>& order, std::vector<PAT_NODE*>& stack);

private:
    void sum(const PAT_TREE& tree, bool scores);
    void markWeak(const PAT_TREE& tree, double ratio, bool inText, const PartRunner& runner = {});
};

class PAT_TREE {
public:
    PAT_TREE();
    PAT_TREE(const PAT_TREE&) = delete;
    PAT_TREE& operator=(const PAT_TREE&) = delete;

    // Back to an empty tree, keeping the room of its nodes and lists for the next texts.
    void Clear();

    PAT_NODE* Header() const { return m_header; }
    // Moves the nodes, in place, into pre-order and numbers them in that order: the passes walk
    // the tree in pre- and post-order, and nodes in the order they were made put nearly every
    // step of those walks on memory not yet in the cache. Pointers to the nodes held outside the
    // tree become invalid.
    void LayOutInPreOrder();
    int NodeCount() const { return m_nodeCount - 1; }

    void Insert(QStringView text);
    void InsertForResult(int resultIndex, QStringView text, float score, int frequency);
    // The same for a key of another tree as PAT_NODE::MergeInto hands it on: it holds no U+0000,
    // and `cjkAt` is its first CJK unit (PAT_NODE::firstCjk).
    void InsertKeyForResult(int resultIndex, QStringView key, float score, int frequency, int cjkAt);
    // A tree built in parts, each part on a thread of its own: every key of one first unit goes
    // to the same part, each part gets its keys in the whole insertion's order, and `order`
    // rises over the whole insertion. A part is made by MakePart.
    static std::unique_ptr<PAT_TREE> MakePart();
    void InsertKeyForResultInPart(std::uint64_t order, int resultIndex, QStringView key, float score, int frequency,
                                  int cjkAt);
    // On a tree that holds no key yet: the parts' nodes taken over and joined into the tree that
    // inserting all their keys here in their order would have made (the same nodes, keys, links
    // and lists). The parts are left without nodes, to be dropped.
    void JoinParts(std::vector<std::unique_ptr<PAT_TREE>>& parts);
    // Lower-cases (A-Z) and inserts the text and every suffix that begins a word.
    void AddWordSuffixes(QString text);
    void AddResultWordSuffixes(QString text, int resultIndex);
    // Every character suffix (no suffix begins inside a surrogate pair).
    void AddCharSuffixes(const QString& text);
    void AddResultCharSuffixes(const QString& text, int resultIndex);

    PAT_NODE* Find(QStringView text) const;
    // flag 1: stopped at an inner node below the text's end (use the prefix fields); 0: at a
    // leaf reference (use the key fields).
    PAT_NODE* FindPrefix(QStringView text, int& flag) const;
    // FindPrefix of the text with a blank behind it, without making a text for each call.
    PAT_NODE* FindPrefixWithSpace(QStringView text, int& flag) const;
    // FindPrefixWithSpace (into `phrase`, `flag`) and Find (into `word`) of one text in one
    // descent: both read the same bits before the text's end.
    void FindPhraseAndWord(QStringView text, PAT_NODE*& phrase, int& flag, PAT_NODE*& word) const;
    // Find of a node's prefix without its last unit (the blank that ends a word), which several
    // passes ask for the same node: looked up once while the tree gains no node.
    const PAT_NODE* WordAlone(const PAT_NODE* x) const;
    // Asks WordAlone ahead for every node whose prefix ends in a blank, the parts on the runner,
    // and makes the header's orders: passes that run side by side then only read those answers.
    void PrepareForSharedReading(const PartRunner& runner) const;
    PAT_NODE* FindLongestKeyPrefix(QStringView text, int& flag, int& count, int& length) const;
    // x->PreOrder() and x->PostOrder(), the header's kept while the tree gains no node: the
    // passes walk the same tree in the same order many times. Valid until the next call.
    const std::vector<PAT_NODE*>& PreOrderOf(PAT_NODE* x) const;
    const std::vector<PAT_NODE*>& PostOrderOf(PAT_NODE* x) const;
    int GetKeyCount(int length, QStringView text) const;

    // Bit i of a key: bit 15 - i % 16 of character i / 16; 0 past the end.
    static int Bit(QStringView key, int i)
    {
        if (i < 0)
            return 0;
        const unsigned u = unsigned(i); // shifts, not signed division, on the descents' hot path
        const qsizetype c = qsizetype(u >> 4);
        return c < key.size() ? (key.utf16()[c] >> (15 - (u & 15))) & 1 : 0;
    }

private:
    // Bit for the descents, which test only bits of 0 and above.
    static int bitAt(QStringView key, int i)
    {
        const unsigned u = unsigned(i);
        const qsizetype c = qsizetype(u >> 4);
        return c < key.size() ? (key.utf16()[c] >> (15 - (u & 15))) & 1 : 0;
    }
    // Bit i of a key that has more than i / 16 units, as the descents that stop before a text's
    // end read it.
    static int bitWithin(const char16_t* units, int i)
    {
        const unsigned u = unsigned(i);
        return (units[u >> 4] >> (15 - (u & 15))) & 1;
    }
    struct Params {
        bool forResult = false;
        int resultIndex = 0;
        float score = 0;
        int frequency = 1;
    };
    // `stored` holds `key` for the tree's life when set; else the key is copied on creation.
    // `nulFree`: the caller knows the key holds no U+0000; `cjkAt`: its first CJK unit where the
    // caller knows it (PAT_NODE::kCjkUnknown where not).
    // Answers the node it made (none for a key already held or empty).
    PAT_NODE* insertKey(QStringView key, const QString* stored, const Params& params, bool nulFree = false,
                        int cjkAt = PAT_NODE::kCjkUnknown);
    // Hangs a new node that tests bit `d` of `key` into the descent kept in m_path, which ended
    // at `x`.
    void hangNode(PAT_NODE* n, QStringView key, int d, PAT_NODE* x);
    // A part's header lives outside its blocks, so that a join takes over only key nodes.
    struct PartTag {};
    explicit PAT_TREE(PartTag);
    void resetHeader();
    // Every suffix of the piece that `insert` is asked for (by start), with what a scan of the
    // piece tells of each.
    template <typename Starts>
    void insertSuffixes(const QString* stored, const Params& params, Starts starts);
    friend class PAT_NODE; // MergeInto hands its keys on with what it knows of them
    void addWordSuffixes(QString text, const Params& params);
    void addCharSuffixes(const QString& text, const Params& params);
    const QString* keep(QString text);
    PAT_NODE* newNode();
    // The pool of the nodes' result lists: room for `n` ids.
    int* takeIds(std::size_t n);
    // The index put in its ascending place (after equal ones).
    void insertId(IdRun& run, int v);
    void assignIds(IdRun& run, IdSpan ids);
    // A list left where a part of the parallel BuildIdLists made it, in m_adoptedIds.
    static void adoptIds(IdRun& run, const int* ids, std::size_t n)
    {
        run.m_data = const_cast<int*>(ids);
        run.m_size = run.m_capacity = std::uint32_t(n);
    }
    // UnionIdLists into a node's list.
    void unionIds(IdSpan source, IdRun& target);
    // A copy of the key in the tree's own units.
    QStringView copyKey(QStringView key);

    // Nodes point at each other: they live in blocks that never move, each block twice the last
    // (up to a cap), so a tree of a few nodes stays small and a large one makes few allocations.
    std::vector<std::vector<PAT_NODE>> m_blocks;
    std::vector<std::size_t> m_blockUsed; // nodes of each block in the tree (after Clear, fewer than built)
    std::size_t m_blockAt = 0;             // the block new nodes go into
    int m_nodeCount = 0;
    // The id pool: blocks that never move, the first ones reused after a Clear; a list longer
    // than a quarter of a block gets a block of its own, given back by the Clear.
    static constexpr std::size_t kIdBlock = 16384;
    std::vector<std::unique_ptr<int[]>> m_idBlocks;
    std::vector<std::unique_ptr<int[]>> m_largeIds;
    std::vector<std::vector<int>> m_adoptedIds; // ids of lists that never went into the pool
    std::size_t m_idBlockAt = 0; // the block runs come from, + 1 (0: none yet)
    int* m_idAt = nullptr;
    std::size_t m_idLeft = 0;
    std::deque<QString> m_texts;
    std::vector<std::unique_ptr<char16_t[]>> m_units;
    char16_t* m_unitsAt = nullptr;
    std::size_t m_unitsLeft = 0;
    PAT_NODE* m_header = nullptr;
    std::unique_ptr<PAT_NODE> m_partHeader;
    // A part's nodes that test a bit of the first unit (each the first key of its first unit),
    // with the order of the key that made them.
    std::vector<std::pair<std::uint64_t, PAT_NODE*>> m_partHeads;
    std::vector<PAT_NODE*> m_path; // insertKey's descent, its room kept
    std::vector<int> m_cjkFrom;    // insertSuffixes' scan, its room kept
    IdList m_unionScratch;         // unionIds' list, its room kept
    // WordAlone's answers by node number (the header where not yet asked), for m_wordAloneNodes.
    mutable std::vector<const PAT_NODE*> m_wordAlone;
    mutable int m_wordAloneNodes = -1;
    // PreOrderOf and PostOrderOf: the header's orders for the node counts noted, or another node's.
    mutable std::vector<PAT_NODE*> m_preOrder, m_postOrder, m_otherOrder, m_orderStack;
    mutable int m_preOrderNodes = -1, m_postOrderNodes = -1;
};

// Cuts a text into pieces of at most kMaxTreePieceLength characters, at the last space or tab
// within the limit where there is one, never inside a surrogate pair.
std::vector<QString> CutLongPiece(const QString& text);
// The same pieces as views into `text`, in order, with no copy: they hold only while `text`
// lives unchanged, so whatever keeps one must keep the text as long.
std::vector<QStringView> CutLongPieceViews(QStringView text);

// The shortest shared prefix that can mark a result of the table in GroupResults (at least
// `minLength`): a shorter prefix's list marks none, so BuildIdLists need not make it. `cjk`: some
// text put into the tree holds a CJK unit.
int ShortestMarkingPrefix(const std::vector<ResultTextEntry>& table, double ratio, int minLength, bool cjk);

} // namespace watch
