/*
 * Turns an HTML page into a page of escaped paragraphs holding its main text, and can put a lead
 * image in front. MainTextExtractor keeps the page twice, as given and lowered: it searches the
 * lowered copy and cuts from the other at the same positions. Extract splits the body into raw
 * blocks, groups those after the title into text blocks, and picks among them by key terms, or by
 * block length when there are no text blocks. The positions found on the way bound the search for
 * the lead image.
 */
#include "watch/main_text_extract.h"

#include "core/language_manager.h"
#include "core/settings.h"
#include "news/feed_entities.h"
#include "watch/lead_image_fetch.h"
#include "watch/stop_words.h"
#include "watch/text_segmentation.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace watch {

namespace {

QString lowered(QStringView text)
{
    // Positions found in the lowered page are used to cut the page itself, so this must give one
    // unit for each unit that goes in.
    QString out;
    LowerCaseInto(text, out);
    return out;
}

bool onlyDigits(const QString& term)
{
    if (term.isEmpty())
        return false;
    for (const QChar c : term) {
        if (!IsDigitChar(c.unicode()))
            return false;
    }
    return true;
}

bool isSkippedElement(QStringView name)
{
    return name == QLatin1String("script") || name == QLatin1String("style") || name == QLatin1String("noscript")
           || name == QLatin1String("select") || name == QLatin1String("textarea");
}

bool isHeadingName(QStringView name)
{
    return name.size() == 2 && name[0] == QLatin1Char('h') && name[1] >= QLatin1Char('1') && name[1] <= QLatin1Char('6');
}

// A file name of ours for outside input: no separators or control characters, not "" or a
// dot name, at most 255 bytes with the extension.
QString safeBaseName(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QLatin1Char('_');
        else
            out += c;
    }
    // File systems count bytes, so the length is taken in UTF-8. The 240 leave 15 of the 255 for
    // the dot and the extension: a name of 100 characters of three bytes each is cut to 80.
    while (out.toUtf8().size() > 240)
        out.chop(1);
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("image");
    return out;
}

// Where `needle` first occurs in `hay` from `from`, or -1 (as QStringView::indexOf). It runs
// over whole pages and blocks, where most places hold neither the needle's first nor its last
// unit, so it tests both on eight units at a time before it compares.
qsizetype findUnits(QStringView hay, QStringView needle, qsizetype from = 0)
{
    const qsizetype n = hay.size(), m = needle.size();
    from = std::max<qsizetype>(from, 0);
    if (m == 0)
        return from <= n ? from : -1;
    const char16_t* h = hay.utf16();
    const char16_t* w = needle.utf16();
    auto matchesAt = [&](qsizetype at) { return std::memcmp(h + at, w, std::size_t(m) * sizeof(char16_t)) == 0; };
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(w[0])), last = _mm_set1_epi16(short(w[m - 1]));
    // The second load reads up to unit i + m + 6, which the bound keeps inside hay. With n = 20
    // and m = 5 the steps at 0 and 8 run, and they cover each start up to 15, the last one
    // possible.
    for (; i + 8 + m - 1 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
        // The byte mask has two bits for each unit, both set where the first and the last unit
        // match: a match at unit 2 gives bits 4 and 5.
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(z, last))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (matchesAt(i + bit / 2))
                return i + bit / 2;
            // Clears both bits of the place just refused; with one left, the same unit would be
            // compared again.
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i + m <= n; ++i) {
        if (h[i] == w[0] && matchesAt(i))
            return i;
    }
    return -1;
}

// The address of the base element, in double quotes or apostrophes.
QString readBaseHref(const QString& lower, const QString& html)
{
    const QStringView base = u"<base";
    for (qsizetype at = findUnits(lower, base); at >= 0; at = findUnits(lower, base, at + 1)) {
        // The search text also begins longer names such as basefont, so the tag's own name
        // decides. A base element without an href is passed over.
        const HtmlTag tag = NextHtmlTag(lower, int(at));
        if (tag.start != at || tag.end < 0 || TagName(tag.text) != QLatin1String("base"))
            continue;
        const QString href = GetTagAttribute(html.mid(tag.start, tag.end - tag.start + 1), QStringLiteral("href"));
        if (!href.isEmpty())
            return TrimWhitespace(href);
    }
    return QString();
}

int leadingNumber(const QString& value)
{
    qsizetype i = 0;
    while (i < value.size() && value[i] == QLatin1Char(' '))
        ++i;
    int n = 0;
    bool any = false;
    for (; i < value.size() && value[i].unicode() >= '0' && value[i].unicode() <= '9'; ++i) {
        // The cap keeps the product far inside int however many digits come. Reading stops at the
        // first other character, so "120px" gives 120 and "auto" gives 0.
        n = std::min(n * 10 + (value[i].unicode() - '0'), 1000000);
        any = true;
    }
    return any ? n : 0;
}

