// Shared pieces of the HTTP client tests: scripted answers to the login questions, a fixture
// with a news store, the credential operations and the database thread, a raw TCP peer for
// answers no HTTP library would give, and a receiver that records progress messages.
#pragma once

#include "core/auth_prompt.h"
#include "core/credential_store.h"
#include "core/db_thread.h"
#include "core/schema_news.h"
#include "core/task_agent.h"
#include "core/web_request.h"
#include "platform/http.h"
#include "platform/messages.h"
#include "tests/core/db_files_fixture.h"
#include "tests/support/loopback_http.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webtest {

using namespace std::chrono_literals;

// Answers the login questions from queues (Cancel when a queue runs dry) and records them. A
// question may be held until the test releases it.
class ScriptedPrompt : public core::AuthPrompt {
public:
    // The address is recorded before the queue is looked at, so a question that ends in a Cancel
    // is counted as well. Both the plain and the cancellable form end up here.
    std::optional<core::SiteLoginAnswer> askSiteLogin(const QString& address) override
    {
        std::unique_lock lock(m_mutex);
        siteQuestions.push_back(address);
        if (siteAnswers.empty())
            return std::nullopt;
        // An empty entry in the queue is a Cancel.
        const bool given = siteAnswers.front().has_value();
        core::SiteLoginAnswer a = given ? *siteAnswers.front() : core::SiteLoginAnswer{};
        siteAnswers.pop_front();
        if (!given)
            return std::nullopt;
        return a;
    }
    std::optional<core::ProxyLoginAnswer> askProxyLogin(const core::ProxyLoginQuestion& q) override
    {
        std::unique_lock lock(m_mutex);
        proxyQuestions.push_back(q);
        // The count is raised and announced before the hold, so that a test can see the question
        // while it is still open.
        ++m_proxyAsked;
        m_cv.notify_all();
        // Waiting gives up the mutex, so releaseProxy can get in. After 20 seconds the question
        // goes on as if released, which keeps a failed test from hanging here.
        m_cv.wait_for(lock, 20s, [this] { return !holdProxy; });
        if (proxyAnswers.empty())
            return std::nullopt;
        // An empty entry in the queue is a Cancel.
        const bool given = proxyAnswers.front().has_value();
        core::ProxyLoginAnswer a = given ? *proxyAnswers.front() : core::ProxyLoginAnswer{};
        proxyAnswers.pop_front();
        if (!given)
            return std::nullopt;
        return a;
    }
    // A held site question waits until the test releases it or the request is cancelled.
    std::optional<core::SiteLoginAnswer> askSiteLoginCancellable(const QString& address,
                                                                 const std::atomic<bool>& cancelled) override
    {
        {
            std::unique_lock lock(m_mutex);
            // Counted before the hold and separately from siteQuestions, which gets its entry only
            // once askSiteLogin is reached.
            ++m_siteAsked;
            m_cv.notify_all();
            // Setting the cancel flag does not wake the condition variable, so the wait wakes
            // every 10 ms to look at it.
            while (holdSite && !cancelled.load())
                m_cv.wait_for(lock, 10ms);
            if (cancelled.load())
                return std::nullopt;
        }
        // askSiteLogin takes the same mutex, which is not recursive, so the block above has to end
        // and unlock first.
        return askSiteLogin(address);
    }
    // Waits until at least count site questions have been opened since the prompt was made, held
    // ones included. It answers false when the limit passes first.
    bool waitSiteAsked(int count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_siteAsked >= count; });
    }
    void releaseSite()
    {
        std::lock_guard lock(m_mutex);
        holdSite = false;
        m_cv.notify_all();
    }
    // The proxy counterpart of waitSiteAsked; its count also runs on over the whole life of the
    // prompt.
    bool waitProxyAsked(int count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_proxyAsked >= count; });
    }
    void releaseProxy()
    {
        std::lock_guard lock(m_mutex);
        holdProxy = false;
        m_cv.notify_all();
    }
    // Questions put so far, whether answered or cancelled. The lock is needed because requests ask
    // from their own threads.
    int proxyCount()
    {
        std::lock_guard lock(m_mutex);
        return int(proxyQuestions.size());
    }
    int siteCount()
    {
        std::lock_guard lock(m_mutex);
        return int(siteQuestions.size());
    }

    // Tests fill the queues and set the hold flags directly, without the mutex, so they do it
    // while no request is able to ask.
    std::deque<std::optional<core::SiteLoginAnswer>> siteAnswers;
    std::deque<std::optional<core::ProxyLoginAnswer>> proxyAnswers;
    std::vector<QString> siteQuestions;
    std::vector<core::ProxyLoginQuestion> proxyQuestions;
    bool holdProxy = false;
    bool holdSite = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_proxyAsked = 0;
    int m_siteAsked = 0;
};

inline core::SiteLoginAnswer site(const char* user, const char* password, bool save = false)
{
    return {QString::fromUtf8(user), QString::fromUtf8(password), save};
}

