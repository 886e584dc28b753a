/*
 * Prepares feed text in two ways. DecodeHtmlEntities rewrites HTML's named references as numeric
 * ones in a single pass, leaving tags and comments as they are, so that an XML parser can read the
 * feed. MakeSummaryText reduces a description to the start of its first paragraph, taking the
 * paragraphs from the installed main text extractor or, when none is set, from a plain fallback of
 * the same shape. The extractor is shared state, written and read under a mutex.
 */
#include "news/feed_entities.h"

#include "news/rss_news.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

namespace news {

namespace {

std::mutex g_extractorMutex;
MainTextExtractor g_extractor;

// Yields one escaped paragraph with a line end before "</p>", the form MakeSummaryText takes
// apart. Text that is blank without its tags gives no paragraph and so an empty summary.
QString plainMainText(const QString& html)
{
    const QString line = StripHtmlTags(html).simplified();
    if (line.isEmpty())
        return QString();
    return QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("\r</p>");
}

QString extractMainText(const QString& html)
{
    // The extractor is copied under the lock and called outside it, so a long extraction does not
    // block other threads and an extractor may itself call SetMainTextExtractor without a
    // deadlock.
    MainTextExtractor extractor;
    {
        std::lock_guard lock(g_extractorMutex);
        extractor = g_extractor;
    }
    return extractor ? extractor(html, QString(), QString()) : plainMainText(html);
}

// A paragraph of the text page is HTML-escaped; the title is plain text.
QString unescapeParagraph(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out = text;
    // "&amp;" has to come last: "&amp;lt;" stands for the text "&lt;", and replacing "&amp;" first
    // would turn it into "<".
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&#39;"), QLatin1String("'"));
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

enum class ScanState { Text, TagOpen, InTag, Bang, BangDash, Comment, CommentDash, CommentDashDash };

// The longest reference that is copied: "&" and at most 6 characters before the ";".
constexpr qsizetype kMaxReferenceSpan = 7;

struct NamedReference {
    const char* name;
    char32_t first;
    char32_t second;
};

// libxml2 knows only XML's five names; a feed written for browsers uses HTML's.
constexpr NamedReference kHtmlReferences[] = {
#include "news/html_entities.inc"
};

// The longest HTML name ("CounterClockwiseContourIntegral") has 31 letters.
constexpr qsizetype kMaxHtmlNameLength = 32;

// `name` points into the text without a terminator, so it is copied into `key` for strcmp. The
// binary search needs the table sorted in strcmp order, where capitals come before small letters,
// and its names without "&" and ";".
const NamedReference* findHtmlReference(const QChar* name, qsizetype length)
{
    if (length < 2 || length > kMaxHtmlNameLength)
        return nullptr;
    char key[kMaxHtmlNameLength + 1];
    for (qsizetype k = 0; k < length; ++k) {
        const char16_t u = name[k].unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
            return nullptr;
        key[k] = char(u);
    }
    key[length] = 0;
    const auto* end = std::end(kHtmlReferences);
    const auto* it = std::lower_bound(std::begin(kHtmlReferences), end, key,
                                      [](const NamedReference& r, const char* k) { return std::strcmp(r.name, k) < 0; });
    return it != end && std::strcmp(it->name, key) == 0 ? it : nullptr;
}

// "&#" digits ";" or "&#x" hex digits ";", which XML reads whatever its length.
bool isNumericReference(const QChar* body, qsizetype length)
{
    if (length < 2 || body[0] != QLatin1Char('#'))
        return false;
    const bool hex = body[1] == QLatin1Char('x') || body[1] == QLatin1Char('X');
    const qsizetype first = hex ? 2 : 1;
    // At most 8 digits: "#x1F600" has length 7 and first 2, hence 5 digits, and passes, while a
    // bare "#x" fails.
    if (length <= first || length - first > 8)
        return false;
    for (qsizetype k = first; k < length; ++k) {
        const char16_t u = body[k].unicode();
        const bool digit = u >= '0' && u <= '9';
        if (!digit && !(hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))))
            return false;
    }
    return true;
}

void appendCharacterReference(QString& out, char32_t codePoint)
{
    out += QLatin1String("&#") + QString::number(uint(codePoint)) + QLatin1Char(';');
}

} // namespace

void SetMainTextExtractor(MainTextExtractor extractor)
{
    std::lock_guard lock(g_extractorMutex);
    g_extractor = std::move(extractor);
}

