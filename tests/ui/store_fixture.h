// A fresh data root with RSS.db, the credential operations and the database thread, for the
// dialogs that read and write stored accounts.
#pragma once

#include "core/credential_store.h"
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/schema_news.h"
#include "core/task_agent.h"
#include "tests/core/db_files_fixture.h"

#include <chrono>

namespace coreuitest {

class CredentialStoreTest : public dbtest::DbFilesTest {
protected:
    void SetUp() override
    {
        DbFilesTest::SetUp();
        ASSERT_TRUE(core::CreateRssDb());
        core::RegisterCredentialOperations();
        ASSERT_TRUE(core::CDbThread::Start());
    }
    void TearDown() override
    {
        using namespace std::chrono_literals;
        core::CDbThread::Quit();
        EXPECT_TRUE(core::CDbThread::WaitEnded(10s));
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        EXPECT_TRUE(core::WaitTaskAgentEnded(20s));
        for (int op = 1185; op <= 1193; ++op)
            core::UnregisterDbOperation(core::DbOperation(op));
        DbFilesTest::TearDown();
    }

    // Stores an account through the database thread; answers its id.
    int addAccount(int type, const QString& tag, const QString& user, const QString& password)
    {
        core::RSSAuthInfo record;
        record.type = type;
        record.SetTag(tag);
        record.SetUserName(user);
        record.SetPassword(password);
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_ADD_ITEM, &record);
        return record.id;
    }
    // The stored account of that id, type 65535 when there is none.
    core::RSSAuthInfo account(int id)
    {
        core::RSSAuthInfo record;
        record.id = id;
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_ID, &record);
        return record;
    }
    QList<core::RSSAuthInfo> allAccounts()
    {
        QList<core::RSSAuthInfo> list;
        core::RSSAuthListRequest request{&list, core::AUTH_TYPE_ALL};
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_GET_ITEMS, &request);
        return list;
    }
};

} // namespace coreuitest
