// A news store with the database thread for the list view's tests, and a stand-in channel tree
// that records what the list asks of it.
#pragma once

#include "core/settings.h"
#include "news/news_operations.h"
#include "newsviews/news_list_sink.h"
#include "tests/core/task_test_support.h"
#include "tests/news/news_fixture.h"

#include <QCoreApplication>

#include <memory>

namespace listtest {

struct RecordingTree : newsviews::NewsTreeLink {
    void UpdateNodeCounts(news::RSSChannels* channel) override { relabelled.append(channel); }
    void ShowSelectedNode() override { ++reloads; }
    QList<news::RSSChannels*> relabelled;
    int reloads = 0;
};

class ListStoreTest : public newstest::NewsStoreTest {
protected:
    void SetUp() override
    {
        NewsStoreTest::SetUp();
        core::setDialogHost(&host);
        core::settings().rss.VIEWINGROUP = 0;
        core::settings().general.RSSMRows = 0;
        news::RegisterNewsOperations();
        ASSERT_TRUE(core::CDbThread::Start());
    }
    void TearDown() override
    {
        storetest::StopDbThread();
        root.reset();
        core::settings().rss.VIEWINGROUP = 0;
        core::settings().general.RSSMRows = 0;
        NewsStoreTest::TearDown();
    }
    // Loads the tree from the rows written so far.
    void loadTree()
    {
        root = news::RSSFolders::Create();
        ASSERT_TRUE(root);
        root->isRoot = true;
    }
    news::RSSNewsList loadChannel(news::RSSChannels* channel)
    {
        news::RssChannelNewsRecord record;
        record.channel = channel;
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS, &record);
        return record.list;
    }
    // Lets the database thread's posted write-backs run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    tasktest::ScriptedDialogHost host;
    std::unique_ptr<news::RSSFolders> root;
};

} // namespace listtest