// Appends to `out` without clearing it. `out` must not be the same string as `text`, because `src`
// points into `text` while `out` grows.
void DecodeHtmlEntities(const QString& text, QString& out)
{
    const qsizetype n = text.size();
    out.reserve(out.size() + n + 16);
    const QChar* src = text.constData();
    ScanState state = ScanState::Text;
    // Runs of characters that pass unchanged are appended in one piece.
    qsizetype runStart = 0;
    auto flush = [&](qsizetype upTo) {
        if (upTo > runStart)
            out.append(src + runStart, upTo - runStart);
    };
    // The next ";" found so far (n when there is none), so the scan stays linear.
    qsizetype nextSemicolon = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = src[i];
        // Markup is only tracked, not changed: references and control characters inside a tag or
        // comment stay in the current run.
        if (state != ScanState::Text) {
            switch (state) {
            case ScanState::TagOpen:
                state = c == QLatin1Char('!') ? ScanState::Bang : c == QLatin1Char('>') ? ScanState::Text : ScanState::InTag;
                break;
            case ScanState::InTag:
                if (c == QLatin1Char('>'))
                    state = ScanState::Text;
                break;
            case ScanState::Bang:
                state = c == QLatin1Char('-') ? ScanState::BangDash : c == QLatin1Char('>') ? ScanState::Text : ScanState::InTag;
                break;
            case ScanState::BangDash:
                state = c == QLatin1Char('-') ? ScanState::Comment : c == QLatin1Char('>') ? ScanState::Text : ScanState::InTag;
                break;
            case ScanState::Comment:
                if (c == QLatin1Char('-'))
                    state = ScanState::CommentDash;
                break;
            case ScanState::CommentDash:
                state = c == QLatin1Char('-') ? ScanState::CommentDashDash : ScanState::Comment;
                break;
            case ScanState::CommentDashDash:
                // A further "-" keeps this state, so "--->" closes the comment as well.
                if (c == QLatin1Char('>'))
                    state = ScanState::Text;
                else if (c != QLatin1Char('-'))
                    state = ScanState::Comment;
                break;
            case ScanState::Text:
                break;
            }
            continue;
        }
        // Control characters in text are dropped, tabs and line ends included: the run ends before
        // them and restarts behind.
        if (c.unicode() < 0x20) {
            flush(i);
            runStart = i + 1;
            continue;
        }
        if (c == QLatin1Char('<')) {
            state = ScanState::TagOpen;
            continue;
        }
        if (c != QLatin1Char('&'))
            continue;
        // Searched again only once the scan has reached the last one found; n lies beyond every i,
        // so a text without a further ";" is not searched twice.
        if (nextSemicolon <= i) {
            nextSemicolon = text.indexOf(QLatin1Char(';'), i + 1);
            if (nextSemicolon < 0)
                nextSemicolon = n;
        }
        if (nextSemicolon == n)
            continue; // the "&" is kept
        const QChar* body = src + i + 1;
        const qsizetype bodyLength = nextSemicolon - i - 1;
        if (const NamedReference* ref = findHtmlReference(body, bodyLength)) {
            // An HTML name becomes the number XML can read.
            flush(i);
            // For "&nbsp;" the output gets "&#160;".
            appendCharacterReference(out, ref->first);
            if (ref->second)
                appendCharacterReference(out, ref->second);
            i = nextSemicolon;
            runStart = i + 1;
        } else if (nextSemicolon - i > kMaxReferenceSpan && !isNumericReference(body, bodyLength)) {
            // Too far to end a reference: the "&" goes.
            flush(i);
            // With "&" at 0, an unknown name is kept when the ";" is at 7 and loses its "&" when
            // it is at 8. `i` is not advanced, so a second "&" before the same ";" still gets its
            // own test.
            runStart = i + 1;
        } else {
            i = nextSemicolon; // copied as written
        }
    }
    flush(n);
}

QString MakeSummaryText(const QString& description)
{
    const QString page = extractMainText(description);
    const qsizetype end = page.indexOf(QLatin1String("</p>"));
    if (end < 0)
        return QString();
    QString summary = page.left(end);
    // The last paragraph of a block has no line end before "</p>".
    if (summary.endsWith(QLatin1Char('\r')) || summary.endsWith(QLatin1Char('\n')))
        summary.chop(1);
    // Done before unescaping, so an escaped "&lt;p&gt;" in the text survives as a readable "<p>".
    summary.remove(QLatin1String("<p>"));
    summary = unescapeParagraph(summary);
    constexpr qsizetype kMaxSummary = 50;
    if (summary.size() <= kMaxSummary)
        return summary;
    // Cutting before the last space until it fits stops at the last space within the limit.
    const qsizetype space = summary.lastIndexOf(QLatin1Char(' '), kMaxSummary);
    // A space at index 50 still counts and leaves 50 characters; the dots come on top, so the
    // result has at most 53. Without a space in reach the text is cut at 50.
    summary.truncate(space < 0 ? kMaxSummary : space);
    return summary + QStringLiteral("...");
}

} // namespace news
