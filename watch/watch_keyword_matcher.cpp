#include "watch/watch_keyword_matcher.h"

#include "core/text_helpers.h"
#include "news/rss_news.h"
#include "platform/sysinfo.h"
#include "watch/watch_keyword_rule.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace watch {

namespace {

// IsKeywordBoundary for the ASCII units, read from a table: the bound tests of the hits take a
// good share of a scan, and a separator's test otherwise walks the whole separator list.
struct AsciiBoundaries {
    std::array<bool, 128> table{};
    AsciiBoundaries()
    {
        for (char16_t u = 0; u < 128; ++u)
            table[u] = IsKeywordBoundary(QChar(u));
    }
};

const AsciiBoundaries& asciiBoundaries()
{
    static const AsciiBoundaries table;
    return table;
}

// `ascii`: the table of asciiBoundaries(), passed as it is so the lambdas of the matcher's
// members that hold it hold no type of this file's own.
inline bool isBoundary(const bool* ascii, char16_t u)
{
    return u < 128 ? ascii[u] : IsKeywordBoundary(QChar(u));
}

// No unit above U+007F.
inline bool allAscii(const char16_t* s, qsizetype n)
{
    qsizetype i = 0;
    char16_t high = 0;
#ifdef __SSE2__
    __m128i acc = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8)
        acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    const __m128i over = _mm_and_si128(acc, _mm_set1_epi16(short(0xff80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) != 0xffff)
        return false;
#endif
    for (; i < n; ++i)
        high |= s[i];
    return high < 128;
}

inline char16_t foldUnit(char16_t u)
{
    return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
}

// One of 64 bits for two units side by side (folded), for a quick test of whether a keyword
// could hold them.
inline std::uint64_t pairBit(char16_t a, char16_t b)
{
    return std::uint64_t(1) << ((unsigned(a) * 31u + unsigned(b)) & 63u);
}

} // namespace

// The description's markup in the one form whose text without tags is known without decoding
// it: tags cut as StripHtmlTags cuts them, and in the text between them every "&" either an
// "&amp;" followed by neither "#" (with it the next characters could form a numeric reference)
// nor a tag, or one that begins no reference (not followed by a letter, digit, "#" or tag).
// That text is then the description less the spans: every tag, and the "amp;" of each "&amp;"
// (its "&" stays). The spans come in order.
template <typename U>
bool WatchKeywordMatcher::plainMarkup(const U* s, qsizetype n, std::vector<Span>& spans)
{
    spans.clear();
    // The units after the "&" at x to pass over, or -1 when it is not plain.
    auto plainReference = [&](qsizetype x) -> qsizetype {
        if (x + 1 == n)
            return 0;
        const char16_t next = s[x + 1];
        if (next == u'a' && x + 5 <= n && s[x + 2] == u'm' && s[x + 3] == u'p' && s[x + 4] == u';') {
            if (x + 5 < n && (s[x + 5] == u'#' || s[x + 5] == u'<'))
                return -1;
            spans.push_back({x + 1, x + 4});
            return 4;
        }
        // Names are letters and digits: an "&" before anything else stays as it is (the next
        // "&" is read on its own).
        const bool alnum = (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') || (next >= u'0' && next <= u'9');
        return alnum || next == u'#' || next == u'<' ? -1 : 0;
    };
    // One bit a unit: "<" and "&" (what matters outside a tag), and ">" (what ends one).
    thread_local std::vector<std::uint64_t> opens, closes;
    const std::size_t words = std::size_t(n / 64 + 1);
    opens.assign(words, 0);
    closes.assign(words, 0);
    qsizetype i = 0;
#ifdef __SSE2__
    if constexpr (sizeof(U) == 2) {
        const __m128i lt = _mm_set1_epi16(u'<');
        const __m128i gt = _mm_set1_epi16(u'>');
        const __m128i amp = _mm_set1_epi16(u'&');
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
            const __m128i openA = _mm_or_si128(_mm_cmpeq_epi16(a, lt), _mm_cmpeq_epi16(a, amp));
            const __m128i openB = _mm_or_si128(_mm_cmpeq_epi16(b, lt), _mm_cmpeq_epi16(b, amp));
            const auto o = std::uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(openA, openB))));
            const auto c = std::uint64_t(
                unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, gt), _mm_cmpeq_epi16(b, gt)))));
            opens[std::size_t(i >> 6)] |= o << (i & 63);
            closes[std::size_t(i >> 6)] |= c << (i & 63);
        }
    } else {
        const __m128i lt = _mm_set1_epi8('<');
        const __m128i gt = _mm_set1_epi8('>');
        const __m128i amp = _mm_set1_epi8('&');
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const auto o = std::uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, lt), _mm_cmpeq_epi8(a, amp)))));
            const auto c = std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, gt))));
            opens[std::size_t(i >> 6)] |= o << (i & 63);
            closes[std::size_t(i >> 6)] |= c << (i & 63);
        }
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == u'<' || s[i] == u'&')
            opens[std::size_t(i >> 6)] |= std::uint64_t(1) << (i & 63);
        else if (s[i] == u'>')
            closes[std::size_t(i >> 6)] |= std::uint64_t(1) << (i & 63);
    }
    // The first marked unit at or after `from`, or n.
    auto next = [&](const std::vector<std::uint64_t>& bits, qsizetype from) -> qsizetype {
        if (from >= n)
            return n;
        std::size_t k = std::size_t(from >> 6);
        std::uint64_t w = bits[k] & (~std::uint64_t(0) << (from & 63));
        while (!w) {
            if (++k >= words)
                return n;
            w = bits[k];
        }
        return qsizetype(k * 64) + __builtin_ctzll(w);
    };
    // Outside a tag a "<" opens one and an "&" must be plain; inside, only the ">" counts.
    for (qsizetype at = next(opens, 0); at < n;) {
        if (s[at] == u'&') {
            const qsizetype skip = plainReference(at);
            if (skip < 0)
                return false;
            at = next(opens, at + 1 + skip);
            continue;
        }
        const qsizetype close = next(closes, at + 1);
        if (close >= n) {
            // A "<" without its ">" cuts nothing: what follows is text, references included.
            for (qsizetype x = next(opens, at + 1); x < n;) {
                if (s[x] != u'&') {
                    x = next(opens, x + 1);
                    continue;
                }
                const qsizetype skip = plainReference(x);
                if (skip < 0)
                    return false;
                x = next(opens, x + 1 + skip);
            }
            return true;
        }
        spans.push_back({at, close});
        at = next(opens, close + 1);
    }
    return true;
}

