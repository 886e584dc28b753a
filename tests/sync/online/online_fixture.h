// The member service on loopback HTTPS (the test CA), a second one as the maker's web host on
// another loopback address (cookies ignore ports), the credential store, and prompts that a
// test scripts: accounts to type, the export answer, the boxes shown and the wait box.
#pragma once

#include "core/settings.h"
#include "platform/cookie_jar.h"
#include "platform/http.h"
#include "platform/sysinfo.h"
#include "sync/online/online_manager.h"
#include "sync/online/online_prompts.h"
#include "tests/support/event_wait.h"
#include "tests/support/member_service.h"
#include "tests/support/test_ca.h"
#include "tests/ui/store_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <deque>
#include <memory>

namespace onlinetest {

// Replaces the client's windows with scripted answers and sets up the services, certificates and
// settings that an online test talks to. OnlineTest::SetUp issues one certificate, starts both
// services with it, points the settings at them and registers its ScriptedPrompts last. The client
// then calls the prompts, which answer from their public fields and record what they were asked.
// TearDown takes the global hooks out again, since they refer to members of the fixture.
class ScriptedPrompts : public online::OnlinePrompts {
public:
    struct Typed {
        QString account, password;
        std::int32_t save = 0;
    };
    struct Shown {
        int kind;
        QString title, text;
    };

    bool askAccount(const QString& prompt, const QString&, const QString&, QString& account, QString& password,
                    std::int32_t& save) override
    {
        prompts << prompt;
        // Kept as "account|password" before the reference arguments are overwritten, so a test
        // sees what the client offered.
        offered << account + QLatin1Char('|') + password;
        if (accounts.empty())
            return false; // Cancel
        // Each question uses up one entry: with two queued, a third question is answered as Cancel
        // and leaves the arguments untouched.
        const Typed t = accounts.front();
        accounts.pop_front();
        account = t.account;
        password = t.password;
        save = t.save;
        return true;
    }
    int askExportScope() override
    {
        ++exportQuestions;
        return exportAnswer;
    }
    void showMessage(int kind, const QString& title, const QString& text) override { shown.push_back({kind, title, text}); }
    // Returns true for a cancel and false once the work has finished. Finished work wins: the loop
    // is not entered, even with cancelAfterMs at 0.
    bool waitForExchange(core::ProgressBox& box) override
    {
        ++waits;
        QElapsedTimer clock;
        clock.start();
        while (!box.isWorkFinished()) {
            if (cancelAfterMs >= 0 && clock.elapsed() >= cancelAfterMs)
                return true;
            testsupport::restBriefly();
        }
        return false;
    }

    std::deque<Typed> accounts;
    QStringList prompts;
    QStringList offered;
    int exportAnswer = EXPORT_ALL;
    int exportQuestions = 0;
    std::vector<Shown> shown;
    int waits = 0;
    // Negative means never cancel; 0 cancels at the first look at unfinished work.
    int cancelAfterMs = -1;
};

class OnlineTest : public coreuitest::CredentialStoreTest {
protected:
    void SetUp() override
    {
        CredentialStoreTest::SetUp();
        QDir().mkpath(home().path(QStringLiteral("ca")));
        ca = std::make_unique<testsupport::TestCa>(home().path(QStringLiteral("ca")));
        // A skip or failed assertion in SetUp leaves the test body out but still runs TearDown,
        // which therefore checks member and web for null.
        if (!ca->ok())
            GTEST_SKIP() << "no test CA: " << ca->error().toStdString();
        // Both addresses are named because the two services share this one certificate.
        ASSERT_TRUE(ca->issue(QStringLiteral("service"), {QStringLiteral("IP:127.0.0.1"), QStringLiteral("IP:127.0.0.2")}));
        platform::http::setCaBundleForTesting(ca->caPem());
        const std::string cert = ca->certPem(QStringLiteral("service")).toStdString();
        const std::string key = ca->keyPem(QStringLiteral("service")).toStdString();
        member = std::make_unique<testsupport::LoopbackMemberService>(cert, key, "127.0.0.1");
        web = std::make_unique<testsupport::LoopbackMemberService>(cert, key, "127.0.0.2");
        // The member service must exist by now, as its host and port are passed on.
        web->setMemberHost(member->hostPort());

        auto& g = core::settings().general;
        g.OnlineWebHost = QString::fromStdString(web->hostPort());
        g.OnlineMemberHost = QStringLiteral("127.0.0.1:1"); // nobody listens: a wrong fallback fails
        g.OnlineHostDomains = QStringLiteral("127.0.0.1:%1").arg(member->port());
        g.OnlineTimeout = 5;
        g.SendUsageData = 0;
        // networkUp is read at each call, so a test can drop the network midway by changing the
        // field.
        platform::setNetworkAliveTest([this](std::uint32_t*) { return networkUp; });
        platform::CookieJar::global().clear();
        online::ResetMemberServiceHostForTesting();
        online::setOnlinePrompts(&prompts);
    }
    void TearDown() override
    {
        // Unregistered first, because the pointer leads into this fixture and must not outlive it.
        online::setOnlinePrompts(nullptr);
        online::ResetMemberServiceHostForTesting();
        platform::setNetworkAliveTest({});
        platform::http::setCaBundleForTesting(QString());
        platform::CookieJar::global().clear();
        if (member)
            member->stop();
        if (web)
            web->stop();
        // The base goes last, the reverse of SetUp.
        CredentialStoreTest::TearDown();
    }

public:

    QString memberBase() const { return QStringLiteral("https://") + QString::fromStdString(member->hostPort()); }

    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::LoopbackMemberService> member;
    std::unique_ptr<testsupport::LoopbackMemberService> web;
    ScriptedPrompts prompts;
    bool networkUp = true;
};

} // namespace onlinetest
