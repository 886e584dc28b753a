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
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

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
    return plainMarkupOf(s, n, opens.data(), closes.data(), spans);
}

template <typename U>
bool WatchKeywordMatcher::plainMarkupOf(const U* s, qsizetype n, const std::uint64_t* opens,
                                        const std::uint64_t* closes, std::vector<Span>& spans)
{
    spans.clear();
    const std::size_t words = std::size_t(n / 64 + 1);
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
    // The first marked unit at or after `from`, or n.
    auto next = [&](const std::uint64_t* bits, qsizetype from) -> qsizetype {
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

} // namespace

// Keywords of ASCII units alone that begin and end with a unit that is no boundary. Where one
// occurs with a boundary on both sides it begins where a word of the text begins and ends where
// one ends, and its words and separators are the text's, one for one (a run of word units or
// of separators in the text goes as far as it can, and so does each inside the keyword). So an
// ASCII text is read a word at a time, each word looked up once, in place of a walk of the
// automaton over every unit: most of a description is words the keywords share, and the walk's
// table is too large for the nearest cache.
struct WatchKeywordMatcher::WordIndex {
    // The flags of a keyword for one item.
    enum : std::uint8_t { Title = 1, Description = 2, Text = 4 };

    // The words of the keywords (ids from 0) and their separators (ids from `words` on). A
    // string's first 8 units and last 8 (zeros for those it lacks) and its length tell it from
    // every other of up to 16 units; longer ones are compared with `pool` too. The table is
    // sparse and its hash chosen so that few strings, if any, lie off their own slot: a lookup
    // is then one slot, and a word no keyword has mostly finds that slot free.
    struct Entry {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::uint32_t length = 0; // 0: a free slot
        std::int32_t id = -1;
    };
    std::vector<Entry> table;
    std::uint64_t multiplier = 0;
    int shift = 63;
    // When no two strings share a slot, a lookup is one load of `perfect` (the id at each slot,
    // or the count of strings where none is) and a comparison with `keys`, with no branch.
    struct Key {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::uint64_t length = 0; // 0 for the count's entry, which nothing matches
    };
    std::vector<std::int32_t> perfect;
    std::vector<Key> keys;
    std::uint64_t perfectMultiplier = 0;
    int perfectShift = 63;
    std::string pool;
    std::vector<std::uint32_t> at; // by id, in pool
    int words = 0;
    qsizetype longestSeparator = 0;
    // By word, and at `words` for a word no keyword has: the keyword that is that word alone
    // (or -1), and the row of `pairsOf` when a keyword of more words begins with it (else the
    // row at `words`, which holds no pair).
    std::vector<std::int32_t> single;
    std::vector<std::int32_t> row;
    // A word, the separator after it and the next word: the keyword of just those (or -1), and
    // those of more words that begin so (`count` of `longer` from `first`), compared unit by unit.
    struct Pair {
        std::int32_t two = -1;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    std::vector<Pair> pairs;
    std::vector<std::int32_t> longer;
    // The pairs whose separator is one unit, by that unit's place in `unitSlot` and the two
    // words' rows: a load where a hash and its probes would cost more than the words' own.
    // The place `units` (that of every other unit) holds no pair.
    std::array<std::int32_t, 128> unitSlot{};
    int units = 0;
    std::vector<std::int32_t> pairsOf; // ((unit * (words + 1)) + row) * (words + 1) + word -> pair, or -1
    // The others (and all when that table would be too large), by a hash of the three ids.
    struct Keyed {
        std::uint64_t key = ~std::uint64_t(0); // all ones: a free slot
        std::int32_t pair = -1;
    };
    std::vector<Keyed> keyed;
    int keyedShift = 63;
    std::vector<std::string> folded; // by pattern; empty for those read otherwise

    // 8 units from s (all readable), those from n on cleared.
    static std::uint64_t head8(const unsigned char* s, qsizetype n)
    {
        std::uint64_t v;
        std::memcpy(&v, s, 8);
        return v & (~std::uint64_t(0) >> (64 - 8 * std::min<qsizetype>(n, 8)));
    }
    // The last 8 of n units at s, or 0 for no more than 8 (s has 8 readable units).
    static std::uint64_t tail8(const unsigned char* s, qsizetype n)
    {
        std::uint64_t v;
        std::memcpy(&v, s + std::max<qsizetype>(n, 8) - 8, 8);
        return v & (std::uint64_t(0) - std::uint64_t(n > 8));
    }
    std::size_t slot(std::uint64_t head, std::uint64_t tail, qsizetype n) const
    {
        return std::size_t(((head ^ (tail * 0x9E3779B97F4A7C15ull) ^ std::uint64_t(n)) * multiplier) >> shift);
    }
    static std::uint64_t key(int word, int separator, int next)
    {
        return (std::uint64_t(word) << 42) | (std::uint64_t(separator) << 21) | std::uint64_t(next);
    }
    // The id of the string of n units at s (with 8 readable units after it), or -1.
    int find(const unsigned char* s, qsizetype n) const
    {
        const std::uint64_t head = head8(s, n);
        const std::uint64_t tail = tail8(s, n);
        const std::size_t mask = table.size() - 1;
        for (std::size_t i = slot(head, tail, n);; i = (i + 1) & mask) {
            const Entry& e = table[i];
            if (e.head == head && e.tail == tail && e.length == std::uint32_t(n) &&
                (n <= 16 || std::memcmp(pool.data() + at[std::size_t(e.id)], s, std::size_t(n)) == 0))
                return e.id;
            if (e.length == 0)
                return -1;
        }
    }
    // The ids (or -1) of the `count` words of s that begin at starts[i] and end before ends[i].
    void findWords(const unsigned char* s, const qsizetype* starts, const qsizetype* ends, std::size_t count,
                   std::int32_t* ids) const
    {
        if (perfect.empty()) {
            for (std::size_t i = 0; i < count; ++i)
                ids[i] = find(s + starts[i], ends[i] - starts[i]);
            return;
        }
        const std::int32_t* places = perfect.data();
        const Key* known = keys.data();
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* w = s + starts[i];
            const qsizetype n = ends[i] - starts[i];
            const std::uint64_t head = head8(w, n);
            const std::uint64_t tail = tail8(w, n);
            const std::int32_t c = places[std::size_t(((head ^ (tail * 0x9E3779B97F4A7C15ull) ^ std::uint64_t(n)) *
                                                      perfectMultiplier) >> perfectShift)];
            const Key& k = known[c];
            // By masks: a conditional here would be compiled to a branch the text decides.
            const std::uint64_t differ = (k.head ^ head) | (k.tail ^ tail) | (k.length ^ std::uint64_t(n));
            const std::int32_t same = -std::int32_t(differ == 0);
            std::int32_t id = (c & same) | ~same;
            if (n > 16 && id >= 0 && std::memcmp(pool.data() + at[std::size_t(c)], w, std::size_t(n)) != 0)
                id = -1;
            ids[i] = id;
        }
    }
    int findKeyed(std::uint64_t k) const
    {
        const std::size_t mask = keyed.size() - 1;
        for (std::size_t i = std::size_t((k * 0x9E3779B97F4A7C15ull) >> keyedShift);; i = (i + 1) & mask) {
            if (keyed[i].key == k)
                return keyed[i].pair;
            if (keyed[i].key == ~std::uint64_t(0))
                return -1;
        }
    }
    // Flags every keyword with an occurrence bounded on both sides in the folded text s (n
    // units, 16 readable after it; `bits`: one bit a unit that is no boundary), `occurrence`
    // (Title or Description); in the description also Text where it touches no unit `covered`
    // marks (none when that is null).
    void read(const unsigned char* s, qsizetype n, const std::uint64_t* bits, const std::uint64_t* covered,
              std::uint8_t occurrence, std::uint8_t* flags, std::vector<int>& touched) const;
};

namespace {

// The first set bit at or after `from`, or n; the bits from n on are clear.
inline qsizetype nextSet(const std::uint64_t* bits, qsizetype n, qsizetype from)
{
    if (from >= n)
        return n;
    const std::size_t words = std::size_t(n / 64 + 1);
    std::size_t k = std::size_t(from >> 6);
    std::uint64_t w = bits[k] & (~std::uint64_t(0) << (from & 63));
    while (!w) {
        if (++k >= words)
            return n;
        w = bits[k];
    }
    return std::min(n, qsizetype(k * 64) + __builtin_ctzll(w));
}

// The first clear bit at or after `from` (there is one at n).
inline qsizetype nextClear(const std::uint64_t* bits, qsizetype from)
{
    std::size_t k = std::size_t(from >> 6);
    std::uint64_t w = ~bits[k] & (~std::uint64_t(0) << (from & 63));
    while (!w)
        w = ~bits[++k];
    return qsizetype(k * 64) + __builtin_ctzll(w);
}

// An ASCII text A-Z folded into `into` (with 64 units of room after it), and one bit a unit of
// `words` (n / 64 + 2 of them) set on the units that are no boundary; with `opens`, one bit a
// unit there for each "<" and "&", and in `closes` for each ">". False when a unit is above ASCII.
template <typename U>
bool foldAscii(const U* s, qsizetype n, std::vector<unsigned char>& into, std::vector<std::uint64_t>& words,
               std::vector<std::uint64_t>* opens, std::vector<std::uint64_t>* closes)
{
    if (qsizetype(into.size()) < n + 64)
        into.resize(std::size_t(n + 64));
    const std::size_t count = std::size_t(n / 64 + 2);
    words.assign(count, 0);
    if (opens) {
        opens->assign(count, 0);
        closes->assign(count, 0);
    }
    unsigned char* out = into.data();
    std::uint64_t* w = words.data();
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i capitalFrom = _mm_set1_epi8('A' - 1), capitalTo = _mm_set1_epi8('Z' + 1);
    const __m128i digitFrom = _mm_set1_epi8('0' - 1), digitTo = _mm_set1_epi8('9' + 1);
    const __m128i letterFrom = _mm_set1_epi8('a' - 1), letterTo = _mm_set1_epi8('z' + 1);
    const __m128i low = _mm_set1_epi8(0x20), underscore = _mm_set1_epi8('_'), del = _mm_set1_epi8(0x7f);
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&');
    for (; i + 16 <= n; i += 16) {
        __m128i x;
        if constexpr (sizeof(U) == 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
            const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(short(0xff80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xffff)
                return false;
            x = _mm_packus_epi16(a, b);
        } else {
            x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(x))
                return false;
        }
        // Every unit is below 0x80 here, so the signed comparisons order them as they are.
        const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(x, capitalFrom), _mm_cmplt_epi8(x, capitalTo));
        const __m128i f = _mm_add_epi8(x, _mm_and_si128(capital, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), f);
        // No boundary: a digit, a letter, "_", a control unit or DEL (every other ASCII unit is one).
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(f, digitFrom), _mm_cmplt_epi8(f, digitTo));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(f, letterFrom), _mm_cmplt_epi8(f, letterTo));
        const __m128i other = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(f, underscore), _mm_cmplt_epi8(f, low)),
                                           _mm_cmpeq_epi8(f, del));
        const auto word = std::uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(digit, letter), other))));
        w[i >> 6] |= word << (i & 63);
        if (opens) {
            const auto o = std::uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lt), _mm_cmpeq_epi8(x, amp)))));
            const auto c = std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, gt))));
            (*opens)[std::size_t(i >> 6)] |= o << (i & 63);
            (*closes)[std::size_t(i >> 6)] |= c << (i & 63);
        }
    }
