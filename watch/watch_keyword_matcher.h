// The keywords of every watch decided in one pass over an item: an automaton over the keywords
// (A-Z folded) finds every occurrence, and each hit gets the boundary test of the word rule.
// It answers exactly what MatchesWatchKeyword and WatchRuleMatches answer, keyword by keyword.
#pragma once

#include "news/rss_news.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace watch {

class WatchKeywordMatcher {
public:
    explicit WatchKeywordMatcher(const QStringList& keywords);

    int keywordCount() const { return static_cast<int>(m_inputToPattern.size()); }

    // answers[i] is 1 when keyword i (of the constructor's list) matches the item under
    // WatchRuleMatches, 0 otherwise.
    void Match(const QString& title, const QString& description, std::vector<char>& answers) const;
    // The indices of the keywords that match under WatchRuleMatches, in no set order.
    void MatchIndices(const QString& title, const QString& description, std::vector<int>& inputs) const;
    // The same for stored texts: ASCII ones are read as they are kept, without a copy.
    void MatchIndices(const news::ItemText& title, const news::ItemText& description, std::vector<int>& inputs) const;
    // The distinct keywords (A-Z folded) that match under WatchRuleMatches, by their number;
    // patternInputs gives the keywords of the constructor's list each stands for.
    void MatchPatterns(const QString& title, const QString& description, std::vector<int>& patterns) const;
    void MatchPatterns(const news::ItemText& title, const news::ItemText& description, std::vector<int>& patterns) const;
    int patternCount() const { return static_cast<int>(m_patternInputs.size()); }
    const std::vector<int>& patternInputs(int pattern) const { return m_patternInputs[std::size_t(pattern)]; }
    // The same under MatchesWatchKeyword alone.
    void MatchWords(const QString& title, const QString& description, std::vector<char>& answers) const;

private:
    struct Pattern {
        int length = 0;
        bool cjk = false;
        char16_t witness = 0; // of a CJK keyword: its first unit of the CJK ranges
    };
    enum Seen : std::uint8_t { InTitle = 1, InDescription = 2, Bounded = 4, InText = 8 };
    struct Span {
        qsizetype first = 0;
        qsizetype last = 0;
    };

    int classOf(char16_t folded) const;
    // Marks every keyword found in the text, and InText too where an occurrence touches no unit
    // `covered` marks (one bit a unit) when that is given; `wide` whether a unit above ASCII is there.
    // U is char16_t, or unsigned char for a text known to be ASCII alone. The `side` text, when
    // given, is scanned too (with the bound test, for `sideOccurrence`), beside this one.
    template <typename U>
    void scan(const U* s, qsizetype n, std::uint8_t occurrence, bool testBounds, std::vector<std::uint8_t>& seen,
              std::vector<int>& touched, const std::uint64_t* covered = nullptr, bool* wide = nullptr,
              const U* side = nullptr, qsizetype sideSize = 0, std::uint8_t sideOccurrence = 0) const;
    template <typename U>
    static bool plainMarkup(const U* s, qsizetype n, std::vector<Span>& spans);
    // One bit a unit of the text, set on the units of the spans.
    static void coverSpans(const std::vector<Span>& spans, qsizetype size, std::vector<std::uint64_t>& covered);
    // Whether the description must be read again without its tags; settles what it can without.
    // `plain`: the markup is in that form, with these spans.
    template <typename U>
    bool textNeeded(const U* description, qsizetype n, bool wide, bool plain, std::vector<std::uint8_t>& seen,
                    const std::vector<int>& touched, const std::vector<Span>& spans) const;
    void decide(const QString& title, const QString& description, bool rule, std::vector<char>& answers) const;
    template <typename U>
    void decidePatterns(const U* title, qsizetype titleSize, const U* description, qsizetype descriptionSize, bool rule,
                        std::vector<int>& matched) const;
    void inputsOf(const std::vector<int>& matched, std::vector<int>& inputs) const;

