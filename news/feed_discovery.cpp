/*
 * Finds the feeds a web page announces by scanning its HTML text directly, without building a
 * document tree. The scanner's run walks from tag to tag and hands each link tag to scanLinkTag,
 * which uses matchName and readValue to gather four attributes in m_values; at the closing ">"
 * take checks them and adds a channel to the output folder. Separately, XML documents are loaded
 * through the same FetchXmlDocument call the feed fetch uses, and that loader is installed in core
 * as a callback.
 */
#include "news/feed_discovery.h"

#include "addrlib/url_util.h"
#include "core/xml_component.h"
#include "news/feed_channel.h"
#include "news/feed_reader_fetch.h"

#include <QUrl>

namespace news {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// True when `word` (lower-case ASCII) stands at `at`, letter case ignored.
bool wordAt(const QString& text, qsizetype at, QLatin1StringView word)
{
    if (at + word.size() > text.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        if (text.at(at + k).toLower() != QLatin1Char(word.at(k)))
            return false;
    }
    return true;
}

struct LinkValues {
    QString href;
    QString type;
    QString title;
    QString rel;
};

// Keeps references to the page address, the text and the folder, so these must outlive it.
class LinkScanner {
public:
    LinkScanner(const QString& pageUrl, const QString& html, RSSFolders& out) : m_page(pageUrl), m_text(html), m_out(out) {}

    void run()
    {
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        while (i < n) {
            if (m_text.at(i) != QLatin1Char('<')) {
                ++i;
                continue;
            }
            ++i;
            if (i >= n)
                break;
            const QChar c = m_text.at(i);
            if (c == QLatin1Char('!')) {
                if (m_text.mid(i, 3) == QLatin1String("!--")) {
                    // Links inside a comment are not reported, and a comment that is never closed
                    // ends the scan.
                    const qsizetype end = m_text.indexOf(QLatin1String("-->"), i + 3);
                    i = end < 0 ? n : end + 3;
                } else {
                    i = skipTo(i, QLatin1Char('>'));
                }
            } else if (c == QLatin1Char('>')) {
                ++i;
            } else if (wordAt(m_text, i, QLatin1StringView("link")) && i + 4 < n && isBlank(m_text.at(i + 4))) {
                // A blank must follow the name, so "<links" is not taken for a link tag; the 5
                // skips "link" and that blank.
                i = scanLinkTag(i + 5);
            } else {
                i = skipTo(i, QLatin1Char('>'));
            }
        }
    }

private:
    // The position after the next `c` at or after `from` (the end when there is none).
    qsizetype skipTo(qsizetype from, QChar c) const
    {
        const qsizetype at = m_text.indexOf(c, from);
        return at < 0 ? m_text.size() : at + 1;
    }

    // Inside a link tag from `i`; answers the position after the tag.
    qsizetype scanLinkTag(qsizetype i)
    {
        m_values = LinkValues();
        const qsizetype n = m_text.size();
        // The next ">" is looked up once, not again at every quote, so an unclosed tag full of
        // quotes costs one pass.
        qsizetype nextGt = -2;
        while (i < n) {
            const QChar c = m_text.at(i);
            if (c == QLatin1Char('>')) {
                take();
                return i + 1;
            }
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                // A quoted text of an attribute we do not read; a ">" in it ends the tag.
                const qsizetype close = m_text.indexOf(c, i + 1);
                // Here -2 means not looked up yet and -1 that no ">" is left. A position already
                // passed is looked up again, while -1 stays, since a later search could find none
                // either.
                if (nextGt != -1 && nextGt <= i)
                    nextGt = m_text.indexOf(QLatin1Char('>'), i + 1);
                const qsizetype gt = nextGt;
                // The tag ends here without take, so the values gathered so far give no channel.
                if (gt >= 0 && (close < 0 || gt < close))
                    return gt + 1;
                if (close < 0)
                    return n;
                i = close + 1;
                continue;
            }
            QString* target = nullptr;
            // Names are tried at every position reached. In hreflang="en", href matches but "l"
            // follows instead of "=", so the scan moves on one character at a time and then skips
            // the quoted "en".
            qsizetype after = matchName(i, target);
            if (!target) {
                ++i;
                continue;
            }
            i = readValue(after, *target);
        }
        return n;
    }