#endif
    const bool* bounds = asciiBoundaries().table.data();
    for (; i < n; ++i) {
        const char16_t u = char16_t(s[i]);
        if (u >= 128)
            return false;
        out[i] = static_cast<unsigned char>(foldUnit(u));
        const std::uint64_t bit = std::uint64_t(1) << (i & 63);
        if (!bounds[u])
            w[i >> 6] |= bit;
        if (opens && (u == u'<' || u == u'&'))
            (*opens)[std::size_t(i >> 6)] |= bit;
        else if (opens && u == u'>')
            (*closes)[std::size_t(i >> 6)] |= bit;
    }
    return true;
}

// Whether the n units at k (n >= 1) occur in the size units at s (16 readable after them).
bool containsUnits(const unsigned char* s, qsizetype size, const unsigned char* k, qsizetype n)
{
    if (n > size)
        return false;
    const qsizetype last = size - n; // the last place it may begin
#ifdef __SSE2__
    // Its first and last units, 16 places at a time: a place with both is compared whole.
    const __m128i first = _mm_set1_epi8(char(k[0]));
    const __m128i end = _mm_set1_epi8(char(k[n - 1]));
    for (qsizetype i = 0; i <= last; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + n - 1));
        for (unsigned m = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, end))));
             m; m &= m - 1) {
            const qsizetype at = i + __builtin_ctz(m);
            if (at > last)
                return false;
            if (std::memcmp(s + at, k, std::size_t(n)) == 0)
                return true;
        }
    }
    return false;