void WatchKeywordMatcher::coverSpans(const std::vector<Span>& spans, qsizetype size, std::vector<std::uint64_t>& covered)
{
    covered.assign(std::size_t(size / 64 + 2), 0);
    for (const Span& span : spans) {
        const qsizetype a = span.first >> 6;
        const qsizetype b = span.last >> 6;
        const std::uint64_t head = ~std::uint64_t(0) << (span.first & 63);
        const std::uint64_t tail = ~std::uint64_t(0) >> (63 - (span.last & 63));
        if (a == b) {
            covered[a] |= head & tail;
            continue;
        }
        covered[a] |= head;
        for (qsizetype k = a + 1; k < b; ++k)
            covered[k] = ~std::uint64_t(0);
        covered[b] |= tail;
    }
}

namespace {

// No unit from start to end (both in) is covered.
inline bool clearOf(const std::uint64_t* covered, qsizetype start, qsizetype end)
{
    const qsizetype a = start >> 6;
    const qsizetype b = end >> 6;
    const std::uint64_t head = ~std::uint64_t(0) << (start & 63);
    const std::uint64_t tail = ~std::uint64_t(0) >> (63 - (end & 63));
    if (a == b) [[likely]]
        return !(covered[a] & head & tail);
    std::uint64_t any = (covered[a] & head) | (covered[b] & tail);
    for (qsizetype k = a + 1; k < b; ++k)
        any |= covered[k];
    return !any;
}

// The moves for ASCII texts: a move is the next node's number, a row 1 << Shift moves wide;
// the moves into the nodes that end a pattern are from `bias` on.
template <int Shift>
struct NarrowMoves {
    const std::uint16_t* step;
    std::uint32_t bias;
    std::uint32_t next(std::uint32_t e, std::uint32_t cls) const { return step[(e << Shift) + cls]; }
};

// The units of eight lanes, each `length` long from its start, interleaved step by step:
// out[j * 8 + k] is unit j of lane k (as a byte: the lanes hold ASCII alone).
template <typename U>
void interleaveLanes(const U* const* from, qsizetype length, std::uint8_t* out)
{
    qsizetype j = 0;
#ifdef __SSE2__
    auto load = [](const U* p) {
        if constexpr (sizeof(U) == 1)
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        else
            return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
    };
    // Sixteen steps at a time: an 8 x 16 transpose in three rounds of unpacks.
    for (; j + 16 <= length; j += 16) {
        __m128i r[8];
        for (int k = 0; k < 8; ++k)
            r[k] = load(from[k] + j);
        __m128i a[8], b[8];
        for (int q = 0; q < 4; ++q) {
            a[2 * q] = _mm_unpacklo_epi8(r[2 * q], r[2 * q + 1]);
            a[2 * q + 1] = _mm_unpackhi_epi8(r[2 * q], r[2 * q + 1]);
        }
        for (int q = 0; q < 2; ++q) {
            b[4 * q] = _mm_unpacklo_epi16(a[4 * q], a[4 * q + 2]);
            b[4 * q + 1] = _mm_unpackhi_epi16(a[4 * q], a[4 * q + 2]);
            b[4 * q + 2] = _mm_unpacklo_epi16(a[4 * q + 1], a[4 * q + 3]);
            b[4 * q + 3] = _mm_unpackhi_epi16(a[4 * q + 1], a[4 * q + 3]);
        }
        __m128i* into = reinterpret_cast<__m128i*>(out + j * 8);
        for (int q = 0; q < 4; ++q) {
            _mm_storeu_si128(into + 2 * q, _mm_unpacklo_epi32(b[q], b[q + 4]));
            _mm_storeu_si128(into + 2 * q + 1, _mm_unpackhi_epi32(b[q], b[q + 4]));
        }
    }
#endif
    for (; j < length; ++j) {
        for (int k = 0; k < 8; ++k)
            out[j * 8 + k] = std::uint8_t(from[k][j]);
    }
}

// The units as bytes: every one is ASCII.
template <typename U>
void narrowInto(const U* units, qsizetype n, std::uint8_t* out)
{
    if (n <= 0)
        return;
    if constexpr (sizeof(U) == 1) {
        std::memcpy(out, units, std::size_t(n));
    } else {
        qsizetype i = 0;
#ifdef __SSE2__
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
        }
#endif
        for (; i < n; ++i)
            out[i] = std::uint8_t(units[i]);
    }
}

// Calls f(cell) for every move of moves[0, cells) at or above `bias`; moves[cells, cells + 64)
// must be readable, and below the bias. Sixty-four moves a mask: fewer masks with no hit, and
// fewer ends of a mask's hits, the branches that cannot be foreseen.
template <typename F>
void forEachHit(const std::uint16_t* moves, std::size_t cells, std::uint32_t bias, F&& f)
{
    std::size_t cell = 0;
#ifdef __SSE2__
    // Saturating, so a move below the bias comes to 0.
    const __m128i below = _mm_set1_epi16(short(bias - 1));
    const __m128i zero = _mm_setzero_si128();
    auto quiet16 = [&](const std::uint16_t* at) {
        const __m128i a = _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), below);
        const __m128i b = _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8)), below);
        return std::uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)))));
    };
    for (; cell < cells; cell += 64) {
        const std::uint64_t quiet = quiet16(moves + cell) | quiet16(moves + cell + 16) << 16 |
                                    quiet16(moves + cell + 32) << 32 | quiet16(moves + cell + 48) << 48;
        for (std::uint64_t hit = ~quiet; hit; hit &= hit - 1)
            f(cell + std::size_t(__builtin_ctzll(hit)));
    }
#endif
    for (; cell < cells; ++cell) {
        if (moves[cell] >= bias)
            f(cell);
    }
}

} // namespace

