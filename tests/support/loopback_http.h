// A scripted HTTP server on 127.0.0.1 and a free port, for tests of our network code.
// A test scripts answers per method and path (status, headers, body, delay, a dropped
// connection) and reads back every request the server saw. Unscripted paths answer 404.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RecordedRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // path and query as sent
    std::multimap<std::string, std::string> headers; // names lower-cased
    std::string body; // empty for multipart forms: their parts are in files
    struct FormPart {
        std::string field, filename, contentType, content;
    };
    std::vector<FormPart> files;

    std::string header(const std::string& lowerName) const;
};

struct ScriptedResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;             // wait before answering (bounded by the test's own time-out; a stop ends it)
    bool dropConnection = false; // send the headers and half the body, then close
    bool ownRanges = false;      // the body is sent as scripted, even to a Range request
};

// Ends this process's server side of every connection accepted on the loopback port. A stopping
// HTTP server of the tests calls it first: the client keeps its connections open in its cache,
// and the server's workers would wait out their keep-alive time (5 s) on each before a stop
// returns.
void endAcceptedConnections(int port);

class LoopbackHttpServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    LoopbackHttpServer();  // starts listening at once
    // The same on another loopback address ("127.0.0.2": Linux answers all of 127/8), so that
    // tests of cookies, which ignore ports, can give each server a host of its own.
    explicit LoopbackHttpServer(const std::string& host);
    ~LoopbackHttpServer(); // stops and joins
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void on(const std::string& method, const std::string& path, ScriptedResponse response);
    void on(const std::string& method, const std::string& path, Handler handler);

    int port() const { return m_port; }
    std::string baseUrl() const; // http://127.0.0.1:<port>
    std::string url(const std::string& path) const { return baseUrl() + path; }

    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    std::string m_host = "127.0.0.1";
};

} // namespace testsupport