#else
    for (qsizetype at = 0; at <= last; ++at) {
        if (std::memcmp(s + at, k, std::size_t(n)) == 0)
            return true;
    }
    return false;
#endif
}

} // namespace

void WatchKeywordMatcher::WordIndex::read(const unsigned char* s, qsizetype n, const std::uint64_t* bits,
                                          const std::uint64_t* covered, std::uint8_t occurrence, std::uint8_t* flags,
                                          std::vector<int>& touched) const
{
    // The words first, where they begin and end, then their ids, then the keywords: each step
    // a loop of its own, with few branches that hang on the text.
    thread_local std::vector<qsizetype> starts, ends;
    thread_local std::vector<std::int32_t> ids;
    const std::size_t chunks = std::size_t(n / 64 + 1);
    if (starts.size() < std::size_t(n / 2 + 2)) {
        starts.resize(std::size_t(n / 2 + 2));
        ends.resize(std::size_t(n / 2 + 2));
        ids.resize(std::size_t(n / 2 + 2));
    }
    std::size_t count = 0;
    {
        qsizetype* first = starts.data();
        qsizetype* last = ends.data();
        std::size_t made = 0;
        std::uint64_t before = 0; // the last unit of the chunk before, as bit 63
        for (std::size_t k = 0; k < chunks; ++k) {
            const std::uint64_t w = bits[k];
            const std::uint64_t after = bits[k + 1] << 63;
            const qsizetype base = qsizetype(k * 64);
            for (std::uint64_t b = w & ~((w << 1) | (before >> 63)); b; b &= b - 1)
                first[count++] = base + __builtin_ctzll(b);
            // A word ends before a unit that is a boundary.
            for (std::uint64_t b = w & ~((w >> 1) | after); b; b &= b - 1)
                last[made++] = base + __builtin_ctzll(b) + 1;
            before = w;
        }
    }
    if (count == 0)
        return;
    findWords(s, starts.data(), ends.data(), count, ids.data());

    const bool* bounds = asciiBoundaries().table.data();
    const bool description = occurrence == Description;
    auto hit = [&](int p, qsizetype first, qsizetype last) {
        std::uint8_t& f = flags[p];
        if (!f)
            touched.push_back(p);
        f |= occurrence;
        if (description && !(f & Text) && (!covered || clearOf(covered, first, last)))
            f |= Text;
    };
    const std::int32_t* singles = single.data();
    const std::int32_t* rows = row.data();
    const std::int32_t* dense = pairsOf.empty() ? nullptr : pairsOf.data();
    const std::int32_t* slotOfUnit = unitSlot.data();
    const std::size_t width = std::size_t(words) + 1;
    const bool anyKeyed = !keyed.empty();
    // The row of the word before, and where it lies.
    int lead = words;
    qsizetype leadStart = 0;
    qsizetype leadEnd = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const qsizetype start = starts[i];
        const qsizetype end = ends[i];
        const int id = ids[i];
        const int word = id < 0 ? words : id;
        const qsizetype gap = start - leadEnd;
        const int unit = gap == 1 ? slotOfUnit[s[leadEnd]] : units;
        int pair = dense ? dense[(std::size_t(unit) * width + std::size_t(lead)) * width + std::size_t(word)] : -1;
        if (pair < 0 && anyKeyed && lead != words && id >= 0 && gap <= longestSeparator) {
            const int separator = find(s + leadEnd, gap);
            if (separator >= 0)
                pair = findKeyed(key(lead, separator, id));
        }
        if (pair >= 0) [[unlikely]] {
            const Pair& p = pairs[std::size_t(pair)];
            if (p.two >= 0)
                hit(p.two, leadStart, end - 1);
            for (std::uint32_t j = p.first; j < p.first + p.count; ++j) {
                const std::string& k = folded[std::size_t(longer[j])];
                const qsizetype to = leadStart + qsizetype(k.size());
                if (to <= n && std::memcmp(s + leadStart, k.data(), k.size()) == 0 && (to == n || bounds[s[to]]))
                    hit(longer[j], leadStart, to - 1);
            }
        }
        if (singles[word] >= 0) [[unlikely]]
            hit(singles[word], start, end - 1);
        lead = rows[word];
        leadStart = start;
        leadEnd = end;
    }
}

