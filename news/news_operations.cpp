/*
 * Connects the news store's database operations to the code that carries them out. A request
 * brings wParam, which is the address of a record for most operations and a folder, a channel, an
 * int to fill or a bare news id for the rest. The handler passes its fields to RSSDB or to a
 * method of the folder or channel, writes the outcome back into the record and derives the
 * DbStoreAnswer from it. What counts as success depends on the kind of result: a bool, a count,
 * where 0 is fine, or an id.
 */
#include "news/news_operations.h"

#include "core/db_operations.h"
#include "news/rss_db.h"
#include "news/store_support.h"
#include "news/rss_folders.h"

namespace news {

using core::DbOperation;
using core::DbOperationArgs;
using core::DbStoreAnswer;
using core::RegisterDbRecordOperation;

namespace {

// Makes one handler out of a counting function, for the operations whose wParam is the address of
// an int. The function pointer is captured by value, so the stored handler depends on nothing that
// ends with this call. A negative count means failure: -1 is written out and answered as a
// failure, while an empty store gives 0 and success.
void registerCount(DbOperation op, int (*count)())
{
    core::RegisterDbOperation(op, [count](const DbOperationArgs& args) {
        const int n = count();
        // Without an int to fill, the count still runs and its success or failure is still
        // answered.
        if (int* out = args.record<int>())
            *out = n;
        return DbStoreAnswer::of(n >= 0);
    });
}

} // namespace

void RegisterNewsOperations()
{
    // The folder itself is the argument, with no record around it, so there is no out field and
    // the answer alone carries the outcome.
    core::RegisterDbOperation(DbOperation::WM_DB_UPDATE_RSS_FOLDER, [](const DbOperationArgs& args) {
        return DbStoreAnswer::of(RSSDB::UpdateFolder(args.record<RSSFolders>()));
    });
    core::RegisterDbOperation(DbOperation::WM_DB_UPDATE_RSS_CHANNEL, [](const DbOperationArgs& args) {
        return DbStoreAnswer::of(RSSDB::UpdateChannel(args.record<RSSChannels>()));
    });
    // A null folder leaves nothing to sync. The answer is success with or without one, so a sender
    // learns from it only that the operation ran.
    core::RegisterDbOperation(DbOperation::WM_DB_SYNC_RSS_FOLDERS, [](const DbOperationArgs& args) {
        if (RSSFolders* folder = args.record<RSSFolders>())
            RSSDB::SyncFolders(folder);
        return DbStoreAnswer::success();
    });

    // A stored item makes the channel's counts stale, so they are counted again and the channel is
    // saved in the same operation. The result rests on AddNews alone: with no tree or no such
    // channel in it, the item stays stored and the answer is still success.
    RegisterDbRecordOperation<RssAddNewsItemRecord>(DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEM, [](RssAddNewsItemRecord& r) {
        r.result = RSSDB::AddNews(r.item, r.channelId) ? 1 : 0;
        if (r.result) {
            RSSFolders* root = NewsTreeRoot();
            // The record holds only the channel's id, so the live object, whose counts need
            // refreshing, is looked up in the tree.
            if (RSSChannels* channel = root ? root->FindChannel(r.channelId) : nullptr) {
                int read = 0;
                int total = 0;
                // The counts go into locals first, so a failed count leaves the channel's own
                // numbers as they were. UpdateChannel runs in either case.
                if (RSSDB::CountChannelNews(channel, read, total)) {
                    channel->readCount = read;
                    channel->totalCount = total;
                }
                RSSDB::UpdateChannel(channel);
            }
        }
        return DbStoreAnswer::of(r.result != 0);
    });
    RegisterDbRecordOperation<RssAddNewsFileRecord>(DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_FILE, [](RssAddNewsFileRecord& r) {
        // The page is stored under the item's id; a null item passes 0.
        r.result = RSSDB::StoreFile(r.item ? r.item->id : 0, r.bytes, r.length, r.fileType) ? 1 : 0;
        return DbStoreAnswer::of(r.result != 0);
    });
    RegisterDbRecordOperation<RssFolderNewsRecord>(DbOperation::WM_DB_RSS_FOLDER_LOAD_NEWS_ITEMS, [](RssFolderNewsRecord& r) {
        // The null test comes first and short-circuits: without a folder the result is false and
        // the list stays as the sender passed it.
        r.result = r.folder && r.folder->LoadNews(r.list);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RssChannelNewsRecord>(DbOperation::WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS, [](RssChannelNewsRecord& r) {
        r.result = RSSDB::LoadNews(r.channel, r.list, r.limit);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RssNewsItemRecord>(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, [](RssNewsItemRecord& r) {
        r.result = RSSDB::LoadNewsDetail(r.newsId, r.item);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RssNewsFileRecord>(DbOperation::WM_DB_RSS_GET_NEWS_FILE, [](RssNewsFileRecord& r) {
        r.result = RSSDB::LoadFileToTemp(r.newsId, r.path);
        return DbStoreAnswer::of(r.result);
    });
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_SET_NEWS_READ, [](const DbOperationArgs& args) {
        // wParam is the id by value, not an address, so it is narrowed to int and never
        // dereferenced.
        return DbStoreAnswer::of(RSSDB::SetNewsRead(static_cast<int>(args.wParam)));
    });
    RegisterDbRecordOperation<RssNewsPreloadRecord>(DbOperation::WM_DB_RSS_SET_NEWS_PRELOAD, [](RssNewsPreloadRecord& r) {
        r.result = RSSDB::SetNewsPreload(r.newsId, r.flag);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RssDuplicateRecord>(DbOperation::WM_DB_RSS_DETECT_DUPLICATE_NEWS_ITEM, [](RssDuplicateRecord& r) {
        // The && binds before the ?:, so a null item gives 0, the same as an item with no equal in
        // the store. Both outcomes are answered as success, so a sender has to read r.answer to
        // tell them apart.
        r.answer = r.item && RSSDB::DetectDuplicateNews(*r.item) ? 1 : 0;
        return DbStoreAnswer::success();
    });
    RegisterDbRecordOperation<RssRemoveNodeRecord>(DbOperation::WM_DB_RSS_REMOVE_FOLDER_ITEM, [](RssRemoveNodeRecord& r) {
        r.result = r.parent && r.parent->RemoveFolder(r.id);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RssRemoveNodeRecord>(DbOperation::WM_DB_RSS_REMOVE_CHANNEL_ITEM, [](RssRemoveNodeRecord& r) {
        r.result = r.parent && r.parent->RemoveChannel(r.id);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RssFolderRemoveAllRecord>(DbOperation::WM_DB_RSS_FOLDER_REMOVE_ALL_NEWS_ITEMS, [](RssFolderRemoveAllRecord& r) {
        r.result = r.folder ? r.folder->RemoveAllNews() : -1;
        // Removing from a folder that holds no items gives 0, which is success; -1 stands for a
        // null folder or a failure.
        return DbStoreAnswer::of(r.result >= 0);
    });
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_CHANNEL_REMOVE_ALL_NEWS_ITEMS, [](const DbOperationArgs& args) {
        // The channel's counts become 0 with its rows; a failed removal leaves them as they were.
        return DbStoreAnswer::of(RSSDB::RemoveChannelNewsItems(args.record<RSSChannels>()) >= 0);
    });
    RegisterDbRecordOperation<RssRemoveNewsRecord>(DbOperation::WM_DB_RSS_REMOVE_NEWS_ITEMS, [](RssRemoveNewsRecord& r) {
        r.result = RSSDB::DeleteNewsItems(r.newsIds);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RssRemoveNewsRecord>(DbOperation::WM_DB_RSS_REMOVE_NEWS_ITEM, [](RssRemoveNewsRecord& r) {
        // Only the first id is used. On an empty list value(0) yields 0, where at(0) would be out
        // of range.
        r.result = RSSDB::DeleteNewsItem(r.newsIds.value(0));
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RssMoveNodeRecord>(DbOperation::WM_DB_RSS_MOVE_FOLDER_TO, [](RssMoveNodeRecord& r) {
        r.result = r.source ? r.source->moveFolderTo(r.id, r.target) : -1;
        // A move succeeds only with a positive id: 7 is success, 0 and -1 are not. The counting
        // operations differ, as they accept 0.
        return DbStoreAnswer::of(r.result > 0);
    });
    RegisterDbRecordOperation<RssMoveNodeRecord>(DbOperation::WM_DB_RSS_MOVE_CHANNEL_TO, [](RssMoveNodeRecord& r) {
        r.result = r.source ? r.source->moveChannelTo(r.id, r.target) : -1;
        return DbStoreAnswer::of(r.result > 0);
    });
    RegisterDbRecordOperation<RssAddFolderRecord>(DbOperation::WM_DB_RSS_ADD_FOLDER_ITEM, [](RssAddFolderRecord& r) {
        r.result = r.parent ? r.parent->AddNewFolder(r.title) : -1;
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<RssAddChannelRecord>(DbOperation::WM_DB_RSS_ADD_CHANNEL_ITEM, [](RssAddChannelRecord& r) {
        r.result = r.folder ? r.folder->AddNewChannel(r.title, r.xmlUrl, r.htmlUrl) : -1;
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<RssCleanChannelRecord>(DbOperation::WM_DB_RSS_CLEAN_NEWS_BY_AGE, [](RssCleanChannelRecord& r) {
        // When no item is old enough to purge, the result is 0 and the answer success.
        r.result = r.channel ? r.channel->cleanNewsbyAge(r.value) : -1;
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<RssCleanChannelRecord>(DbOperation::WM_DB_RSS_CLEAN_NEWS_BY_AMOUNT, [](RssCleanChannelRecord& r) {
        r.result = r.channel ? r.channel->cleanNewsbyAmount(r.value) : -1;
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<RssCleanAllRecord>(DbOperation::WM_DB_RSS_CLEAN_ALL_NEWS_BY_AGE, [](RssCleanAllRecord& r) {
        // These two work across channels, so there is no object to test for null and the value
        // goes straight to the store.
        r.result = RSSDB::CleanNewsByAge(r.value);
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<RssCleanAllRecord>(DbOperation::WM_DB_RSS_CLEAN_ALL_NEWS_BY_AMOUNT, [](RssCleanAllRecord& r) {
        r.result = RSSDB::CleanNewsByCount(r.value);
        return DbStoreAnswer::of(r.result >= 0);
    });
    registerCount(DbOperation::WM_DB_RSS_GET_TOTAL_CHANNEL_COUNTS, &RSSDB::CountChannels);
    registerCount(DbOperation::WM_DB_RSS_GET_TOTAL_NEWS_COUNTS, &RSSDB::CountAllNews);
    registerCount(DbOperation::WM_DB_RSS_GET_PRELOAD_NEWS_COUNTS, &RSSDB::CountPreloadedNews);
    RegisterDbRecordOperation<RssChannelFilterRecord>(DbOperation::WM_DB_RSS_CHANNEL_FILTER_NEWS, [](RssChannelFilterRecord& r) {
        r.result = RSSDB::FilterNews(r.channel, r.text, r.list);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RssFolderFilterRecord>(DbOperation::WM_DB_RSS_FOLDER_FILTER_NEWS, [](RssFolderFilterRecord& r) {
        // A folder filters through its own method, a channel through RSSDB; the null test is
        // therefore needed here before the call.
        r.result = r.folder && r.folder->FilterNews(r.text, r.list);
        return DbStoreAnswer::of(r.result);
    });
}

} // namespace news
