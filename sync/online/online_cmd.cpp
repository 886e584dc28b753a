/*
 * Runs one exchange as a fixed chain of steps: Execute clears the pack, settles the host, collects
 * data and form fields, sends, parses the answer and judges it, while subclasses replace single
 * steps. A step breaks off by throwing a numbered code, which Execute hands to OnError to be
 * swallowed or thrown on. The transfer goes through RunRequest and RunBehindWaitBox, so on the UI
 * thread a worker does the blocking part. The answer passes from m_answer through a CmdResponse
 * into the pack, whose version and type decide success. The member host is shared process-wide
 * under a lock, and IsAllowedMemberHost limits where redirects may lead.
 */
#include "sync/online/online_cmd.h"

#include "core/config_data_manager.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "platform/messages.h"
#include "sync/online/online_prompts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace online {

namespace {

std::mutex g_hostLock;
// Empty means that no host is known yet. Read and written only under g_hostLock.
QString g_memberHost;

// Answers are small; anything larger is not one.
constexpr qint64 kMaxAnswerBytes = qint64(1) << 20;

QString settingOr(const core::SettingText& setting, const char* fallback)
{
    // A setting of blanks alone counts as unset, so the fallback applies to it too.
    const QString value = setting.get().trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

// Leading digits of a text as a number (0 without any).
std::int32_t leadingNumber(const QString& text)
{
    std::int64_t value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        // Checked after each digit, so value is at most INT32_MAX when the next one is added and
        // the product still fits 64 bits. A text such as 99999999999 gives INT32_MAX.
        if (value > INT32_MAX)
            return INT32_MAX;
    }
    return std::int32_t(value);
}

} // namespace

// ---- pack ----

CmdDataPack::~CmdDataPack() = default;

// "1.25b" gives 1 and 25, and "1.2.3" gives 1 and 2, as the minor part is read up to its first
// non-digit. A text without a dot, such as "1", leaves versionMajor at the 0 set by Reset, which
// CheckResult reports as no answer.
void CmdDataPack::CheckVersion(const QString& version)
{
    const int dot = version.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return;
    const QString major = version.left(dot);
    const QString minor = version.mid(dot + 1);
    if (!major.isEmpty())
        versionMajor = leadingNumber(major);
    if (!minor.isEmpty())
        versionMinor = leadingNumber(minor);
}

void CmdDataPack::SetMessageType(const QString& type)
{
    if (type.compare(QLatin1String("INFO"), Qt::CaseInsensitive) == 0)
        messageType = TYPE_INFO;
    else if (type.compare(QLatin1String("WARN"), Qt::CaseInsensitive) == 0)
        messageType = TYPE_WARN;
    else if (type.compare(QLatin1String("ERROR"), Qt::CaseInsensitive) == 0)
        messageType = TYPE_ERROR;
    else
        messageType = TYPE_NONE;
}

void CmdDataPack::Reset()
{
    messageType = TYPE_NONE;
    message.clear();
    result.clear();
    // CheckResult takes 0 for an unread answer, so a number left by an earlier command would make
    // a failed parse look like a success.
    versionMajor = 0;
    versionMinor = 0;
}

// ---- answers ----

CmdResponse::CmdResponse() : core::XmlParser(core::XML_MODE_TEXT) {}
CmdResponse::~CmdResponse() = default;

// Calls ParseResult only after the loop, so type and message are filled whatever the order of the
// children, even if an override throws. Of several result elements the first counts, of several
// type or message elements the last. An answer without a result still loads.
bool CmdResponse::ParseDocument()
{
    const platform::xml::Node root = rootElement();
    if (root.isNull())
        return false;
    version = root.attribute(QStringLiteral("version"));
    platform::xml::Node resultElement;
    for (platform::xml::Node child = root.firstChildElement(); child; child.toNextSiblingElement()) {
        const QString name = child.nodeName();
        if (name == QLatin1String("type"))
            type = child.text();
        else if (name == QLatin1String("message"))
            message = child.text();
        else if (name == QLatin1String("result") && resultElement.isNull())
            resultElement = child;
    }
    if (resultElement)
        ParseResult(resultElement);
    return true;
}

void CmdResponse::ParseResult(const platform::xml::Node& resultElement)
{
    result = core::GetXmlNodeInnerXml(resultElement);
}

