/*
 * Checks the catalogue of database operations and the table that maps an operation to its handler,
 * without starting a database thread. The first two tests only read: one walks the catalogue for
 * its structural rules, the other pins chosen rows and numbers that stand for no operation. The
 * last two register handlers for the same operation, so each must unregister it before it ends;
 * the third test begins by expecting that slot to be empty.
 */
#include "core/db_operations.h"

#include <gtest/gtest.h>

#include <set>

using core::DbFailureRule;
using core::DbOperation;
using core::DbStatusOf;

TEST(DbOperations, CatalogueHoldsEveryOperationOnceInNumberOrder)
{
    const auto& all = core::DbOperationCatalogue();
    EXPECT_EQ(all.size(), 84u);
    std::set<std::uint32_t> numbers;
    std::uint32_t last = 0;
    // Since last starts at 0, the strictly greater test covers order and uniqueness together: a
    // second 1030 would fail as 1030 > 1030.
    for (const auto& info : all) {
        const auto n = static_cast<std::uint32_t>(info.op);
        EXPECT_GT(n, last) << info.name;
        last = n;
        EXPECT_GE(n, 1025u);
        EXPECT_LE(n, 1195u);
        numbers.insert(n);
        EXPECT_EQ(QByteArray(info.name).left(6), QByteArray("WM_DB_"));
        EXPECT_EQ(QByteArray(info.handlerName).left(15), QByteArray("CDbThread::OnDb"));
        // Compares addresses, so a lookup has to hand out the catalogue's own entry and not a copy
        // of it.
        EXPECT_EQ(core::FindDbOperation(n), &info);
    }
    EXPECT_EQ(numbers.size(), all.size());
}

TEST(DbOperations, KnownNumbersNamesAndRules)
{
    struct Case {
        std::uint32_t number;
        const char* name;
        const char* handler;
        DbStatusOf status;
        DbFailureRule rule;
    };
    // The rows include operations whose handler name does not follow from the message name, such
    // as 1136 with OnDbLoadRssFolders, so neither name may be derived from the other.
    const Case cases[] = {
        {1025, "WM_DB_UPDATE_RSS_FOLDER", "CDbThread::OnDbUpdateRssFolder", DbStatusOf::Rss, DbFailureRule::Tested},
        {1030, "WM_DB_SYNC_RSS_FOLDERS", "CDbThread::OnDbSyncRssFolders", DbStatusOf::Rss, DbFailureRule::Untested},
        {1037, "WM_DB_RSS_CHANNEL_ADD_NEWS_FILE", "CDbThread::OnDbRssChannelAddNewsFile", DbStatusOf::RssFile, DbFailureRule::Tested},
        {1056, "WM_DB_RSS_GET_NEWS_FILE", "CDbThread::OnDbRssGetNewsFile", DbStatusOf::RssFile, DbFailureRule::PageRead},
        {1058, "WM_DB_WATCH_GET_NEWS_FILE", "CDbThread::OnDbWatchGetNewsFile", DbStatusOf::WatchFile, DbFailureRule::PageRead},
        {1075, "WM_DB_RSS_DETECT_DUPLICATE_NEWS_ITEM", "CDbThread::OnDbRssDetectDuplicateNewsItem", DbStatusOf::None, DbFailureRule::Nothing},
        {1117, "WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST", "CDbThread::OnDbWatchAddChannelItemByCList", DbStatusOf::Watch, DbFailureRule::Tested},
        {1135, "WM_DB_RSS_IMPORT_OPML", "CDbThread::OnDbRssImportOpml", DbStatusOf::Rss, DbFailureRule::OpmlImport},
        {1136, "WM_DB_RSS_IMPORT_OPML_FILE", "CDbThread::OnDbLoadRssFolders", DbStatusOf::Rss, DbFailureRule::ImportCount},
        {1152, "WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AMOUNT", "CDbThread::OnDbWatchCleanNewsByAmount", DbStatusOf::Watch, DbFailureRule::Tested},
        {1166, "WM_DB_WATCH_REMOVE_WK_ITEM", "CDbThread::OnDbWatchRemoveWkItem", DbStatusOf::Watch, DbFailureRule::Untested},
        {1179, "WM_DB_RPT_FOLDER_FILTER_DOC", "CDbThread::OnDbRptFolderFilterDoc", DbStatusOf::Rpt, DbFailureRule::Tested},
        {1189, "WM_DB_RSS_AUTH_GET_ITEM_BY_CHANNEL", "CDbThread::OnDbRssAuthGetItemByID", DbStatusOf::Rss, DbFailureRule::Tested},
        {1191, "WM_DB_RSS_AUTH_DEL_ITEM_BY_TAG", "CDbThread::OnDbRssAuthDelItem", DbStatusOf::Rss, DbFailureRule::Tested},
        {1195, "WM_DB_RSS_MIME_BACKUP_IMPORT", "CDbThread::OnDbRssMimeBackupImport", DbStatusOf::Rss, DbFailureRule::Tested},
    };
    for (const Case& c : cases) {
        const core::DbOperationInfo* info = core::FindDbOperation(c.number);
        ASSERT_NE(info, nullptr) << c.number;
        EXPECT_STREQ(info->name, c.name);
        EXPECT_STREQ(info->handlerName, c.handler);
        EXPECT_EQ(info->status, c.status) << c.number;
        EXPECT_EQ(info->rule, c.rule) << c.number;
    }
    // 1024 and 1196 lie just outside the range, the others (1055u - 1 is 1054) are holes inside
    // it. The range 1025 to 1195 spans 171 numbers for 84 operations, so being in range does not
    // make a number valid.
    for (std::uint32_t gap : {1024u, 1031u, 1055u - 1, 1124u, 1196u})
        EXPECT_EQ(core::FindDbOperation(gap), nullptr) << gap;
}

