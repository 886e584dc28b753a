// Requests of a thread share its kept-alive connections: what must not carry over from one
// request to the next on the same connection (headers, site logins), and settings changes
// between requests.
#include "tests/core/web_request_fixture.h"

#include "platform/cookie_jar.h"
#include "tests/support/temp_home.h"

#include <QBuffer>

using namespace webtest;
using core::CWebRequest;

namespace {

// An HTTP/1.1 peer on 127.0.0.1 that keeps connections open and answers every request on
// them: 401 (Basic) for "/secret" without an Authorization header, else 200 with a short
// body. Counts the connections it accepted and records every request head.
class KeepAlivePeer {
public:
    KeepAlivePeer()
    {
        // The socket listens and m_port is filled in before the thread starts, so url() and port()
        // can be used as soon as the constructor returns.
        m_fd = listenOnLoopback(8, m_port);
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~KeepAlivePeer()
    {
        // The flag goes first, so that a loop woken by the shutdowns below finds it set.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // The accept thread is the one that adds to m_sockets and m_connections, so it must have
        // ended before the two lists are walked.
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        for (int c : m_sockets)
            ::shutdown(c, SHUT_RDWR); // the client keeps its connections: end them here
        // The shutdown makes a waiting recv return, so the join need not sit out the receive
        // time-out. The descriptors are closed after the joins, when no serve thread uses them any
        // more.
        for (std::thread& t : m_connections)
            t.join();
        for (int c : m_sockets)
            ::close(c);
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    int port() const { return m_port; }
    int connections() const { return m_accepted.load(); }
    // Returns a copy, because the serve threads may append while the test looks at the result.
    std::vector<std::string> heads() const
    {
        std::lock_guard lock(m_mutex);
        return m_heads;
    }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            // Shutting the listening socket down in the destructor makes accept fail, which is how
            // this loop ends.
            if (c < 0)
                return;
            ++m_accepted;
            std::lock_guard lock(m_mutex);
            m_sockets.push_back(c);
            m_connections.emplace_back([this, c] { serve(c); });
        }
    }
    // Answers one connection's requests in turn. Bytes after a head stay in the buffer as the
    // start of the next one, so this peer suits requests without a body.
    void serve(int c)
    {
        // A connection that stays idle for 5 seconds is no longer served, so a test has to send
        // its next request sooner.
        timeval limit{5, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string buffer;
        char chunk[4096];
        while (!m_stop) {
            const std::size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                buffer.append(chunk, std::size_t(n));
                continue;
            }
            const std::string head = buffer.substr(0, end + 4);
            buffer.erase(0, end + 4);
            {
                // Recorded before the answer goes out: once a test's request has returned, its
                // head is in the list.
                std::lock_guard lock(m_mutex);
                m_heads.push_back(head);
            }
            // Header names ignore case, so they are searched in a lowered copy; the path is
            // compared in the head as it came.
            std::string lower = head;
            for (char& ch : lower)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            // The space after the path makes the match exact, so "/secrets" would not ask for a
            // login.
            const bool secret = head.rfind("GET /secret ", 0) == 0;
            std::string answer;
            if (secret && lower.find("\r\nauthorization:") == std::string::npos)
                answer = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
            else
                answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
            ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_heads;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_connections;
    std::thread m_thread;
};

// Makes a new CWebRequest for every call, so whatever one call passes on to the next comes from
// the shared connection or stored state and not from the object.
int get(const QString& url, bool mayAsk = false, const QString& extraHeader = QString())
{
    CWebRequest r(false);
    r.m_bMayAskUser = mayAsk;
    if (!extraHeader.isEmpty())
        r.SetHeader(extraHeader, QStringLiteral("1"));
    return r.Send(CWebRequest::MODE_GET, url);
}

// lowerName must be in lower case. The line break before it and the colon after it keep
// "authorization" from matching inside "proxy-authorization" or in a value.
bool hasHeader(const std::string& head, const char* lowerName)
{
    std::string lower = head;
    for (char& ch : lower)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return lower.find(std::string("\r\n") + lowerName + ":") != std::string::npos;
}

class WebRequestReuse : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        useDirectConnection();
        platform::CookieJar::setDataRoot(home().dataHome() + QStringLiteral("/Zemtu"));
        core::setAuthPrompt(&prompt);
    }
    void TearDown() override
    {
        // The prompt is a member of this fixture, so the registered pointer must be cleared before
        // the object goes.
        core::setAuthPrompt(nullptr);
        platform::CookieJar::setDataRoot(QString());
        TempHomeTest::TearDown();
    }
    ScriptedPrompt prompt;
};

} // namespace

TEST_F(WebRequestReuse, RequestsOneAfterAnotherShareOneConnection)
{
    KeepAlivePeer peer;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(get(peer.url("/feed")), 200);
    EXPECT_EQ(peer.heads().size(), 5u);
    EXPECT_EQ(peer.connections(), 1);

    // Another thread has connections of its own; this thread's stay usable.
    std::thread other([&] { EXPECT_EQ(get(peer.url("/feed")), 200); });
    other.join();
    EXPECT_EQ(get(peer.url("/feed")), 200);
    EXPECT_EQ(peer.connections(), 2);
}

TEST_F(WebRequestReuse, NothingOfARequestCarriesOverToTheNextOnTheConnection)
{
    KeepAlivePeer peer;
    prompt.siteAnswers.push_back(site("ann", "pw"));
    // This one call sends two requests: the first is answered 401, the second carries the login.
    // With the two calls below that makes the four heads.
    ASSERT_EQ(get(peer.url("/secret"), true, QStringLiteral("X-Only-Once")), 200);
    ASSERT_EQ(get(peer.url("/open")), 200);
    ASSERT_EQ(get(peer.url("/secret")), 401); // no question this time, and no login kept

    const std::vector<std::string> heads = peer.heads();
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_TRUE(hasHeader(heads[0], "x-only-once"));
    EXPECT_FALSE(hasHeader(heads[0], "authorization"));
    EXPECT_TRUE(hasHeader(heads[1], "authorization"));
    for (std::size_t i = 2; i < heads.size(); ++i) {
        EXPECT_FALSE(hasHeader(heads[i], "authorization")) << heads[i];
        EXPECT_FALSE(hasHeader(heads[i], "x-only-once")) << heads[i];
    }
    EXPECT_EQ(peer.connections(), 1);
}

TEST_F(WebRequestReuse, ProxySettingsWrittenBetweenRequestsAreUsedByTheNext)
{
    KeepAlivePeer origin;
    KeepAlivePeer proxy;
    // Leaves an open connection to the origin, which /b must not use once the proxy is set.
    ASSERT_EQ(get(origin.url("/a")), 200);
    useNamedProxy(proxy.port());
    ASSERT_EQ(get(origin.url("/b")), 200);
    useDirectConnection();
    ASSERT_EQ(get(origin.url("/c")), 200);

    ASSERT_EQ(proxy.heads().size(), 1u);
    // A proxy is sent the whole address in the request line, an origin the path alone. The
    // origin's two heads are /a and /c, so /b did not reach it.
    EXPECT_EQ(proxy.heads()[0].rfind("GET " + origin.url("/b").toStdString() + " ", 0), 0u) << proxy.heads()[0];
    ASSERT_EQ(origin.heads().size(), 2u);
    EXPECT_EQ(origin.heads()[1].rfind("GET /c ", 0), 0u);
}
