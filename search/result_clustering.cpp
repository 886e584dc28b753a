#include "search/result_clustering.h"

#include "platform/sysinfo.h"
#include "watch/keyword_tree.h"
#include "watch/stop_words.h"
#include "watch/text_segmentation.h"

#include <QChar>
#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace search {

using watch::IdList;
using watch::IdSpan;
using watch::PAT_CLUSTER;
using watch::PAT_NODE;
using watch::PAT_TREE;

int SearchClusterList::CountKeywords() const
{
    int total = 0;
    for (const PAT_CLUSTER& c : clusters)
        total += 1 + int(c.next.size());
    return total;
}

SearchClusterList& GetClusterList()
{
    static SearchClusterList list;
    return list;
}

bool LooksLikeCjkText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); i += 3) {
        const char16_t c = text[i].unicode();
        if ((c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
            (c >= 0xFE30 && c <= 0xFE4F))
            return true;
    }
    return false;
}

bool IsClusterNumeral(char32_t c)
{
    return c == U' ' || watch::IsNumeralChar(c);
}

int MinimumDocumentCount(int rows)
{
    return rows >= 300 ? 3 : (rows >= 50 ? 2 : 1);
}

void CapitaliseWords(QString& text, bool wide)
{
    auto separator = [wide](QChar c) {
        return c == QLatin1Char(' ') || (wide && (c == QLatin1Char('.') || c == QLatin1Char(',')));
    };
    if (text.isEmpty())
        return;
    text[0] = text[0].toUpper();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (separator(text[i]) && i + 1 < text.size()) {
            text[i + 1] = text[i + 1].toUpper();
            ++i; // an upper-cased character is never itself a separator
        }
    }
}

namespace {

// Helper threads for one clustering, made once and handed its parallel steps in turn: each step
// is cut into parts that the helpers and the calling thread take as they come free, so a step
// ends on time even when the helpers are slow to start on a busy machine.
class Crew {
public:
    explicit Crew(unsigned helpers)
    {
        for (unsigned k = 0; k < helpers; ++k)
            m_threads.emplace_back([this] { work(); });
    }
    ~Crew()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Hands the parts to the helpers; `part` lives until finish().
    void start(std::size_t parts, const std::function<void(std::size_t)>& part)
    {
        if (m_leftOpen) { // the last clustering's leftovers, freed by now as a rule
            m_leftOpen = false;
            finish();
            m_leftovers = nullptr;
        }
        bool sleeping;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_part = &part;
            m_parts = parts;
            m_next.store(0, std::memory_order_relaxed);
            ++m_job;
            m_jobSeen.store(m_job, std::memory_order_release);
            sleeping = m_sleeping > 0;
        }
        // Helpers still looking for the step find it without a wake-up call.
        if (sleeping)
            m_wake.notify_all();
    }
    // Takes the parts no helper took, then waits for those they did.
    void finish()
    {
        takeParts();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finishing = true;
        m_done.wait(lock, [this] { return m_busy == 0; });
        m_finishing = false;
        m_part = nullptr;
    }
    // Frees what a clustering leaves on a helper after it returned: destroying its records and
    // tree was a long serial stretch at its end. The next step waits for it.
    void freeLater(std::shared_ptr<void> leftovers)
    {
        m_leftovers = std::move(leftovers);
        start(1, m_freeLeftovers);
        m_leftOpen = true;
    }
    // Wakes sleeping helpers to look for a step that is about to come, and has those still
    // looking look on as long again: waking takes them longer than the caller's preparations
    // for the first step of a clustering or a serial stretch between two steps.
    void wake()
    {
        bool sleeping;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wakeCalls.fetch_add(1, std::memory_order_relaxed);
            sleeping = m_sleeping > 0;
        }
        if (sleeping)
            m_wake.notify_all();
    }
    void run(std::size_t parts, const std::function<void(std::size_t)>& part)
    {
        start(parts, part);
        finish();
    }
    watch::PartRunner runner()
    {
        return [this](std::size_t parts, const std::function<void(std::size_t)>& part) { run(parts, part); };
    }

private:
    void takeParts()
    {
        for (std::size_t i = m_next.fetch_add(1, std::memory_order_relaxed); i < m_parts;
             i = m_next.fetch_add(1, std::memory_order_relaxed))
            (*m_part)(i);
    }
    void work()
    {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (!m_stop && m_job == seen) {
                // The steps follow each other closely and a sleeping helper wakes late on a busy
                // machine: look for the next one a while before sleeping.
                lock.unlock();
                auto until = std::chrono::steady_clock::now() + kLookBeforeSleep;
                std::uint64_t calls = m_wakeCalls.load(std::memory_order_relaxed);
                for (unsigned k = 1; m_jobSeen.load(std::memory_order_acquire) == seen; ++k) {
                    if (k % 64 == 0) {
                        const auto now = std::chrono::steady_clock::now();
                        if (const std::uint64_t c = m_wakeCalls.load(std::memory_order_relaxed); c != calls) {
                            calls = c;
                            until = now + kLookBeforeSleep;
                        } else if (now >= until) {
                            break;
                        }
                    }
                    pause();
                }
                lock.lock();
            }
            bool woken = false;
            while (!m_stop && m_job == seen && !woken) {
                const std::uint64_t calls = m_wakeCalls.load(std::memory_order_relaxed);
                ++m_sleeping;
                m_wake.wait(lock);
                --m_sleeping;
                woken = m_wakeCalls.load(std::memory_order_relaxed) != calls;
            }
            if (m_stop)
                return;
            if (m_job == seen) // woken ahead of a step: look for it before sleeping again
                continue;
            seen = m_job;
            if (!m_part) // that step ended before this helper woke
                continue;
            ++m_busy;
            lock.unlock();
            takeParts();
            lock.lock();
            if (--m_busy == 0 && m_finishing)
                m_done.notify_all();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    const std::function<void(std::size_t)>* m_part = nullptr;
    std::size_t m_parts = 0;
    std::atomic<std::size_t> m_next{0};
    std::uint64_t m_job = 0;
    std::atomic<std::uint64_t> m_jobSeen{0}; // m_job, for the helpers' look before they sleep
    static constexpr std::chrono::microseconds kLookBeforeSleep{500};
    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }
    int m_busy = 0;
    int m_sleeping = 0;     // helpers waiting on m_wake
    std::atomic<std::uint64_t> m_wakeCalls{0}; // wake(), read by sleeping and looking helpers
    bool m_finishing = false; // the caller waits on m_done
    bool m_stop = false;
    std::shared_ptr<void> m_leftovers;
    bool m_leftOpen = false;
    const std::function<void(std::size_t)> m_freeLeftovers = [this](std::size_t) { m_leftovers.reset(); };
};

Crew& sharedCrew(unsigned helpers)
{
    static Crew crew(helpers);
    return crew;
}

// One row's phrases: each thread's own tree, its room kept from row to row and from one
// clustering to the next.
PAT_TREE& rowTree()
{
    thread_local PAT_TREE tree;
    return tree;
}

