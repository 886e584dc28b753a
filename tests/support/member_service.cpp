/*
 * Runs an HTTP or HTTPS server on its own thread and answers requests from tables that a test
 * fills in. Both constructors create the server and call start(), which binds a port, launches the
 * listening thread and waits for it to run. A single handler serves GET and POST: it records the
 * request and copies the tables under the mutex, then builds the answer without the lock. The
 * setters and the request getters take the same mutex, so they can be used while the server runs.
 * stop() wakes delayed answers before it joins the thread.
 */
#include "tests/support/member_service.h"
#include "tests/support/loopback_http.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {
constexpr const char* kSession = "ZSESSION";
constexpr const char* kSessionValue = "s3ss10n";
} // namespace

std::string MemberServiceRequest::field(const std::string& name) const
{
    // An absent field and one sent empty both give an empty string; hasField() tells them apart.
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

std::vector<std::string> MemberServiceRequest::values(const std::string& name) const
{
    std::vector<std::string> out;
    // Equal keys of a multimap keep their insertion order, so a repeated field comes back in the
    // order in which the handler added it.
    auto [first, last] = fields.equal_range(name);
    for (auto it = first; it != last; ++it)
        out.push_back(it->second);
    return out;
}

// The handler and the listening thread hold a raw pointer to this, so it has to outlive the
// thread, which stop() joins. The mutex guards the stopping flag, the recorded requests and the
// tables; server and thread are used without it.
struct LoopbackMemberService::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::vector<MemberServiceRequest> requests;
    std::map<std::string, MemberPage> pages;
    std::map<std::string, std::string> files;
    std::map<int, std::string> lists;
    std::string memberHost;
    std::string account = "reader";
    std::string password = "secret";
};

std::string LoopbackMemberService::answer(const std::string& type, const std::string& message,
                                          const std::string& resultXml, const std::string& version)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response";
    // The strings are joined as given, without escaping, which is what lets resultXml carry nested
    // elements. An empty version drops the attribute and an empty result drops the whole element.
    if (!version.empty())
        xml += " version=\"" + version + "\"";
    xml += "><type>" + type + "</type><message>" + message + "</message>";
    if (!resultXml.empty())
        xml += "<result>" + resultXml + "</result>";
    xml += "</response>";
    return xml;
}

LoopbackMemberService::LoopbackMemberService(const std::string& host) : m_impl(std::make_unique<Impl>()), m_host(host)
{
    // The server has to exist before start(), which registers the handlers on it.
    m_impl->server = std::make_unique<httplib::Server>();
    start();
}

LoopbackMemberService::LoopbackMemberService(const std::string& certPem, const std::string& keyPem, const std::string& host)
    : m_impl(std::make_unique<Impl>()), m_host(host)
{
    m_impl->server = std::make_unique<httplib::SSLServer>(certPem.c_str(), keyPem.c_str());
    // A bad certificate or key shows in is_valid(), not as an exception. Throwing here is still
    // before start(), so there is no thread to join.
    if (!m_impl->server->is_valid())
        throw std::runtime_error("the TLS server did not take its certificate");
    start();
}