QString absoluteImageUrl(const QString& srcIn, QString pageUrl)
{
    const QString src = TrimWhitespace(srcIn);
    if (src.contains(QLatin1String("http:")) || src.contains(QLatin1String("https:")))
        return src;
    if (!pageUrl.contains(QLatin1String("http://")) && !pageUrl.contains(QLatin1String("https://"))
        && !pageUrl.startsWith(QLatin1Char('/')))
        pageUrl.prepend(QLatin1String("http://"));
    if (src.startsWith(QLatin1String("../")) || src.startsWith(QLatin1String("./")))
        return pageUrl.left(pageUrl.lastIndexOf(QLatin1Char('/')) + 1) + src;
    // Has to come before the single slash test, which would match here too and put the page's host
    // in front of another host.
    if (src.startsWith(QLatin1String("//")))
        return QLatin1String("http:") + src;
    if (src.startsWith(QLatin1Char('/'))) {
        const qsizetype slash = pageUrl.indexOf(QLatin1Char('/'), 8);
        return (slash < 0 ? pageUrl : pageUrl.left(slash)) + src;
    }
    return pageUrl.endsWith(QLatin1Char('/')) ? pageUrl + src : pageUrl + QLatin1Char('/') + src;
}

} // namespace

// ---- key terms ---------------------------------------------------------------------------

TermCounts ExtractKeyTerms(PAT_TREE& tree)
{
    PAT_NODE* header = tree.Header();
    header->SumScores(tree);
    header->FoldWordBoundaryCounts(tree);
    header->MarkWeakTermsInText(tree, 0.6, 0.02);
    header->MarkCoveredSubphrases(tree);
    std::vector<PAT_CLUSTER> records;
    header->CollectKeywords(tree, records, 0);
    // The filter below keeps this order, and ScoreBlocksByKeywords relies on it: it takes terms
    // from the front and stops counting at the first weight under 3.
    std::sort(records.begin(), records.end(), CompareKeywordRecords);

    const StopWordSets stop;
    TermCounts terms;
    for (const PAT_CLUSTER& r : records) {
        const QString& t = r.text;
        if (t.isEmpty() || onlyDigits(t))
            continue;
        const char16_t first = t.front().unicode();
        bool dropped = false;
        if (IsCjkChar(first)) {
            dropped = stop.chs.IsStopWord(t) || stop.cht.IsStopWord(t) || HasChineseStopCharAtEdge(t)
                      || stop.jp.IsStopWord(t) || stop.kr.IsStopWord(t);
        } else if (first >= 0x0401 && first <= 0x0451) {
            dropped = stop.rus.IsStopWord(t);
        } else {
            dropped = stop.en.IsStopWord(t) || stop.en.IsStopPhrase(t) || stop.cz.IsStopWord(t) || stop.de.IsStopWord(t)
                      || stop.es.IsStopWord(t) || stop.fin.IsStopWord(t) || stop.fr.IsStopWord(t)
                      || stop.it.IsStopWord(t) || stop.nl.IsStopWord(t) || stop.pt.IsStopWord(t)
                      || stop.sv.IsStopWord(t);
        }
        if (!dropped)
            terms.push_back({t, int(r.weight)});
    }
    // Callers get at least one term. Block texts are lowered before they are searched, so this
    // capital word matches none, and by similarity the reference block alone is selected.
    if (terms.empty())
        terms.push_back({QStringLiteral("NULL"), 0});
    return terms;
}

// ---- the text page -----------------------------------------------------------------------

namespace {

// The units that the text page treats apart: the line end and the four it escapes.
constexpr quint64 kPageSpecials = (1ull << '\n') | (1ull << '<') | (1ull << '>') | (1ull << '&') | (1ull << '"');

bool isPageSpecial(char16_t u)
{
    // The size test comes first because shifting a 64-bit value by 64 or more is undefined; the
    // five units all lie below 64, the highest being the greater-than sign at 62.
    return u < 64 && ((kPageSpecials >> u) & 1) != 0;
}

} // namespace

namespace {

// The first unit from `i` that the text page treats apart, or `n`.
qsizetype nextPageSpecial(const char16_t* in, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi16('\n'), lt = _mm_set1_epi16('<'), gt = _mm_set1_epi16('>'),
                  amp = _mm_set1_epi16('&'), quot = _mm_set1_epi16('"');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, nl), _mm_cmpeq_epi16(v, lt)),
                                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, gt), _mm_cmpeq_epi16(v, amp)),
                                                      _mm_cmpeq_epi16(v, quot)));
        const unsigned mask = unsigned(_mm_movemask_epi8(hit));
        if (mask != 0)
            return i + __builtin_ctz(mask) / 2;
    }
#endif
    while (i < n && !isPageSpecial(in[i]))
        ++i;
    return i;
}

