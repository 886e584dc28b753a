// The stored accounts in the table RSSAuthInfo of RSS.db: the store functions that the database
// thread runs as the operations 1185 to 1193, the one the channel removal runs on its own
// connection, and the registration of those operations.
#pragma once

#include "core/credential_info.h"

#include <QList>
#include <QString>

namespace core {

class SQLiteConnection;

// The record of 1189: the account to fill and the channel it belongs to.
struct RSSAuthChannelRequest {
    RSSAuthInfo* record = nullptr;
    int channelId = -1;
};

// The record of 1190: the list to append to and the type (20 for every type).
struct RSSAuthListRequest {
    QList<RSSAuthInfo>* list = nullptr;
    int type = AUTH_TYPE_ALL;
};

// Store functions of the news store for the accounts; each opens RSS.db itself (but
// DeleteChannelAuthInfo) and answers true when its statements succeeded. A read that finds no
// row sets RssDbStatus to -99; a failed write sets it to -100.
namespace RSSDB {

// Inserts the account; in the same transaction its ciphers are made anew under the new row id
// (a record's ciphers are only valid under its own id), and on commit the record takes that
// id. A feed account (17) whose channel already has one is refused.
bool AddAuthInfo(RSSAuthInfo* record);
bool DeleteAuthInfo(int id);
// Writes type, tag and both ciphers to the row of the record's id; false when no row has it.
bool UpdateAuthInfo(RSSAuthInfo* record);
bool GetAuthInfo(RSSAuthInfo* record);
bool GetChannelAuthInfo(RSSAuthInfo* record, int channelId);
bool ListAuthInfo(QList<RSSAuthInfo>* list, int type);
// Deletes every account with the tag unless a channel still has it as its feed address.
bool DeleteAuthInfoByTag(const QString* tag);
// The first account with the record's tag and type.
bool FindAuthInfo(RSSAuthInfo* record);
// The first proxy account (19).
bool GetAuthInfoByType(RSSAuthInfo* record);
// The feed account of a channel, inside the channel removal (its caller's connection).
bool DeleteChannelAuthInfo(int channelId, SQLiteConnection& connection);

} // namespace RSSDB

// Registers the handlers of 1185 to 1193 in the database thread's table.
void RegisterCredentialOperations();

} // namespace core