std::shared_ptr<const WatchKeywordMatcher::WordIndex> WatchKeywordMatcher::indexWords(const std::vector<QString>& folded,
                                                                                      std::vector<int>& irregular)
{
    auto index = std::make_shared<WordIndex>();
    index->folded.resize(folded.size());
    const bool* bounds = asciiBoundaries().table.data();
    // The words and the separators, numbered apart.
    std::unordered_map<std::string, int> wordIds, separatorIds;
    std::vector<std::string> words, separators;
    // Each keyword read so: its words and separators, by id, in turn.
    std::vector<std::pair<int, std::vector<int>>> parts;
    for (std::size_t p = 0; p < folded.size(); ++p) {
        const QString& k = folded[p];
        if (std::any_of(k.begin(), k.end(), [](QChar c) { return c.unicode() >= 128; }))
            continue; // never in an ASCII text
        if (bounds[k.front().unicode()] || bounds[k.back().unicode()]) {
            irregular.push_back(int(p));
            continue;
        }
        std::string bytes = k.toStdString();
        std::vector<int> ofThis;
        for (std::size_t from = 0; from < bytes.size();) {
            const bool boundary = bounds[static_cast<unsigned char>(bytes[from])];
            std::size_t to = from + 1;
            while (to < bytes.size() && bounds[static_cast<unsigned char>(bytes[to])] == boundary)
                ++to;
            auto& ids = boundary ? separatorIds : wordIds;
            auto& strings = boundary ? separators : words;
            auto [it, added] = ids.emplace(bytes.substr(from, to - from), int(strings.size()));
            if (added)
                strings.push_back(it->first);
            ofThis.push_back(it->second);
            from = to;
        }
        index->folded[p] = std::move(bytes);
        parts.emplace_back(int(p), std::move(ofThis));
    }
    // Ids go into the keys of `keyed` in 21 bits.
    if (parts.empty() || words.size() + separators.size() >= (std::size_t(1) << 21))
        return nullptr;

    index->words = int(words.size());
    std::vector<std::string> strings = words;
    strings.insert(strings.end(), separators.begin(), separators.end());
    struct Key {
        std::uint64_t head, tail;
        qsizetype n;
    };
    std::vector<Key> keys;
    for (const std::string& s : strings) {
        const std::string padded = s + std::string(8, '\0');
        const auto* u = reinterpret_cast<const unsigned char*>(padded.data());
        keys.push_back({WordIndex::head8(u, qsizetype(s.size())), WordIndex::tail8(u, qsizetype(s.size())), qsizetype(s.size())});
        index->at.push_back(std::uint32_t(index->pool.size()));
        index->pool += s;
    }
    const std::size_t size = std::max<std::size_t>(256, std::bit_ceil(strings.size() * 8));
    index->shift = 64 - std::countr_zero(size);
    // Of a few fixed odd multipliers (the answers must not hang on chance), the one that leaves
    // the fewest strings off their slot.
    std::vector<std::uint8_t> taken(size);
    std::size_t fewest = strings.size() + 1;
    std::uint64_t best = 0;
    std::uint64_t m = 0xff51afd7ed558ccdull;
    for (int attempt = 0; attempt < 64 && fewest > 0; ++attempt, m = m * 0x5851f42d4c957f2dull + 0x14057b7ef767814full) {
        index->multiplier = m | 1;
        std::fill(taken.begin(), taken.end(), 0);
        std::size_t off = 0;
        for (const Key& k : keys) {
            std::uint8_t& t = taken[index->slot(k.head, k.tail, k.n)];
            off += t;
            t = 1;
        }
        if (off < fewest) {
            fewest = off;
            best = index->multiplier;
        }
    }
    index->multiplier = best;
    // The smallest table of one string a slot that some fixed multiplier makes.
    for (std::size_t perfectSize = std::max<std::size_t>(256, std::bit_ceil(strings.size() * 8));
         perfectSize <= (std::size_t(1) << 16) && index->perfect.empty(); perfectSize *= 2) {
        index->perfectShift = 64 - std::countr_zero(perfectSize);
        std::vector<std::int32_t> places(perfectSize, std::int32_t(strings.size()));
        std::uint64_t pm = 0x9fb21c651e98df25ull;
        for (int attempt = 0; attempt < 64 && index->perfect.empty();
             ++attempt, pm = pm * 0x5851f42d4c957f2dull + 0x14057b7ef767814full) {
            index->perfectMultiplier = pm | 1;
            std::fill(places.begin(), places.end(), std::int32_t(strings.size()));
            bool clash = false;
            for (std::size_t id = 0; id < keys.size() && !clash; ++id) {
                const std::size_t at = std::size_t(((keys[id].head ^ (keys[id].tail * 0x9E3779B97F4A7C15ull) ^
                                                     std::uint64_t(keys[id].n)) * index->perfectMultiplier) >>
                                                   index->perfectShift);
                clash = places[at] != std::int32_t(strings.size());
                places[at] = std::int32_t(id);
            }
            if (!clash)
                index->perfect = places;
        }
    }
    if (!index->perfect.empty()) {
        for (const Key& k : keys)
            index->keys.push_back({k.head, k.tail, std::uint64_t(k.n)});
        index->keys.push_back({});
    }
    index->table.assign(size, {});
    for (std::size_t id = 0; id < keys.size(); ++id) {
        std::size_t i = index->slot(keys[id].head, keys[id].tail, keys[id].n);
        while (index->table[i].length)
            i = (i + 1) & (size - 1);
        index->table[i] = {keys[id].head, keys[id].tail, std::uint32_t(keys[id].n), std::int32_t(id)};
    }

    // Separators of one unit get a slot of the dense table while it stays small.
    const int w = index->words;
    const std::size_t width = std::size_t(w) + 1;
    index->unitSlot.fill(-1);
    int units = 0;
    for (const std::string& sep : separators) {
        index->longestSeparator = std::max(index->longestSeparator, qsizetype(sep.size()));
        if (sep.size() == 1)
            index->unitSlot[static_cast<unsigned char>(sep[0])] = units++;
    }
    const bool dense = units > 0 && std::size_t(units + 1) * width * width <= (std::size_t(1) << 17);
    if (!dense)
        units = 0;
    for (std::int32_t& unit : index->unitSlot) {
        if (unit < 0 || !dense)
            unit = units;
    }
    index->units = units;
    index->single.assign(width, -1);
    index->row.assign(width, w);
    std::map<std::uint64_t, std::pair<int, std::vector<int>>> begun; // by the key of its three ids
    for (const auto& [p, ofThis] : parts) {
        if (ofThis.size() == 1) {
            index->single[std::size_t(ofThis[0])] = p;
            continue;
        }
        index->row[std::size_t(ofThis[0])] = ofThis[0];
        auto it = begun.try_emplace(WordIndex::key(ofThis[0], ofThis[1], ofThis[2]), -1, std::vector<int>()).first;
        if (ofThis.size() == 3)
            it->second.first = p;
        else
            it->second.second.push_back(p);
    }
    if (dense)
        index->pairsOf.assign(std::size_t(units + 1) * width * width, -1);
    std::vector<std::pair<std::uint64_t, int>> keyed;
    for (auto& [k, b] : begun) {
        WordIndex::Pair pair;
        pair.two = b.first;
        // Those of more words in the order of their patterns.
        std::sort(b.second.begin(), b.second.end());
        pair.first = std::uint32_t(index->longer.size());
        pair.count = std::uint32_t(b.second.size());
        index->longer.insert(index->longer.end(), b.second.begin(), b.second.end());
        const int id = int(index->pairs.size());
        index->pairs.push_back(pair);
        const int first = int(k >> 42);
        const int separator = int((k >> 21) & ((1u << 21) - 1));
        const int next = int(k & ((1u << 21) - 1));
        const std::string& sep = separators[std::size_t(separator)];
        if (dense && sep.size() == 1) {
            const int unit = index->unitSlot[static_cast<unsigned char>(sep[0])];
            // (every unit of one is below `units`)
            index->pairsOf[(std::size_t(unit) * width + std::size_t(first)) * width + std::size_t(next)] = id;
        } else {
            // Looked up by the separator's id among all the strings.
            keyed.emplace_back(WordIndex::key(first, w + separator, next), id);
        }
    }
    if (!keyed.empty()) {
        const std::size_t keyedSize = std::max<std::size_t>(16, std::bit_ceil(keyed.size() * 4));
        index->keyed.assign(keyedSize, {});
        index->keyedShift = 64 - std::countr_zero(keyedSize);
        for (const auto& [k, id] : keyed) {
            std::size_t i = std::size_t((k * 0x9E3779B97F4A7C15ull) >> index->keyedShift);
            while (index->keyed[i].key != ~std::uint64_t(0))
                i = (i + 1) & (keyedSize - 1);
            index->keyed[i] = {k, id};
        }
    }
    return index;
}