// The size of the text page of `in`, its last line end included: every unit but the line ends,
// the escapes' extra units, and "<p>" and "</p>\n" for each line that is not empty.
qsizetype textPageSize(const char16_t* in, qsizetype n)
{
    // A line end would weigh 4 here, so callers test for it first. The other weights must match
    // the lengths that TextPageOf passes to put.
    auto weight = [](char16_t u) { return !isPageSpecial(u) ? 1 : u == u'&' ? 5 : u == u'"' ? 6 : 4; };
    if (n == 0)
        return 0;
    // The first unit has none before it to tell a line start, so it is counted apart. The 8 is 3
    // for the opening tag and 5 for the closing one with its line end. For "a&", a line end and
    // "b" the sum is 9 + 5 + 0 + 9 = 23.
    qsizetype size = in[0] == u'\n' ? 0 : 8 + weight(in[0]);
    qsizetype i = 1;
#if defined(__SSE2__)
    // Per unit: -1 for a line end, the escape's extra units, 8 where a line starts; summed in
    // 16-bit lanes (at most 13 a step), emptied into `size` before they can overflow.
    const __m128i nl = _mm_set1_epi16('\n'), lt = _mm_set1_epi16('<'), gt = _mm_set1_epi16('>'),
                  amp = _mm_set1_epi16('&'), quot = _mm_set1_epi16('"');
    const __m128i w3 = _mm_set1_epi16(3), w4 = _mm_set1_epi16(4), w5 = _mm_set1_epi16(5), w8 = _mm_set1_epi16(8);
    auto drain = [&size](__m128i lanes) {
        const __m128i pairs = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
        alignas(16) qint32 four[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(four), pairs);
        size += qsizetype(four[0]) + four[1] + four[2] + four[3];
    };
    __m128i lanes = _mm_setzero_si128();
    int steps = 0;
    for (i = 1; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 1));
        const __m128i isNl = _mm_cmpeq_epi16(v, nl);
        const __m128i starts = _mm_andnot_si128(isNl, _mm_cmpeq_epi16(before, nl));
        __m128i add = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lt), _mm_cmpeq_epi16(v, gt)), w3);
        add = _mm_add_epi16(add, _mm_and_si128(_mm_cmpeq_epi16(v, amp), w4));
        add = _mm_add_epi16(add, _mm_and_si128(_mm_cmpeq_epi16(v, quot), w5));
        add = _mm_add_epi16(add, _mm_and_si128(starts, w8));
        lanes = _mm_add_epi16(lanes, _mm_add_epi16(add, isNl)); // isNl is -1 in its lanes
        // 2048 steps of at most 13 make 26624, under the 32767 that a signed 16-bit lane holds.
        if (++steps == 2048) {
            drain(lanes);
            lanes = _mm_setzero_si128();
            steps = 0;
        }
    }
    drain(lanes);
    size += i - 1; // the one of each unit counted above
#endif
    for (; i < n; ++i) {
        const char16_t u = in[i];
        if (u == u'\n')
            continue;
        if (in[i - 1] == u'\n')
            size += 8;
        size += weight(u);
    }
    return size;
}

} // namespace

QString TextPageOf(const QString& text)
{
    // Two passes over the text, the first for the exact size, so the page is one buffer of the
    // size it ends with: each line a paragraph, the text escaped as it is copied.
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    const qsizetype size = textPageSize(in, n);
    if (size == 0)
        return QString();
    QString page(size - 1, Qt::Uninitialized); // no line end after the last paragraph
    char16_t* out = reinterpret_cast<char16_t*>(page.data());
    char16_t* const end = out + page.size();
    // The stop at end is what drops the line end after the last paragraph: the page is one unit
    // short of the full size, and the last put loses that unit.
    auto put = [&out, end](const char* ascii, int length) {
        for (int i = 0; i < length && out < end; ++i)
            *out++ = char16_t(ascii[i]);
    };
    for (qsizetype i = 0; i < n;) {
        if (in[i] == u'\n') {
            ++i; // empty lines make no paragraph
            continue;
        }
        put("<p>", 3);
        while (i < n) {
            const qsizetype run = nextPageSpecial(in, i, n);
            // This copy has no bound of its own. It stays inside the page because textPageSize
            // counted the same units by the same rules, so the two have to change together.
            std::memcpy(out, in + i, std::size_t(run - i) * sizeof(char16_t));
            out += run - i;
            i = run;
            if (i == n || in[i] == u'\n')
                break;
            const char16_t u = in[i++];
            put(u == u'<' ? "&lt;" : u == u'>' ? "&gt;" : u == u'&' ? "&amp;" : "&quot;", u == u'&' ? 5 : u == u'"' ? 6 : 4);
        }
        put("</p>\n", 5);
    }
    return page;
}

// ---- the extractor -----------------------------------------------------------------------

MainTextExtractor::MainTextExtractor(const QString& html, const QString& itemTitle)
    : m_html(html), m_lower(lowered(html)), m_itemTitle(itemTitle)
{
    // Read before the body cut, which takes the head away.
    m_baseHref = readBaseHref(m_lower, m_html);
}

void MainTextExtractor::GetTitle()
{
    m_pageTitle.clear();
    const qsizetype close = m_lower.indexOf(QLatin1String("</title>"));
    if (close <= 7)
        return;
    // Goes back from the closing tag to the nearest complete title tag. The test on at matters
    // because lastIndexOf takes -1 as the last position and would start over from the end.
    for (qsizetype at = m_lower.lastIndexOf(QLatin1String("<title"), close - 7); at >= 0;
         at = at > 0 ? m_lower.lastIndexOf(QLatin1String("<title"), at - 1) : -1) {
        const HtmlTag tag = NextHtmlTag(m_lower, int(at));
        if (tag.end >= 0 && tag.end < close && TagName(tag.text) == QLatin1String("title")) {
            m_pageTitle = m_html.mid(tag.end + 1, close - tag.end - 1);
            return;
        }
    }
}