TEST(DbOperations, TableRegistersReplacesAndRemovesHandlers)
{
    const auto op = DbOperation::WM_DB_RPT_GET_TOTAL_DOC_COUNTS;
    EXPECT_FALSE(core::FindDbStoreHandler(op));
    core::RegisterDbOperation(op, [](const core::DbOperationArgs&) { return core::DbStoreAnswer::failure(); });
    // Registering again replaces the first handler. Had the failing one stayed, the answer below
    // would be a failure and out would still be 0.
    core::RegisterDbOperation(op, [](const core::DbOperationArgs& a) {
        *a.record<int>() = 9;
        return core::DbStoreAnswer::success();
    });
    int out = 0;
    // The address of out travels as an integer in wParam, and record<int>() turns it back into a
    // pointer.
    const auto answer = core::FindDbStoreHandler(op)({op, reinterpret_cast<platform::WParam>(&out), 0});
    EXPECT_FALSE(answer.failed);
    EXPECT_EQ(out, 9);
    core::UnregisterDbOperation(op);
    EXPECT_FALSE(core::FindDbStoreHandler(op));
    // A count becomes a success only above zero: 0 and -3 fail, 2 succeeds.
    EXPECT_TRUE(core::DbStoreAnswer::ofCount(0).failed);
    EXPECT_TRUE(core::DbStoreAnswer::ofCount(-3).failed);
    EXPECT_FALSE(core::DbStoreAnswer::ofCount(2).failed);
}

TEST(DbOperations, RecordHandlersFailPlainlyWithoutTheirRecord)
{
    const auto op = DbOperation::WM_DB_RPT_GET_TOTAL_DOC_COUNTS;
    int calls = 0;
    // The record form puts a null check before the lambda: with wParam 0 the call fails and calls
    // stays 0, so the lambda may use its reference freely.
    core::RegisterDbRecordOperation<int>(op, [&calls](int& r) {
        ++calls;
        return core::DbStoreAnswer::of(r > 0);
    });
    const auto handler = core::FindDbStoreHandler(op);
    EXPECT_TRUE(handler({op, 0, 0}).failed);
    EXPECT_EQ(calls, 0);
    int record = 1;
    EXPECT_FALSE(handler({op, reinterpret_cast<platform::WParam>(&record), 0}).failed);
    // The lambda does run for a record of 0 and fails by its own test, which brings calls to 2.
    record = 0;
    EXPECT_TRUE(handler({op, reinterpret_cast<platform::WParam>(&record), 0}).failed);
    EXPECT_EQ(calls, 2);
    // The handler refers to the local calls, so it must not stay registered after the test
    // returns.
    core::UnregisterDbOperation(op);
}
