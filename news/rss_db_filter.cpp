// The store side of the news filter: a coarse LIKE selection, then a word test and the record's
// own text test.
#include "news/rss_db.h"
#include "news/store_support.h"

#include "core/text_helpers.h"
#include "news/rss_folders.h"

namespace news::RSSDB {

using namespace news::store;

namespace {

// Searches the stored items of one channel, or of a folder with everything below it, for a text.
// SQLite first picks rows whose title or description contains the pattern; each row then becomes a
// record and has to pass the tests in memory before it joins the list. The folder walk takes its
// own channels first, then recurses into subfolders on the same connection, and stops at the first
// failure with earlier matches still in the list.
bool isSeparator(QChar c)
{
    static const QString separators = QStringLiteral("+-*/, .'\"\\()[]{}@~!#$%^&?<>|:;=`");
    return separators.contains(c) || core::ContainsCjkText(QString(c));
}

} // namespace

bool ContainsWord(const QString& text, const QString& field)
{
    if (text.isEmpty())
        return false;
    const qsizetype n = text.size();
    // Case folding per UTF-16 unit keeps positions those of the field itself.
    for (qsizetype p = field.indexOf(text, 0, Qt::CaseInsensitive); p >= 0;
         p = field.indexOf(text, p + 1, Qt::CaseInsensitive)) {
        // For "art" in "Start art-deco" the hit at 2 follows a letter and is passed over; the hit
        // at 6 lies between a space and a hyphen and counts.
        const bool before = p == 0 || isSeparator(field.at(p - 1));
        const bool after = p + n >= field.size() || isSeparator(field.at(p + n));
        if (before && after)
            return true;
    }
    return false;
}

bool FilterChannelNews(SQLiteConnection& db, RSSChannels* channel, const QString& text, RSSNewsList& list)
{
    if (!channel)
        return false;
    try {
        const bool cjk = core::ContainsCjkText(text);
        const QString pattern = QStringLiteral("%") + text + QStringLiteral("%");
        SQLiteResultSet rs;
        Run(db,
            QStringLiteral("SELECT * FROM RSSNews WHERE news_channelid=%1 AND (news_title LIKE ? OR news_desc LIKE ?)")
                .arg(channel->id),
            rs, {SQLiteVariant(pattern), SQLiteVariant(pattern)});
        const Columns c(rs);
        for (int row = 0; row < rs.rowCount(); ++row) {
            RSSNews item;
            ReadNewsRow(c, row, item);
            item.channel = channel;
            item.source = channel->title;
            // CJK text is written without spaces between words, so a word test would drop real
            // matches; such a search relies on the LIKE selection and ContainsText alone.
            const bool candidate = cjk || ContainsWord(text, item.title) || ContainsWord(text, item.description);
            if (candidate && item.ContainsText(text))
                list.append(std::move(item));
        }
        return true;
    } catch (const Failure&) {
        return false;
    } catch (const core::SqlParameterError&) {
        return false;
    }
}

bool FilterChildNodes(SQLiteConnection& db, RSSFolders* folder, const QString& text, RSSNewsList& list)
{
    if (!folder)
        return false;
    for (const auto& [key, channel] : folder->channelMap()) {
        if (!FilterChannelNews(db, channel.get(), text, list))
            return false; // "filter child channels failed!"
    }
    for (const auto& [key, child] : folder->folderMap()) {
        if (!FilterChildNodes(db, child.get(), text, list))
            return false; // "filter child folders failed!"
    }
    return true;
}

} // namespace news::RSSDB