void MainTextExtractor::FindBody()
{
    for (qsizetype at = m_lower.indexOf(QLatin1String("<body")); at >= 0;
         at = m_lower.indexOf(QLatin1String("<body"), at + 1)) {
        const HtmlTag tag = NextHtmlTag(m_lower, int(at));
        if (tag.start != at || TagName(tag.text) != QLatin1String("body"))
            continue;
        // Both copies are cut alike so that positions still fit both; from here on positions count
        // from the body tag. Without a body tag the whole page stays.
        m_html.remove(0, at);
        m_lower.remove(0, at);
        const qsizetype end = m_lower.lastIndexOf(QLatin1String("</body>"));
        if (end >= 0) {
            m_html.truncate(end + 7);
            m_lower.truncate(end + 7);
        }
        return;
    }
}

void MainTextExtractor::SplitIntoBlocks()
{
    m_raw.clear();
    m_images.clear();
    const int n = int(m_lower.size());
    HtmlTag first = NextHtmlTag(m_lower, 0);
    if (first.start < 0 || first.end < 0) {
        // 1. No complete tag at all.
        RawBlock block;
        block.text = m_html;
        block.length = int(m_html.size());
        m_raw.push_back(block);
        return;
    }
    // The buffer keeps its room from block to block.
    QString buffer;
    int blockStart = 0;
    // States carried from tag to tag. afterBreakState tells that a block break came since the last
    // block ended by a paragraph break. paragraphContext is set by a paragraph break and cleared
    // by a block break other than a list item or heading. The other two are on after an opening li
    // or heading tag and off after a closing one.
    bool afterBreakState = false;
    bool paragraphContext = false;
    bool listState = false;
    bool headingState = false;
    int pos = first.end + 1;
    while (pos <= n) {
        struct {
            int start = -1;
            int end = -1;
            QStringView text;
        } tag;
        tag.start = ScanHtmlTag(m_lower, pos, tag.end);
        // 2. The text before the tag.
        const int pieceEnd = tag.start < 0 ? n : tag.start;
        if (pieceEnd > pos) {
            const QStringView piece = QStringView(m_html).mid(pos, pieceEnd - pos);
            if (buffer.isEmpty()) {
                // Blank text does not open a block, so blockStart is where the first piece with
                // text begins. Tags of no class leave the buffer alone, so text on both sides of
                // them joins.
                if (!IsBlankText(piece)) {
                    buffer.append(piece);
                    blockStart = pos;
                }
            } else {
                buffer += piece;
            }
        }
        // 6. The end of the text, or a tag that does not close.
        if (tag.start < 0 || tag.end < 0)
            break;
        tag.text = QStringView(m_lower).mid(tag.start, tag.end - tag.start + 1);
        const QStringView name = TagNameView(tag.text);
        int next = tag.end + 1;
        // 3. Classes of tags.
        enum { Ignored, ParagraphBreak, BlockBreak } kind = Ignored;
        if (isSkippedElement(name)) {
            // The content is passed over whole, so that tags written inside a script do not break
            // blocks. The buffer stays as it is.
            const QString closing = QLatin1String("</") + name.toString() + QLatin1Char('>');
            const qsizetype close = m_lower.indexOf(closing, next);
            if (close < 0)
                break;
            pos = int(close + closing.size());
            continue;
        }
        if (name == QLatin1String("img")) {
            // Collected in page order, with positions on the same scale as the blocks;
            // FindLeadImage relies on both.
            m_images.push_back({m_html.mid(tag.start, tag.end - tag.start + 1), tag.start, tag.end});
        } else if (name == QLatin1String("p") || name == QLatin1String("br") || name == QLatin1String("br/")
                   || (name == QLatin1String("div")
                       && (tag.text.startsWith(QLatin1String("<div class=\"p"))
                           || tag.text.startsWith(QLatin1String("<div class=\"br"))))) {
            // For a div the tag is compared as text: its class must come first and begin with p or
            // br. A class of "post" therefore makes a paragraph break; a closing div does not.
            kind = ParagraphBreak;
        } else if (name == QLatin1String("div") || name == QLatin1String("tr") || name == QLatin1String("table")
                   || name == QLatin1String("li") || name == QLatin1String("dd") || name == QLatin1String("dt")
                   || isHeadingName(name)) {
            kind = BlockBreak;
        }
        if (kind != Ignored) {
            // Where a block is finished, this is called after it has taken its states, since the
            // tag changes them for the text that follows.
            auto updateStates = [&] {
                if (name == QLatin1String("li"))
                    listState = tag.text.startsWith(QLatin1String("<li"));
                else if (isHeadingName(name))
                    headingState = tag.text.size() > 1 && tag.text[1] == QLatin1Char('h');
                else
                    paragraphContext = false;
                afterBreakState = true;
            };
            if (!buffer.isEmpty()) {
                // 4. The buffer becomes a raw block; its states are those it was read under.
                RawBlock block;
                block.text = DecodeEntities(CollapseWhitespace(buffer));
                block.length = int(block.text.size());
                block.index = int(m_raw.size());
                block.start = blockStart;
                // The last unit before the tag: start and end are both inclusive.
                block.end = tag.start - 1;
                block.afterBreak = afterBreakState;
                block.listItem = listState;
                block.heading = headingState;
                // A paragraph break makes the block before it a paragraph. A block ended by a
                // block break is one too when paragraphContext still holds: in text, br, more
                // text, closing div, both pieces are paragraphs.
                if (kind == ParagraphBreak) {
                    block.paragraph = true;
                    afterBreakState = false;
                    paragraphContext = true;
                } else {
                    block.paragraph = paragraphContext;
                    block.beforeBreak = true;
                    block.endedByBlockBreak = true;
                    updateStates();
                }
                m_raw.push_back(std::move(block));
                buffer.resize(0);
            } else if (kind == ParagraphBreak) {
                // 5.
                if (!m_raw.empty()) {
                    RawBlock& last = m_raw.back();
                    if (!last.endedByBlockBreak) {
                        last.paragraph = true;
                    } else if (last.heading) {
                        // A heading followed by a paragraph tag counts as a paragraph unless one
                        // of these containers closed in between. The text looked at starts with
                        // the tag that ended the heading.
                        const QStringView between =
                            QStringView(m_lower).mid(last.end + 1, std::max(0, tag.start - last.end - 1));
                        bool closed = false;
                        for (const char* t : {"/div", "/tr", "/table", "/dd", "/dt"}) {
                            if (between.contains(QLatin1String(t)))
                                closed = true;
                        }
                        if (!closed)
                            last.paragraph = true;
                    }
                }
                paragraphContext = true;
            } else {
                if (!m_raw.empty())
                    m_raw.back().beforeBreak = true;
                updateStates();
            }
        }
        pos = next;
    }
}