WatchKeywordMatcher::WatchKeywordMatcher(const QStringList& keywords, bool words)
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
    if (words) {
        m_words = indexWords(folded, m_irregular);
        if (m_words && !m_irregular.empty()) {
            QStringList irregular;
            for (int p : m_irregular)
                irregular << folded[std::size_t(p)];
            m_irregularMatcher = std::shared_ptr<const WatchKeywordMatcher>(new WatchKeywordMatcher(irregular, false));
        }
        if (!m_words)
            m_irregular.clear();
    }
    m_folded = std::move(folded);
    std::vector<int> out(nodes);
    for (int node = 0; node < nodes; ++node)
        out[node] = m_term[node] >= 0 ? node : m_dict[node];
    // Capitals read as their small letters: the scan folds by the table.
    for (char16_t u = u'A'; u <= u'Z'; ++u)
        m_asciiClass[u] = m_asciiClass[u + 32];
    for (int u = 0; u < 128 && m_padUnit < 0; ++u) {
        if (m_asciiClass[std::size_t(u)] == 0)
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
    m_next.clear();
    m_next.shrink_to_fit();
}

int WatchKeywordMatcher::classOf(char16_t u) const
{
    if (u < 128)
        return m_asciiClass[u];
    auto it = m_otherClass.find(u);
    return it == m_otherClass.end() ? 0 : it->second;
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
    if (rule && m_words && decideWords(title, titleSize, description, descriptionSize, matched))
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
bool WatchKeywordMatcher::decideWords(const U* title, qsizetype titleSize, const U* description,
                                      qsizetype descriptionSize, std::vector<int>& matched) const
{
    thread_local std::vector<unsigned char> t, d, text;
    thread_local std::vector<std::uint64_t> titleWords, descriptionWords, opens, closes, covered;
    thread_local std::vector<Span> spans;
    thread_local std::vector<std::uint8_t> flags; // all clear between items
    thread_local std::vector<int> touched, open;
    if (!foldAscii(title, titleSize, t, titleWords, nullptr, nullptr) ||
        !foldAscii(description, descriptionSize, d, descriptionWords, &opens, &closes) ||
        !plainMarkupOf(description, descriptionSize, opens.data(), closes.data(), spans))
        return false;
    // The text without tags is the description less the spans: an occurrence clear of them is in it.
    const bool cut = !spans.empty();
    if (cut)
        coverSpans(spans, descriptionSize, covered);
    if (flags.size() < m_patterns.size())
        flags.resize(m_patterns.size(), 0);
    touched.clear();
    const WordIndex& index = *m_words;
    index.read(t.data(), titleSize, titleWords.data(), nullptr, WordIndex::Title, flags.data(), touched);
    index.read(d.data(), descriptionSize, descriptionWords.data(), cut ? covered.data() : nullptr,
               WordIndex::Description, flags.data(), touched);
    // A word of the title is in the text test's title too; one of the description only where the
    // text without tags, or the title, holds it anywhere.
    open.clear();
    for (int p : touched) {
        const std::uint8_t f = flags[std::size_t(p)];
        flags[std::size_t(p)] = 0;
        if (f & (WordIndex::Title | WordIndex::Text))
            matched.push_back(p);
        else
            open.push_back(p);
    }
    if (!open.empty()) {
        if (qsizetype(text.size()) < descriptionSize + 64)
            text.resize(std::size_t(descriptionSize + 64));
        qsizetype size = 0;
        qsizetype from = 0;
        for (const Span& span : spans) {
            std::memcpy(text.data() + size, d.data() + from, std::size_t(span.first - from));
            size += span.first - from;
            from = span.last + 1;
        }
        std::memcpy(text.data() + size, d.data() + from, std::size_t(descriptionSize - from));
        size += descriptionSize - from;
        for (int p : open) {
            const std::string& k = index.folded[std::size_t(p)];
            const auto* units = reinterpret_cast<const unsigned char*>(k.data());
            const qsizetype n = qsizetype(k.size());
            if (containsUnits(t.data(), titleSize, units, n) || containsUnits(text.data(), size, units, n))
                matched.push_back(p);
        }
    }
    // CJK keywords and the others above ASCII cannot be in these texts; those that begin or
    // end with a separator are left to their own automaton.
    if (m_irregularMatcher) {
        thread_local std::vector<int> theirs;
        m_irregularMatcher->decidePatterns(title, titleSize, description, descriptionSize, true, theirs);
        for (int q : theirs)
            matched.push_back(m_irregular[std::size_t(q)]);
    }
    return true;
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
        bool found = false;
        for (std::size_t j = 0; !found && j < joins.size(); ++j) {
            const qsizetype first = std::max<qsizetype>(0, joins[j] - length + 1);
            const qsizetype last = std::min<qsizetype>(joins[j] - 1, size - length);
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

void WatchKeywordMatcher::MatchIndices(const QString& title, const QString& description, std::vector<int>& inputs) const
{
    thread_local std::vector<int> matched;
    decidePatterns(unitsOf(title), title.size(), unitsOf(description), description.size(), true, matched);
    inputsOf(matched, inputs);
}

void WatchKeywordMatcher::MatchIndices(const news::ItemText& title, const news::ItemText& description,
                                       std::vector<int>& inputs) const
{
    // UTF-8 bytes as many as the UTF-16 units: every one is ASCII, and is its own unit.
    const char* t = nullptr;
    const char* d = nullptr;
    qsizetype tn = 0;
    qsizetype dn = 0;
    if (!title.utf8(t, tn) || tn != title.size() || !description.utf8(d, dn) || dn != description.size()) {
        MatchIndices(title.toString(), description.toString(), inputs);
        return;
    }
    thread_local std::vector<int> matched;
    decidePatterns(reinterpret_cast<const unsigned char*>(t), tn, reinterpret_cast<const unsigned char*>(d), dn, true,
                   matched);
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
    for (std::size_t w = 0; w < keywordsByWatch.size(); ++w) {
        all += keywordsByWatch[w];
        m_watchOf.insert(m_watchOf.end(), keywordsByWatch[w].size(), static_cast<int>(w));
    }
    if (!all.isEmpty())
        m_matcher = std::make_shared<const WatchKeywordMatcher>(all);
}

void WatchesKeywordMatcher::MatchItem(const QString& title, const QString& description, int index,
                                      WatchItemMatches& matches)
{
    if (!m_matcher)
        return;
    m_matcher->MatchIndices(title, description, m_inputs);
    countWatches(index, matches);
}

void WatchesKeywordMatcher::MatchItem(const news::ItemText& title, const news::ItemText& description, int index,
                                      WatchItemMatches& matches)
{
    if (!m_matcher)
        return;
    m_matcher->MatchIndices(title, description, m_inputs);
    countWatches(index, matches);
}

void WatchesKeywordMatcher::countWatches(int index, WatchItemMatches& matches)
{
    // Watches in their order, as the plain form lists them: one bit a watch, read in order
    // (a sort of the few watches hit costs more in its unforeseeable branches).
    for (int k : m_inputs) {
        const int w = m_watchOf[k];
        ++m_counts[w];
        m_hitWatches[std::size_t(w) >> 6] |= std::uint64_t(1) << (w & 63);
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

} // namespace

WatchItemMatches MatchItemsToWatches(const std::vector<QStringList>& keywordsByWatch, const news::RSSNewsList& items)
{
    WatchItemMatches matches(keywordsByWatch.size());
    const int count = static_cast<int>(items.size());
    // A thread for every 500 items, up to one a processor: each run costs far more than a
    // thread's start, and the answers do not hang on how the runs were shared out.
    constexpr int kItemsPerThread = 500;
    constexpr int kMostThreads = 16;
    const int cores = platform::usableProcessorCount();
    const int threads = std::min({kMostThreads, cores, count / kItemsPerThread});
    if (threads < 2 || matches.empty()) {
        WatchesKeywordMatcher matcher(keywordsByWatch);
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
    try {
        for (int t = 1; t < threads; ++t)
            std::thread([shared] { shareMatching(*shared); }).detach();
    } catch (const std::system_error&) {
    }
    try {
        shared->runMatches.assign(std::size_t(shared->runs), WatchItemMatches(keywordsByWatch.size()));
        shared->matcher.emplace(keywordsByWatch);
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
