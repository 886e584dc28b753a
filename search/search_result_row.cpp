/*
 * Turns a merged search result into the texts a list row shows and ranks rows against each other.
 * An engine is an index whose meaning depends on the kind of search; the same index picks its bit
 * in the row's engine mask, its position and its label. Letter strings give the order in which
 * engines are written or compared, and two separate tables translate the letters to indexes. A
 * record builds its texts once, on construction, from the row it takes over.
 */
#include "search/search_result_row.h"

#include "addrlib/url_util.h"
#include "core/document_type.h"
#include "core/language_manager.h"
#include "core/settings.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace search {

namespace {

struct SourceEngine {
    QChar letter;
    int engine;
};

} // namespace

// News wins over blog and blog over feed if several flags are set. The advanced flag is not looked
// at, so an advanced search with no other flag counts as a web search.
SearchKind KindOf(const SearchKindFlags& flags)
{
    if (flags.m_bNews)
        return SearchKind::News;
    if (flags.m_bBlog)
        return SearchKind::Blog;
    if (flags.m_bFeed)
        return SearchKind::Feed;
    return SearchKind::Web;
}

// Bounds the label tables and the engine mask of CompareBySource, so it must grow together with
// the tables when an engine is added.
int KindEngineCount(SearchKind kind)
{
    switch (kind) {
    case SearchKind::Web:
        return 6;
    case SearchKind::News:
        return 4;
    default:
        return 3;
    }
}

QString SourceLetterOrder(SearchKind kind)
{
    switch (kind) {
    case SearchKind::News:
        return QStringLiteral("GYMTS");
    case SearchKind::Blog:
        return QStringLiteral("GIB");
    case SearchKind::Feed:
        return QStringLiteral("YBR");
    default:
        return QStringLiteral("GMYBRS");
    }
}

// The same letter names different engines by kind: B is 3 for web, 2 for blog and 1 for feed. Case
// does not matter, and -1 means no engine.
int SourceLetterEngine(SearchKind kind, QChar letter)
{
    // A letter outside ASCII becomes 0 and falls to the default case, instead of being cut to a
    // char that might match by accident.
    const char c = char(letter.toUpper().unicode() < 128 ? letter.toUpper().unicode() : 0);
    switch (kind) {
    case SearchKind::Web:
        switch (c) {
        case 'G': return 0;
        case 'M': return 1;
        case 'Y': return 2;
        case 'B': return 3;
        case 'R': return 4;
        case 'S': return 5;
        default: return -1;
        }
    case SearchKind::News:
        switch (c) {
        case 'G': return 0;
        case 'M': return 1;
        case 'Y': return 2;
        case 'S': return 3;
        default: return -1; // T names no engine
        }
    case SearchKind::Blog:
        switch (c) {
        case 'G': return 0;
        case 'I': return 1;
        case 'B': return 2;
        default: return -1;
        }
    case SearchKind::Feed:
        switch (c) {
        case 'R': return 0;
        case 'B': return 1;
        case 'Y': return 2;
        default: return -1;
        }
    }
    return -1;
}

namespace {

// SourceLabel's text, or null where it has none.
const char* sourceLabelText(SearchKind kind, int engineIndex, bool afterMerge)
{
    static const char* const kWeb[] = {"Google(%1) ", "bing(%1) ", "Yahoo(%1) ", "Baidu(%1) ", "Yandex(%1) ", "Sogou(%1) "};
    static const char* const kNews[] = {"Google(%1) ", "bing(%1) ", "Yahoo(%1) ", "Sogou(%1) "};
    static const char* const kFeed[] = {"Rssmicro(%1) ", "Bloglines(%1) ", "Yahoo(%1) "};
    // Must come before the table reads: the arrays hold exactly as many labels as KindEngineCount
    // gives for their kind.
    if (engineIndex < 0 || engineIndex >= KindEngineCount(kind))
        return nullptr;
    switch (kind) {
    case SearchKind::Web:
        return kWeb[engineIndex];
    case SearchKind::News:
        return kNews[engineIndex];
    case SearchKind::Blog:
        if (engineIndex == 1)
            return afterMerge ? "IceRocket(%1) " : "Icerocket(%1) ";
        return engineIndex == 0 ? "Google(%1) " : "Blogpulse(%1) ";
    case SearchKind::Feed:
        return kFeed[engineIndex];
    }
    return nullptr;
}

} // namespace