int MainTextExtractor::FindTitleBlock() const
{
    QString t = CollapseWhitespace(lowered(m_itemTitle));
    QString p = DecodeEntities(CollapseWhitespace(lowered(m_pageTitle)));
    t = TrimWhitespace(t);
    p = TrimWhitespace(p);
    auto withoutParenthesis = [](const QString& s) {
        int at = -1;
        return FindTrailingParenthesis(s, at) ? TrimWhitespace(s.left(at)) : s;
    };
    const QString t2 = withoutParenthesis(t);
    // Most blocks match nothing: each is lowered into the same buffer and looked at in place.
    QString lower;
    auto trimmed = [](QStringView v) {
        auto blank = [](QChar c) {
            return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(' ');
        };
        qsizetype a = 0, e = v.size();
        while (a < e && blank(v[a]))
            ++a;
        while (e > a && blank(v[e - 1]))
            --e;
        return v.mid(a, e - a);
    };
    // The last block is no candidate: BuildTextBlocks drops everything up to the title, and
    // nothing would be left.
    for (std::size_t i = 0; i + 1 < m_raw.size(); ++i) {
        LowerCaseInto(m_raw[i].text, lower);
        const QStringView b = trimmed(lower);
        QString b2;
        QStringView b5 = b;
        if (t.contains(b) || findUnits(b, t) >= 0) {
            if (!t.isEmpty()) {
                if (b == t)
                    return int(i);
                b2 = withoutParenthesis(b.toString());
                b5 = b2;
                const double longer = std::max(b2.size(), t2.size());
                // The shorter length over the longer. For a title of 40 units, a block of 25 gives
                // 0.625 and is taken; one of 18 gives 0.45 and needs the blocks after it to
                // complete the title.
                const double r = longer > 0 ? double(std::min(b2.size(), t2.size())) / longer : 0;
                if (r >= 0.55)
                    return int(i);
                if (!b2.isEmpty() && t.contains(b2) && r >= 0.4) {
                    // 3. The title continued in the blocks that follow.
                    QString rest = t;
                    // For the title "alpha beta gamma delta" and a block "alpha beta" the ratio is
                    // 10 / 22, about 0.45. The words are taken out of rest, and a next block
                    // "gamma delta" is found there, so its index is returned and both blocks count
                    // as title.
                    qsizetype from = rest.indexOf(b2);
                    rest.remove(from, b2.size());
                    int matched = 1;
                    int last = int(i);
                    for (std::size_t j = i + 1; j < m_raw.size(); ++j) {
                        const QString bj = TrimWhitespace(lowered(m_raw[j].text));
                        const qsizetype at = bj.isEmpty() ? -1 : rest.indexOf(bj, from);
                        if (at < 0)
                            break;
                        rest.remove(at, bj.size());
                        from = at;
                        ++matched;
                        last = int(j);
                    }
                    if (matched >= 2)
                        return last;
                }
            }
        }
        // 5. The page title.
        if (!p.isEmpty() && p.contains(b5) && b5.size() > 3 && double(b5.size()) / double(p.size()) >= 0.55)
            return int(i);
    }
    return -1;
}

bool MainTextExtractor::breakBetween(int a, int b) const
{
    // Either side may have recorded the break: the tag may have ended the first block or come
    // before the second one.
    return m_raw[std::size_t(a)].beforeBreak || m_raw[std::size_t(b)].afterBreak;
}

