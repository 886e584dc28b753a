/*
 * Answers the requests that later program starts send to this instance. They arrive on the
 * server's thread, where greetings and the single-instance broadcast are answered at once.
 * Activation and window messages are queued to the thread that constructed this object, which
 * needs a running event loop, and are answered from there once the work is done. A malformed frame
 * gets an empty answer.
 */
#include "shell/handoff_server.h"

#include "shell/handoff.h"
#include "shell/handoff_protocol.h"
#include "shell/main_window_messages.h"

#include <QObject>

namespace shell {

CHandoffServer::CHandoffServer(std::function<bool()> activate)
    : m_activate(std::move(activate)), m_context(std::make_unique<QObject>())
{
}

CHandoffServer::~CHandoffServer()
{
    // Closed while m_activate and m_context still exist, because the listening callback reaches
    // them through `this`.
    m_server.close();
}

bool CHandoffServer::Listen(const QString& name)
{
    return m_server.listen(
        name, [this](const QByteArray& request, platform::InstanceServer::Answer answer) { Handle(request, answer); },
        kMaxHandoffFrame);
}

// On the server's thread.
void CHandoffServer::Handle(const QByteArray& bytes, const platform::InstanceServer::Answer& answer)
{
    const std::optional<HandoffRequest> request = DecodeHandoffRequest(bytes);
    if (!request) {
        answer(QByteArray()); // refused: closed unanswered
        return;
    }
    switch (request->kind) {
    // Decoding has already checked the version, so a plain Ok also confirms that both sides speak
    // the same one.
    case HandoffRequestKind::Hello:
        answer(EncodeHandoffAnswer({}));
        return;
    case HandoffRequestKind::SingleInstance:
        platform::broadcast(WM_SINGLE_INSTANCE);
        answer(EncodeHandoffAnswer({}));
        return;
    case HandoffRequestKind::Activate:
        // Queued calls on the context die with it, so `this` is alive when one runs.
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, answer] {
                // An empty m_activate counts as having no window.
                const bool shown = m_activate && m_activate();
                answer(EncodeHandoffAnswer({shown ? HandoffStatus::Ok : HandoffStatus::NoWindow, 0}));
            },
            Qt::QueuedConnection);
        return;
    case HandoffRequestKind::Message: {
        // The queued call runs after this function has returned, so it needs its own copy of the
        // request.
        const HandoffRequest message = *request;
        QMetaObject::invokeMethod(
            m_context.get(),
            [message, answer] {
                // Looked up when the call runs, not when the request came in, so a window created
                // in between is still found.
                const platform::ReceiverHandle window =
                    platform::findReceiver(QString::fromLatin1(MainWindowReceiverName));
                if (!window.isAlive()) {
                    answer(EncodeHandoffAnswer({HandoffStatus::NoWindow, 0}));
                    return;
                }
                std::shared_ptr<void> payload;
                if (message.id == WM_HANDOFF_OPEN_DOCUMENT)
                    payload = MakeHandedOffDocumentPayload(message.path);
                const platform::MsgResult result = window.send(message.id, platform::WParam(message.wParam),
                                                               platform::LParam(message.lParam), payload);
                // Ok means the message was sent to the window; the window's own answer, possibly
                // 0, travels in the result.
                answer(EncodeHandoffAnswer({HandoffStatus::Ok, std::int64_t(result)}));
            },
            Qt::QueuedConnection);
        return;
    }
    }
    answer(QByteArray());
}

} // namespace shell
