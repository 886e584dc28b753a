/*
 * Binds operation codes of the database thread to the WatchDB calls that carry them out. A sender
 * fills a record and passes its address; the handler found under the code unpacks it, calls the
 * store, writes the outcome back into the record and turns it into a DbStoreAnswer. So a caller
 * can learn the result twice: as the answer of the operation, and in more detail from the record's
 * out fields. The handlers capture nothing and share no mutable state, so what passes between
 * sender and store travels in the arguments. Nothing here touches the database until an operation
 * is sent.
 */
#include "watch/watch_operations.h"

#include "core/db_operations.h"
#include "news/preload_watch_records.h"
#include "news/rss_db.h"
#include "watch/rss_watch.h"
#include "watch/watch_db.h"

namespace watch {

using core::DbOperation;
using core::DbOperationArgs;
using core::DbStoreAnswer;
using core::RegisterDbRecordOperation;

// The success test has to fit what the store call returns: status calls succeed only with 1, while
// calls that return a count succeed from 0 upwards. Swapping the two would report an empty but
// valid outcome as a failure, or a status of 0 as a success. The record type named in a
// registration must be the one the sender really passes, since only an address travels.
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
        // The return value is the number of keywords the watch then holds, so 0 is still a success
        // and only a negative value fails.
        r.result = WatchDB::AddKeywords(r.watch, r.keywords);
        return DbStoreAnswer::of(r.result >= 0);
    });
    core::RegisterDbOperation(DbOperation::WM_DB_WATCH_REMOVE_WK_ITEM, [](const DbOperationArgs& args) {
        return DbStoreAnswer::of(WatchDB::DeleteKeywords(args.record<WatchChannels>()));
    });

    // ---- items and pages ----
    RegisterDbRecordOperation<WatchAddNewsItemsRecord>(DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEMS,
                                                       [](WatchAddNewsItemsRecord& r) {
        // Stands in for a null `items`, so the call sees an empty list. Being const and an lvalue
        // like `*r.items`, it lets the conditional yield a reference instead of copying the whole
        // list; sharing one static is fine because nobody can change it.
        static const news::RSSNewsList none;
        r.answer = WatchDB::AddMatchingNewsList(r.items ? *r.items : none, r.result, r.shownWatch, &r.grown, r.prematched,
                                                   r.listRows);
        return DbStoreAnswer::of(r.answer == 1);
    });
    RegisterDbRecordOperation<WatchAddNewsItemRecord>(DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEM,
                                                      [](WatchAddNewsItemRecord& r) {
        // The page length alone picks the path: with 0 the item is stored without a page and
        // `pageBytes` and `fileType` are ignored. Any other length requires `pageBytes` to hold
        // that many bytes.
        r.answer = r.pageLength != 0 ? WatchDB::AddMatchingNewsWithFiles(r.item, r.shownWatch, r.pageLength, r.pageBytes,
                                                                         r.fileType, r.storedFlag)
                                     : WatchDB::AddMatchingNews(r.item, r.shownWatch, r.storedFlag);
        return DbStoreAnswer::of(r.answer == 1);
    });
    RegisterDbRecordOperation<news::WatchAddNewsFileRecord>(DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_FILE,
                                                            [](news::WatchAddNewsFileRecord& r) {
        r.result = WatchDB::StoreFile(r.length, r.newsId, r.bytes, r.fileType);
        return DbStoreAnswer::of(r.result == 1);
    });
    RegisterDbRecordOperation<news::WatchNewsItemRecord>(DbOperation::WM_DB_WATCH_GET_NEWS_ITEM, [](news::WatchNewsItemRecord& r) {
        // The record keeps a bool here, so the comparison with 1 comes before the assignment;
        // storing the raw status would turn a negative one into true.
        r.result = WatchDB::LoadNewsDetail(r.newsId, r.item) == 1;
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<news::WatchNewsPreloadRecord>(DbOperation::WM_DB_WATCH_SET_NEWS_PRELOAD,
                                                            [](news::WatchNewsPreloadRecord& r) {
        r.result = WatchDB::SetNewsPreload(r.newsId, r.flag) == 1;
        return DbStoreAnswer::of(r.result);
    });
    core::RegisterDbOperation(DbOperation::WM_DB_WATCH_SET_NEWS_READ, [](const DbOperationArgs& args) {
        // The item id itself is in wParam, not the address of a record, so this handler must not
        // use `args.record`.
        return DbStoreAnswer::of(WatchDB::SetNewsRead(static_cast<int>(args.wParam)) == 1);
    });
    RegisterDbRecordOperation<WatchLoadNewsRecord>(DbOperation::WM_DB_WATCH_CHANNEL_LOAD_NEWS_ITEMS, [](WatchLoadNewsRecord& r) {
        // Takes the rows when the caller gave no list: they are dropped on return, but `result`
        // still tells whether the load worked. It is not const, so the conditional stays an lvalue
        // and a list that was given is filled in place.
        news::RSSNewsList scratch;
        r.result = WatchDB::LoadNews(r.watch, r.items ? *r.items : scratch, r.limit);
        return DbStoreAnswer::of(r.result == 1);
    });
    RegisterDbRecordOperation<WatchFilterRecord>(DbOperation::WM_DB_WATCH_CHANNEL_FILTER_NEWS, [](WatchFilterRecord& r) {
        news::RSSNewsList scratch;
        r.result = WatchDB::FilterNews(r.watch, r.text, r.items ? *r.items : scratch);
        return DbStoreAnswer::of(r.result == 1);
    });
    // Shares its record type with the single-watch filter above, but reads `root` where that one
    // reads `watch`; a sender has to fill the field that belongs to its operation code.
    RegisterDbRecordOperation<WatchFilterRecord>(DbOperation::WM_DB_WATCH_FOLDER_FILTER_NEWS, [](WatchFilterRecord& r) {
        news::RSSNewsList scratch;
        r.result = WatchDB::FilterAllNews(r.root, r.text, r.items ? *r.items : scratch);
        return DbStoreAnswer::of(r.result == 1);
    });
    RegisterDbRecordOperation<WatchRemoveNewsRecord>(DbOperation::WM_DB_WATCH_REMOVE_NEWS_ITEMS, [](WatchRemoveNewsRecord& r) {
        r.result = WatchDB::DeleteNewsItems(r.ids);
        return DbStoreAnswer::of(r.result == 1);
    });
    core::RegisterDbOperation(DbOperation::WM_DB_WATCH_CHANNEL_REMOVE_ALL_NEWS_ITEMS, [](const DbOperationArgs& args) {
        WatchChannels* watch = args.record<WatchChannels>();
        const int removed = WatchDB::RemoveChannelNews(watch);
        // The counts follow the file: a failed removal leaves the items, and their counts.
        if (watch && removed >= 0) {
            watch->readCount = 0;
            watch->totalCount = 0;
        }
        return DbStoreAnswer::of(removed >= 0);
    });
    RegisterDbRecordOperation<WatchNewsFileRecord>(DbOperation::WM_DB_WATCH_GET_NEWS_FILE, [](WatchNewsFileRecord& r) {
        r.result = WatchDB::LoadFileToTemp(r.newsId, r.path);
        return DbStoreAnswer::of(r.result == 1);
    });
    core::RegisterDbOperation(DbOperation::WM_DB_WATCH_COPY_RSS_NEWS, [](const DbOperationArgs& args) {
        return DbStoreAnswer::of(WatchDB::ImportRssNews(args.record<WatchChannels>()) == 1);
    });

    // ---- clean-up and counts ----
    RegisterDbRecordOperation<WatchCleanRecord>(DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AGE, [](WatchCleanRecord& r) {
        // `value` is an age in days here and a number of items to keep in the next handler, though
        // both use the same record. If nothing is old enough, the result is 0 and the operation
        // succeeds.
        r.result = WatchDB::CleanChannelNewsByAge(r.watch, r.value);
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<WatchCleanRecord>(DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AMOUNT, [](WatchCleanRecord& r) {
        r.result = WatchDB::CleanChannelNewsByCount(r.watch, r.value);
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<WatchCleanAllRecord>(DbOperation::WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AGE, [](WatchCleanAllRecord& r) {
        r.result = WatchDB::CleanNewsByAge(r.value);
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<WatchCleanAllRecord>(DbOperation::WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AMOUNT, [](WatchCleanAllRecord& r) {
        r.result = WatchDB::CleanNewsByCount(r.value);
        return DbStoreAnswer::of(r.result >= 0);
    });
    core::RegisterDbOperation(DbOperation::WM_DB_SYNC_WATCH_CHANNELS, [](const DbOperationArgs&) {
        return DbStoreAnswer::of(WatchDB::UpdateAllCounts() == 1);
    });
    RegisterDbRecordOperation<WatchCountRecord>(DbOperation::WM_DB_WATCH_GET_TOTAL_CHANNEL_COUNTS, [](WatchCountRecord& r) {
        r.result = WatchDB::CountWatches();
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<WatchCountRecord>(DbOperation::WM_DB_WATCH_GET_TOTAL_NEWS_COUNTS, [](WatchCountRecord& r) {
        r.result = WatchDB::CountAllNews();
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<WatchCountRecord>(DbOperation::WM_DB_WATCH_GET_PRELOAD_NEWS_COUNTS, [](WatchCountRecord& r) {
        r.result = WatchDB::CountPreloadedNews();
        return DbStoreAnswer::of(r.result >= 0);
    });

    // The news store gets a callback instead of an operation code, so a rename there reaches the
    // watches by a direct call, on whichever thread the news store runs it.
    news::RSSDB::SetRenameSourceChannelHook([](news::RSSChannels* channel) { return WatchDB::RenameSourceChannel(channel); });
}

} // namespace watch