void MainTextExtractor::BuildTextBlocks()
{
    m_text.clear();
    // 1. The title block and everything before it go.
    const int title = FindTitleBlock();
    if (title >= 0) {
        m_titlePos = m_raw[std::size_t(title)].start;
        // Indexes are used as places in m_raw from here on, so the blocks are numbered anew after
        // the cut. m_titlePos remains a position in the page.
        m_raw.erase(m_raw.begin(), m_raw.begin() + title + 1);
        for (std::size_t i = 0; i < m_raw.size(); ++i)
            m_raw[i].index = int(i);
    }
    // 2. Paragraph blocks, without leading short list items.
    std::vector<int> paragraphs;
    for (const RawBlock& b : m_raw) {
        if (b.paragraph)
            paragraphs.push_back(b.index);
    }
    while (!paragraphs.empty()) {
        // Stops at the first paragraph that is no list item or has more than ten words; short list
        // items further on stay.
        const RawBlock& b = m_raw[std::size_t(paragraphs.front())];
        if (!b.listItem || WordCount(b.text) > 10)
            break;
        paragraphs.erase(paragraphs.begin());
    }
    // m_text stays empty, which sends Extract to PickBlocksByStats.
    if (paragraphs.empty())
        return;
    // 3. The lead between the title and the first paragraph.
    QString lead;
    int leadStartPos = -1;
    const int f = paragraphs.front();
    if (m_titlePos >= 0 && f > 0) {
        int q = 0;
        for (int i = 0; i < f; ++i)
            q += m_raw[std::size_t(i)].listItem ? 1 : 0;
        int leadStart = 0;
        // With more than five blocks in between that are no list items, the lead has to start at a
        // heading among the last three, or there is none. For f = 8 and q = 1 that is 7 blocks,
        // and blocks 5 to 7 are looked at.
        if (f - q > 5) {
            leadStart = -1;
            for (int i = std::max(0, f - 3); i < f; ++i) {
                if (m_raw[std::size_t(i)].heading) {
                    leadStart = i;
                    break;
                }
            }
        }
        if (leadStart >= 0) {
            for (int i = leadStart; i < f; ++i) {
                const RawBlock& b = m_raw[std::size_t(i)];
                if (b.listItem) {
                    // Looks between the item's opening tag and its text: a link there, or no
                    // opening tag found, leaves the item out of the lead.
                    const qsizetype li = b.start > 0 ? m_lower.lastIndexOf(QLatin1String("<li"), b.start) : -1;
                    if (li < 0 || QStringView(m_lower).mid(li, b.start - li).contains(QLatin1String("<a ")))
                        continue;
                }
                lead += b.text;
                if (i + 1 <= f && breakBetween(i, i + 1))
                    lead += QLatin1String("\r\n");
            }
            lead = TrimWhitespace(lead);
            if (breakBetween(f - 1, f))
                lead += QLatin1String("\r\n");
            leadStartPos = m_raw[std::size_t(leadStart)].start;
        }
    }
    // 4-5. Paragraphs far apart end a text block.
    auto emitBlock = [&](int from, int to) {
        // Takes each raw block from the first to the last index, paragraph or not, so short pieces
        // between two paragraphs are kept.
        TextBlock block;
        for (int i = from; i <= to; ++i) {
            block.text += m_raw[std::size_t(i)].text;
            block.text += QLatin1String("\r\n");
        }
        block.text.chop(2);
        if (m_text.empty() && !lead.isEmpty()) {
            block.text.prepend(lead);
        }
        block.start = m_text.empty() && leadStartPos >= 0 ? leadStartPos : m_raw[std::size_t(from)].start;
        block.end = m_raw[std::size_t(to)].end;
        m_text.push_back(block);
    };
    int current = paragraphs.front();
    for (std::size_t k = 0; k + 1 < paragraphs.size(); ++k) {
        const int c = paragraphs[k], e = paragraphs[k + 1];
        int n = 0, s = 0;
        bool blockBreak = false;
        for (int i = c + 1; i <= e; ++i) {
            const RawBlock& b = m_raw[std::size_t(i)];
            if (b.listItem) {
                ++n;
                if (!m_raw[std::size_t(i - 1)].listItem)
                    ++s;
            }
            if (breakBetween(i - 1, i))
                blockBreak = true;
        }
        // The distance in blocks, with a run of list items counted as one. For c = 3, e = 15 and
        // list items at 5 to 10, n is 6 and s is 1, so the gap is 15 + 1 - 3 - 6 = 7, which ends
        // the text block if a block break lies in between.
        const int gap = e + s - c - n;
        if (gap > 9 || (gap >= 7 && gap <= 9 && blockBreak)) {
            emitBlock(current, c);
            current = e;
        }
    }
    emitBlock(current, paragraphs.back());
}

int MainTextExtractor::chooseReferenceBlock() const
{
    int best = 0;
    std::size_t bestCount = 0;
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        const std::size_t shared = CommonSubstrings(m_text[i].text, m_itemTitle).size();
        // Strictly greater, so the first block wins a tie and is the answer when none shares
        // anything with the title.
        if (shared > bestCount) {
            bestCount = shared;
            best = int(i);
        }
    }
    return best;
}

