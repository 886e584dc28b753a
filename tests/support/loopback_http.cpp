/*
 * Runs an httplib server on a thread of its own and answers from a table of handlers keyed by
 * method and path. One catch-all handler records each request, looks up its script and turns the
 * result into a response. Worker threads and the test share the table, the record and the stop
 * flag under one mutex. Stopping first wakes delayed answers and ends open connections, then joins
 * the thread, so that no worker is left using the shared state when it is freed.
 */
#include "tests/support/loopback_http.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace testsupport {

// Walks the process's own descriptor table, since httplib does not hand out its accepted sockets.
// They are shut down, not closed: the worker that owns a descriptor still closes it, and its
// number cannot be reused under that worker meanwhile.
void endAcceptedConnections(int port)
{
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor of this very directory
        // listing.
        if (end == entry->d_name || *end || fd == ::dirfd(fds))
            continue;
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        // Fails for descriptors that are not sockets, which filters out files and pipes.
        if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0)
            continue;
        int localPort = 0;
        if (local.ss_family == AF_INET)
            localPort = ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
        else if (local.ss_family == AF_INET6)
            localPort = ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
        int listening = 0;
        socklen_t optionLength = sizeof listening;
        sockaddr_storage peer{};
        length = sizeof peer;
        // Our port on the local side and connected: accepted by the server, not the listener and
        // not a client's end (whose local port is another).
        if (localPort != port || ::getsockopt(int(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &optionLength) != 0
            || listening || ::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        ::shutdown(int(fd), SHUT_RDWR);
    }
    ::closedir(fds);
}

// The key must be given in lower case, as the names were stored; a missing header and an empty one
// both give an empty string.
std::string RecordedRequest::header(const std::string& lowerName) const
{
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

struct LoopbackHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable stopped; // ends a held answer's delay when the server stops
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::vector<RecordedRequest> requests;
};

namespace {
std::string lower(std::string s)
{
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
} // namespace

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(std::string("127.0.0.1")) {}

LoopbackHttpServer::LoopbackHttpServer(const std::string& host) : m_impl(std::make_unique<Impl>()), m_host(host)
{
    Impl* impl = m_impl.get();
    // Ordinary handlers (not the pre-routing hook), so that the body has been read when the
    // request is recorded.
    const auto handle = [impl](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.target = req.target;
        rec.body = req.body;
        for (const auto& [field, file] : req.files)
            rec.files.push_back({field, file.filename, file.content_type, file.content});
        for (const auto& [name, value] : req.headers)
            rec.headers.emplace(lower(name), value);
        Handler handler;
        {
            // The lock covers only the recording and the lookup. The handler is copied out and
            // runs unlocked, so it may itself call on() or requests() without a deadlock, and
            // several may run at once on different workers.
            std::lock_guard lock(impl->mutex);
            impl->requests.push_back(rec);
            // An exact match on the path without the query: "/a?x=1" finds the route "/a", but
            // "/a/" does not.
            auto it = impl->routes.find({req.method, req.path});
            if (it != impl->routes.end())
                handler = it->second;
        }
        if (!handler) {
            res.status = 404;
            res.set_content("not scripted", "text/plain");
            return;
        }
        ScriptedResponse r = handler(rec);
        if (r.delayMs > 0) {
            // Waiting releases the mutex, so other requests go on. The delay is capped at one
            // minute (90000 becomes 60000), and a stop that came earlier ends it at once through
            // the predicate.
            std::unique_lock lock(impl->mutex);
            impl->stopped.wait_for(lock, std::chrono::milliseconds(std::min(r.delayMs, 60000)),
                                   [impl] { return impl->stopping; });
        }
        // The script answers a Range itself: the server must not cut the body once more.
        if (r.ownRanges)
            const_cast<httplib::Request&>(req).ranges.clear();
        res.status = r.status;
        for (const auto& [name, value] : r.headers)
            res.set_header(name, value);
        if (r.dropConnection) {
            // The provider runs after this handler has returned, so it shares ownership of the
            // body. The full size is announced but half is sent: of 10 bytes the client gets 5 and
            // then the end of the connection.
            auto body = std::make_shared<std::string>(r.body);
            res.set_content_provider(body->size(), r.contentType,
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0 && body->size() > 1)
                                             sink.write(body->data(), body->size() / 2);
                                         return false; // abort: the peer sees a cut transfer
                                     });
        } else {
            res.set_content(r.body, r.contentType);
        }
    };
    // The patterns take every path, leaving the choice of route to the table above.
    impl->server.Get(".*", handle);
    impl->server.Post(".*", handle);
    impl->server.Put(".*", handle);
    impl->server.Patch(".*", handle);
    impl->server.Delete(".*", handle);
    impl->server.Options(".*", handle);
    // Binding happens before the thread starts, so the port is known when the constructor returns.
    m_port = impl->server.bind_to_any_port(m_host);
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a loopback port");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // Waits up to 5 s (500 times 10 ms) for the accept loop to run, so that a stop() right after
    // construction meets a running server.
    for (int i = 0; i < 500 && !impl->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

// May be called again, as the destructor does after an explicit stop: the thread is then no longer
// joinable.
void LoopbackHttpServer::stop()
{
    if (!m_impl)
        return;
    {
        std::lock_guard lock(m_impl->mutex);
        // Set under the mutex, so a delayed answer cannot check the flag, miss the notification
        // and then sleep on.
        m_impl->stopping = true;
    }
    m_impl->stopped.notify_all();
    endAcceptedConnections(m_port);
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

void LoopbackHttpServer::on(const std::string& method, const std::string& path, ScriptedResponse response)
{
    // The explicit Handler selects the other overload; each request gets a fresh copy of the
    // response.
    on(method, path, Handler([response](const RecordedRequest&) { return response; }));
}

void LoopbackHttpServer::on(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard lock(m_impl->mutex);
    // A second script for the same method and path replaces the first, also while the server runs.
    m_impl->routes[{method, path}] = std::move(handler);
}

std::string LoopbackHttpServer::baseUrl() const
{
    return "http://" + m_host + ":" + std::to_string(m_port);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    // Returns a copy made under the lock, so the caller can read it while workers go on recording.
    return m_impl->requests;
}

void LoopbackHttpServer::clearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
}

} // namespace testsupport