WatchKeywordMatcher::WatchKeywordMatcher(const QStringList& keywords)
{
    // Distinct folded keywords, and the alphabet they use.
    std::unordered_map<QString, int> ids;
    std::vector<QString> folded;
    m_inputToPattern.reserve(keywords.size());
    for (const QString& keyword : keywords) {
        if (keyword.isEmpty()) {
            m_inputToPattern.push_back(-1);
            continue;
        }
        const QString k = FoldAsciiCase(keyword);
        auto [it, added] = ids.emplace(k, static_cast<int>(folded.size()));
        if (added) {
            folded.push_back(k);
            m_patterns.push_back({static_cast<int>(k.size()), core::ContainsCjkText(k)});
            m_maxLength = std::max<qsizetype>(m_maxLength, k.size());
            m_hasCjk = m_hasCjk || m_patterns.back().cjk;
            for (QChar c : k) {
                const char16_t u = c.unicode();
                if (u < 128)
                    m_asciiClass[u] = 1; // numbered below
                else if (!m_otherClass.count(u))
                    m_otherClass.emplace(u, 0);
            }
        }
        m_inputToPattern.push_back(it->second);
        if (added)
            m_patternInputs.emplace_back();
        m_patternInputs[it->second].push_back(static_cast<int>(m_inputToPattern.size()) - 1);
    }

    // The classes numbered by how often their units come in text, the commonest first: the moves
    // a walk takes most then lie together at the start of each node's row, in fewer cache lines.
    {
        std::array<bool, 128> used{};
        for (char16_t u = 0; u < 128; ++u)
            used[u] = m_asciiClass[u] != 0;
        m_asciiClass.fill(0);
        static const char kCommonFirst[] = " etaoinsrhldcumfpgwybvkxjqz0123456789-.,'";
        for (const char* c = kCommonFirst; *c; ++c) {
            const auto u = static_cast<unsigned char>(*c);
            if (used[u] && !m_asciiClass[u])
                m_asciiClass[u] = m_classes++;
        }
        for (char16_t u = 0; u < 128; ++u) {
            if (used[u] && !m_asciiClass[u])
                m_asciiClass[u] = m_classes++;
        }
        // The other units in the order of their value, so the numbering does not hang on the
        // hash table's order.
        std::vector<char16_t> others;
        for (const auto& entry : m_otherClass)
            others.push_back(entry.first);
        std::sort(others.begin(), others.end());
        for (char16_t u : others)
            m_otherClass[u] = m_classes++;
    }

    // The trie, then the failure links, resolved into a full transition table.
    // One row of m_classes children a node, in one block.
    std::vector<int> go(static_cast<std::size_t>(m_classes), -1);
    auto child = [&](int node, int cls) -> int& { return go[static_cast<std::size_t>(node) * m_classes + cls]; };
    m_term.assign(1, -1);
    for (int p = 0; p < static_cast<int>(folded.size()); ++p) {
        int node = 0;
        for (QChar c : folded[p]) {
            const int cls = classOf(c.unicode());
            if (child(node, cls) < 0) {
                const int made = static_cast<int>(m_term.size());
                child(node, cls) = made;
                go.resize(go.size() + static_cast<std::size_t>(m_classes), -1);
                m_term.push_back(-1);
            }
            node = child(node, cls);
        }
        m_term[node] = p;
    }
    const int nodes = static_cast<int>(m_term.size());
    std::vector<int> fail(nodes, 0);
    m_dict.assign(nodes, -1);
    // The full moves are made in place of the children: a node's failure row is complete
    // before the node is reached, shallower nodes coming first.
    m_next = std::move(go);
    // The nodes in the order a breadth-first walk takes them (the list is its own queue),
    // shallowest first: a walk spends most of its steps near the root, so those rows then lie
    // together at the table's start.
    std::vector<int> order;
    order.reserve(nodes);
    order.push_back(0);
    for (int cls = 0; cls < m_classes; ++cls) {
        const int to = m_next[cls];
        m_next[cls] = to < 0 ? 0 : to;
        if (to > 0)
            order.push_back(to);
    }
    // Locals: the stores into the rows would otherwise reload every member at every class.
    {
        const std::size_t classes = static_cast<std::size_t>(m_classes);
        int* next = m_next.data();
        int* fails = fail.data();
        for (std::size_t taken = 1; taken < order.size(); ++taken) {
            const int node = order[taken];
            const int f = fails[node];
            m_dict[node] = m_term[f] >= 0 ? f : m_dict[f];
            int* row = next + static_cast<std::size_t>(node) * classes;
            const int* failRow = next + static_cast<std::size_t>(f) * classes;
            for (std::size_t cls = 0; cls < classes; ++cls) {
                const int kid = row[cls];
                if (kid < 0) {
                    row[cls] = failRow[cls];
                } else {
                    fails[kid] = failRow[cls];
                    order.push_back(kid);
                }
            }
        }
    }
    for (std::size_t p = 0; p < folded.size(); ++p) {
        if (!m_patterns[p].cjk)
            continue;
        m_cjkPatterns.push_back(static_cast<int>(p));
        for (QChar c : folded[p]) {
            if (core::IsCjkUnit(c.unicode())) {
                m_patterns[p].witness = c.unicode();
                break;
            }
        }
    }
    m_folded = std::move(folded);
    m_pairs.assign(m_folded.size(), 0);
    for (std::size_t p = 0; p < m_folded.size(); ++p) {
        const QString& k = m_folded[p];
        for (qsizetype i = 1; i < k.size(); ++i)
            m_pairs[p] |= pairBit(k.at(i - 1).unicode(), k.at(i).unicode());
    }
    std::vector<int> out(nodes);
    for (int node = 0; node < nodes; ++node)
        out[node] = m_term[node] >= 0 ? node : m_dict[node];
    // Capitals read as their small letters: the scan folds by the table.
    for (char16_t u = u'A'; u <= u'Z'; ++u)
        m_asciiClass[u] = m_asciiClass[u + 32];
    // A separator no keyword has: it ends every word and begins none of the keywords.
    for (int u = 0; u < 128 && m_padUnit < 0; ++u) {
        if (m_asciiClass[std::size_t(u)] == 0 && asciiBoundaries().table[std::size_t(u)])
            m_padUnit = u;
    }
    // Renumbered in that order, those that end no pattern first: a move into one that does is
    // then at least the row of the first of them.
    std::stable_partition(order.begin(), order.end(), [&](int node) { return out[node] < 0; });
    const int quiet = static_cast<int>(std::count_if(out.begin(), out.end(), [](int o) { return o < 0; }));
    // The rows of those that end one start at a power of two, empty rows between: a step of the
    // side-by-side walk then tells a hit by one OR of its moves, not a subtraction for each.
    m_stepBias = std::bit_ceil(std::uint32_t(quiet) * std::uint32_t(m_classes));
    const int gap = static_cast<int>((m_stepBias + std::uint32_t(m_classes) - 1) / std::uint32_t(m_classes)) - quiet;
    const int rows = nodes + gap;
    // The hit lists follow.
    std::vector<int> id(nodes);
    for (int at = 0; at < nodes; ++at)
        id[order[at]] = at < quiet ? at : at + gap;
    auto renumbered = [&](int node) { return node < 0 ? -1 : id[node]; };
    m_out.assign(rows, -1);
    std::vector<int> dict(rows, -1), term(rows, -1);
    for (int node = 0; node < nodes; ++node) {
        m_out[id[node]] = renumbered(out[node]);
        dict[id[node]] = renumbered(m_dict[node]);
        term[id[node]] = m_term[node];
    }
    m_dict = std::move(dict);
    m_term = std::move(term);
    // Exact for every multiple of m_classes below 2^40 / m_classes, far beyond any table.
    m_nodeMagic = ((std::uint64_t(1) << 40) / std::uint64_t(m_classes)) + 1;
    m_step.assign(std::size_t(rows) * std::size_t(m_classes), 0);
    {
        const std::size_t classes = static_cast<std::size_t>(m_classes);
        const int* next = m_next.data();
        const int* ids = id.data();
        std::uint32_t* steps = m_step.data();
        for (int node = 0; node < nodes; ++node) {
            const int* row = next + static_cast<std::size_t>(node) * classes;
            std::uint32_t* into = steps + static_cast<std::size_t>(ids[node]) * classes;
            for (std::size_t cls = 0; cls < classes; ++cls)
                into[cls] = std::uint32_t(std::uint64_t(ids[row[cls]]) * classes);
        }
    }
    // The same moves for texts of ASCII units alone, as most are: 16-bit node numbers in rows of
    // only the ASCII classes, a power of two wide, so a row is a shift and, at 32 classes, one
    // cache line. The table is then a quarter as large and stays in the nearer caches.
    {
        int asciiClasses = 1;
        for (int u = 0; u < 128; ++u)
            asciiClasses = std::max(asciiClasses, m_asciiClass[std::size_t(u)] + 1);
        // At least 16 wide: the walk is made for rows of 16, 32 and 64.
        const std::uint32_t width = std::max<std::uint32_t>(16, std::bit_ceil(std::uint32_t(asciiClasses)));
        const std::uint32_t bias = std::bit_ceil(std::uint32_t(std::max(quiet, 1)));
        const std::uint64_t compactRows = std::uint64_t(bias) + std::uint64_t(nodes - quiet);
        if (width <= 64 && compactRows <= 65536) {
            m_asciiShift = std::countr_zero(width);
            for (int u = 0; u < 128; ++u)
                m_byteClass[std::size_t(u)] = std::uint8_t(m_asciiClass[std::size_t(u)]);
            m_asciiBias = bias;
            // A node's number in m_out, from its number here.
            const int delta = quiet + gap - int(bias);
            // Each such node's patterns in one list, read with one load where the chain of m_out,
            // m_dict and m_term takes several.
            m_asciiHitStart.assign(std::size_t(nodes - quiet) + 1, 0);
            m_asciiHitList.clear();
            for (int h = 0; h < nodes - quiet; ++h) {
                m_asciiHitStart[std::size_t(h)] = int(m_asciiHitList.size());
                for (int hit = m_out[std::size_t(h + int(bias) + delta)]; hit >= 0; hit = m_dict[std::size_t(hit)]) {
                    const int p = m_term[std::size_t(hit)];
                    m_asciiHitList.push_back({p, m_patterns[std::size_t(p)].length});
                }
            }
            m_asciiHitStart[std::size_t(nodes - quiet)] = int(m_asciiHitList.size());
            auto compact = [&](int node) {
                const int at = id[node];
                return std::uint16_t(at < quiet ? at : at - gap - quiet + int(bias));
            };
            // Room to start the rows on a cache line, wherever the vector's block lies.
            m_asciiStep.assign(std::size_t(compactRows * width) + 32, 0);
            std::uint16_t* rowsAt = asciiSteps();
            const std::size_t classes = static_cast<std::size_t>(m_classes);
            for (int node = 0; node < nodes; ++node) {
                const int* row = m_next.data() + static_cast<std::size_t>(node) * classes;
                std::uint16_t* into = rowsAt + (std::size_t(compact(node)) << m_asciiShift);
                for (int cls = 0; cls < asciiClasses; ++cls)
                    into[cls] = compact(row[cls]);
            }
        }
    }
    m_next.clear();
    m_next.shrink_to_fit();
}

