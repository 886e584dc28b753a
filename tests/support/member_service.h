// A loopback stand-in for the online member service, over plain HTTP or over HTTPS with a
// certificate of the test CA. Every page answers a canned XML document (or a scripted status,
// body and delay); the service keeps a session cookie after a good login and records each
// request: method, path, content type, form fields, uploaded files and cookies.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct MemberServiceRequest {
    std::string method;
    std::string path;
    std::string contentType;
    std::multimap<std::string, std::string> fields; // urlencoded fields and multipart text parts
    struct File {
        std::string field, filename, content;
    };
    std::vector<File> files;
    std::string cookie; // the Cookie header as sent

    std::string field(const std::string& name) const; // the first value, or ""
    std::vector<std::string> values(const std::string& name) const;
    bool hasField(const std::string& name) const { return fields.count(name) > 0; }
};

// A scripted answer of one page: status, body (XML or anything), a delay before it.
struct MemberPage {
    int status = 200;
    std::string body;
    int delayMs = 0;
    std::string contentType = "text/xml; charset=utf-8";
    std::string location; // sent as the Location header where not empty (a redirect)
};

class LoopbackMemberService {
public:
    // Plain HTTP on `host` (a loopback address).
    explicit LoopbackMemberService(const std::string& host = "127.0.0.1");
    // HTTPS with the certificate and key files given.
    LoopbackMemberService(const std::string& certPem, const std::string& keyPem, const std::string& host = "127.0.0.1");
    ~LoopbackMemberService();
    LoopbackMemberService(const LoopbackMemberService&) = delete;
    LoopbackMemberService& operator=(const LoopbackMemberService&) = delete;

    int port() const { return m_port; }
    std::string hostPort() const { return m_host + ":" + std::to_string(m_port); }

    // An answer document: version (empty: no attribute), type, message and the XML of result.
    static std::string answer(const std::string& type, const std::string& message = std::string(),
                              const std::string& resultXml = std::string(), const std::string& version = "1.0");

    // What the built-in pages answer.
    void setMemberHost(const std::string& host);           // the find-host answer's memberSvcUrl
    void setAccount(const std::string& account, const std::string& password);
    void setDefaultList(int locale, const std::string& url); // one "opml" entry of the list answer
    void setListFile(const std::string& path, const std::string& content); // a GET page
    // A page's own answer, ahead of the built-in one.
    void setPage(const std::string& path, MemberPage page);
    void clearPage(const std::string& path);

    std::vector<MemberServiceRequest> requests() const;
    std::vector<MemberServiceRequest> requestsTo(const std::string& path) const;
    void clearRequests();
    void stop();

private:
    struct Impl;
    void start();
    std::unique_ptr<Impl> m_impl;
    std::string m_host;
    int m_port = 0;
};

} // namespace testsupport