// A news store with the credential operations, the database thread and scripted questions.
class WebRequestStoreTest : public dbtest::DbFilesTest {
protected:
    void SetUp() override
    {
        DbFilesTest::SetUp();
        // The order matters: the store and its operations must be in place before the database
        // thread starts to serve requests.
        ASSERT_TRUE(core::CreateRssDb());
        core::RegisterCredentialOperations();
        ASSERT_TRUE(core::CDbThread::Start());
        core::setAuthPrompt(&prompt);
        // This flag is process-wide. It is cleared here and again in TearDown so that a Cancel in
        // one test does not change how another one asks.
        core::SetWebRequestProxyPromptCancelled(false);
    }
    void TearDown() override
    {
        // The prompt is a member of the fixture and dies with it, so the global pointer is taken
        // back first.
        core::setAuthPrompt(nullptr);
        core::SetWebRequestProxyPromptCancelled(false);
        core::CDbThread::Quit();
        // The operations and the database files may go only after the threads that use them have
        // ended.
        EXPECT_TRUE(core::CDbThread::WaitEnded(10s));
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        EXPECT_TRUE(core::WaitTaskAgentEnded(20s));
        // Operations are taken out by number, 1185 to 1193 with both ends included.
        for (int op = 1185; op <= 1193; ++op)
            core::UnregisterDbOperation(core::DbOperation(op));
        DbFilesTest::TearDown();
    }

    // Stores a web account under the address's key, as a saved login would be.
    int storeWebAccount(const QString& url, const QString& user, const QString& password)
    {
        core::CWebRequest r(true);
        // An id of -1 makes this a new account.
        EXPECT_TRUE(r.SetHttpCredentials(-1, url, user, password));
        int id = -1;
        QString u;
        QString p;
        // SetHttpCredentials reports only success or failure, so the account is read back to learn
        // its id.
        r.GetHttpCredentials(url, id, u, p);
        return id;
    }
    // Reads the table straight from the file, past the code under test, in the order the accounts
    // were made. Passwords are left out, so the rows can be compared as plain text.
    QString accountRows() const
    {
        return dbtest::rawQuery(core::RssDbPath(), "SELECT auth_type, auth_tag FROM RSSAuthInfo ORDER BY auth_id");
    }

    ScriptedPrompt prompt;
};

// Direct connections only, whatever the environment says.
inline void useDirectConnection()
{
    // A fresh object is written, so a server or bypass list set by useNamedProxy is not carried
    // over.
    platform::http::ProxySettings s;
    s.flags = platform::http::ProxySettings::PROXY_TYPE_DIRECT;
    platform::http::writeProxySettings(s);
}

inline void useNamedProxy(int port, const QString& bypass = {})
{
    platform::http::ProxySettings s;
    s.flags = platform::http::ProxySettings::PROXY_TYPE_PROXY;
    s.server = QStringLiteral("127.0.0.1:%1").arg(port);
    s.bypass = bypass;
    platform::http::writeProxySettings(s);
}

// A TCP peer on 127.0.0.1 that reads a request head and answers with scripted pieces of bytes,
// each after its delay, then closes.
// A listening TCP socket on 127.0.0.1 and a free port; answers the descriptor.
inline int listenOnLoopback(int backlog, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed, so the port is 0 and the system picks a free one. The getsockname call below writes
    // the chosen port back into the same structure, in network byte order.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    ::listen(fd, backlog);
    // The caller owns the descriptor and has to close it.
    return fd;
}

class RawPeer {
public:
    // One part of the answer and the pause before it, in milliseconds.
    struct Piece {
        std::string bytes;
        int delayMs = 0;
    };

    explicit RawPeer(std::vector<Piece> script) : m_script(std::move(script))
    {
        // The socket already listens and m_port is set before the thread starts, so a client may
        // connect as soon as the constructor returns.
        m_fd = listenOnLoopback(4, m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawPeer()
    {
        // The flag goes first, so that a serving thread that wakes up sees it. Shutting the socket
        // down then ends a blocked accept, which lets the join finish.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_thread.joinable())
            m_thread.join();
    }
    QString url(const char* path = "/") const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    int port() const { return m_port; }
    // Every request as it came: head and body.
    std::vector<std::string> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // Serves one connection at a time: it reads one request, records it, plays the whole script
    // and closes. Every new connection gets the script from its beginning.
    void serve()
    {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            std::string head;
            char buf[4096];
            // A head may arrive in several reads, and the last read may already hold part of the
            // body, so the search covers all bytes so far.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                head.append(buf, size_t(n));
            }
            // The body, as long as its Content-Length says.
            const std::size_t end = head.find("\r\n\r\n");
            // If the client closes before the blank line, end is npos: the body loop is then
            // skipped and the partial head is still recorded.
            std::size_t length = 0;
            std::string lower = head.substr(0, end);
            for (char& ch : lower)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            // Starting the match at the line break keeps it from hitting the tail of a longer
            // header name. The 17 skipped below is the length of this text: 2 for the break, 14
            // for the name and 1 for the colon.
            const std::size_t cl = lower.find("\r\ncontent-length:");
            if (cl != std::string::npos)
                length = std::stoul(lower.substr(cl + 17));
            // The 4 is the blank line's own bytes. With the head ending at 100 and a length of 20,
            // reading goes on until 124 bytes are there, counting body bytes that came with the
            // head.
            while (end != std::string::npos && head.size() < end + 4 + length) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                head.append(buf, size_t(n));
            }
            {
                std::lock_guard lock(m_mutex);
                // Recorded before the first piece is sent, so a client that has its answer will
                // find its request in received().
                m_received.push_back(head);
            }
            for (const Piece& p : m_script) {
                // The pause is cut into 10 ms steps so that the destructor need not wait for a
                // long one. It is rounded up: 25 becomes three steps, or 30 ms.
                for (int waited = 0; waited < p.delayMs && !m_stop; waited += 10)
                    std::this_thread::sleep_for(10ms);
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // signal that would end the test process. The rest of the script is then dropped.
                if (m_stop || ::send(c, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL) < 0)
                    break;
            }
            ::close(c);
        }
    }

    std::vector<Piece> m_script;
    // Guards m_received only; the script does not change after construction.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An HTTP peer that also records request bodies (the scripted loopback server answers before