const std::uint16_t* WatchKeywordMatcher::asciiSteps() const
{
    const auto at = reinterpret_cast<std::uintptr_t>(m_asciiStep.data());
    return m_asciiStep.data() + ((64 - (at & 63)) & 63) / sizeof(std::uint16_t);
}

std::uint16_t* WatchKeywordMatcher::asciiSteps()
{
    return const_cast<std::uint16_t*>(std::as_const(*this).asciiSteps());
}

int WatchKeywordMatcher::classOf(char16_t u) const
{
    if (u < 128)
        return m_asciiClass[u];
    auto it = m_otherClass.find(u);
    return it == m_otherClass.end() ? 0 : it->second;
}

// No vectorizing of the walk's stores: packing the lanes' moves into one register costs more
// than the stores, and holds the nodes out of their registers.
template <typename Table, typename F>
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
void WatchKeywordMatcher::walkAscii(const std::uint8_t* text, qsizetype n, const Table& table, F&& hitAt) const
{
    const std::uint8_t* byteClass = m_byteClass.data();
    // Parts walked side by side, as scan() walks them, from the lanes' units interleaved step by
    // step: the walk reads them from one pointer and keeps every lane's node in a register. Each
    // step's moves are stored as they are, with no branch (a hit comes every few steps, at no
    // place a branch could foresee), and read for hits after the walk.
    constexpr int kLanes = 8;
    const qsizetype part = n / kLanes;
    if (n < 16 * kLanes || part < m_maxLength) {
        std::uint32_t e = 0;
        for (qsizetype i = 0; i < n; ++i) {
            e = table.next(e, byteClass[text[i]]);
            if (e >= table.bias) [[unlikely]]
                hitAt(e, i);
        }
        return;
    }
    const qsizetype length = part + std::max<qsizetype>(m_maxLength - 1, n - kLanes * part);
    const std::uint8_t* from[kLanes];
    for (int k = 0; k < kLanes - 1; ++k)
        from[k] = text + k * part;
    from[kLanes - 1] = text + (n - length);
    const std::size_t cells = std::size_t(kLanes) * std::size_t(length);
    thread_local std::vector<std::uint8_t> units;
    thread_local std::vector<std::uint16_t> moves;
    if (units.size() < cells) {
        units.resize(cells);
        moves.resize(cells + 64);
    }
    interleaveLanes(from, length, units.data());
    // Each lane's move stored as soon as it is made, which keeps the lanes' nodes in registers.
    std::uint32_t e[kLanes] = {};
    const std::uint8_t* c = units.data();
    std::uint16_t* m = moves.data();
    for (std::size_t at = 0; at < cells; at += kLanes) {
#pragma GCC unroll 8
        for (int k = 0; k < kLanes; ++k) {
            e[k] = table.next(e[k], byteClass[c[at + k]]);
            m[at + k] = std::uint16_t(e[k]);
        }
    }
    std::fill(moves.begin() + std::ptrdiff_t(cells), moves.begin() + std::ptrdiff_t(cells) + 64, std::uint16_t(0));
    forEachHit(moves.data(), cells, table.bias, [&](std::size_t cell) {
        hitAt(std::uint32_t(moves[cell]), (from[cell & (kLanes - 1)] - text) + qsizetype(cell / kLanes));
    });
}