    // When one of the four names, optional blanks and "=" stand at `i`: the buffer it fills and
    // the position after the "=".
    qsizetype matchName(qsizetype i, QString*& target)
    {
        // The order must match that of `buffers`, and the loop bound is their common length.
        static const QLatin1StringView names[] = {QLatin1StringView("href"), QLatin1StringView("type"),
                                                  QLatin1StringView("title"), QLatin1StringView("rel")};
        QString* buffers[] = {&m_values.href, &m_values.type, &m_values.title, &m_values.rel};
        for (int k = 0; k < 4; ++k) {
            if (!wordAt(m_text, i, names[k]))
                continue;
            qsizetype j = i + names[k].size();
            while (j < m_text.size() && isBlank(m_text.at(j)))
                ++j;
            if (j < m_text.size() && m_text.at(j) == QLatin1Char('=')) {
                target = buffers[k];
                return j + 1;
            }
        }
        target = nullptr;
        return i;
    }

    // Answers the position where the tag scan goes on. A quoted value may contain ">", unlike the
    // quoted text of other attributes; with quotes at 10 and 15, characters 11 to 14 are taken and
    // 16 is returned. Without a closing quote the rest of the text is used up and the tag gives no
    // channel.
    qsizetype readValue(qsizetype i, QString& value)
    {
        const qsizetype n = m_text.size();
        while (i < n && isBlank(m_text.at(i)))
            ++i;
        if (i >= n) {
            value.clear();
            return n;
        }
        const QChar q = m_text.at(i);
        if (q == QLatin1Char('"') || q == QLatin1Char('\'')) {
            const qsizetype close = m_text.indexOf(q, i + 1);
            const qsizetype end = close < 0 ? n : close;
            value = m_text.mid(i + 1, end - i - 1);
            return close < 0 ? n : close + 1;
        }
        // An unquoted value ends at a blank or at the ">" that closes the tag.
        qsizetype j = i;
        while (j < n && !isBlank(m_text.at(j)) && m_text.at(j) != QLatin1Char('>'))
            ++j;
        value = m_text.mid(i, j - i);
        // A ">" is not consumed, so scanLinkTag sees it and calls take.
        return j;
    }

    void take()
    {
        const LinkValues v = std::exchange(m_values, LinkValues());
        // The whole value must equal the word, so a rel that lists further words does not qualify.
        if (v.rel.compare(QLatin1String("alternate"), Qt::CaseInsensitive) != 0)
            return;
        if (v.type.compare(QLatin1String("application/rss+xml"), Qt::CaseInsensitive) != 0 &&
            v.type.compare(QLatin1String("application/atom+xml"), Qt::CaseInsensitive) != 0)
            return;
        QString address = v.href;
        // A relative href is resolved against the page: "feed.xml" on a page at /news/index.html
        // becomes /news/feed.xml. For a local page, or one without a valid absolute address, the
        // href is not resolved.
        if (!m_page.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl base(m_page, QUrl::TolerantMode);
            if (base.isValid() && !base.isRelative())
                address = base.resolved(QUrl(v.href, QUrl::TolerantMode)).toString();
        }
        URLUtil_NormalizeURL(address);
        QString title = v.title;
        URLUtil_EscapeXmlEntity(title);
        RSSChannels* channel = m_out.LookupChannel(m_out.CreateChannel());
        if (!channel)
            return;
        channel->SetTitle(title.isNull() ? QStringLiteral("") : title);
        channel->SetXmlUrl(address.isNull() ? QStringLiteral("") : address);
    }

    const QString& m_page;
    const QString& m_text;
    RSSFolders& m_out;
    LinkValues m_values;
};

} // namespace

std::unique_ptr<RSSFolders> DiscoverFeedLinks(const QString& pageUrl, const QString& html)
{
    auto folder = std::make_unique<RSSFolders>(true);
    LinkScanner(pageUrl, html, *folder).run();
    return folder;
}

// The detail in core is written on success too, as 0, so that an earlier failure's cause does not
// linger. Unlike ParseFeedFromUrl, this sets no cancel token or validators and turns useDbThread
// off.
std::int32_t LoadXmlFileWithEncoding(const QString& url, platform::xml::Document& document, bool allowPrompt,
                                     bool userChoseFile)
{
    XmlFetchOptions options;
    options.useDbThread = false;
    options.allowPrompt = allowPrompt;
    options.allowLocalFile = userChoseFile;
    const XmlFetchOutcome outcome = FetchXmlDocument(GetUrlWithoutFragment(url), document, options);
    // The document's reader keeps the cause for whoever shows the failure.
    core::SetXmlFetchDetail(outcome.result < 0 ? outcome.detail : 0);
    return outcome.result;
}

void InstallXmlEncodingLoader()
{
    // userChoseFile is left at its default false, so this path does not allow local files.
    core::SetLoadXmlFileWithEncoding([](const QString& url, platform::xml::Document& document, bool allowPrompt) {
        return static_cast<int>(LoadXmlFileWithEncoding(url, document, allowPrompt));
    });
}

} // namespace news