QString MainTextExtractor::ScoreBlocksByKeywords()
{
    if (m_text.size() == 1) {
        m_textStart = m_text[0].start;
        m_textEnd = m_text[0].end;
        return m_text[0].text;
    }
    // 1.
    const int reference = chooseReferenceBlock();
    // 2. Page terms.
    PAT_TREE tree;
    for (const TextBlock& b : m_text) {
        for (const QString& piece : SplitIntoPieces(RemoveNbsp(b.text))) {
            if (IsCjkChar(piece.front().unicode()))
                tree.AddCharSuffixes(piece);
            else
                tree.AddWordSuffixes(piece);
        }
    }
    const TermCounts terms = ExtractKeyTerms(tree);
    // 3. Term profiles.
    int k = 0;
    // Takes the leading terms of weight 3 or more, but at least three if there are that many, and
    // at most ten. Weights 9, 5, 2, 2 give k = 3.
    while (std::size_t(k) < terms.size() && terms[std::size_t(k)].second >= 3)
        ++k;
    if (k < 3)
        k = std::min<int>(3, int(terms.size()));
    k = std::min(k, 10);
    std::vector<std::vector<double>> profiles(m_text.size(), std::vector<double>(std::size_t(k), 0));
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        const QString text = lowered(m_text[i].text);
        for (int t = 0; t < k; ++t) {
            const QString& term = terms[std::size_t(t)].first;
            // An empty term would be found at the same place again and again, and the count below
            // would not end.
            if (term.isEmpty())
                continue;
            int count = 0;
            for (qsizetype at = text.indexOf(term); at >= 0; at = text.indexOf(term, at + term.size()))
                ++count;
            profiles[i][std::size_t(t)] = count;
        }
    }
    // 4. Similarity with the reference block.
    const std::vector<double>& ref = profiles[std::size_t(reference)];
    std::vector<double> similarity(m_text.size(), 0);
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        if (int(i) == reference) {
            // Set rather than computed, so the reference block passes the selection even when it
            // holds none of the terms.
            similarity[i] = 1;
            continue;
        }
        double dot = 0, aa = 0, bb = 0;
        for (int t = 0; t < k; ++t) {
            dot += profiles[i][std::size_t(t)] * ref[std::size_t(t)];
            aa += profiles[i][std::size_t(t)] * profiles[i][std::size_t(t)];
            bb += ref[std::size_t(t)] * ref[std::size_t(t)];
        }
        // The cosine of the two profiles, which does not depend on block length: (2, 1) and (4, 2)
        // give 10 / sqrt(5 * 20) = 1, while (3, 0, 0) and (1, 2, 2) give 3 / 9 and fall under 0.6.
        // A block with none of the terms has aa = 0 and gets 0.
        similarity[i] = aa * bb > 0 ? dot / std::sqrt(aa * bb) : 0;
    }
    // 5. Selection.
    QString text;
    bool firstSelected = false;
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        if (similarity[i] < 0.6)
            continue;
        if (text.isEmpty() && m_textStart < 0)
            m_textStart = m_text[i].start;
        if (i == 0)
            firstSelected = true;
        text += m_text[i].text + QLatin1Char('\n');
        m_textEnd = m_text[i].end;
    }
    // When a title was found, the first text block is the one nearest to it, so it is kept even if
    // its terms differ.
    if (m_titlePos >= 0 && !firstSelected) {
        text.prepend(m_text[0].text + QLatin1Char('\n'));
        m_textStart = m_text[0].start;
    }
    return text;
}

QString MainTextExtractor::joinLongBlocks(const std::vector<int>& longBlocks) const
{
    std::size_t longest = 0;
    for (std::size_t i = 1; i < longBlocks.size(); ++i) {
        if (m_raw[std::size_t(longBlocks[i])].length > m_raw[std::size_t(longBlocks[longest])].length)
            longest = i;
    }
    std::size_t first = longest, last = longest;
    // Grows from the longest block over neighbours at most 10 indexes apart. With long blocks 2,
    // 20, 26, 34 and 50 and 26 the longest, the run is 20 to 34.
    while (first > 0 && longBlocks[first] - longBlocks[first - 1] <= 10)
        --first;
    while (last + 1 < longBlocks.size() && longBlocks[last + 1] - longBlocks[last] <= 10)
        ++last;
    QString text;
    for (int i = longBlocks[first]; i <= longBlocks[last]; ++i)
        text += m_raw[std::size_t(i)].text + QLatin1Char('\n');
    return text;
}

QString MainTextExtractor::PickBlocksByStats()
{
    const std::size_t n = m_raw.size();
    // Without blocks there is nothing to measure.
    if (n == 0)
        return QString();
    if (n == 1)
        return m_raw[0].text;
    long long sum = 0;
    for (const RawBlock& b : m_raw)
        sum += b.length;
    const long long m = sum / (long long)n;
    double variance = 0;
    for (const RawBlock& b : m_raw)
        variance += double(b.length - m) * double(b.length - m);
    const double s = std::sqrt(variance / double(n));
    std::vector<int> longBlocks;
    for (const RawBlock& b : m_raw) {
        // Keeps blocks longer than the mean by more than the standard deviation. For lengths 10,
        // 10, 10, 10 and 110 the mean is 30 and s is 40, so just the last passes 70. Blocks of
        // equal length all fail, and the answer is empty.
        if (double(b.length - m) - s > 0)
            longBlocks.push_back(b.index);
    }
    if (longBlocks.empty())
        return QString();
    return joinLongBlocks(longBlocks);
}

QString MainTextExtractor::Extract()
{
    // The messages below are returned like text, so this flag is how a caller tells them from a
    // main text.
    m_extracted = false;
    if (m_html.isEmpty())
        return LoadText(4280);
    SplitIntoBlocks();
    BuildTextBlocks();
    const QString text = !m_text.empty() ? ScoreBlocksByKeywords() : PickBlocksByStats();
    if (text.isEmpty())
        return LoadText(4281);
    m_extracted = true;
    return text;
}

QString MainTextExtractor::BuildTextPage()
{
    // The title lies in the head, so it has to be read before FindBody cuts that away.
    GetTitle();
    FindBody();
    return TextPageOf(Extract());
}

