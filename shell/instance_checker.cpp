/*
 * Finds a running first instance through request and answer frames on a named local socket, or
 * claims that name for this process. A later start sends Hello, Activate, the broadcast and then
 * the hand-off messages, each as its own request that waits for an answer or its timeout. The
 * claiming side takes the lock before it listens, and one object owned by the application holds
 * both until the end.
 */
#include "shell/instance_checker.h"

#include "core/mime_cmd_line_info.h"
#include "platform/instance.h"
#include "shell/handoff_protocol.h"
#include "shell/handoff_server.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <mutex>
#include <thread>

namespace shell {

namespace {

// Sends one request to the first instance; the decoded answer, or nullopt when none came.
std::optional<HandoffAnswer> request(const HandoffRequest& r, std::chrono::milliseconds timeout,
                                     platform::InstanceRequestStatus* status = nullptr)
{
    const platform::InstanceReply reply = platform::instanceRequest(
        CInstanceChecker::GetMappingName(), EncodeHandoffRequest(r), timeout, kMaxHandoffFrame);
    if (status)
        *status = reply.status;
    if (reply.status != platform::InstanceRequestStatus::Answered)
        return std::nullopt;
    return DecodeHandoffAnswer(reply.answer);
}

// The first instance's main window, reached over the socket.
class RemoteHandoffTarget : public CHandoffTarget {
public:
    std::optional<platform::MsgResult> Send(std::uint32_t id, platform::WParam wParam, platform::LParam lParam,
                                            const QString& path) override
    {
        // Once it failed to answer, later messages would only wait again.
        if (m_gone)
            return std::nullopt;
        HandoffRequest r;
        r.kind = HandoffRequestKind::Message;
        r.id = id;
        r.wParam = wParam;
        r.lParam = lParam;
        r.path = path;
        const std::optional<HandoffAnswer> answer = request(r, kInstanceRequestTimeout);
        if (!answer) {
            m_gone = true;
            return std::nullopt;
        }
        // An answer with another status fails this message alone: m_gone stays false, so the next
        // Send still goes out.
        if (answer->status != HandoffStatus::Ok)
            return std::nullopt;
        return platform::MsgResult(answer->result);
    }

private:
    bool m_gone = false;
};

// What this process published; a child of the application object, so it goes (socket closed,
// lock released) when that does.
class PublishedInstance : public QObject {
public:
    PublishedInstance(std::unique_ptr<platform::InstanceLock> lock, std::unique_ptr<CHandoffServer> server,
                      QObject* parent)
        : QObject(parent), m_lock(std::move(lock)), m_server(std::move(server))
    {
    }
    ~PublishedInstance() override
    {
        // The server goes before the lock, so a process that gets the lock next does not find this
        // one still listening under the name.
        m_server.reset();
        m_lock.reset();
    }

private:
    std::unique_ptr<platform::InstanceLock> m_lock;
    std::unique_ptr<CHandoffServer> m_server;
};

// Held over the whole check and publish, so two calls in this process cannot both find g_published
// empty.
std::mutex g_publishMutex;
// Turns null by itself when the application object deletes its child, after which publishing is
// possible again.
QPointer<PublishedInstance> g_published;

} // namespace

QString CInstanceChecker::GetMappingName()
{
    return QStringLiteral("CInstanceChecker_MMF_") + QStringLiteral("zemtu2");
}

bool CInstanceChecker::PreviousInstanceRunning()
{
    HandoffRequest hello;
    hello.kind = HandoffRequestKind::Hello;
    const std::optional<HandoffAnswer> answer = request(hello, kInstanceHelloTimeout);
    m_bPreviousFound = answer && answer->status == HandoffStatus::Ok;
    return m_bPreviousFound;
}

std::unique_ptr<CHandoffTarget> CInstanceChecker::ActivatePreviousInstance()
{
    if (!m_bPreviousFound)
        return nullptr;
    // One successful Hello pays for one Activate: the flag drops before the request, so a second
    // call answers null until PreviousInstanceRunning succeeds again.
    m_bPreviousFound = false;
    HandoffRequest activate;
    activate.kind = HandoffRequestKind::Activate;
    const std::optional<HandoffAnswer> answer = request(activate, kInstanceRequestTimeout);
    if (!answer || answer->status != HandoffStatus::Ok)
        return nullptr;
    return std::make_unique<RemoteHandoffTarget>();
}

bool CInstanceChecker::TrackFirstInstanceRunning(QWidget* mainWindow)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    std::lock_guard guard(g_publishMutex);
    if (g_published)
        return false;
    // Lock and server stay local until both work. If Listen fails, the return destroys them and
    // the name is free again.
    auto lock = std::make_unique<platform::InstanceLock>(GetMappingName());
    if (!lock->tryAcquire())
        return false;
    // The published object can outlive the window; the guarded pointer then gives null and
    // ActivateMainWindow answers false.
    QPointer<QWidget> window(mainWindow);
    auto server = std::make_unique<CHandoffServer>([window] { return ActivateMainWindow(window.data()); });
    if (!server->Listen(GetMappingName()))
        return false;
    // Qt wants parent and child in one thread, hence the rule that this runs on the application's
    // thread.
    g_published = new PublishedInstance(std::move(lock), std::move(server), app);
    return true;
}

bool BroadcastSingleInstance()
{
    HandoffRequest r;
    r.kind = HandoffRequestKind::SingleInstance;
    const std::optional<HandoffAnswer> answer = request(r, kInstanceRequestTimeout);
    return answer && answer->status == HandoffStatus::Ok;
}

bool HandOffToPreviousInstance(CInstanceChecker& checker, const core::CMIMECmdLineInfo& info, int* sent)
{
    if (!checker.PreviousInstanceRunning())
        return false;
    const std::unique_ptr<CHandoffTarget> target = checker.ActivatePreviousInstance();
    BroadcastSingleInstance();
    // Lets the tray icon bring a hidden window back before the messages arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The target is null when Activate failed, and the call is still made. The return value below
    // only says that Hello was answered; how the sending went is told by `sent`.
    const int result = SendFileToRunningInstance(info, target.get());
    if (sent)
        *sent = result;
    return true;
}

bool ActivateMainWindow(QWidget* mainWindow)
{
    if (!mainWindow)
        return false;
    // Only the minimised bit is cleared, so a window that was maximised before comes back
    // maximised.
    if (mainWindow->isMinimized())
        mainWindow->setWindowState(mainWindow->windowState() & ~Qt::WindowMinimized);
    QWidget* front = QApplication::activeModalWidget();
    if (!front || !front->isVisible())
        front = mainWindow;
    // A hidden window is left alone, yet the answer is still true because the window exists.
    if (front->isVisible()) {
        front->raise();
        front->activateWindow();
    }
    return true;
}

} // namespace shell
