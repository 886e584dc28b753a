// The exchange with the online member service: one command object per exchange, posting a form
// to one page over https and reading the XML answer into a pack; every failure ends as one
// numbered OnlineCmdException.
#pragma once

#include "core/web_request.h"
#include "core/xml_component.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>

namespace online {

// The failure codes of a command.
enum OnlineCmdError : int {
    ONLINE_CMD_OTHER = 0,         // any other failure, a task without a command, no locales
    ONLINE_CMD_NO_ANSWER = 1,     // the answer's major version is 0 (nothing readable)
    ONLINE_CMD_TOO_OLD = 2,       // major version 2 or more: the program is too old
    ONLINE_CMD_NO_NETWORK = 3,    // no network connection
    ONLINE_CMD_HTTP_STATUS = 4,   // an HTTP status other than 200
    ONLINE_CMD_ANSWER_ERROR = 5,  // the answer's type is "ERROR"
    ONLINE_CMD_CANCELLED = 6,     // the user cancelled a dialog or the wait of the command
    ONLINE_CMD_NOT_NEEDED = 7,    // nothing to do (the host is already known)
};

struct ONLINE_CMD_EXCEPTION {
    int code = ONLINE_CMD_OTHER;
};

// Where a command's answer goes; the commands of one task share one pack.
class CmdDataPack {
public:
    enum MessageType : std::int32_t { TYPE_NONE = -1, TYPE_INFO = 0, TYPE_WARN = 1, TYPE_ERROR = 2, TYPE_CANCELLED = 100 };
    virtual ~CmdDataPack();

    // "major.minor": each part that is not empty, read as far as its digits go; no "." changes
    // nothing.
    void CheckVersion(const QString& version);
    // "INFO" 0, "WARN" 1, "ERROR" 2 in any case; anything else -1.
    void SetMessageType(const QString& type);
    // Back to the initial values (no answer read).
    void Reset();

    std::int32_t messageType = TYPE_NONE;
    QString message;
    QString result;
    std::int32_t versionMajor = 0;
    std::int32_t versionMinor = 0;
};

// An answer document: the root's "version" and its children "type", "message" and "result".
class CmdResponse : public core::XmlParser {
public:
    CmdResponse();
    ~CmdResponse() override;

    QString version;
    QString type;
    QString message;
    QString result;

protected:
    bool ParseDocument() override;
    bool BuildDocument() override { return true; }
    // In the base, the result is the XML text of the element's first child.
    virtual void ParseResult(const platform::xml::Node& resultElement);
};

// The default-list answer: one "opml" element per locale with "localeId" and a child "url".
class DefaultChannelResponse : public CmdResponse {
public:
    explicit DefaultChannelResponse(QMap<int, QString>* addresses) : m_addresses(addresses) {}

protected:
    void ParseResult(const platform::xml::Node& resultElement) override;

private:
    QMap<int, QString>* m_addresses;
};

// The find-host answer: "service" with the child "memberSvcUrl".
class FindHostResponse : public CmdResponse {
public:
    QString host;

protected:
    void ParseResult(const platform::xml::Node& resultElement) override;
};

// The process-wide member-service host: empty until a find-host answer named an allowed one;
// never cleared.
void SetMemberServiceHost(const QString& host);
QString GetMemberServiceHost();
// Tests start each case from no known host.
void ResetMemberServiceHostForTesting();

// The hosts from the settings: the maker's web host (where the find-host command goes), the
// built-in member host (until the find-host answer names another), and whether an answered
// host may serve: a bare host name under one of the configured domains, with a port only when
// the setting names that port, never a scheme, path, query or user name.
QString MakerWebHost();
QString BuiltInMemberHost();
bool IsAllowedMemberHost(const QString& host);
// The known member host, else the built-in one. Asks nobody.
QString KnownMemberServiceHost();
// Whether the user agreed to send identifiers, languages and reports.
bool HasUsageConsent();

class OnlineCmd {
public:
    OnlineCmd();
    virtual ~OnlineCmd();
    OnlineCmd(const OnlineCmd&) = delete;
    OnlineCmd& operator=(const OnlineCmd&) = delete;

    // Runs one exchange; codes other than 6 and 7 reach the caller as ONLINE_CMD_EXCEPTION.
    virtual void Execute();

    void SetPack(CmdDataPack* pack) { m_pack = pack; }
    CmdDataPack* GetPack() const { return m_pack; }
    void SetPath(const QString& path) { m_path = path; }
    QString GetPath() const { return m_path; }
    // "https://" + host (every command goes over https).
    QString GetBaseUrl() const;
    // The base address followed by the path; empty without a path.
    QString BuildUrl() const;
    QString GetHost() const { return m_host; }
    QString GetAnswer() const { return m_answer; }

protected:
    virtual void PrepareUrl();
    virtual void PrepareData() {}
    virtual void AddParameters() {}
    virtual void SendRequest();
    virtual void ParseResponse();
    virtual void OnSuccess() {}
    virtual void Finish();
    virtual void CheckResult();
    virtual void CheckHttpStatus();
    virtual void OnError(int code);

    // Runs a request of this command on a worker behind the wait box, bounded by the time-out
    // setting; the box's Cancel stops it and raises code 6. Answers the request's status.
    int RunRequest(const std::function<int(core::CWebRequest&)>& call);
    // Sets a form field, replacing one of that name.
    void SetParam(const QString& name, const QString& value);
    // Fills the pack from a loaded answer.
    void TakeAnswer(const CmdResponse& response);

    core::CWebRequest m_request;
    CmdDataPack* m_pack = nullptr;
    QString m_path;
    QString m_host;
    QString m_answer;
    bool m_secure = true;
};

// Runs `work` on a worker thread while the UI thread shows the wait box; `cancel` stops the
// work when the user cancels the box. Off the UI thread the work runs in place. False when the
// user cancelled (the work has then ended too).
bool RunBehindWaitBox(const std::function<void()>& work, const std::function<void()>& cancel);

} // namespace online
