#include "watch/watch_keyword_matcher.h"

#include "core/text_helpers.h"
#include "news/rss_news.h"
#include "watch/watch_keyword_rule.h"

#include <algorithm>
#include <deque>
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

inline bool isBoundary(const AsciiBoundaries& ascii, char16_t u)
{
    return u < 128 ? ascii.table[u] : IsKeywordBoundary(QChar(u));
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
                if (u < 128) {
                    if (!m_asciiClass[u])
                        m_asciiClass[u] = m_classes++;
                } else if (!m_otherClass.count(u)) {
                    m_otherClass.emplace(u, m_classes++);
                }
            }
        }
        m_inputToPattern.push_back(it->second);
        if (added)
            m_patternInputs.emplace_back();
        m_patternInputs[it->second].push_back(static_cast<int>(m_inputToPattern.size()) - 1);
    }

    // The trie, then the failure links, resolved into a full transition table.
    std::vector<std::vector<int>> go(1, std::vector<int>(m_classes, -1));
    m_term.assign(1, -1);
    for (int p = 0; p < static_cast<int>(folded.size()); ++p) {
        int node = 0;
        for (QChar c : folded[p]) {
            const int cls = classOf(c.unicode());
            if (go[node][cls] < 0) {
                go[node][cls] = static_cast<int>(go.size());
                go.emplace_back(m_classes, -1);
                m_term.push_back(-1);
            }
            node = go[node][cls];
        }
        m_term[node] = p;
    }
    const int nodes = static_cast<int>(go.size());
    std::vector<int> fail(nodes, 0);
    m_dict.assign(nodes, -1);
    m_next.assign(static_cast<std::size_t>(nodes) * m_classes, 0);
    std::deque<int> queue;
    for (int cls = 0; cls < m_classes; ++cls) {
        const int child = go[0][cls];
        m_next[cls] = child < 0 ? 0 : child;
        if (child > 0)
            queue.push_back(child);
    }
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        const int f = fail[node];
        m_dict[node] = m_term[f] >= 0 ? f : m_dict[f];
        for (int cls = 0; cls < m_classes; ++cls) {
            const int child = go[node][cls];
            const std::size_t at = static_cast<std::size_t>(node) * m_classes + cls;
            if (child < 0) {
                m_next[at] = m_next[static_cast<std::size_t>(f) * m_classes + cls];
            } else {
                m_next[at] = child;
                fail[child] = m_next[static_cast<std::size_t>(f) * m_classes + cls];
                queue.push_back(child);
            }
        }
    }
    for (std::size_t p = 0; p < folded.size(); ++p) {
        if (!m_patterns[p].cjk)
            continue;
        const QChar first = folded[p].front();
        if (first.unicode() < 128)
            m_cjkStartsAscii = true;
        else if (!m_cjkFirstUnits.contains(first))
            m_cjkFirstUnits.append(first);
    }
    m_out.resize(nodes);
    for (int node = 0; node < nodes; ++node)
        m_out[node] = m_term[node] >= 0 ? node : m_dict[node];
    // Capitals read as their small letters: the scan folds by the table.
    for (char16_t u = u'A'; u <= u'Z'; ++u)
        m_asciiClass[u] = m_asciiClass[u + 32];
    // Exact for every multiple of m_classes below 2^40 / m_classes, far beyond any table.
    m_nodeMagic = ((std::uint64_t(1) << 40) / std::uint64_t(m_classes)) + 1;
    m_step.resize(m_next.size());
    for (std::size_t at = 0; at < m_next.size(); ++at) {
        const int to = m_next[at];
        m_step[at] = std::int32_t((std::int64_t(to) * m_classes) << 1) | (m_out[to] >= 0 ? 1 : 0);
    }
}

int WatchKeywordMatcher::classOf(char16_t u) const
{
    if (u < 128)
        return m_asciiClass[u];
    auto it = m_otherClass.find(u);
    return it == m_otherClass.end() ? 0 : it->second;
}