template <typename U>
void WatchKeywordMatcher::scan(const U* s, qsizetype n, std::uint8_t occurrence, bool testBounds,
                               std::vector<std::uint8_t>& seen, std::vector<int>& touched,
                               const std::uint64_t* covered, bool* wide, const U* side, qsizetype sideSize,
                               std::uint8_t sideOccurrence) const
{
    // Locals, not members: the stores into `seen` and `touched` would otherwise make the
    // compiler reload every member at every step.
    // A move is the next node's row; those of the nodes that end a pattern start at `bias`.
    // Unsigned, so the index needs no widening on the chain of loads.
    const std::uint32_t bias = m_stepBias;
    const std::uint32_t* step = m_step.data();
    constexpr std::uint32_t root = 0;
    const int* asciiClass = m_asciiClass.data();
    // Most texts are ASCII alone: their walk reads the class table only, with no test and no
    // call that would keep the moves out of the registers.
    bool ascii = true;
    if constexpr (sizeof(U) == 2)
        ascii = allAscii(s, n);
    if (wide)
        *wide = !ascii;
    if constexpr (sizeof(U) == 2)
        ascii = ascii && (!side || allAscii(side, sideSize));
    auto asciiClassOf = [&](char16_t u) { return std::uint32_t(asciiClass[u]); };
    auto anyClassOf = [&](char16_t u) { return std::uint32_t(u < 128 ? asciiClass[u] : classOf(u)); };
    // The same for the hits, whose flag stores could otherwise alias every member.
    const int* out = m_out.data();
    const int* dict = m_dict.data();
    const int* term = m_term.data();
    const Pattern* patterns = m_patterns.data();
    std::uint8_t* flagsOf = seen.data();
    const std::uint64_t nodeMagic = m_nodeMagic;
    const bool* bounds = asciiBoundaries().table.data();
    // The patterns that end at i of the text t, reached through the move `entry`.
    auto hitsIn = [&](const U* t, qsizetype size, std::uint8_t occ, const std::uint64_t* cover, bool boundsWanted,
                      std::uint32_t entry, qsizetype i) {
        // entry is node * classes: the division done by a multiply.
        const int node = int((std::uint64_t(entry) * nodeMagic) >> 40);
        for (int hit = out[node]; hit >= 0; hit = dict[hit]) {
            const int p = term[hit];
            std::uint8_t& flags = flagsOf[p];
            if (!flags)
                touched.push_back(p);
            flags |= occ;
            if (cover && !(flags & InText) && clearOf(cover, i - patterns[p].length + 1, i))
                flags |= InText;
            if (!boundsWanted || (flags & Bounded) || patterns[p].cjk)
                continue;
            const qsizetype start = i - patterns[p].length + 1;
            const bool left = start == 0 || isBoundary(bounds, t[start - 1]);
            const bool right = i + 1 == size || isBoundary(bounds, t[i + 1]);
            if (left && right)
                flags |= Bounded;
        }
    };
    auto hits = [&](std::uint32_t entry, qsizetype i) { hitsIn(s, n, occurrence, covered, testBounds, entry, i); };
    auto sideHits = [&](std::uint32_t entry, qsizetype i) { hitsIn(side, sideSize, sideOccurrence, nullptr, true, entry, i); };
    // ASCII alone, when the smaller table holds the moves: the title, a separator no keyword has,
    // and the text, walked as one text (no keyword spans that unit), in eight lanes as below; the
    // same unit before and after them, so a hit's bound test reads its neighbours with no test
    // of where its text begins and ends.
    if (ascii && !m_asciiStep.empty() && m_padUnit >= 0) {
        const qsizetype sideRoom = side ? sideSize + 1 : 0;
        const qsizetype total = sideRoom + n;
        thread_local std::vector<std::uint8_t> joined;
        if (qsizetype(joined.size()) < total + 2)
            joined.resize(std::size_t(total + 2));
        std::uint8_t* text = joined.data() + 1;
        const auto pad = std::uint8_t(m_padUnit);
        text[-1] = pad;
        narrowInto(side, sideSize, text);
        if (side)
            text[sideSize] = pad;
        narrowInto(s, n, text + sideRoom);
        text[total] = pad;
        const std::uint32_t asciiBias = m_asciiBias;
        const int* hitStart = m_asciiHitStart.data();
        const AsciiHit* hitList = m_asciiHitList.data();
        auto hitAt = [&](std::uint32_t move, qsizetype at) {
            const bool inSide = at < sideRoom;
            const std::uint8_t occ = inSide ? sideOccurrence : occurrence;
            const bool boundsWanted = inSide || testBounds;
            const std::uint64_t* cover = inSide ? nullptr : covered;
            const qsizetype offset = inSide ? 0 : sideRoom;
            const std::uint32_t h = move - asciiBias;
            for (int x = hitStart[h], end = hitStart[h + 1]; x < end; ++x) {
                const int p = hitList[x].pattern;
                const qsizetype first = at - hitList[x].length + 1;
                std::uint8_t flags = flagsOf[p];
                if (!flags)
                    touched.push_back(p);
                flags |= occ;
                const bool bounded = boundsWanted & bounds[text[first - 1]] & bounds[text[at + 1]];
                flags |= std::uint8_t(bounded ? Bounded : 0);
                // Tested whether or not it is known already: a branch on that could not be foreseen.
                if (cover)
                    flags |= std::uint8_t(clearOf(cover, first - offset, at - offset) ? InText : 0);
                flagsOf[p] = flags;
            }
        };
        const std::uint16_t* narrow = asciiSteps();
        switch (m_asciiShift) {
        case 4:
            walkAscii(text, total, NarrowMoves<4>{narrow, m_asciiBias}, hitAt);
            return;
        case 5:
            walkAscii(text, total, NarrowMoves<5>{narrow, m_asciiBias}, hitAt);
            return;
        default:
            walkAscii(text, total, NarrowMoves<6>{narrow, m_asciiBias}, hitAt);
            return;
        }
    }
    // Parts walked side by side: the walk is a chain of dependent loads, and several chains keep
    // the processor busy. Each part starts afresh at its beginning and all are equally long, so
    // none is left to walk alone at the end: each but the last begins at a multiple of `part` and
    // runs on past the next by at least the longest keyword less one, the last ends at the text's
    // end. Every occurrence is then seen by one of them (some by two, which the flags absorb).
    // The side text (the title) walks beside them as one more lane when it is no longer than a
    // part, padded with a unit no keyword has (its moves lead to the root, which ends nothing).
    constexpr int kLanes = 8;
    const qsizetype part = n / kLanes;
    const bool lanes = n >= 16 * kLanes && part >= m_maxLength;
    const qsizetype length = lanes ? part + std::max<qsizetype>(m_maxLength - 1, n - kLanes * part) : 0;
    const bool sideLane = side && lanes && sideSize <= length && m_padUnit >= 0;
    if (side && !sideLane)
        scan(side, sideSize, sideOccurrence, true, seen, touched);
    thread_local std::vector<U> padded;
    if (sideLane) {
        padded.assign(std::size_t(length), U(m_padUnit));
        std::copy(side, side + sideSize, padded.begin());
    }
    auto run = [&](auto classOfUnit) {
        if (!lanes) {
            std::uint32_t e = root;
            for (qsizetype i = 0; i < n; ++i) {
                e = step[e + classOfUnit(s[i])];
                if (e >= bias) [[unlikely]]
                    hits(e, i);
            }
            return;
        }
        const U* from[kLanes];
        for (int k = 0; k < kLanes - 1; ++k)
            from[k] = s + k * part;
        from[kLanes - 1] = s + (n - length);
        auto walk = [&](auto withSide) {
            const U* sideUnits = padded.data();
            std::uint32_t e[kLanes];
            std::uint32_t es = root;
            for (int k = 0; k < kLanes; ++k)
                e[k] = root;
            for (qsizetype j = 0; j < length; ++j) {
                std::uint32_t all = 0;
#pragma GCC unroll 8
                for (int k = 0; k < kLanes; ++k) {
                    e[k] = step[e[k] + classOfUnit(from[k][j])];
                    // The bias is a power of two above every move that ends nothing.
                    all |= e[k];
                }
                if constexpr (decltype(withSide)::value) {
                    es = step[es + classOfUnit(sideUnits[j])];
                    all |= es;
                }
                if (all >= bias) [[unlikely]] {
#pragma GCC unroll 8
                    for (int k = 0; k < kLanes; ++k) {
                        if (e[k] >= bias)
                            hits(e[k], (from[k] - s) + j);
                    }
                    if constexpr (decltype(withSide)::value) {
                        if (es >= bias)
                            sideHits(es, j);
                    }
                }
            }
        };
        if (sideLane)
            walk(std::true_type{});
        else
            walk(std::false_type{});
    };
    if constexpr (sizeof(U) == 1)
        run(asciiClassOf);
    else if (ascii)
        run(asciiClassOf);
    else
        run(anyClassOf);
}