QString SourceLabel(SearchKind kind, int engineIndex, bool afterMerge)
{
    const char* text = sourceLabelText(kind, engineIndex, afterMerge);
    return text ? QString::fromLatin1(text) : QString();
}

QString BuildSourceText(const SearchResultRow& row, SearchKind kind, bool afterMerge)
{
    // Every merge rebuilds it: the labels' "%1" filled in place, in one string, rather than a
    // label string and an arg() copy for each engine.
    QString text;
    text.reserve(64);
    for (const QChar letter : SourceLetterOrder(kind)) {
        // The engine index is also the bit number. For a web row with bits 0 and 3 set at
        // positions 3 and 12, the result is "Google(3) Baidu(12)".
        const int e = SourceLetterEngine(kind, letter);
        if (e < 0 || !(row.engines & (1u << e)))
            continue;
        const char* label = sourceLabelText(kind, e, afterMerge);
        if (!label)
            continue;
        const char* mark = std::strstr(label, "%1");
        if (!mark) {
            text += QLatin1StringView(label);
            continue;
        }
        // Room for any 32-bit number, which needs at most 11 characters with its sign. to_chars
        // writes no terminating zero, so the length below comes from its end pointer.
        char digits[16];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, row.position[std::size_t(e)]);
        text += QLatin1StringView(label, mark - label);
        text += QLatin1StringView(digits, end - digits);
        text += QLatin1StringView(mark + 2);
    }
    // Each label ends in a space that separates it from the next; trimming removes the last one.
    return std::move(text).trimmed();
}