void WatchKeywordMatcher::scan(const QString& text, std::uint8_t occurrence, bool testBounds,
                               std::vector<std::uint8_t>& seen, std::vector<int>& touched) const
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    // Locals, not members: the stores into `seen` and `touched` would otherwise make the
    // compiler reload every member at every step.
    const std::int32_t* step = m_step.data();
    const int* asciiClass = m_asciiClass.data();
    auto classAt = [&](qsizetype i) {
        const char16_t u = s[i];
        return u < 128 ? asciiClass[u] : classOf(u);
    };
    // The patterns that end at i, reached through the move `entry`.
    // The same for the hits, whose flag stores could otherwise alias every member.
    const int* out = m_out.data();
    const int* dict = m_dict.data();
    const int* term = m_term.data();
    const Pattern* patterns = m_patterns.data();
    std::uint8_t* flagsOf = seen.data();
    const std::uint64_t nodeMagic = m_nodeMagic;
    const AsciiBoundaries& bounds = asciiBoundaries();
    auto hits = [&](std::int32_t entry, qsizetype i) {
        // entry >> 1 is node * classes: the division done by a multiply.
        const int node = int((std::uint64_t(entry >> 1) * nodeMagic) >> 40);
        for (int hit = out[node]; hit >= 0; hit = dict[hit]) {
            const int p = term[hit];
            std::uint8_t& flags = flagsOf[p];
            if (!flags)
                touched.push_back(p);
            flags |= occurrence;
            if (!testBounds || (flags & Bounded) || patterns[p].cjk)
                continue;
            const qsizetype start = i - patterns[p].length + 1;
            const bool left = start == 0 || isBoundary(bounds, s[start - 1]);
            const bool right = i + 1 == n || isBoundary(bounds, s[i + 1]);
            if (left && right)
                flags |= Bounded;
        }
    };
    // Parts walked side by side: the walk is a chain of dependent loads, and several chains keep
    // the processor busy. Each part after the first starts afresh at its beginning; each but the
    // last runs on past its end by the longest keyword less one, so every occurrence is seen by
    // one of them (some by two, which the flags absorb).
    constexpr int kLanes = 4;
    const qsizetype part = n / kLanes;
    auto walk = [&](std::int32_t e, qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            e = step[(e >> 1) + classAt(i)];
            if (e & 1)
                hits(e, i);
        }
    };
    if (n < 16 * kLanes || part < m_maxLength) {
        walk(0, 0, n);
        return;
    }
    const qsizetype overlap = m_maxLength - 1;
    // Every lane but the last is part + overlap long; the last is n - (kLanes - 1) * part >= part.
    const qsizetype last = (kLanes - 1) * part;
    const qsizetype common = std::min<qsizetype>(part + overlap, n - last);
    std::int32_t e[kLanes] = {};
    for (qsizetype j = 0; j < common; ++j) {
        std::int32_t any = 0;
#pragma GCC unroll 4
        for (int k = 0; k < kLanes; ++k) {
            e[k] = step[(e[k] >> 1) + classAt(k * part + j)];
            any |= e[k];
        }
        if (any & 1) {
            for (int k = 0; k < kLanes; ++k) {
                if (e[k] & 1)
                    hits(e[k], k * part + j);
            }
        }
    }
    for (int k = 0; k < kLanes - 1; ++k)
        walk(e[k], k * part + common, (k + 1) * part + overlap);
    walk(e[kLanes - 1], last + common, n);
}