template <typename U>
void WatchKeywordMatcher::decidePatterns(const U* title, qsizetype titleSize, const U* description,
                                         qsizetype descriptionSize, bool rule, std::vector<int>& matched) const
{
    matched.clear();
    if (m_patterns.empty())
        return;
    thread_local std::vector<std::uint8_t> seen;
    thread_local std::vector<int> touched;
    thread_local std::vector<Span> spans;
    thread_local std::vector<std::uint64_t> covered;
    seen.assign(m_patterns.size(), 0);
    touched.clear();

    bool wide = false;
    // In the one markup form whose text without tags is the description less the spans, an
    // occurrence clear of them is in that text: the scan notes it as it finds it.
    const bool plain = rule && plainMarkup(description, descriptionSize, spans);
    if (plain)
        coverSpans(spans, descriptionSize, covered);
    // The title is walked with it.
    scan(description, descriptionSize, InDescription, true, seen, touched, plain ? covered.data() : nullptr, &wide,
         title, titleSize, InTitle);
    if (rule && textNeeded(description, descriptionSize, wide, plain, seen, touched, spans)) {
        QString whole;
        if constexpr (sizeof(U) == 1)
            whole = QString::fromLatin1(reinterpret_cast<const char*>(description), descriptionSize);
        else
            whole = QString::fromRawData(reinterpret_cast<const QChar*>(description), descriptionSize);
        const QString text = news::StripHtmlTags(whole);
        scan(reinterpret_cast<const char16_t*>(text.constData()), text.size(), InText, false, seen, touched);
    }

    for (int p : touched) {
        const std::uint8_t f = seen[p];
        const bool words = (f & (InTitle | InDescription)) && (m_patterns[p].cjk || (f & Bounded));
        const bool text = f & (InTitle | InText);
        if (rule ? text && (m_patterns[p].cjk || words) : words)
            matched.push_back(p);
    }
}

template <typename U>
bool WatchKeywordMatcher::textNeeded(const U* s, qsizetype n, bool wide, bool plain, std::vector<std::uint8_t>& seen,
                                     const std::vector<int>& touched, const std::vector<Span>& spans) const
{
    // The text test reads the description without its tags and with its character references
    // decoded. Only a keyword not in the title whose answer hangs on that text asks for it: a
    // word found in the description, or a CJK keyword whose units may come together there.
    auto open = [&](int p) {
        const std::uint8_t f = seen[p];
        return !(f & (InTitle | InText)) && (f & InDescription) && (f & Bounded) && !m_patterns[p].cjk;
    };
    const bool anyOpen = std::any_of(touched.begin(), touched.end(), open);
    // A CJK keyword not in the title may be in that text. It has a CJK unit, and that text has
    // none the description lacks but through references other than the plain ones below.
    bool cjkPending = false;
    bool cjkOpen = false;
    for (int p : m_cjkPatterns) {
        if (seen[p] & (InTitle | InText))
            continue;
        cjkPending = true;
        if (!wide)
            break;
        const char16_t witness = m_patterns[p].witness;
        if (std::any_of(s, s + n, [witness](U u) { return char16_t(u) == witness; })) {
            cjkOpen = true;
            break;
        }
    }
    if (!anyOpen && !cjkPending)
        return false;
    if (!plain)
        return true;
    // No tags and no references: that text is the description itself, and the scan noted every
    // occurrence.
    if (spans.empty())
        return false;
    if (cjkOpen)
        return true;
    if (!anyOpen)
        return false;
    // The others are there only where the spans' removal joins the pieces around them: that
    // text is made (cheap, no references to decode) and read across each join.
    thread_local std::basic_string<U> text;
    thread_local std::vector<qsizetype> joins;
    // Pieces copied into room made once: appends, one call each, cost more than the copies.
    if (qsizetype(text.size()) < n)
        text.resize(std::size_t(n));
    joins.clear();
    U* into = text.data();
    qsizetype size = 0;
    qsizetype from = 0;
    for (const Span& span : spans) {
        std::copy(s + from, s + span.first, into + size);
        size += span.first - from;
        if (joins.empty() || joins.back() != size)
            joins.push_back(size);
        from = span.last + 1;
    }
    std::copy(s + from, s + n, into + size);
    size += n - from;
    for (int p : touched) {
        if (!open(p))
            continue;
        const char16_t* k = reinterpret_cast<const char16_t*>(m_folded[p].constData());
        const qsizetype length = m_patterns[p].length;
        const std::uint64_t pairs = m_pairs[std::size_t(p)];
        bool found = false;
        for (std::size_t j = 0; !found && j < joins.size(); ++j) {
            // An occurrence across the join holds the two units around it side by side.
            const qsizetype join = joins[j];
            if (join <= 0 || join >= size || !(pairs & pairBit(foldUnit(text[join - 1]), foldUnit(text[join]))))
                continue;
            const qsizetype first = std::max<qsizetype>(0, join - length + 1);
            const qsizetype last = std::min<qsizetype>(join - 1, size - length);
            for (qsizetype at = first; !found && at <= last; ++at) {
                qsizetype i = 0;
                while (i < length && foldUnit(text[at + i]) == k[i])
                    ++i;
                found = i == length;
            }
        }
        if (found)
            seen[p] |= InText;
    }
    return false;
}

namespace {

inline const char16_t* unitsOf(const QString& text)
{
    return reinterpret_cast<const char16_t*>(text.constData());
}

} // namespace