// it reads them): every GET and POST goes to one answering function.
class CaptureServer {
public:
    using Answer = std::function<testsupport::ScriptedResponse(const testsupport::RecordedRequest&)>;

    // The handler runs on the server's own threads, so the list of requests is locked. The
    // answering function is called outside that lock and may run for several requests at once.
    explicit CaptureServer(Answer answer) : m_answer(std::move(answer))
    {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            testsupport::RecordedRequest rec;
            rec.method = req.method;
            rec.path = req.path;
            rec.target = req.target;
            rec.body = req.body;
            for (const auto& [name, value] : req.headers) {
                std::string lower = name;
                for (char& c : lower)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                // Names are stored in lower case, so a test has to look them up that way, whatever
                // case the client used.
                rec.headers.emplace(lower, value);
            }
            {
                std::lock_guard lock(m_mutex);
                // As in RawPeer, the request is on record before its answer goes out.
                m_requests.push_back(rec);
            }
            const testsupport::ScriptedResponse r = m_answer(rec);
            res.status = r.status;
            for (const auto& [name, value] : r.headers)
                res.set_header(name, value);
            res.set_content(r.body, r.contentType);
        };
        m_server.Get(".*", handler);
        m_server.Post(".*", handler);
        // Binding comes before the thread starts, so the port is known to url() by the time the
        // constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits up to 500 times 10 ms, or five seconds, for the server to run, so that the first
        // request and the destructor's stop() meet a running server.
        for (int i = 0; i < 500 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(10ms);
    }
    ~CaptureServer()
    {
        testsupport::endAcceptedConnections(m_port);
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    QString url(const std::string& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + QString::fromStdString(path);
    }
    // Answers a copy, as the server's threads may still be adding to the list.
    std::vector<testsupport::RecordedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    Answer m_answer;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<testsupport::RecordedRequest> m_requests;
};

// Records the messages a request posts to its notify window (a receiver on this thread).
class ProgressLog {
public:
    ProgressLog()
        : m_receiver([this](const platform::Message& m) {
              std::lock_guard lock(m_mutex);
              m_ids.push_back(m.id);
              m_lParams.push_back(m.lParam);
              // Only messages that carry an account notice add a name, so this list is usually
              // shorter than m_ids and its positions do not match.
              if (auto* notice = m.data<core::WebRequestAccountNotice>())
                  m_noticeUsers.push_back(notice->userName);
              return platform::MsgResult(0);
          })
    {
    }
    // The request needs both the handle and the flag. The log has to outlive the request's posts,
    // since the handle belongs to its receiver.
    void attach(core::CWebRequest& r)
    {
        r.m_hNotifyWnd = m_receiver.handle();
        r.m_bNotifyWndSet = true;
    }
    // Lets queued posts arrive (they are handled by this thread's loop).
    std::vector<std::uint32_t> ids(std::size_t atLeast)
    {
        // The receiver's callback takes the same mutex on this very thread, so the lock is held
        // only inside the test function and not across the wait.
        platform::waitUntil([&] {
            std::lock_guard lock(m_mutex);
            return m_ids.size() >= atLeast;
        }, 5s);
        // The condition is never true, so this just runs the loop for 50 ms more and picks up
        // messages beyond the number asked for.
        platform::waitUntil([] { return false; }, 50ms);
        std::lock_guard lock(m_mutex);
        return m_ids;
    }
    std::vector<platform::LParam> lParams()
    {
        std::lock_guard lock(m_mutex);
        return m_lParams;
    }
    std::vector<QString> noticeUsers()
    {
        std::lock_guard lock(m_mutex);
        return m_noticeUsers;
    }

private:
    std::mutex m_mutex;
    std::vector<std::uint32_t> m_ids;
    // Filled together with m_ids, so equal positions belong to the same message.
    std::vector<platform::LParam> m_lParams;
    std::vector<QString> m_noticeUsers;
    // Declared last, so the mutex and lists exist before a message can arrive and are still there
    // while the receiver is being destroyed.
    platform::Receiver m_receiver;
};

} // namespace webtest