void LoopbackMemberService::start()
{
    Impl* impl = m_impl.get();
    const auto handle = [impl](const httplib::Request& req, httplib::Response& res) {
        MemberServiceRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.contentType = req.get_header_value("Content-Type");
        rec.cookie = req.get_header_value("Cookie");
        // The params hold the query string as well as a urlencoded body, so both end up in fields.
        for (const auto& [name, value] : req.params)
            rec.fields.emplace(name, value);
        for (const auto& [field, file] : req.files) {
            // A multipart part without a file name is a plain form field; one with a name is an
            // upload.
            if (file.filename.empty())
                rec.fields.emplace(field, file.content);
            else
                rec.files.push_back({field, file.filename, file.content});
        }
        // The defaults (status 200, XML content type) stay in force unless a branch below changes
        // them.
        MemberPage page;
        bool scripted = false;
        std::string fileContent;
        bool isFile = false;
        std::string memberHost, account, password;
        std::map<int, std::string> lists;
        {
            // Copying everything in this scope gives the answer one consistent view of the tables.
            // The request is recorded before it is answered, so a client that has its answer also
            // finds its request in requests().
            std::lock_guard lock(impl->mutex);
            impl->requests.push_back(rec);
            if (auto it = impl->pages.find(req.path); it != impl->pages.end()) {
                page = it->second;
                scripted = true;
            }
            if (auto it = impl->files.find(req.path); it != impl->files.end()) {
                fileContent = it->second;
                isFile = true;
            }
            memberHost = impl->memberHost;
            account = impl->account;
            password = impl->password;
            lists = impl->lists;
        }
        if (!scripted) {
            // Being signed in depends on the cookie text alone; the service keeps no session
            // state, so a later setAccount() signs nobody out.
            const bool signedIn = rec.cookie.find(std::string(kSession) + "=" + kSessionValue) != std::string::npos;
            // A list file answers GET only. A POST to its path falls through to the built-in pages
            // and ends at 404 if none matches.
            if (isFile && req.method == "GET") {
                page.body = fileContent;
                page.contentType = "text/xml";
            } else if (req.path == "/remoting/findServiceUrl.cmd") {
                page.body = answer("INFO", "", "<service><memberSvcUrl>" + memberHost + "</memberSvcUrl></service>");
            } else if (req.path == "/remoting/checkAuthStatus.cmd") {
                page.body = signedIn ? answer("INFO", "signed in") : answer("WARN", "not signed in");
            } else if (req.path == "/remoting/login.cmd") {
                // A failed login still has status 200; it shows in the WARN type and in the
                // missing cookie.
                if (rec.field("account") == account && rec.field("password") == password) {
                    page.body = answer("INFO", "welcome");
                    res.set_header("Set-Cookie", std::string(kSession) + "=" + kSessionValue + "; Path=/");
                } else {
                    page.body = answer("WARN", "wrong account or password");
                }
            } else if (req.path == "/remoting/exportOpml.cmd") {
                page.body = signedIn ? answer("INFO", "Your channels are online.") : answer("ERROR", "please sign in");
            } else if (req.path == "/remoting/findDefaultChannel.cmd" || req.path == "/remoting/findDefaultPodcast.cmd") {
                std::string result;
                // Entries follow the order of the request, and locales without a list are skipped:
                // with lists for 1 and 2, a request for 2 and 7 yields one entry, for 2.
                for (const std::string& locale : rec.values("localeId")) {
                    auto it = lists.find(std::atoi(locale.c_str()));
                    if (it != lists.end())
                        result += "<opml localeId=\"" + locale + "\"><url>" + it->second + "</url></opml>";
                }
                // answer() leaves out the result element when its XML is empty, so the placeholder
                // keeps the element there.
                page.body = answer("INFO", "", result.empty() ? "<none/>" : result);
            } else if (req.path == "/remoting/pushChannel.cmd" || req.path == "/remoting/pushPodcast.cmd") {
                page.body = answer("INFO", "thank you");
            } else {
                page.status = 404;
                page.body = "not here";
                page.contentType = "text/plain";
            }
        }
        if (page.delayMs > 0) {
            // wait_for gives up the mutex while it waits, so other requests and the setters go on.
            // The predicate ends the wait at once when stop() has already set the flag; a delay of
            // 5000 ms is then cut short.
            std::unique_lock lock(impl->mutex);
            impl->stopped.wait_for(lock, std::chrono::milliseconds(page.delayMs), [impl] { return impl->stopping; });
        }
        res.status = page.status;
        if (!page.location.empty())
            res.set_header("Location", page.location);
        res.set_content(page.body, page.contentType.c_str());
    };
    // The patterns match every path, so unknown ones are recorded too and get their 404 from the
    // handler.
    impl->server->Get(".*", handle);
    impl->server->Post(".*", handle);
    // The port is settled before the thread starts, because port() and hostPort() read it without
    // a lock.
    m_port = impl->server->bind_to_any_port(m_host);
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a loopback port");
    impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // The running flag is set from the other thread, so it is polled, for at most 500 rounds of 10
    // ms, about 5 seconds.
    for (int i = 0; i < 500 && !impl->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

LoopbackMemberService::~LoopbackMemberService()
{
    stop();
}

void LoopbackMemberService::stop()
{
    if (!m_impl || !m_impl->server)
        return;
    {
        // The flag changes under the mutex so that a handler between testing it and going to sleep
        // cannot miss the wake-up.
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->stopped.notify_all();
    endAcceptedConnections(m_port);
    m_impl->server->stop();
    // After an explicit stop() the destructor comes through here again and finds the thread no
    // longer joinable.
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

void LoopbackMemberService::setMemberHost(const std::string& host)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->memberHost = host;
}

void LoopbackMemberService::setAccount(const std::string& account, const std::string& password)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->account = account;
    m_impl->password = password;
}

void LoopbackMemberService::setDefaultList(int locale, const std::string& url)
{
    std::lock_guard lock(m_impl->mutex);
    // There is one address per locale: a second call for the same locale replaces the first.
    m_impl->lists[locale] = url;
}

void LoopbackMemberService::setListFile(const std::string& path, const std::string& content)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->files[path] = content;
}

void LoopbackMemberService::setPage(const std::string& path, MemberPage page)
{
    std::lock_guard lock(m_impl->mutex);
    // A request that has already copied its page keeps the old one, even while it waits out its
    // delay.
    m_impl->pages[path] = std::move(page);
}

void LoopbackMemberService::clearPage(const std::string& path)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->pages.erase(path);
}

std::vector<MemberServiceRequest> LoopbackMemberService::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

std::vector<MemberServiceRequest> LoopbackMemberService::requestsTo(const std::string& path) const
{
    std::vector<MemberServiceRequest> out;
    // requests() takes the lock and returns a copy. Locking here as well would deadlock, since
    // std::mutex is not recursive.
    for (const MemberServiceRequest& r : requests()) {
        if (r.path == path)
            out.push_back(r);
    }
    return out;
}

void LoopbackMemberService::clearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
}

} // namespace testsupport