void WatchKeywordMatcher::decide(const QString& title, const QString& description, bool rule,
                                 std::vector<char>& answers) const
{
    thread_local std::vector<int> matched;
    decidePatterns(unitsOf(title), title.size(), unitsOf(description), description.size(), rule, matched);
    answers.assign(m_inputToPattern.size(), 0);
    for (int p : matched) {
        for (int i : m_patternInputs[p])
            answers[i] = 1;
    }
}

void WatchKeywordMatcher::inputsOf(const std::vector<int>& matched, std::vector<int>& inputs) const
{
    inputs.clear();
    for (int p : matched)
        inputs.insert(inputs.end(), m_patternInputs[p].begin(), m_patternInputs[p].end());
}

void WatchKeywordMatcher::MatchPatterns(const QString& title, const QString& description, std::vector<int>& patterns) const
{
    decidePatterns(unitsOf(title), title.size(), unitsOf(description), description.size(), true, patterns);
}

void WatchKeywordMatcher::MatchPatterns(const news::ItemText& title, const news::ItemText& description,
                                        std::vector<int>& patterns) const
{
    // UTF-8 bytes as many as the UTF-16 units: every one is ASCII, and is its own unit.
    const char* t = nullptr;
    const char* d = nullptr;
    qsizetype tn = 0;
    qsizetype dn = 0;
    if (!title.utf8(t, tn) || tn != title.size() || !description.utf8(d, dn) || dn != description.size()) {
        MatchPatterns(title.toString(), description.toString(), patterns);
        return;
    }
    decidePatterns(reinterpret_cast<const unsigned char*>(t), tn, reinterpret_cast<const unsigned char*>(d), dn, true,
                   patterns);
}

void WatchKeywordMatcher::MatchIndices(const QString& title, const QString& description, std::vector<int>& inputs) const
{
    thread_local std::vector<int> matched;
    MatchPatterns(title, description, matched);
    inputsOf(matched, inputs);
}

void WatchKeywordMatcher::MatchIndices(const news::ItemText& title, const news::ItemText& description,
                                       std::vector<int>& inputs) const
{
    thread_local std::vector<int> matched;
    MatchPatterns(title, description, matched);
    inputsOf(matched, inputs);
}

void WatchKeywordMatcher::Match(const QString& title, const QString& description, std::vector<char>& answers) const
{
    decide(title, description, true, answers);
}

void WatchKeywordMatcher::MatchWords(const QString& title, const QString& description, std::vector<char>& answers) const
{
    decide(title, description, false, answers);
}

WatchesKeywordMatcher::WatchesKeywordMatcher(const std::vector<QStringList>& keywordsByWatch)
    : m_counts(keywordsByWatch.size(), 0), m_hitWatches((keywordsByWatch.size() + 63) / 64, 0)
{
    QStringList all;
    std::vector<int> watchOf; // the watch of each keyword
    for (std::size_t w = 0; w < keywordsByWatch.size(); ++w) {
        all += keywordsByWatch[w];
        watchOf.insert(watchOf.end(), keywordsByWatch[w].size(), static_cast<int>(w));
    }
    if (all.isEmpty())
        return;
    auto matcher = std::make_shared<const WatchKeywordMatcher>(all);
    // Each distinct keyword's watches, one entry for each of a watch's keywords it stands for.
    m_patternWatchStart.reserve(std::size_t(matcher->patternCount()) + 1);
    for (int p = 0; p < matcher->patternCount(); ++p) {
        m_patternWatchStart.push_back(int(m_patternWatches.size()));
        for (int k : matcher->patternInputs(p))
            m_patternWatches.push_back(watchOf[std::size_t(k)]);
    }
    m_patternWatchStart.push_back(int(m_patternWatches.size()));
    m_matcher = std::move(matcher);
}

void WatchesKeywordMatcher::MatchItem(const QString& title, const QString& description, int index,
                                      WatchItemMatches& matches)
{
    if (!m_matcher)
        return;
    m_matcher->MatchPatterns(title, description, m_patterns);
    countWatches(index, matches);
}

void WatchesKeywordMatcher::MatchItem(const news::ItemText& title, const news::ItemText& description, int index,
                                      WatchItemMatches& matches)
{
    if (!m_matcher)
        return;
    m_matcher->MatchPatterns(title, description, m_patterns);
    countWatches(index, matches);
}

void WatchesKeywordMatcher::countWatches(int index, WatchItemMatches& matches)
{
    // Watches in their order, as the plain form lists them: one bit a watch, read in order
    // (a sort of the few watches hit costs more in its unforeseeable branches).
    const int* start = m_patternWatchStart.data();
    const int* watches = m_patternWatches.data();
    for (int p : m_patterns) {
        for (int x = start[p], end = start[p + 1]; x < end; ++x) {
            const int w = watches[x];
            ++m_counts[std::size_t(w)];
            m_hitWatches[std::size_t(w) >> 6] |= std::uint64_t(1) << (w & 63);
        }
    }
    for (std::size_t at = 0; at < m_hitWatches.size(); ++at) {
        for (std::uint64_t bits = m_hitWatches[at]; bits; bits &= bits - 1) {
            const int w = static_cast<int>(at * 64) + __builtin_ctzll(bits);
            matches[w].push_back({index, m_counts[w]});
            m_counts[w] = 0;
        }
        m_hitWatches[at] = 0;
    }
}

