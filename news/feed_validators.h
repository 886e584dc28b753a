// The validators of each channel's last stored feed (its ETag and Last-Modified), kept in a table
// of our own in RSSFile.db, created when first written, so that the tables other programs read
// stay as they are. A row names the feed address it came from: a channel whose address changed
// makes its next request unconditional.
#pragma once

#include "news/feed_channel.h"

#include <QHash>
#include <QList>
#include <QString>

namespace core {
class SQLiteConnection;
}

namespace news {

struct StoredFeedValidators {
    int channelId = 0;
    QString feedUrl;
    FeedValidators validators;
};

// The outcome of a channel's last read when it failed (a fetch code below 0 and its detail), kept
// beside the validators so that the tree's sign and its reason outlive a restart.
struct StoredFeedFailure {
    int channelId = 0;
    int result = 0; // 0: the last read succeeded, the row goes
    int detail = 0;
};

namespace RSSDB {

// Every failure row, by channel id; a missing file or table gives none.
bool LoadFeedFailures(QHash<int, StoredFeedFailure>& out);
// Writes the rows in one transaction, the table created when missing. Database thread.
bool SaveFeedFailures(const QList<StoredFeedFailure>& rows);

// Every row, by channel id. A missing file or table gives none; false only when the table is
// there and could not be read (the caller then sends no validators).
bool LoadFeedValidators(QHash<int, StoredFeedValidators>& out);
// Writes the rows in one transaction, the table created when missing; a row with empty
// validators removes the channel's row. Database thread.
bool SaveFeedValidators(const QList<StoredFeedValidators>& rows);
// Removes the channel's rows (validators and failure), in the caller's transaction, where the
// tables exist. `schema` names
// the attached RSSFile.db on an RSS.db connection (empty on an RSSFile.db connection).
bool DeleteChannelFeedValidators(core::SQLiteConnection& db, const QString& schema, int channelId);

} // namespace RSSDB

// The validators to send for the channel's feed at `feedUrl`: none when no row is kept or the
// row came from another address.
FeedValidators ValidatorsFor(const QHash<int, StoredFeedValidators>& rows, int channelId, const QString& feedUrl);

} // namespace news