void WatchKeywordMatcher::decidePatterns(const QString& title, const QString& description, bool rule,
                                         std::vector<int>& matched) const
{
    matched.clear();
    if (m_patterns.empty())
        return;
    thread_local std::vector<std::uint8_t> seen;
    thread_local std::vector<int> touched;
    seen.assign(m_patterns.size(), 0);
    touched.clear();

    scan(title, InTitle, true, seen, touched);
    scan(description, InDescription, true, seen, touched);
    if (rule) {
        // The text test reads the description without its tags (and with its character
        // references decoded); only then may it differ from the raw description.
        const bool markup = description.contains(QLatin1Char('<')) || description.contains(QLatin1Char('&'));
        // Stripping costs: only when a keyword's answer hangs on it. A CJK keyword may also
        // appear only through a decoded character reference, or where a tag between its units
        // goes (then its first unit is in the description).
        bool needed = m_hasCjk && markup && (m_cjkStartsAscii || description.contains(QLatin1Char('&')));
        for (std::size_t u = 0; markup && !needed && u < m_cjkFirstUnits.size(); ++u)
            needed = description.contains(m_cjkFirstUnits[u]);
        for (std::size_t t = 0; markup && !needed && t < touched.size(); ++t) {
            const int p = touched[t];
            const std::uint8_t f = seen[p];
            needed = !(f & InTitle) && (f & InDescription) && (m_patterns[p].cjk || (f & Bounded));
        }
        if (!markup) {
            for (int p : touched) {
                if (seen[p] & InDescription)
                    seen[p] |= InText;
            }
        } else if (needed) {
            scan(news::StripHtmlTags(description), InText, false, seen, touched);
        } // else no answer depends on the text without tags
    }

    for (int p : touched) {
        const std::uint8_t f = seen[p];
        const bool words = (f & (InTitle | InDescription)) && (m_patterns[p].cjk || (f & Bounded));
        const bool text = f & (InTitle | InText);
        if (rule ? text && (m_patterns[p].cjk || words) : words)
            matched.push_back(p);
    }
}

void WatchKeywordMatcher::decide(const QString& title, const QString& description, bool rule,
                                 std::vector<char>& answers) const
{
    thread_local std::vector<int> matched;
    decidePatterns(title, description, rule, matched);
    answers.assign(m_inputToPattern.size(), 0);
    for (int p : matched) {
        for (int i : m_patternInputs[p])
            answers[i] = 1;
    }
}

void WatchKeywordMatcher::MatchIndices(const QString& title, const QString& description, std::vector<int>& inputs) const
{
    thread_local std::vector<int> matched;
    decidePatterns(title, description, true, matched);
    inputs.clear();
    for (int p : matched)
        inputs.insert(inputs.end(), m_patternInputs[p].begin(), m_patternInputs[p].end());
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
    : m_counts(keywordsByWatch.size(), 0)
{
    QStringList all;
    for (std::size_t w = 0; w < keywordsByWatch.size(); ++w) {
        all += keywordsByWatch[w];
        m_watchOf.insert(m_watchOf.end(), keywordsByWatch[w].size(), static_cast<int>(w));
    }
    if (!all.isEmpty())
        m_matcher = std::make_unique<WatchKeywordMatcher>(all);
}

void WatchesKeywordMatcher::MatchItem(const QString& title, const QString& description, int index,
                                      WatchItemMatches& matches)
{
    if (!m_matcher)
        return;
    m_matcher->MatchIndices(title, description, m_inputs);
    m_hitWatches.clear();
    for (int k : m_inputs) {
        const int w = m_watchOf[k];
        if (m_counts[w]++ == 0)
            m_hitWatches.push_back(w);
    }
    // Watches in their order, as the plain form lists them.
    std::sort(m_hitWatches.begin(), m_hitWatches.end());
    for (int w : m_hitWatches) {
        matches[w].push_back({index, m_counts[w]});
        m_counts[w] = 0;
    }
}

WatchItemMatches MatchItemsToWatches(const std::vector<QStringList>& keywordsByWatch, const news::RSSNewsList& items)
{
    WatchItemMatches matches(keywordsByWatch.size());
    WatchesKeywordMatcher matcher(keywordsByWatch);
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        matcher.MatchItem(items.at(i).title, items.at(i).description, i, matches);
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