namespace {

// What the threads of one MatchItemsToWatches share. The helpers are detached and each holds it,
// so one that the machine starts late, after the work is done, still finds it whole: the caller
// waits for the work, not for every helper to have run. A helper reads the items and writes the
// answer only for a run or a watch it took, which the caller waits for.
struct SharedMatching {
    const news::RSSNewsList* items = nullptr;
    int count = 0;
    int runs = 0;
    int watches = 0;
    WatchItemMatches* matches = nullptr;
    std::optional<WatchesKeywordMatcher> matcher; // set before `ready`, unless making it failed
    std::vector<WatchItemMatches> runMatches;
    std::atomic<bool> ready{false};
    std::atomic<int> nextRun{0};
    std::atomic<int> doneRuns{0};
    std::atomic<int> nextWatch{0};
    std::atomic<int> doneWatches{0};
};

// The items go in runs of this many, each taken by whichever thread is free: on a busy machine
// a thread that waits for a processor holds back only the run it has, not a fixed share.
constexpr int kItemsPerRun = 250;

void shareMatching(SharedMatching& shared)
{
    shared.ready.wait(false, std::memory_order_acquire);
    if (!shared.matcher)
        return;
    WatchesKeywordMatcher m = *shared.matcher; // its own scratch state; the automaton is shared
    const int runs = shared.runs;
    for (int run = shared.nextRun.fetch_add(1, std::memory_order_relaxed); run < runs;
         run = shared.nextRun.fetch_add(1, std::memory_order_relaxed)) {
        const int end = std::min(shared.count, (run + 1) * kItemsPerRun);
        WatchItemMatches& out = shared.runMatches[std::size_t(run)];
        for (int i = run * kItemsPerRun; i < end; ++i)
            m.MatchItem(shared.items->at(i).title, shared.items->at(i).description, i, out);
        if (shared.doneRuns.fetch_add(1, std::memory_order_acq_rel) + 1 == runs)
            shared.doneRuns.notify_all();
    }
    // Each watch's lists of the runs join in run order, so it stays in item order, as one pass
    // gives it; the watches are shared out as the runs were.
    for (int done = shared.doneRuns.load(std::memory_order_acquire); done < runs;
         done = shared.doneRuns.load(std::memory_order_acquire))
        shared.doneRuns.wait(done, std::memory_order_acquire);
    const int watches = shared.watches;
    for (int w = shared.nextWatch.fetch_add(1, std::memory_order_relaxed); w < watches;
         w = shared.nextWatch.fetch_add(1, std::memory_order_relaxed)) {
        std::size_t total = 0;
        for (const WatchItemMatches& rm : shared.runMatches)
            total += rm[std::size_t(w)].size();
        auto& into = (*shared.matches)[std::size_t(w)];
        into.reserve(total);
        for (const WatchItemMatches& rm : shared.runMatches)
            into.insert(into.end(), rm[std::size_t(w)].begin(), rm[std::size_t(w)].end());
        if (shared.doneWatches.fetch_add(1, std::memory_order_acq_rel) + 1 == watches)
            shared.doneWatches.notify_all();
    }
}

// Helpers kept for the next call: a thread's start takes milliseconds on a busy or virtual
// machine, a large share of a call that decides a few thousand items. They are made as calls
// ask for them (never more than a call may use) and park between calls. Each takes a call's
// work on the caller's processors, so a caller held to fewer (`taskset`) is helped only there.
// Never destroyed: parked helpers outlive every caller, and the process ends with them parked.
class MatchingHelpers {
public:
    static MatchingHelpers& instance()
    {
        static auto* helpers = new MatchingHelpers;
        return *helpers;
    }
    // Offers the work to `helpers` threads; the share of one that cannot be made is left to the
    // caller and the others.
    void offer(const std::shared_ptr<SharedMatching>& work, int helpers)
    {
        std::vector<unsigned char> processors = platform::threadProcessorSet();
        std::unique_lock lock(m_lock);
        m_offers.push_back({work, std::move(processors), helpers});
        // Helpers busy with an earlier call are not counted: that call holds them.
        int parked = m_parked;
        for (; parked < helpers && m_threads < kMostThreads; ++parked) {
            try {
                std::thread([this] { serve(); }).detach();
                ++m_threads;
            } catch (const std::system_error&) {
                break;
            }
        }
        lock.unlock();
        m_wake.notify_all();
    }

    static constexpr int kMostThreads = 16;

private:
    struct Offer {
        std::shared_ptr<SharedMatching> work;
        std::vector<unsigned char> processors;
        int places = 0;
    };
    void serve()
    {
        pthread_setname_np(pthread_self(), "watch-match");
        std::vector<unsigned char> held;
        std::unique_lock lock(m_lock);
        for (;;) {
            ++m_parked;
            m_wake.wait(lock, [this] { return !m_offers.empty(); });
            --m_parked;
            Offer& front = m_offers.front();
            std::shared_ptr<SharedMatching> work = front.work;
            if (front.processors != held) {
                held = front.processors;
                platform::holdThreadToProcessors(held);
            }
            if (--front.places <= 0)
                m_offers.pop_front();
            lock.unlock();
            shareMatching(*work);
            work.reset();
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Offer> m_offers;
    int m_parked = 0;
    int m_threads = 0;
};

// The matcher of the last keyword lists asked for: the watches change seldom, and each refresh
// window asks again with the same lists, so their automaton is built once, not once a window.
WatchesKeywordMatcher lastMatcher(const std::vector<QStringList>& keywordsByWatch)
{
    static std::mutex lock;
    static std::vector<QStringList> keywords;
    static std::optional<WatchesKeywordMatcher> matcher;
    {
        std::lock_guard guard(lock);
        if (matcher && keywords == keywordsByWatch)
            return *matcher;
    }
    WatchesKeywordMatcher made(keywordsByWatch);
    std::lock_guard guard(lock);
    keywords = keywordsByWatch;
    matcher = made;
    return made;
}

} // namespace

WatchItemMatches MatchItemsToWatches(const std::vector<QStringList>& keywordsByWatch, const news::RSSNewsList& items)
{
    WatchItemMatches matches(keywordsByWatch.size());
    const int count = static_cast<int>(items.size());
    // A thread for every 500 items, up to one a processor: each run costs far more than a
    // thread's start, and the answers do not hang on how the runs were shared out.
    constexpr int kItemsPerThread = 500;
    constexpr int kMostThreads = MatchingHelpers::kMostThreads;
    const int cores = platform::usableProcessorCount();
    const int threads = std::min({kMostThreads, cores, count / kItemsPerThread});
    if (threads < 2 || matches.empty()) {
        WatchesKeywordMatcher matcher = lastMatcher(keywordsByWatch);
        for (int i = 0; i < count; ++i)
            matcher.MatchItem(items.at(i).title, items.at(i).description, i, matches);
        return matches;
    }
    auto shared = std::make_shared<SharedMatching>();
    shared->items = &items;
    shared->count = count;
    shared->runs = (count + kItemsPerRun - 1) / kItemsPerRun;
    shared->watches = static_cast<int>(matches.size());
    shared->matches = &matches;
    // The helpers start while the automaton is built; when no more can start, the others do it.
    MatchingHelpers::instance().offer(shared, threads - 1);
    try {
        shared->runMatches.assign(std::size_t(shared->runs), WatchItemMatches(keywordsByWatch.size()));
        shared->matcher.emplace(lastMatcher(keywordsByWatch));
    } catch (...) {
        // The helpers must not wait for an automaton that will not come.
        shared->matcher.reset();
        shared->ready.store(true, std::memory_order_release);
        shared->ready.notify_all();
        throw;
    }
    shared->ready.store(true, std::memory_order_release);
    shared->ready.notify_all();
    shareMatching(*shared);
    const int watches = static_cast<int>(matches.size());
    for (int done = shared->doneWatches.load(std::memory_order_acquire); done < watches;
         done = shared->doneWatches.load(std::memory_order_acquire))
        shared->doneWatches.wait(done, std::memory_order_acquire);
    return matches;
}

WatchItemMatches MatchItemsToWatchesOneByOne(const std::vector<QStringList>& keywordsByWatch,
                                             const news::RSSNewsList& items)
{
    WatchItemMatches matches(keywordsByWatch.size());
    for (std::size_t w = 0; w < keywordsByWatch.size(); ++w) {
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            const news::RSSNews& item = items.at(i);
            int n = 0;
            for (const QString& keyword : keywordsByWatch[w])
                n += WatchRuleMatches(keyword, item.title, item.description) ? 1 : 0;
            if (n > 0)
                matches[w].push_back({i, n});
        }
    }
    return matches;
}

} // namespace watch
