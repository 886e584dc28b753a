#include "watch/watch_operations.h"

#include "core/db_operations.h"
#include "news/rss_db.h"
#include "watch/rss_watch.h"
#include "watch/watch_db.h"

namespace watch {

using core::DbOperation;
using core::DbOperationArgs;
using core::DbStoreAnswer;
using core::RegisterDbRecordOperation;

void RegisterWatchOperations()
{
    core::RegisterDbOperation(DbOperation::WM_DB_UPDATE_WATCH_CHANNEL, [](const DbOperationArgs& args) {
        return DbStoreAnswer::of(WatchDB::UpdateWatch(args.record<WatchChannels>()) == 1);
    });
    RegisterDbRecordOperation<WatchAddRecord>(DbOperation::WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST, [](WatchAddRecord& r) {
        r.watch = WatchDB::AddWatch(r.root, r.keywords);
        return DbStoreAnswer::of(r.watch != nullptr);
    });
    RegisterDbRecordOperation<WatchRemoveRecord>(DbOperation::WM_DB_WATCH_REMOVE_CHANNEL_ITEM, [](WatchRemoveRecord& r) {
        r.result = WatchDB::DeleteWatch(r.root, r.watchId);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<WatchKeywordsRecord>(DbOperation::WM_DB_WATCH_ADD_WK_ITEM, [](WatchKeywordsRecord& r) {
        r.result = WatchDB::AddKeywords(r.watch, r.keywords);
        return DbStoreAnswer::of(r.result >= 0);
    });
    core::RegisterDbOperation(DbOperation::WM_DB_WATCH_REMOVE_WK_ITEM, [](const DbOperationArgs& args) {
        WatchDB::DeleteKeywords(args.record<WatchChannels>());
        return DbStoreAnswer::success();
    });

    news::RSSDB::SetRenameSourceChannelHook([](news::RSSChannels* channel) { return WatchDB::RenameSourceChannel(channel); });
}

} // namespace watch