void DefaultChannelResponse::ParseResult(const platform::xml::Node& resultElement)
{
    // A broken list entry loses the lists, not the answer.
    try {
        const QList<platform::xml::Node> lists = resultElement.selectNodes(QStringLiteral("opml"));
        if (lists.isEmpty())
            throw QStringLiteral("the node of opml is not found!!");
        for (const platform::xml::Node& list : lists) {
            bool ok = false;
            const int locale = list.attribute(QStringLiteral("localeId")).trimmed().toInt(&ok);
            const platform::xml::Node url = list.selectSingleNode(QStringLiteral("url"));
            // An entry without a numeric localeId or without a url is skipped alone; the others
            // still count.
            if (!ok || url.isNull())
                continue;
            // A locale listed twice keeps its last address, since insert replaces the value.
            if (m_addresses)
                m_addresses->insert(locale, url.text().trimmed());
        }
    } catch (const QString&) {
    }
}

// Unlike the list answer, a missing element is not caught here but leaves as a QString, and host
// then stays empty.
void FindHostResponse::ParseResult(const platform::xml::Node& resultElement)
{
    const platform::xml::Node service = resultElement.selectSingleNode(QStringLiteral("service"));
    if (service.isNull())
        throw QStringLiteral("the node of service is not found!!");
    const platform::xml::Node url = service.selectSingleNode(QStringLiteral("memberSvcUrl"));
    if (url.isNull())
        throw QStringLiteral("the node of memberSvcUrl is not found!!");
    host = url.text().trimmed();
}

// ---- hosts ----

void SetMemberServiceHost(const QString& host)
{
    std::lock_guard lock(g_hostLock);
    g_memberHost = host;
}

// Returns a copy made under the lock, so the caller can go on using it while another thread sets a
// new host.
QString GetMemberServiceHost()
{
    std::lock_guard lock(g_hostLock);
    return g_memberHost;
}

void ResetMemberServiceHostForTesting()
{
    std::lock_guard lock(g_hostLock);
    g_memberHost.clear();
}

QString MakerWebHost()
{
    return settingOr(core::settings().general.OnlineWebHost, core::kDefaultOnlineWebHost);
}

QString BuiltInMemberHost()
{
    return settingOr(core::settings().general.OnlineMemberHost, core::kDefaultOnlineMemberHost);
}

// Checks the form first, then compares with the configured entries, which are separated by
// semicolons and may each name a port. With the entry foo.test:81, the hosts foo.test:81 and
// a.foo.test:81 pass, while a.foo.test fails for its missing port and xfoo.test:81 because a match
// needs the whole name or a dot before the domain. Blanks around the host are ignored here, so a
// caller that keeps the text has to trim it as well.
bool IsAllowedMemberHost(const QString& answered)
{
    const QString text = answered.trimmed();
    if (text.isEmpty() || text.size() > 253)
        return false;
    // A bare host with an optional port: letters, digits, dots, hyphens and one colon.
    for (QChar c : text) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
                        || c == QLatin1Char(':');
        if (!ok)
            return false;
    }
    if (text.count(QLatin1Char(':')) > 1)
        return false;
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString host = (colon < 0 ? text : text.left(colon)).toLower();
    const QString port = colon < 0 ? QString() : text.mid(colon + 1);
    if (host.isEmpty() || host.startsWith(QLatin1Char('.')) || host.endsWith(QLatin1Char('.')) || host.contains(QLatin1String("..")))
        return false;
    // A colon must be followed by a port; otherwise "foo.test:" would yield an empty port and
    // match an entry that names none.
    if (colon >= 0 && (port.isEmpty() || port.size() > 5))
        return false;
    const QStringList entries = settingOr(core::settings().general.OnlineHostDomains, core::kDefaultOnlineDomain)
                                    .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry = entry.trimmed().toLower();
        const int entryColon = entry.indexOf(QLatin1Char(':'));
        const QString domain = entryColon < 0 ? entry : entry.left(entryColon);
        const QString entryPort = entryColon < 0 ? QString() : entry.mid(entryColon + 1);
        if (domain.isEmpty())
            continue;
        const bool under = host == domain || host.endsWith(QLatin1Char('.') + domain);
        // Ports are compared as text and two empty ones are equal, so an entry without a port
        // admits only hosts without one.
        if (under && port == entryPort)
            return true;
    }
    return false;
}

