#include "watch/watch_operations.h"

#include "core/db_operations.h"
#include "news/rss_db.h"
#include "watch/rss_watch.h"
#include "watch/watch_db.h"

namespace watch {

using core::DbOperation;
using core::DbOperationArgs;
using core::DbStoreAnswer;

namespace {

DbStoreAnswer answerOf(bool ok)
{
    return ok ? DbStoreAnswer::success() : DbStoreAnswer::failure();
}

// An operation whose record is a struct of ours: a missing record fails plainly.
template <class Record, class Fn>
void registerRecord(DbOperation op, Fn fn)
{
    core::RegisterDbOperation(op, [fn](const DbOperationArgs& args) {
        Record* record = args.record<Record>();
        if (!record)
            return DbStoreAnswer::failure();
        return fn(*record);
    });
}

} // namespace

void RegisterWatchOperations()
{
    core::RegisterDbOperation(DbOperation::WM_DB_UPDATE_WATCH_CHANNEL, [](const DbOperationArgs& args) {
        return answerOf(WatchDB::UpdateWatch(args.record<WatchChannels>()) == 1);
    });
    registerRecord<WatchAddRecord>(DbOperation::WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST, [](WatchAddRecord& r) {
        r.watch = WatchDB::AddWatch(r.root, r.keywords);
        return answerOf(r.watch != nullptr);
    });
    registerRecord<WatchRemoveRecord>(DbOperation::WM_DB_WATCH_REMOVE_CHANNEL_ITEM, [](WatchRemoveRecord& r) {
        r.result = WatchDB::DeleteWatch(r.root, r.watchId);
        return answerOf(r.result);
    });
    registerRecord<WatchKeywordsRecord>(DbOperation::WM_DB_WATCH_ADD_WK_ITEM, [](WatchKeywordsRecord& r) {
        r.result = WatchDB::AddKeywords(r.watch, r.keywords);
        return answerOf(r.result >= 0);
    });
    core::RegisterDbOperation(DbOperation::WM_DB_WATCH_REMOVE_WK_ITEM, [](const DbOperationArgs& args) {
        WatchDB::DeleteKeywords(args.record<WatchChannels>());
        return DbStoreAnswer::success();
    });

    news::RSSDB::SetRenameSourceChannelHook([](news::RSSChannels* channel) { return WatchDB::RenameSourceChannel(channel); });
}

} // namespace watch