QString EngineOrderSetting(SearchKind kind)
{
    // An empty value reads as the default, as the settings store does.
    const core::SearchHistorySettings& s = core::settings().searchHistory;
    QString value;
    const char* fallback = "GMY";
    switch (kind) {
    case SearchKind::News:
        value = s.SDSPSEQNEWS.get();
        break;
    case SearchKind::Blog:
        value = s.SDSPSEQBLOG.get();
        fallback = "GIB";
        break;
    case SearchKind::Feed:
        value = s.SDSPSEQFEED.get();
        fallback = "YRB";
        break;
    default:
        value = s.SDSPSEQ.get();
        break;
    }
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

// Unlike SourceLetterEngine it knows no S, so Sogou cannot be given a rank by the order setting;
// it still counts in the number of engines CompareBySource compares first.
int OrderLetterEngine(SearchKind kind, QChar letter)
{
    const char16_t c = letter.toUpper().unicode();
    switch (kind) {
    case SearchKind::Web:
        switch (c) {
        case u'G': return 0;
        case u'M': return 1;
        case u'Y': return 2;
        case u'B': return 3;
        case u'R': return 4;
        default: return -1;
        }
    case SearchKind::News:
        switch (c) {
        case u'G': return 0;
        case u'M': return 1;
        case u'Y': return 2;
        default: return -1;
        }
    case SearchKind::Blog:
        switch (c) {
        case u'G': return 0;
        case u'I': return 1;
        case u'B': return 2;
        default: return -1;
        }
    case SearchKind::Feed:
        switch (c) {
        case u'R': return 0;
        case u'B': return 1;
        case u'Y': return 2;
        default: return -1;
        }
    }
    return -1;
}

// Positive means p ranks higher, so a descending sort puts the best row first. More engines win;
// on a tie, the first engine in the order that has either row decides.
int CompareBySource(const SearchResultRow& p, const SearchResultRow& q, SearchKind kind, const QString& order)
{
    // Bits beyond the kind's engines are left out of the count; for web the mask is (1 << 6) - 1 =
    // 63.
    const std::uint32_t mask = (1u << KindEngineCount(kind)) - 1;
    const int pc = std::popcount(p.engines & mask);
    const int qc = std::popcount(q.engines & mask);
    if (pc != qc)
        return pc > qc ? 1 : -1;
    // Only the first three letters count, and one that names no engine still uses up its place.
    for (int i = 0; i < 3 && i < order.size(); ++i) {
        const int e = OrderLetterEngine(kind, order[i]);
        if (e < 0)
            continue;
        const bool pHas = p.engines & (1u << e);
        const bool qHas = q.engines & (1u << e);
        if (pHas) {
            if (!qHas)
                return 1;
            // Subtracted the other way round because a smaller position is better: p at 2 and q at
            // 5 give 3, so p ranks higher. Equal positions end the comparison with 0; later
            // engines are not asked.
            const int d = q.position[std::size_t(e)] - p.position[std::size_t(e)];
            return d > 0 ? 1 : (d < 0 ? -1 : 0);
        }
        if (qHas)
            return -1;
    }
    return 0;
}

int CompareByMark(const SearchResultRow& p, const SearchResultRow& q)
{
    // The sign runs opposite to CompareBySource: a marked p against an unmarked q gives a negative
    // value, so marked rows come first in ascending order.
    return q.flag - p.flag;
}

bool IsWebAddress(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The row is moved into the member first, so the body must read m_row and never the parameter,
// which has been emptied.
CRecordSearch::CRecordSearch(SearchResultRow row, SearchKind kind) : m_row(std::move(row)), m_kind(kind)
{
    // 1. Document type by the address's extension.
    QString extension;
    URLUtil_GetFileExtension(m_row.url, extension);
    extension = extension.toLower();
    // -1 stands for an address without an extension and keeps the type text empty below.
    m_documentType = extension.isEmpty() ? -1 : core::GetDocumentType(extension);
    // 3, 4. Title and the subscribe button.
    const int shown = qBound(0, m_row.shownEngine, kRowEngineSlots - 1);
    m_titleText = m_row.title[std::size_t(shown)];
    if ((kind == SearchKind::News || kind == SearchKind::Blog) && !m_row.time.isEmpty())
        m_titleText += QStringLiteral(" - ") + m_row.time;
    // Only a feed row with an http or https feed address free of double quotes gets the button.
    m_subscribeButton = kind == SearchKind::Feed && !m_row.feedUrl.isEmpty() && IsWebAddress(m_row.feedUrl) &&
                        !m_row.feedUrl.contains(QLatin1Char('"'));
    // 5, 6. Site and type.
    ReloadTexts();
    if (m_documentType >= 0)
        m_typeText = extension.toUpper();
    // 7. Source, first form of the labels.
    m_sourceText = BuildSourceText(m_row, kind, false);
    // 8. Preview.
    const QString& description = m_row.description[std::size_t(shown)];
    m_previewText = description.isEmpty() ? m_row.url : description + QLatin1Char('\n') + m_row.url;
}

void CRecordSearch::ReloadTexts()
{
    // Only the site text depends on the UI language here; it is loaded for web rows and empty for
    // the other kinds.
    m_siteText = m_kind == SearchKind::Web ? LoadText(1307) : QString();
}

void CRecordSearch::ToggleMark()
{
    m_row.flag = m_row.flag ? 0 : 1;
}

int CRecordSearch::CompareSource(const CRecordSearch& other) const
{
    // Both rows are judged by this record's kind, so the two should share it. The order setting is
    // read on each call, so a changed setting takes effect at the next sort.
    return CompareBySource(m_row, other.m_row, m_kind, EngineOrderSetting(m_kind));
}

} // namespace search