QString KnownMemberServiceHost()
{
    const QString host = GetMemberServiceHost();
    return host.isEmpty() ? BuiltInMemberHost() : host;
}

bool HasUsageConsent()
{
    return core::settings().general.SendUsageData != 0;
}

// ---- the wait ----

bool RunBehindWaitBox(const std::function<void()>& work, const std::function<void()>& cancel)
{
    // With no application object, or off the UI thread, no box is shown and an exception from the
    // work passes straight to the caller.
    if (!QCoreApplication::instance() || !platform::isUiThread()) {
        work();
        return true;
    }
    core::ProgressBox box;
    box.SetStyle(5);
    box.SetTitle(LoadText(32308));
    box.SetContent(LoadText(32307));
    std::atomic<bool> done{false};
    std::atomic<bool> ended{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // An exception leaving the thread function would terminate the process, so it is kept
            // here and thrown again on the calling thread.
            failure = std::current_exception();
        }
        // Set before the window is asked to close, so that a wait ended by this close is not taken
        // for a cancel.
        done.store(true);
        if (std::shared_ptr<core::ProgressWindow> window = box.window()) {
            std::uint8_t mayClose = 0;
            window->askClose(0, &mayClose);
            if (mayClose)
                window->close();
        }
        box.markWorkFinished();
        ended.store(true);
    });
    // A cancel that arrives when the work is already done is ignored and the outcome of the work
    // stands.
    const bool userCancelled = onlinePrompts().waitForExchange(box) && !done.load();
    if (userCancelled)
        cancel();
    // The worker may still be handing its close to the box: keep the UI thread's messages
    // flowing (no user input) until it has ended.
    while (!ended.load())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    worker.join();
    // Read only after the join, which makes the worker's write visible here. A kept exception
    // takes precedence over the cancel result.
    if (failure)
        std::rethrow_exception(failure);
    return !userCancelled;
}

// ---- command ----

OnlineCmd::OnlineCmd() : m_request(true), m_host(BuiltInMemberHost()) {}
OnlineCmd::~OnlineCmd() = default;

QString OnlineCmd::GetBaseUrl() const
{
    return (m_secure ? QStringLiteral("https://") : QStringLiteral("http://")) + m_host;
}

QString OnlineCmd::BuildUrl() const
{
    if (m_path.isEmpty())
        return {};
    return GetBaseUrl() + m_path;
}

// The order matters: PrepareUrl fixes the host before PrepareData, where a subclass may need
// GetBaseUrl, and PrepareData gathers what AddParameters puts into the form. What OnError throws
// from inside a handler is not caught by the other handlers here and reaches the caller. Without a
// pack nothing runs and nothing is reported.
void OnlineCmd::Execute()
{
    // 1.
    if (!m_pack)
        return;
    // An answer of an earlier command of the task never stands for this one's.
    m_pack->Reset();
    // 2., 3.
    try {
        PrepareUrl();
        PrepareData();
        AddParameters();
        SendRequest();
        ParseResponse();
        Finish();
    } catch (const ONLINE_CMD_EXCEPTION& e) {
        OnError(e.code);
    } catch (const std::bad_alloc&) {
        OnError(ONLINE_CMD_OTHER);
    } catch (const QString&) {
        OnError(ONLINE_CMD_OTHER);
    }
}

// The host from the constructor stays in use until a find-host answer has stored another one.
void OnlineCmd::PrepareUrl()
{
    const QString host = GetMemberServiceHost();
    if (!host.isEmpty())
        m_host = host;
}

void OnlineCmd::SendRequest()
{
    // 1. Down only when asked twice.
    if (!core::IsNetworkUp() && !core::IsNetworkUp())
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_NO_NETWORK};
    // 2.
    m_request.SetURL(BuildUrl());
    // 3.
    CheckHttpStatus();
    // 4.
    QByteArray body;
    m_request.GetResponseText(body);
    m_answer = QString::fromUtf8(body);
}