QString MainTextExtractor::FindLeadImage(const QString& pageUrl, const QString& imageName, LeadImageFetcher& fetcher,
                                         const QString& dataRoot)
{
    // 1.
    if (m_textStart < 0 || m_textEnd < 0)
        return QString();
    // 2. The window of the page where the lead image may stand.
    double windowStart = 0, windowEnd = 0;
    if (m_titlePos < 0) {
        // Without a title the window runs from 0.7 of the text's start to the middle of the text:
        // 700 to 3000 for a text from 1000 to 5000.
        windowStart = int(m_textStart * 0.7);
        windowEnd = (m_textStart + m_textEnd) / 2;
    } else {
        windowStart = m_titlePos;
        const int firstEnd = m_text.empty() ? m_textEnd : m_text[0].end;
        double weighted = 0, total = 0;
        for (const RawBlock& b : m_raw) {
            if (b.end > firstEnd)
                break;
            // With a title the window ends at the mean of the block middles, each weighted by its
            // length. Blocks at 0 to 100 with length 50 and at 200 to 400 with length 150 give
            // (2500 + 45000) / 200 = 237.5, rounded up to 238.
            weighted += double(b.length) * (double(b.start) + double(b.end)) / 2.0;
            total += b.length;
        }
        windowEnd = total > 0 ? std::ceil(weighted / total) : (m_textStart + m_textEnd) / 2;
    }
    const QString folder = LeadImageFolder(dataRoot);
    if (folder.isEmpty())
        return QString();
    const QString basePath = folder + QLatin1Char('/') + safeBaseName(imageName);
    // 3.
    int examined = 0;
    for (const TextBlock& img : m_images) {
        if (img.start <= windowStart)
            continue;
        // Images stand in page order, so the first one past the window ends the search. Images
        // refused for their declared size count towards the ten as well.
        if (img.start > windowEnd || examined >= 10)
            break;
        ++examined;
        // 4. Declared too small.
        bool small = false;
        for (const char* attribute : {"width", "height"}) {
            const QString value = GetTagAttribute(img.text, QLatin1String(attribute));
            // A missing attribute says nothing and passes, but a value without a leading number
            // reads as 0 and counts as too small.
            if (!value.isEmpty() && leadingNumber(value) < 70)
                small = true;
        }
        // 5.
        const QString src = small ? QString() : GetTagAttribute(img.text, QStringLiteral("src"));
        if (src.isEmpty())
            continue;
        const QString url = absoluteImageUrl(DecodeEntities(src), pageUrl);
        // 6-7.
        QString saved;
        QSize size;
        // The measured size decides here: 100 by 70 meets both limits but makes 7000 and is
        // refused; 125 by 80 makes 10000 and is taken. The product is 64-bit so that huge sizes
        // cannot overflow. The candidates share basePath, so a later image of the same kind
        // replaces an earlier file.
        if (fetcher.Fetch(url, basePath, saved, size) && size.width() >= 100 && size.height() >= 70
            && qint64(size.width()) * size.height() >= 10000)
            return saved;
    }
    return QString();
}

QString MainTextExtractor::BuildTextPageWithImage(const QString& pageUrl, const QString& imageName,
                                                  LeadImageFetcher& fetcher, const QString& dataRoot)
{
    // Has to run first: it fills the positions and the image list that FindLeadImage reads.
    const QString page = BuildTextPage();
    const QString url = pageUrl.isEmpty() ? m_baseHref : pageUrl;
    const QString path = FindLeadImage(url, imageName, fetcher, dataRoot);
    if (path.isEmpty())
        return page;
    return QLatin1String("<img src=\"") + path.toHtmlEscaped()
           + QLatin1String("\" align=\"left\" height: 80px width: 100px style=\"margin:0 10px 10px 0\">") + QLatin1Char('\n')
           + page;
}

QString LeadImageFolder(const QString& dataRoot)
{
    if (dataRoot.isEmpty())
        return QString();
    const QString folder = QDir(dataRoot).filePath(QStringLiteral("Zemtu2/Temp/NewsImg"));
    if (!platform::makePrivatePath(folder))
        return QString();
    // The owner's execute right is what allows files inside the folder to be opened.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

// ---- entry points ------------------------------------------------------------------------

QString ExtractMainText(const QString& html, const QString& itemTitle, const QString&)
{
    MainTextExtractor extractor(html, itemTitle);
    return extractor.BuildTextPage();
}

QString ExtractMainTextOrEmpty(const QString& html, const QString& itemTitle, const QString&)
{
    MainTextExtractor extractor(html, itemTitle);
    const QString page = extractor.BuildTextPage();
    return extractor.extracted() ? page : QString();
}

void InstallMainTextExtractor()
{
    // The hook passes the address before the title, while the function takes them the other way
    // round.
    news::SetMainTextExtractor([](const QString& html, const QString& url, const QString& title) {
        return ExtractMainTextOrEmpty(html, title, url);
    });
}

QString ExtractMainTextWithImage(const QString& html, const QString& itemTitle, const QString& pageUrl,
                                 const QString& imageName, LeadImageFetcher* fetcher)
{
    WebLeadImageFetcher web;
    MainTextExtractor extractor(html, itemTitle);
    return extractor.BuildTextPageWithImage(pageUrl, imageName, fetcher ? *fetcher : web,
                                            core::settings().root.GGLOBALPATH.get());
}

} // namespace watch
