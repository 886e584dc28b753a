#include "news/feed_entities.h"

#include "news/rss_news.h"

#include <mutex>

namespace news {

namespace {

std::mutex g_extractorMutex;
MainTextExtractor g_extractor;

QString plainMainText(const QString& html)
{
    const QString line = StripHtmlTags(html).simplified();
    if (line.isEmpty())
        return QString();
    return QStringLiteral("<p>") + line + QStringLiteral("\r</p>");
}

QString extractMainText(const QString& html)
{
    MainTextExtractor extractor;
    {
        std::lock_guard lock(g_extractorMutex);
        extractor = g_extractor;
    }
    return extractor ? extractor(html, QString(), QString()) : plainMainText(html);
}

enum class ScanState { Text, TagOpen, InTag, Bang, BangDash, Comment, CommentDash, CommentDashDash };

// The longest reference that is copied: "&" and at most 6 characters before the ";".
constexpr qsizetype kMaxReferenceSpan = 7;

} // namespace

void SetMainTextExtractor(MainTextExtractor extractor)
{
    std::lock_guard lock(g_extractorMutex);
    g_extractor = std::move(extractor);
}

void DecodeHtmlEntities(const QString& text, QString& out)
{
    const qsizetype n = text.size();
    const qsizetype base = out.size();
    // The repair never grows the text: write into room for all of it, then cut to size.
    out.resize(base + n);
    QChar* dst = out.data() + base;
    const QChar* src = text.constData();
    ScanState state = ScanState::Text;
    // The next ";" found so far (n when there is none), so the scan stays linear.
    qsizetype nextSemicolon = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = src[i];
        if (state != ScanState::Text) {
            *dst++ = c;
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
        if (c.unicode() < 0x20)
            continue;
        if (c == QLatin1Char('<')) {
            *dst++ = c;
            state = ScanState::TagOpen;
            continue;
        }
        if (c != QLatin1Char('&')) {
            *dst++ = c;
            continue;
        }
        if (nextSemicolon <= i) {
            nextSemicolon = text.indexOf(QLatin1Char(';'), i + 1);
            if (nextSemicolon < 0)
                nextSemicolon = n;
        }
        if (nextSemicolon == n) {
            *dst++ = c;
        } else if (nextSemicolon - i > kMaxReferenceSpan) {
            // Too far to end a reference: the "&" goes.
        } else {
            for (qsizetype k = i; k <= nextSemicolon; ++k)
                *dst++ = src[k];
            i = nextSemicolon;
        }
    }
    out.truncate(dst - out.constData());
}

QString MakeSummaryText(const QString& description)
{
    const QString page = extractMainText(description);
    const qsizetype end = page.indexOf(QLatin1String("</p>"));
    if (end < 0)
        return QString();
    QString summary = page.left(end);
    summary.chop(1); // the line-end character before "</p>"
    summary.remove(QLatin1String("<p>"));
    constexpr qsizetype kMaxSummary = 50;
    if (summary.size() <= kMaxSummary)
        return summary;
    // Cutting before the last space until it fits stops at the last space within the limit.
    const qsizetype space = summary.lastIndexOf(QLatin1Char(' '), kMaxSummary);
    summary.truncate(space < 0 ? kMaxSummary : space);
    return summary + QStringLiteral("...");
}

} // namespace news