    std::vector<Pattern> m_patterns;   // distinct folded keywords
    std::vector<int> m_inputToPattern; // -1 for an empty keyword
    std::vector<std::vector<int>> m_patternInputs; // the keywords of each pattern
    std::array<int, 128> m_asciiClass{}; // A-Z share the class of a-z
    std::unordered_map<char16_t, int> m_otherClass;
    int m_classes = 1; // class 0: a unit no keyword has
    std::vector<int> m_next;  // node * m_classes + class -> node
    // The same moves as the scan reads them: next node * m_classes, where the nodes that end a
    // pattern (or have one down their failure chain) come last, from m_stepBias on, so a step is
    // one load and the rare hit is one comparison.
    std::vector<std::uint32_t> m_step;
    std::uint32_t m_stepBias = 0;
    std::uint64_t m_nodeMagic = 0; // (node * m_classes * m_nodeMagic) >> 40 == node
    // The moves for ASCII units alone, when they fit: node numbers of 16 bits, rows of
    // 1 << m_asciiShift from the first cache line of m_asciiStep; the nodes that end a pattern
    // from m_asciiBias on.
    std::vector<std::uint16_t> m_asciiStep;
    int m_asciiShift = 0;
    std::uint32_t m_asciiBias = 0;
    std::array<std::uint8_t, 256> m_byteClass{}; // m_asciiClass as bytes; 0 above ASCII
    struct AsciiHit {
        int pattern = 0;
        int length = 0;
    };
    // The patterns that end at each node from m_asciiBias on: those of node m_asciiBias + h are
    // m_asciiHitList[m_asciiHitStart[h], m_asciiHitStart[h + 1]).
    std::vector<int> m_asciiHitStart;
    std::vector<AsciiHit> m_asciiHitList;
    // Walks an ASCII text with those moves, calling hitAt(node, i) for each node that ends a
    // pattern, reached at unit i.
    template <typename Table, typename F>
    void walkAscii(const std::uint8_t* text, qsizetype n, const Table& table, F&& hitAt) const;
    const std::uint16_t* asciiSteps() const;
    std::uint16_t* asciiSteps();
    std::vector<int> m_term;  // the pattern that ends at the node, or -1
    std::vector<int> m_dict;  // the next node down the failure chain that ends a pattern, or -1
    std::vector<int> m_out;   // the node itself when it ends a pattern, else m_dict
    bool m_hasCjk = false;
    std::vector<int> m_cjkPatterns; // the patterns with CJK units
    std::vector<QString> m_folded;  // each pattern's folded text
    std::vector<std::uint64_t> m_pairs; // each pattern's units side by side, by pairBit
    qsizetype m_maxLength = 0; // the longest keyword, in code units
    int m_padUnit = -1;        // an ASCII separator no keyword has, or -1
};

// Which items each watch takes, for the keyword lists of the watches (one list per watch):
// for every watch, in its order, the items (by index, in list order) with the number of the
// watch's keywords that match each.
struct ItemMatch {
    int item = 0;
    int keywords = 0;
};
using WatchItemMatches = std::vector<std::vector<ItemMatch>>;

// The keywords of several watches in one automaton, built once and used item by item.
class WatchesKeywordMatcher {
public:
    explicit WatchesKeywordMatcher(const std::vector<QStringList>& keywordsByWatch);

    // Appends {index, keywords matched} to the list of every watch the text matches.
    void MatchItem(const QString& title, const QString& description, int index, WatchItemMatches& matches);
    void MatchItem(const news::ItemText& title, const news::ItemText& description, int index, WatchItemMatches& matches);

private:
    void countWatches(int index, WatchItemMatches& matches);

    // The watches of distinct keyword p: m_patternWatches[m_patternWatchStart[p], ...[p + 1]),
    // a watch once for each of its keywords that p stands for.
    std::vector<int> m_patternWatchStart;
    std::vector<int> m_patternWatches;
    // Read-only once built, so copies of this matcher share it across threads; null: no keywords.
    std::shared_ptr<const WatchKeywordMatcher> m_matcher;
    std::vector<int> m_patterns;
    std::vector<int> m_counts;
    std::vector<std::uint64_t> m_hitWatches; // one bit a watch, clear between items
};

// One automaton pass per item over the keywords of all watches; a long list is split among a
// few threads, each with its own copy of the matcher's scratch state.
WatchItemMatches MatchItemsToWatches(const std::vector<QStringList>& keywordsByWatch, const news::RSSNewsList& items);
// The same, keyword by keyword with WatchRuleMatches: the plain form that the fast one must equal.
WatchItemMatches MatchItemsToWatchesOneByOne(const std::vector<QStringList>& keywordsByWatch,
                                             const news::RSSNewsList& items);

} // namespace watch