// Sends the request as well as judging its status. An override has to do both, because SendRequest
// relies on this step for the transfer and reads the body right after it.
void OnlineCmd::CheckHttpStatus()
{
    const int status = RunRequest([](core::CWebRequest& request) { return request.Send(core::CWebRequest::MODE_POST, QString()); });
    if (status != 200)
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_HTTP_STATUS};
}

// Sets the limits, then lets the call do the transfer, possibly on a worker thread. The locals
// captured by reference stay valid because RunBehindWaitBox returns only after the work has ended.
int OnlineCmd::RunRequest(const std::function<int(core::CWebRequest&)>& call)
{
    // A setting of 0 or less becomes 1.
    const int timeout = std::max(1, int(core::settings().general.OnlineTimeout));
    m_request.m_nConnectTimeout = timeout;
    m_request.m_nSendTimeout = timeout;
    m_request.m_nReceiveTimeout = timeout;
    m_request.m_nDeadline = timeout;
    m_request.m_nMaxBodyBytes = kMaxAnswerBytes;
    // The service asks for no site login; nothing on the worker may open a dialog.
    m_request.m_bMayAskUser = false;
    m_request.m_bAnswerSiteAuth = false;
    // The session cookie and the answer that is taken as the sign-in come only from a member
    // host, and a secure command never goes on in clear.
    m_request.m_redirectAllowed = [host = m_host.toLower(), secure = m_secure](const QUrl& target) {
        if (secure && target.scheme() != QLatin1String("https"))
            return false;
        // QUrl::port gives -1 when the address names no port, so one is appended only if present,
        // in the host:port form that IsAllowedMemberHost expects.
        const QString hostPort =
            target.host().toLower() + (target.port() >= 0 ? QLatin1Char(':') + QString::number(target.port()) : QString());
        return hostPort == host || IsAllowedMemberHost(hostPort);
    };
    int status = -1;
    // Stays null unless a redirect was refused; the test after the wait relies on that.
    QString refusedAddress;
    const bool finished = RunBehindWaitBox(
        [&] {
            status = call(m_request);
            if (m_request.RedirectRefused())
                refusedAddress = m_request.GetRefusedRedirect();
        },
        [this] { m_request.Cancel(); });
    if (!finished)
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_CANCELLED};
    if (!refusedAddress.isNull()) {
        // The exception carries only a number, so the text naming the refused address is left in
        // the pack for the caller.
        if (m_pack)
            m_pack->message = LoadText(32309).arg(refusedAddress);
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_ANSWER_ERROR};
    }
    return status;
}

void OnlineCmd::SetParam(const QString& name, const QString& value)
{
    m_request.RemoveParam(name);
    m_request.AddParam(name, value);
}

// Needs m_pack, which Execute has checked before the first step runs.
void OnlineCmd::TakeAnswer(const CmdResponse& response)
{
    m_pack->CheckVersion(response.version);
    m_pack->SetMessageType(response.type);
    m_pack->message = response.message;
    m_pack->result = response.result;
}

// An unreadable answer raises nothing here: the pack stays as Reset left it, and CheckResult turns
// its major version 0 into ONLINE_CMD_NO_ANSWER.
void OnlineCmd::ParseResponse()
{
    CmdResponse response;
    if (response.Load(m_answer) == 0)
        TakeAnswer(response);
}

void OnlineCmd::Finish()
{
    CheckResult();
    OnSuccess();
}

// The version is judged before the type, so an answer "2.0" of type ERROR is reported as too old.
// Only major version 1 passes, with any type but ERROR.
void OnlineCmd::CheckResult()
{
    if (m_pack->versionMajor == 0)
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_NO_ANSWER};
    if (m_pack->versionMajor >= 2)
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_TOO_OLD};
    if (m_pack->messageType == CmdDataPack::TYPE_ERROR)
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_ANSWER_ERROR};
}

void OnlineCmd::OnError(int code)
{
    // A cancel ends Execute without an exception, so a caller has to look for TYPE_CANCELLED in
    // the pack.
    if (code == ONLINE_CMD_CANCELLED) {
        m_pack->messageType = CmdDataPack::TYPE_CANCELLED;
        return;
    }
    if (code == ONLINE_CMD_NOT_NEEDED)
        return;
    throw ONLINE_CMD_EXCEPTION{code};
}

} // namespace online
