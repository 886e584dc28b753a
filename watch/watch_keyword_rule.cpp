/*
 * Decides one keyword against one item by plain substring search on A-Z folded copies.
 * WatchRuleMatches joins two tests: the keyword must occur in the title or the tag-stripped
 * description, and one without CJK units must also have a bounded occurrence in the title or the
 * raw description.
 */
#include "watch/watch_keyword_rule.h"

#include "core/text_helpers.h"
#include "news/rss_news.h"

namespace watch {

QString FoldAsciiCase(const QString& text)
{
    QString out = text;
    // Detach only when something changes.
    const qsizetype n = text.size();
    // Stays valid when the first write detaches out, since text still holds the old buffer.
    const QChar* src = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = src[i].unicode();
        if (u >= u'A' && u <= u'Z')
            out[i] = QChar(char16_t(u + 32));
    }
    return out;
}

bool IsKeywordBoundary(QChar c)
{
    return core::IsKeywordSeparator(c) || core::IsCjkUnit(c.unicode());
}

bool HasBoundedOccurrence(const QString& keyword, const QString& text)
{
    const qsizetype n = keyword.size();
    if (n == 0)
        return false;
    // Every occurrence, overlapping ones too.
    for (qsizetype p = text.indexOf(keyword); p >= 0; p = text.indexOf(keyword, p + 1)) {
        const bool left = p == 0 || IsKeywordBoundary(text.at(p - 1));
        // The text's ends count as boundaries, and testing them first keeps at() in range: 3 units
        // found at 4 in a text of 7 give 7, so at(7) is not read.
        const bool right = p + n == text.size() || IsKeywordBoundary(text.at(p + n));
        if (left && right)
            return true;
    }
    return false;
}

bool MatchesWatchKeyword(const QString& keyword, const QString& title, const QString& description)
{
    if (keyword.isEmpty())
        return false;
    const QString k = FoldAsciiCase(keyword);
    const QString t = FoldAsciiCase(title);
    const QString d = FoldAsciiCase(description);
    if (!t.contains(k) && !d.contains(k))
        return false;
    if (core::ContainsCjkText(k))
        return true;
    return HasBoundedOccurrence(k, t) || HasBoundedOccurrence(k, d);
}

bool ContainsWatchText(const QString& keyword, const QString& title, const QString& description)
{
    if (keyword.isEmpty())
        return false;
    const QString k = FoldAsciiCase(keyword);
    if (FoldAsciiCase(title).contains(k))
        return true;
    // Tags are stripped only once the title has missed.
    return !description.isEmpty() && FoldAsciiCase(news::StripHtmlTags(description)).contains(k);
}

bool WatchRuleMatches(const QString& keyword, const QString& title, const QString& description)
{
    if (!ContainsWatchText(keyword, title, description))
        return false;
    // A CJK keyword split by tags can pass on the stripped text alone; others must also occur
    // unbroken in the raw texts.
    return core::ContainsCjkText(keyword) || MatchesWatchKeyword(keyword, title, description);
}

bool WatchRuleMatches(const QString& keyword, const news::RSSNews& item)
{
    return WatchRuleMatches(keyword, item.title, item.description);
}

} // namespace watch