// The code point at the start and at the end of a text (a surrogate pair read as one).
char32_t firstCodePoint(const QString& s)
{
    if (s.size() >= 2 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

char32_t lastCodePoint(const QString& s)
{
    const qsizetype n = s.size();
    if (n >= 2 && s[n - 1].isLowSurrogate() && s[n - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(s[n - 2], s[n - 1]);
    return s[n - 1].unicode();
}

bool letterOrNumeral(char32_t c)
{
    return QChar::isLetter(c) || IsClusterNumeral(c);
}

// Step 4's document count: keys by Find, phrases by FindPrefix with a blank behind them.
int documentCount(const PAT_TREE& tree, const PAT_CLUSTER& c)
{
    if (c.kind == PAT_CLUSTER::KindKey) {
        const PAT_NODE* node = tree.Find(c.text);
        return node ? node->keyResultCount : 0;
    }
    int inner = 0;
    const PAT_NODE* node = tree.FindPrefixWithSpace(c.text, inner);
    if (!node)
        return 0;
    return inner == 1 ? node->prefixResultCount : node->keyResultCount;
}

bool isKana(QChar c)
{
    return c.unicode() >= 0x3040 && c.unicode() <= 0x30FF;
}

bool isCjkPunctuation(QChar c)
{
    return c.unicode() >= 0x3000 && c.unicode() <= 0x303F;
}

bool rejected(const PAT_CLUSTER& c, int d, int lastIndex, const QString& query, const PAT_TREE& tree,
              const watch::StopWordSets& sw)
{
    const QString& s = c.text;
    const qsizetype n = s.size();
    if (n == 0)
        return true;
    // 1. Numerals only.
    if (std::all_of(s.begin(), s.end(), [](QChar ch) { return IsClusterNumeral(ch.unicode()); }))
        return true;
    // 2. In too many of the rows. Every row after the first a near-duplicate leaves no divisor:
    // any term found at all is then in all of them.
    if (lastIndex > 0 ? double(d) / lastIndex > 0.8 : d > 0)
        return true;
    // 3. Edges that are neither letters nor numerals.
    if (!letterOrNumeral(firstCodePoint(s)) || !letterOrNumeral(lastCodePoint(s)))
        return true;
    // 4. Digit forms.
    auto asciiDigit = [](QChar ch) { return ch.unicode() >= '0' && ch.unicode() <= '9'; };
    if (n == 2 ? asciiDigit(s[0]) && s[1].unicode() > 0xFF : asciiDigit(s[n - 1]))
        return true;
    // 5. The query itself.
    if (s == query)
        return true;
    // 6. Languages.
    const char16_t c0 = s[0].unicode();
    if (c0 >= 0x0401 && c0 <= 0x0451)
        return sw.rus.IsStopWord(s);
    if (c0 > 0xFF) {
        if (std::any_of(s.begin(), s.end(), isKana)) {
            if (n <= 1 || isCjkPunctuation(s[1]) || isCjkPunctuation(s[n - 2]))
                return true;
            return sw.jp.IsStopWord(s);
        }
        return sw.cht.IsStopWord(s) || watch::HasChineseStopCharAtEdge(s) || watch::IsChineseStopTerm(s, tree) ||
               sw.chs.IsStopWord(s) || sw.kr.IsStopWord(s);
    }
    return watch::IsLatinStopWord(sw, s) || sw.en.IsStopPhrase(s) || watch::IsEnglishEdForm(s);
}

// Inserts a text's phrases into the per-row tree: CJK phrases by every character suffix, others
// by their word suffixes.
void addPhrases(PAT_TREE& tree, const QString& text)
{
    for (const QString& phrase : watch::SplitIntoPhrases(text)) {
        if (phrase.isEmpty())
            continue;
        if (LooksLikeCjkText(phrase))
            tree.AddCharSuffixes(phrase);
        else
            tree.AddWordSuffixes(phrase);
    }
}

// The common bits of two sets of `n` words. std::popcount is a library call on the baseline
// x86-64 target: a second version uses the processor's count where it has one.
__attribute__((target_clones("popcnt", "default"))) int commonBits(const std::uint64_t* a, const std::uint64_t* b,
                                                                    std::size_t n)
{
    int c = 0;
    for (std::size_t i = 0; i < n; ++i)
        c += __builtin_popcountll(a[i] & b[i]);
    return c;
}

// Result lists as bit sets, side by side, for counting common rows with a few word operations;
// the caller numbers the rows the sets are laid over. Only a list that holds each row once, in ascending order, is
// `exact` (what the keyword tree keeps); the others are counted over the lists.
class RowSets {
public:
    static constexpr int kMaxWords = (kLastClusterRow + 64) / 64;
    explicit RowSets(int rows) : m_words(std::size_t(std::min(kMaxWords, (rows + 63) / 64))) {}

    static bool isExact(IdSpan ids, std::size_t words)
    {
        int previous = -1;
        for (const int v : ids) {
            if (v <= previous || std::size_t(v) >= words * 64)
                return false;
            previous = v;
        }
        return true;
    }
    std::size_t words() const { return m_words; }
    // Empty, its sets laid over `laidWords` words of rows renumbered by the caller.
    void clear(std::size_t laidWords)
    {
        m_bits.clear();
        m_exact.clear();
        m_laid = laidWords;
    }
    // Adds a list as the next set, its rows at their numbers in `laidAt` (every row of an exact
    // list has one there).
    void add(const IdList& ids, const std::vector<int>& laidAt)
    {
        const std::size_t at = m_bits.size();
        m_bits.resize(at + m_laid, 0);
        const bool exact = isExact(ids, m_words);
        m_exact.push_back(exact);
        if (exact)
            for (const int v : ids) {
                const int l = laidAt[std::size_t(v)];
                m_bits[at + (std::size_t(l) >> 6)] |= std::uint64_t(1) << (l & 63);
            }
    }
    // The rows common to sets a and b (lists `la` and `lb`).
    int common(std::size_t a, const IdList& la, std::size_t b, const IdList& lb) const
    {
        if (!m_exact[a] || !m_exact[b])
            return watch::CountCommonIds(la, lb);
        return commonBits(m_bits.data() + a * m_laid, m_bits.data() + b * m_laid, m_laid);
    }

private:
    std::size_t m_words;
    std::size_t m_laid = 0;
    std::vector<std::uint64_t> m_bits;
    std::vector<char> m_exact;
};

// One row's keys as its own tree holds them, in its pre-order, with what the merge hands on of
// each: the tree itself goes back to counting the next row.
class RowKeys {
public:
    // The keyword tree is built in this many parts side by side, a key's part told by its first
    // unit (PAT_TREE::JoinParts).
    static constexpr std::size_t kParts = 32;
    static std::size_t partOf(char16_t first) { return std::size_t((std::uint32_t(first) * 0x9E3779B1u) >> 27); }
    // The parts, the busiest first as the first letters of words in Latin-script text make them:
    // the threads take them in this order, so none is left with a big part at the end.
    static const std::array<std::uint8_t, kParts>& partsBusiestFirst()
    {
        static const std::array<std::uint8_t, kParts> order = [] {
            // Share of words (in tenths of a percent) that begin with a..z.
            static constexpr int kFirstLetter[26] = {117, 44, 52, 32, 28, 40, 16, 42, 73, 5,  9,  24, 38,
                                                     23,  76, 43, 2,  28, 67, 160, 12, 8, 55, 1, 8,  1};
            std::array<int, kParts> weight{};
            for (int c = 0; c < 26; ++c) {
                weight[partOf(char16_t(u'a' + c))] += 4 * kFirstLetter[c];
                weight[partOf(char16_t(u'A' + c))] += kFirstLetter[c];
            }
            std::array<std::uint8_t, kParts> o{};
            for (std::size_t k = 0; k < kParts; ++k)
                o[k] = std::uint8_t(k);
            std::stable_sort(o.begin(), o.end(), [&](std::uint8_t a, std::uint8_t b) { return weight[a] > weight[b]; });
            return o;
        }();
        return order;
    }

    // A row without keys.
    void clear()
    {
        m_keys.clear();
        m_byPart.clear();
        m_partStart.fill(0);
    }
    void take(const PAT_TREE& own)
    {
        m_units.clear();
        m_keys.clear();
        std::array<std::uint32_t, kParts + 1> counts{};
        for (const PAT_NODE* x : own.PreOrderOf(own.Header())) {
            const std::size_t part = x->key.isEmpty() ? 0 : partOf(x->key[0].unicode());
            m_keys.push_back({std::uint32_t(m_units.size()), std::uint32_t(x->key.size()), x->keyScore, x->frequency,
                              x->firstCjk(), std::uint32_t(m_keys.size()), std::uint32_t(part)});
            ++counts[part + 1];
            m_units.insert(m_units.end(), x->key.utf16(), x->key.utf16() + x->key.size());
        }
        // The keys part by part, each part's in the row's order.
        for (std::size_t k = 1; k <= kParts; ++k)
            counts[k] += counts[k - 1];
        m_partStart = counts;
        m_byPart.resize(m_keys.size());
        for (const Key& key : m_keys)
            m_byPart[counts[key.part]++] = key;
    }
    // Adds the row's keys of each part to the counts of the parts.
    void addPartLoads(std::array<std::atomic<std::uint32_t>, kParts>& loads) const
    {
        for (std::size_t k = 0; k < kParts; ++k)
            if (m_partStart[k + 1] != m_partStart[k])
                loads[k].fetch_add(m_partStart[k + 1] - m_partStart[k], std::memory_order_relaxed);
    }
    // PAT_NODE::MergeInto of the row's tree.
    void mergeInto(PAT_TREE& tree, int resultIndex) const
    {
        for (const Key& k : m_keys)
            tree.InsertKeyForResult(resultIndex, QStringView(m_units.data() + k.at, qsizetype(k.length)), k.score,
                                    k.frequency, k.cjkAt);
    }
    // The same for the keys of one part, into that part's tree.
    void mergeIntoPart(PAT_TREE& part, std::size_t k, int resultIndex) const
    {
        for (std::uint32_t j = m_partStart[k]; j < m_partStart[k + 1]; ++j) {
            const Key& key = m_byPart[j];
            part.InsertKeyForResultInPart(std::uint64_t(resultIndex) << 32 | key.position, resultIndex,
                                          QStringView(m_units.data() + key.at, qsizetype(key.length)), key.score,
                                          key.frequency, key.cjkAt);
        }
    }

private:
    struct Key {
        std::uint32_t at, length;
        float score;
        int frequency;
        int cjkAt;
        std::uint32_t position; // in the row's order
        std::uint32_t part;
    };
    std::vector<char16_t> m_units;
    std::vector<Key> m_keys;
    std::vector<Key> m_byPart;
    std::array<std::uint32_t, kParts + 1> m_partStart{};
};

// Whether the near-duplicate marking would mark no row, told without its tree. A part that marks
// a row is at least ShortestMarkingPrefix units long and starts a word in both descriptions (the
// marking tree holds their lower-cased word suffixes, piece by piece), so when no two rows have
// an equal window of that length at a word start, no pair reaches the marking. False where it
// cannot tell: a description that goes in by its CJK key text, or two rows with such a window;
// the marking itself then decides. Sets every row's length as the marking does.
bool provesNoNearDuplicates(const std::vector<const QString*>& descs, std::vector<watch::ResultTextEntry>& marks)
{
    bool cjk = false;
    for (std::size_t i = 0; i < descs.size(); ++i) {
        const QString& d = *descs[i];
        if (!d.isEmpty() && LooksLikeCjkText(d))
            return false;
        marks[i].length = int(d.size());
        cjk = cjk || watch::ContainsCjk(d);
    }
    const std::size_t g = std::size_t(watch::ShortestMarkingPrefix(marks, 0.5, 8, cjk));
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    struct Window {
        const char16_t* at = nullptr; // into a row's description, which lives as long as the table
        std::uint64_t hash = 0;
        int row = -1;
    };
    // Open addressing over at most one window a word start (or a unit, in a text cut into
    // pieces), at most half full: sized by the units, it was several times larger than the
    // windows need and outgrew the caches.
    std::size_t windows = 0;
    for (const QString* d : descs) {
        if (std::size_t(d->size()) < g)
            continue;
        if (d->size() > watch::kMaxTreePieceLength) { // its pieces may start anywhere
            windows += std::size_t(d->size());
            continue;
        }
        const char16_t* u = QStringView(*d).utf16();
        windows += 1;
        for (qsizetype k = 1; k < d->size(); ++k)
            windows += (u[k - 1] == u' ' || u[k - 1] == u'\t') && u[k] != u' ' && u[k] != u'\t';
    }
    std::size_t capacity = 64;
    while (capacity < 2 * windows + 2)
        capacity *= 2;
    std::vector<Window> table(capacity);
    const std::size_t mask = capacity - 1;
    // The window at `at` of `row` with its hash: false when another row has it.
    auto put = [&](const char16_t* at, std::uint64_t h, int row) {
        for (std::size_t slot = std::size_t((h ^ (h >> 29)) * 0x9E3779B97F4A7C15ull >> 32) & mask;;
             slot = (slot + 1) & mask) {
            Window& w = table[slot];
            if (!w.at) {
                w = {at, h, row};
                return true;
            }
            if (w.hash != h)
                continue;
            bool same = true;
            for (std::size_t k = 0; k < g && same; ++k)
                same = fold(w.at[k]) == fold(at[k]);
            if (same)
                return w.row == row; // a row that holds a part twice is no duplicate of itself
        }
    };
    // Window hashes from prefix hashes: each piece is read once, whatever the window length.
    constexpr std::uint64_t kBase = 0x100000001B3ull;
    std::uint64_t baseToG = 1;
    for (std::size_t k = 0; k < g; ++k)
        baseToG *= kBase;
    std::vector<std::uint64_t> prefix;
    // The windows at the word starts of a piece: false when another row has one of them.
    auto scan = [&](QStringView piece, int row) {
        const char16_t* u = piece.utf16();
        const std::size_t n = std::size_t(piece.size());
        prefix.resize(n + 1);
        prefix[0] = 0;
        for (std::size_t k = 0; k < n; ++k)
            prefix[k + 1] = prefix[k] * kBase + fold(u[k]);
        bool blankBefore = false;
        for (std::size_t at = 0; at + g <= n; ++at) {
            const bool blank = u[at] == u' ' || u[at] == u'\t';
            if ((at == 0 || (blankBefore && !blank)) && !put(u + at, prefix[at + g] - prefix[at] * baseToG, row))
                return false;
            blankBefore = blank;
        }
        return true;
    };
    for (std::size_t i = 0; i < descs.size(); ++i) {
        const QString& d = *descs[i];
        if (std::size_t(d.size()) < g)
            continue;
        if (d.size() <= watch::kMaxTreePieceLength) {
            if (!scan(d, int(i)))
                return false;
            continue;
        }
        // Views into the row's text, not copies: the table keeps pointers into what it scanned.
        for (QStringView piece : watch::CutLongPieceViews(d))
            if (!scan(piece, int(i)))
                return false;
    }
    return true;
}

bool firstAtMostLatin1(const QString& s)
{
    return !s.isEmpty() && s[0].unicode() <= 0xFF;
}

// A union into a sub-keyword of a group's root, left until the clusters are chosen: most
// sub-keywords are never published, and choosing reads no sub-keyword's rows.
struct PendingUnion {
    std::size_t cluster; // in the grouped list
    std::size_t sub;     // in its chain
    const IdList* source;
};

// GroupLinkedTerms; with `pending`, the unions into the roots' sub-keywords are listed there
// rather than made (their sources stay in `selected`).
std::vector<PAT_CLUSTER> groupLinkedTerms(std::vector<PAT_CLUSTER>& selected, std::vector<PendingUnion>* pending)
{
    // 7. Grouping terms whose keyword sets overlap by more than half of each.
    const std::size_t count = selected.size();
    // Every text of a term with sub-keywords and of its sub-keywords as a number: two keyword
    // sets meet as bit sets, and a root finds its sub-keywords and its parts by number.
    QHash<QString, int> textIds;
    auto idOf = [&](const QString& text) {
        const auto at = textIds.constFind(text);
        if (at != textIds.constEnd())
            return *at;
        const int id = int(textIds.size());
        textIds.insert(text, id);
        return id;
    };
    std::vector<int> termId(count, -1);
    std::vector<std::vector<int>> chainIds(count); // the numbers of a term's sub-keywords, in chain order
    std::vector<std::size_t> withChain;
    for (std::size_t i = 0; i < count; ++i) {
        if (selected[i].next.empty())
            continue;
        withChain.push_back(i);
        termId[i] = idOf(selected[i].text);
        for (const PAT_CLUSTER& sub : selected[i].next)
            chainIds[i].push_back(idOf(sub.text));
    }
    const std::size_t texts = textIds.size();
    const std::size_t words = (texts + 63) / 64;
    std::vector<std::uint64_t> sets(withChain.size() * words, 0);
    std::vector<int> setSize(withChain.size(), 0);
    for (std::size_t s = 0; s < withChain.size(); ++s) {
        std::uint64_t* w = sets.data() + s * words;
        auto put = [&](int id) {
            std::uint64_t& word = w[std::size_t(id) >> 6];
            const std::uint64_t bit = std::uint64_t(1) << (id & 63);
            setSize[s] += (word & bit) == 0;
            word |= bit;
        };
        put(termId[withChain[s]]);
        for (const int id : chainIds[withChain[s]])
            put(id);
    }
    std::vector<std::vector<std::size_t>> links(count);
    for (std::size_t a = 0; a < withChain.size(); ++a) {
        const std::uint64_t* wa = sets.data() + a * words;
        for (std::size_t b = a + 1; b < withChain.size(); ++b) {
            const std::uint64_t* wb = sets.data() + b * words;
            const int common = commonBits(wa, wb, words);
            if (common * 2 > setSize[a] && common * 2 > setSize[b]) {
                links[withChain[a]].push_back(withChain[b]);
                links[withChain[b]].push_back(withChain[a]);
            }
        }
    }
    for (auto& l : links)
        std::sort(l.begin(), l.end());
    std::vector<char> walked(count, 0), reached(count, 0);
    std::vector<PAT_CLUSTER> clusters;
    clusters.reserve(count);
    std::size_t pendingFrom = 0; // the current group's first pending union
    std::vector<std::size_t> listed;
    std::vector<char> inList(count, 0);
    // Iterative depth-first walk: a term's links in order, each newly listed term walked at once.
    auto walk = [&](std::size_t start) {
        struct Frame {
            std::size_t term;
            std::size_t next;
        };
        std::vector<Frame> stack{{start, 0}};
        walked[start] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next >= links[f.term].size()) {
                stack.pop_back();
                continue;
            }
            const std::size_t u = links[f.term][f.next++];
            if (!inList[u]) {
                inList[u] = 1;
                listed.push_back(u);
            }
            if (!walked[u]) {
                walked[u] = 1;
                stack.push_back({u, 0});
            }
        }
    };
    // The root's chain by text number: where each text first stands in it (-1: not in it).
    std::vector<int> chainAt(texts, -1);
    std::vector<int> rootChain; // the numbers of the root's chain, in its order
    std::vector<char> isPart(texts, 0);
    std::vector<int> partIds;
    auto markParts = [&](const QString& text) {
        for (const QString& part : text.split(QLatin1Char(','))) {
            const auto at = textIds.constFind(part);
            if (at != textIds.constEnd() && !isPart[std::size_t(*at)]) {
                isPart[std::size_t(*at)] = 1;
                partIds.push_back(*at);
            }
        }
    };
    auto indexChain = [&] {
        for (std::size_t k = 0; k < rootChain.size(); ++k)
            if (chainAt[std::size_t(rootChain[k])] < 0)
                chainAt[std::size_t(rootChain[k])] = int(k);
    };
    // A union into a sub-keyword of the root, at once or left to the caller.
    auto unite = [&](PAT_CLUSTER& root, std::size_t k, const IdList& source) {
        if (pending)
            pending->push_back({clusters.size(), k, &source});
        else
            watch::UnionIdLists(source, root.next[k].ids);
    };
    // The root absorbs a member of its group.
    auto absorb = [&](PAT_CLUSTER& root, const PAT_CLUSTER& m, std::size_t member) {
        if (!root.ids.empty() && !m.ids.empty())
            watch::UnionIdLists(m, root);
        const int mId = termId[member];
        if (chainAt[std::size_t(mId)] >= 0) {
            // The member's own text leaves the root's chain; the unions left for later follow
            // their sub-keywords to their new places.
            std::vector<std::size_t> movedTo(rootChain.size(), SIZE_MAX);
            std::size_t kept = 0;
            for (std::size_t k = 0; k < rootChain.size(); ++k) {
                chainAt[std::size_t(rootChain[k])] = -1;
                if (rootChain[k] == mId)
                    continue;
                if (kept != k) {
                    root.next[kept] = std::move(root.next[k]);
                    rootChain[kept] = rootChain[k];
                }
                movedTo[k] = kept++;
            }
            root.next.resize(kept);
            rootChain.resize(kept);
            indexChain();
            if (pending) {
                std::size_t w = pendingFrom;
                for (std::size_t r = pendingFrom; r < pending->size(); ++r) {
                    PendingUnion u = (*pending)[r];
                    if (movedTo[u.sub] == SIZE_MAX)
                        continue;
                    u.sub = movedTo[u.sub];
                    (*pending)[w++] = u;
                }
                pending->resize(w);
            }
        }
        // The root's text changes only after the member's sub-keywords are taken.
        const std::vector<int>& ids = chainIds[member];
        for (std::size_t k = 0; k < m.next.size(); ++k) {
            const PAT_CLUSTER& z = m.next[k];
            const std::size_t zId = std::size_t(ids[k]);
            if (isPart[zId])
                continue;
            if (chainAt[zId] >= 0) {
                unite(root, std::size_t(chainAt[zId]), z.ids);
                continue;
            }
            PAT_CLUSTER copy;
            copy.text = z.text;
            copy.weight = z.weight;
            copy.length = z.length;
            copy.kind = z.kind;
            copy.ids = z.ids;
            chainAt[zId] = int(root.next.size());
            rootChain.push_back(int(zId));
            root.next.push_back(std::move(copy));
        }
        root.text += QLatin1Char(',') + m.text;
        root.length = int(root.text.size());
        markParts(m.text);
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (reached[i])
            continue;
        if (links[i].empty()) {
            reached[i] = 1;
            clusters.push_back(std::move(selected[i]));
            continue;
        }
        listed.clear();
        walk(i);
        for (const std::size_t m : listed)
            reached[m] = 1;
        reached[i] = 1;
        // Every term of a group stands in one group only: the root is moved, not copied.
        const std::size_t first = listed.front();
        PAT_CLUSTER root = std::move(selected[first]);
        rootChain = chainIds[first];
        indexChain();
        markParts(root.text);
        pendingFrom = pending ? pending->size() : 0;
        for (std::size_t j = 1; j < listed.size(); ++j)
            absorb(root, selected[listed[j]], listed[j]);
        for (const int id : rootChain)
            chainAt[std::size_t(id)] = -1;
        for (const int id : partIds)
            isPart[std::size_t(id)] = 0;
        partIds.clear();
        clusters.push_back(std::move(root));
    }

    return clusters;
}

} // namespace

std::vector<PAT_CLUSTER> GroupLinkedTerms(std::vector<PAT_CLUSTER> selected)
{
    return groupLinkedTerms(selected, nullptr);
}

void PresentClusters(std::vector<PAT_CLUSTER>& clusters)
{
    // 8. Presentation of the first 30.
    for (std::size_t i = 0; i < clusters.size() && i < 30; ++i) {
        PAT_CLUSTER& c = clusters[i];
        if (firstAtMostLatin1(c.text)) {
            CapitaliseWords(c.text, true);
            CapitaliseWords(c.text, false);
        }
        if (c.next.size() > 9)
            c.next.resize(9);
        for (PAT_CLUSTER& sub : c.next)
            if (firstAtMostLatin1(sub.text))
                CapitaliseWords(sub.text, false);
    }

}

std::vector<std::size_t> SelectFinalClusters(const std::vector<PAT_CLUSTER>& clusters)
{
    // 9. Final selection: no cluster whose text stands in another's, refilled to 20.
    std::vector<std::size_t> taken;
    std::size_t nextCandidate = 0;
    auto refill = [&] {
        while (taken.size() < 20 && nextCandidate < clusters.size())
            taken.push_back(nextCandidate++);
    };
    refill();
    for (;;) {
        bool dropped = false;
        for (std::size_t a = 0; a < taken.size();) {
            bool aDropped = false;
            for (std::size_t b = a + 1; b < taken.size();) {
                const PAT_CLUSTER& ca = clusters[taken[a]];
                const PAT_CLUSTER& cb = clusters[taken[b]];
                if (firstAtMostLatin1(ca.text)) {
                    if (watch::IsSubTerm(ca.length, cb.length, ca.text, cb.text)) {
                        taken.erase(taken.begin() + std::ptrdiff_t(b));
                        dropped = true;
                        continue;
                    }
                    if (watch::IsSubTerm(cb.length, ca.length, cb.text, ca.text)) {
                        taken.erase(taken.begin() + std::ptrdiff_t(a));
                        dropped = aDropped = true;
                        break;
                    }
                }
                if (ca.length == cb.length && ca.text == cb.text) {
                    taken.erase(taken.begin() + std::ptrdiff_t(b));
                    dropped = true;
                    continue;
                }
                ++b;
            }
            if (!aDropped)
                ++a;
        }
        if (!dropped)
            break;
        refill();
    }

    return taken;
}

std::vector<PAT_CLUSTER> ClusterSearchResults(const std::vector<const SearchResultRow*>& rows, const QString& query,
                                              const watch::StopWordSets& stopWords)
{
    const int n = int(rows.size());
    if (n < kMinClusterRows)
        return {};
    const int taking = std::min(n, kLastClusterRow + 1);
    auto shownText = [&](int i, bool title) -> const QString& {
        const SearchResultRow& r = *rows[std::size_t(i)];
        const std::size_t e = std::size_t(qBound(0, r.shownEngine, kRowEngineSlots - 1));
        return title ? r.title[e] : r.description[e];
    };

    // 1. Near-duplicate marking by the descriptions. Most result sets hold no pair that could be
    // marked, which a look at their word windows proves; the others are marked with the tree, on
    // a second thread: the phrases of each row (step 2) do not hang on it, only which rows merge
    // into the keyword tree.
    std::vector<watch::ResultTextEntry> marks(static_cast<std::size_t>(taking));
    auto markNearDuplicates = [&] {
        PAT_TREE d;
        bool cjk = false;
        for (int i = 0; i < taking; ++i) {
            const QString& desc = shownText(i, false);
            if (LooksLikeCjkText(desc) && !desc.isEmpty()) {
                QStringList keys;
                int length = 0;
                watch::MakeCjkKeyText(desc, keys, length, int(desc.size()));
                if (!keys.isEmpty() && !keys.last().isEmpty()) {
                    d.AddResultCharSuffixes(keys.last(), i);
                    marks[std::size_t(i)].length = int(keys.last().size());
                    cjk = cjk || watch::ContainsCjk(keys.last());
                }
            } else {
                d.AddResultWordSuffixes(desc, i);
                marks[std::size_t(i)].length = int(desc.size());
                cjk = cjk || watch::ContainsCjk(desc);
            }
        }
        // The marking reads the lists of prefixes of 8 characters or more only, and of those
        // only prefixes long enough to mark a text of the table.
        constexpr int kNearDuplicateMinLength = 8;
        constexpr double kNearDuplicateRatio = 0.5;
        const int shortest = watch::ShortestMarkingPrefix(marks, kNearDuplicateRatio, kNearDuplicateMinLength, cjk);
        d.Header()->BuildIdLists(d, 16 * shortest);
        d.Header()->GroupResults(marks, kNearDuplicateRatio, kNearDuplicateMinLength);
    };

    // 2. The keyword tree of the rows that are no near-duplicates. Each row's phrases are
    // counted in a tree of their own, rows in order on the threads at hand; their keys are
    // merged into the one tree row by row, in order (the tree's shape hangs on it), as soon as
    // a row is counted and the marks are known.
    const unsigned cores = unsigned(platform::usableProcessorCount());
    // Up to seven helpers: every parallel step is cut into 16 to 40 parts, which eight threads
    // still share out evenly, and a helper that starts late only takes fewer of them.
    const unsigned helpers = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 7u);
    // The process's crew, made on the first clustering and kept: starting threads for each one
    // costs more than several of its steps. A clustering that finds it in use makes its own.
    static std::mutex sharedCrewUse;
    std::unique_lock<std::mutex> crewUse(sharedCrewUse, std::try_to_lock);
    std::optional<Crew> ownCrew;
    Crew& crew = crewUse.owns_lock() ? sharedCrew(helpers) : ownCrew.emplace(helpers);
    crew.wake();
    // The rows' keys, the process's own while this clustering holds its crew: their room is kept
    // from one clustering to the next.
    static std::vector<RowKeys> sharedRowKeys;
    std::vector<RowKeys> ownRowKeys;
    std::vector<RowKeys>& rowKeys = crewUse.owns_lock() ? sharedRowKeys : ownRowKeys;
    if (rowKeys.size() < std::size_t(taking))
        rowKeys.resize(std::size_t(taking));
    std::unique_ptr<std::atomic<bool>[]> counted(new std::atomic<bool>[std::size_t(taking)]);
    for (int i = 0; i < taking; ++i)
        counted[std::size_t(i)].store(false, std::memory_order_relaxed);
    std::atomic<int> nextRow{0};
    // The keys of the rows counted so far, part by part: the parts are taken busiest first.
    std::array<std::atomic<std::uint32_t>, RowKeys::kParts> partLoad;
    for (auto& load : partLoad)
        load.store(0, std::memory_order_relaxed);
    auto countRow = [&](PAT_TREE& p, int i) {
        const QString& title = shownText(i, true);
        const QString& desc = shownText(i, false);
        if (!title.isEmpty() || !desc.isEmpty()) {
            p.Clear();
            addPhrases(p, title);
            addPhrases(p, desc);
            PAT_NODE* h = p.Header();
            h->SumFrequencies(p);
            const int m = h->MaxFrequency(p);
            h->SetRelativeFrequency(p, m);
            rowKeys[std::size_t(i)].take(p);
            rowKeys[std::size_t(i)].addPartLoads(partLoad);
        } else {
            rowKeys[std::size_t(i)].clear();
        }
        counted[std::size_t(i)].store(true, std::memory_order_release);
    };
    auto countRows = [&] {
        PAT_TREE& p = rowTree();
        for (int i = nextRow.fetch_add(1, std::memory_order_relaxed); i < taking;
             i = nextRow.fetch_add(1, std::memory_order_relaxed))
            countRow(p, i);
    };
    // 1 and 2 side by side: most result sets hold no near-duplicates, so the rows are merged as
    // if none were marked while a helper (or this thread, where none came) tries to prove it.
    // Where the proof fails, that tree is dropped and the marking decides.
    std::vector<const QString*> descs(static_cast<std::size_t>(taking));
    for (int i = 0; i < taking; ++i)
        descs[std::size_t(i)] = &shownText(i, false);
    enum : int { kProofOpen, kProven, kNotProven };
    std::atomic<bool> proofTaken{false};
    std::atomic<int> proof{kProofOpen};
    auto tryProof = [&] {
        if (!proofTaken.exchange(true, std::memory_order_acq_rel))
            proof.store(provesNoNearDuplicates(descs, marks) ? kProven : kNotProven, std::memory_order_release);
    };
    // The rows waited for are counted by whoever waits while rows are left to count.
    auto waitCounted = [&](PAT_TREE& p, int i) {
        while (!counted[std::size_t(i)].load(std::memory_order_acquire)) {
            const int j = nextRow.fetch_add(1, std::memory_order_relaxed);
            if (j < taking)
                countRow(p, j);
            else
                std::this_thread::yield();
        }
    };
    // The keyword tree in parts by the keys' first units, each part row by row in order on
    // whichever thread takes it: one thread's inserts into one tree wait on memory at nearly
    // every step, and were the longest stretch of a clustering.
    std::vector<std::unique_ptr<PAT_TREE>> parts(RowKeys::kParts);
    for (auto& part : parts)
        part = PAT_TREE::MakePart();
    // The part with the most keys counted so far, among those nobody took (before the first
    // rows are counted, by the letters' shares); the parts taken last, once every row is
    // counted, are then the smallest, and no thread is left with a big one at the end.
    std::mutex claimUse;
    std::array<bool, RowKeys::kParts> claimed{};
    auto claimPart = [&]() -> std::size_t {
        const std::lock_guard lock(claimUse);
        std::size_t best = RowKeys::kParts;
        std::uint32_t bestLoad = 0;
        for (const std::uint8_t k : RowKeys::partsBusiestFirst()) {
            const std::uint32_t load = partLoad[k].load(std::memory_order_relaxed);
            if (!claimed[k] && (best == RowKeys::kParts || load > bestLoad)) {
                best = k;
                bestLoad = load;
            }
        }
        if (best < RowKeys::kParts)
            claimed[best] = true;
        return best;
    };
    auto mergeParts = [&] {
        PAT_TREE& p = rowTree(); // for the rows this thread counts while the next one to merge is not ready
        for (std::size_t k = claimPart(); k < parts.size(); k = claimPart()) {
            for (int i = 0; i < taking; ++i) {
                waitCounted(p, i);
                if (proof.load(std::memory_order_acquire) == kNotProven)
                    return;
                rowKeys[std::size_t(i)].mergeIntoPart(*parts[k], k, i);
            }
        }
    };
    const std::function<void(std::size_t)> countingPart = [&](std::size_t) {
        tryProof();
        mergeParts();
    };
    crew.start(helpers, countingPart);
    mergeParts();
    crew.finish();
    tryProof();
    while (proof.load(std::memory_order_acquire) == kProofOpen)
        std::this_thread::yield();
    const bool merged = proof.load(std::memory_order_acquire) == kProven;
    auto tree = std::make_unique<PAT_TREE>();
    int lastIndex = taking - 1;
    if (merged) {
        tree->JoinParts(parts);
    } else {
        PAT_TREE p;
        std::fill(marks.begin(), marks.end(), watch::ResultTextEntry());
        std::thread marking(markNearDuplicates);
        countRows();
        marking.join();
        lastIndex = 0;
        for (int i = 0; i < taking; ++i) {
            waitCounted(p, i);
            if (marks[std::size_t(i)].nearDuplicate)
                continue;
            lastIndex = i;
            rowKeys[std::size_t(i)].mergeInto(*tree, i);
        }
    }
    PAT_TREE& t = *tree;

    // 3. Scoring and candidates, on the tree's nodes laid out in the order the passes walk.
    // The rows' keys and the emptied parts are freed with the rest, after the clustering.
    t.LayOutInPreOrder();
    // That was long enough for the helpers to sleep: they wake while the orders are made.
    crew.wake();
    PAT_NODE* th = t.Header();
    {
        // The scores and the lists in the same parts: they write different fields of the nodes
        // and share only the tree's orders and WordAlone answers, made before.
        t.PrepareForSharedReading(crew.runner());
        th->BuildIdLists(t, crew.runner(), true);
    }
    crew.wake(); // the helpers look on through the serial fold
    th->FoldWordBoundaryCounts(t);
    th->MarkWeakTerms(t, 0.5, 0.04, crew.runner());
    th->MarkCoveredSubphrases(t, crew.runner());
    const int mode = MinimumDocumentCount(n);
    th->ComputeWeights(t, n, mode, mode, crew.runner());
    std::vector<PAT_CLUSTER> candidates;
    th->CollectKeywords(t, candidates, 1, crew.runner());
    {
        // By weight, equal weights in collection order: the weights sorted with their places,
        // each record moved once.
        std::vector<std::pair<float, std::uint32_t>> order(candidates.size());
        for (std::size_t i = 0; i < candidates.size(); ++i)
            order[i] = {candidates[i].weight, std::uint32_t(i)};
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<PAT_CLUSTER> sorted;
        sorted.reserve(candidates.size());
        for (const auto& [weight, i] : order)
            sorted.push_back(std::move(candidates[i]));
        candidates = std::move(sorted);
    }

    // 4. The filters.
    // Each candidate on its own, in parts on the crew: the tree and the stop words are only read.
    std::vector<PAT_CLUSTER> accepted;
    {
        std::vector<char> keep(candidates.size(), 0);
        constexpr std::size_t kFilterParts = 16;
        crew.run(kFilterParts, [&](std::size_t part) {
            const std::size_t to = candidates.size() * (part + 1) / kFilterParts;
            for (std::size_t i = candidates.size() * part / kFilterParts; i < to; ++i)
                keep[i] = !rejected(candidates[i], documentCount(t, candidates[i]), lastIndex, query, t, stopWords);
        });
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (keep[i])
                accepted.push_back(std::move(candidates[i]));
    }
    candidates.clear();

    // 5. Near-synonyms absorbed, then the sub-keywords. Each term's result list is looked up
    // once rather than for every pair.
    struct Lookup {
        IdSpan ids;
        int count = 0;
        bool found = false;
        bool exact = false; // found through its rows (RowSets::isExact)
    };
    const std::size_t rowWords = RowSets(taking).words();
    std::vector<Lookup> looked(accepted.size());
    constexpr std::size_t kLookupParts = 16;
    crew.run(kLookupParts, [&](std::size_t part) {
        const std::size_t to = accepted.size() * (part + 1) / kLookupParts;
        for (std::size_t i = accepted.size() * part / kLookupParts; i < to; ++i) {
            looked[i].found = watch::LookUpTermResults(t, accepted[i], looked[i].ids, looked[i].count) && looked[i].count > 0;
            if (looked[i].found)
                looked[i].exact = RowSets::isExact(looked[i].ids, rowWords);
        }
    });
    auto share = [&](std::size_t a, std::size_t b) {
        if (!looked[a].found || !looked[b].found)
            return false;
        // The common rows are at most the shorter list: skip the count when that cannot reach.
        const double shorter = double(std::min(looked[a].ids.size(), looked[b].ids.size()));
        if (shorter + 1e-9 < 0.8 * std::max(looked[a].count, looked[b].count))
            return false;
        // Never two exact lists: those meet through their rows below.
        const double common = watch::CountCommonIds(looked[a].ids, looked[b].ids);
        return common / looked[a].count >= 0.8 && common / looked[b].count >= 0.8;
    };
    std::vector<char> absorbed(accepted.size(), 0);
    std::vector<PAT_CLUSTER> selected;
    // A term absorbs only terms that hold 80% of its rows, so that hold one of any few rows of
    // its list (all but the 80% less one): the exact lists are found through those rows and met
    // as bit sets; the others are tested pair by pair.
    const std::size_t terms = accepted.size();
    std::vector<std::uint32_t> inexact, exactTerms;
    std::vector<std::uint32_t> rowStart(rowWords * 64 + 1, 0); // the exact terms of each row, by term
    for (std::size_t j = 0; j < terms; ++j) {
        if (!looked[j].found)
            continue;
        if (looked[j].exact) {
            exactTerms.push_back(std::uint32_t(j));
            for (const int v : looked[j].ids)
                ++rowStart[std::size_t(v) + 1];
        } else {
            inexact.push_back(std::uint32_t(j));
        }
    }
    for (std::size_t v = 1; v < rowStart.size(); ++v)
        rowStart[v] += rowStart[v - 1];
    std::vector<std::uint32_t> termsOfRow(rowStart.back());
    std::vector<std::uint64_t> termBits(exactTerms.empty() ? 0 : terms * rowWords, 0);
    {
        std::vector<std::uint32_t> fill(rowStart.begin(), rowStart.end() - 1);
        for (const std::uint32_t j : exactTerms) {
            std::uint64_t* w = termBits.data() + std::size_t(j) * rowWords;
            for (const int v : looked[j].ids) {
                termsOfRow[fill[std::size_t(v)]++] = j;
                w[std::size_t(v) >> 6] |= std::uint64_t(1) << (v & 63);
            }
        }
    }
    auto sizesAllow = [&](std::size_t a, std::size_t b) {
        const double shorter = double(std::min(looked[a].ids.size(), looked[b].ids.size()));
        return !(shorter + 1e-9 < 0.8 * std::max(looked[a].count, looked[b].count));
    };
    auto shareWith = [&](std::size_t a, std::size_t b, int common) {
        return double(common) / looked[a].count >= 0.8 && double(common) / looked[b].count >= 0.8;
    };
    // The later terms that term i absorbs when it is reached, into `out`.
    auto testTerm = [&](std::size_t i, std::vector<std::uint32_t>& seenBy,
                        std::vector<std::pair<std::uint32_t, int>>& probe, std::vector<std::uint32_t>& out) {
        if (looked[i].found && looked[i].exact) {
            // The fewest common rows that can pass: `need`; a term with them holds one of any
            // size - need + 1 rows of the list, taken where the fewest terms are.
            const int count = looked[i].count;
            const IdSpan ids = looked[i].ids;
            int need = std::max(1, int(std::ceil(0.8 * count)));
            while (need > 1 && double(need - 1) / count >= 0.8)
                --need;
            while (double(need) / count < 0.8)
                ++need;
            if (std::size_t(need) <= ids.size()) {
                const std::size_t probes = ids.size() - std::size_t(need) + 1;
                probe.clear();
                for (const int v : ids)
                    probe.emplace_back(rowStart[std::size_t(v) + 1] - rowStart[std::size_t(v)], v);
                if (probes < probe.size())
                    std::nth_element(probe.begin(), probe.begin() + std::ptrdiff_t(probes), probe.end());
                const std::uint64_t* wi = termBits.data() + i * rowWords;
                for (std::size_t q = 0; q < probes; ++q) {
                    const std::size_t v = std::size_t(probe[q].second);
                    const std::uint32_t* from = termsOfRow.data() + rowStart[v];
                    const std::uint32_t* to = termsOfRow.data() + rowStart[v + 1];
                    for (const std::uint32_t* at = std::upper_bound(from, to, std::uint32_t(i)); at != to; ++at) {
                        const std::uint32_t j = *at;
                        if (seenBy[j] == i)
                            continue;
                        seenBy[j] = std::uint32_t(i);
                        if (!sizesAllow(i, j))
                            continue;
                        const int common = commonBits(wi, termBits.data() + std::size_t(j) * rowWords, rowWords);
                        if (shareWith(i, j, common))
                            out.push_back(j);
                    }
                }
            }
            for (const std::uint32_t j : inexact)
                if (j > i && share(i, j))
                    out.push_back(j);
        } else {
            for (std::size_t j = i + 1; j < terms; ++j)
                if (share(i, j))
                    out.push_back(std::uint32_t(j));
        }
    };
    // Each pair's test stands on its own, whatever was absorbed before: the terms are tested on
    // the crew, a chunk at a time so that little is tested past the last term taken, and only
    // taking the answers goes in order.
    std::vector<std::vector<std::uint32_t>> absorbs(terms);
    constexpr std::size_t kAbsorbParts = 32, kAbsorbChunk = 512;
    for (std::size_t lo = 0; lo < terms && selected.size() < 400; lo += kAbsorbChunk) {
        const std::size_t hi = std::min(terms, lo + kAbsorbChunk);
        crew.run(kAbsorbParts, [&](std::size_t part) {
            std::vector<std::uint32_t> seenBy(terms, UINT32_MAX);
            std::vector<std::pair<std::uint32_t, int>> probe; // (terms of the row, row)
            for (std::size_t i = lo + part; i < hi; i += kAbsorbParts)
                if (!absorbed[i]) // by an earlier chunk
                    testTerm(i, seenBy, probe, absorbs[i]);
        });
        for (std::size_t i = lo; i < hi && selected.size() < 400; ++i) {
            if (absorbed[i])
                continue;
            for (const std::uint32_t j : absorbs[i])
                absorbed[j] = 1;
            selected.push_back(std::move(accepted[i]));
        }
    }
    accepted.clear();
    const int k = int(selected.size());
    const int h = k > 200 ? 150 : (k > 100 ? 100 : k);
    watch::BuildClusters(t, selected, h, 0.4, crew.runner());

    // 6. Pruning the chains of the first 40.
    // A chain's sub-keywords hold few rows between them (the common rows of its term and
    // another): their sets are laid over those rows alone, most chains in one word a set.
    // The chains are pruned each on its own, on the crew.
    const std::size_t pruned = std::min<std::size_t>(selected.size(), 40);
    crew.run(pruned, [&](std::size_t i) {
        std::vector<PAT_CLUSTER>& chain = selected[i].next;
        const std::size_t m = chain.size();
        if (m < 2)
            return;
        RowSets bits(taking);
        std::vector<int> localOf(bits.words() * 64, -1);
        std::vector<int> localRows;
        std::vector<double> sizes;
        std::vector<std::size_t> counts;
        std::vector<char> dropped;
        // Dropped sub-keywords are marked and the chain closed up once: the pairs are tested on
        // the sizes and bit sets alone.
        localRows.clear();
        for (const PAT_CLUSTER& c : chain) {
            if (!RowSets::isExact(c.ids, bits.words()))
                continue;
            for (const int v : c.ids) {
                if (localOf[std::size_t(v)] < 0) {
                    localOf[std::size_t(v)] = int(localRows.size());
                    localRows.push_back(v);
                }
            }
        }
        bits.clear(std::max<std::size_t>(1, (localRows.size() + 63) / 64));
        sizes.clear();
        counts.clear();
        for (const PAT_CLUSTER& c : chain) {
            bits.add(c.ids, localOf);
            sizes.push_back(double(c.ids.size()));
            counts.push_back(c.ids.size());
        }
        for (const int v : localRows)
            localOf[std::size_t(v)] = -1;
        dropped.assign(m, 0);
        for (std::size_t x = 0; x < m; ++x) {
            if (dropped[x] || sizes[x] == 0)
                continue;
            const double nx = sizes[x];
            // ClustersOverlap at 0.6 with the size test first: the common part is at most the
            // shorter list, so lists of too different lengths never reach the ratio. The sizes
            // that pass form a band around nx (the test falls on either side of it); its ends
            // found once with the test itself.
            auto sizePasses = [nx](double ny) {
                return ny != 0 && !(std::min(ny, nx) + 1e-9 < 0.6 * std::max(ny, nx));
            };
            std::size_t lo = std::size_t(std::max(1.0, std::floor(0.6 * nx) - 1));
            while (!sizePasses(double(lo)))
                ++lo;
            std::size_t hi = std::size_t(nx / 0.6) + 2;
            while (!sizePasses(double(hi)))
                --hi;
            for (std::size_t y = x + 1; y < m; ++y) {
                const std::size_t ny = counts[y];
                if (ny < lo || ny > hi || dropped[y])
                    continue;
                const double c = bits.common(y, chain[y].ids, x, chain[x].ids);
                if (c / sizes[y] >= 0.6 && c / nx >= 0.6)
                    dropped[y] = 1;
            }
        }
        std::size_t kept = 0;
        for (std::size_t y = 0; y < m; ++y) {
            if (dropped[y])
                continue;
            if (kept != y)
                chain[kept] = std::move(chain[y]);
            ++kept;
        }
        chain.resize(kept);
    });

    // 7 to 9.
    std::vector<PendingUnion> pending;
    std::vector<PAT_CLUSTER> clusters = groupLinkedTerms(selected, &pending);
    // The chains the presentation cuts lose their tails here, to be freed with the rest.
    std::vector<PAT_CLUSTER> cutTails;
    for (std::size_t i = 0; i < clusters.size() && i < 30; ++i) {
        std::vector<PAT_CLUSTER>& chain = clusters[i].next;
        if (chain.size() > 9) {
            cutTails.insert(cutTails.end(), std::make_move_iterator(chain.begin() + 9),
                            std::make_move_iterator(chain.end()));
            chain.resize(9);
        }
    }
    PresentClusters(clusters);
    const std::vector<std::size_t> taken = SelectFinalClusters(clusters);

    // 10. The published copies, with the unions into their sub-keywords made.
    std::vector<char> published(clusters.size(), 0);
    for (const std::size_t i : taken)
        published[i] = 1;
    for (const PendingUnion& u : pending) {
        if (published[u.cluster] && u.sub < clusters[u.cluster].next.size())
            watch::UnionIdLists(*u.source, clusters[u.cluster].next[u.sub].ids);
    }
    std::vector<PAT_CLUSTER> out;
    out.reserve(taken.size());
    for (const std::size_t i : taken)
        out.push_back(clusters[i]);
    struct Leftovers {
        std::vector<PAT_CLUSTER> clusters, selected, cutTails;
        std::unique_ptr<PAT_TREE> tree;
        std::vector<std::unique_ptr<PAT_TREE>> parts;
        std::vector<RowKeys> rowKeys;
    };
    auto left = std::make_shared<Leftovers>();
    left->parts = std::move(parts);
    left->rowKeys = std::move(ownRowKeys);
    left->clusters = std::move(clusters);
    left->selected = std::move(selected);
    left->cutTails = std::move(cutTails);
    left->tree = std::move(tree);
    crew.freeLater(std::move(left));
    return out;
}

} // namespace search
