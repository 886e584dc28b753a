// Hand-off of a program start's command line to the main window: the start mode (/t), the UI
// language (/l) and a feed-subscription document (/e), sent as the WM_HANDOFF_* messages by a
// second start to the first instance, or by the program to its own main window once it exists.
#pragma once

#include "platform/messages.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace core {
class CMIMECmdLineInfo;
}

namespace shell {

// Where the hand-off messages go: the first instance (over its socket) or this process's main
// window.
class CHandoffTarget {
public:
    virtual ~CHandoffTarget() = default;
    // Sends one message and waits for the main window's answer; nullopt when it was not
    // delivered (no main window, or the first instance is gone or did not answer in time).
    // `path` is the document of WM_HANDOFF_OPEN_DOCUMENT, empty for the other messages.
    virtual std::optional<platform::MsgResult> Send(std::uint32_t id, platform::WParam wParam,
                                                    platform::LParam lParam, const QString& path = {}) = 0;
};

// This process's main window, the receiver registered as "Zemtu2"; null when there is none.
std::unique_ptr<CHandoffTarget> MakeLocalHandoffTarget();
std::unique_ptr<CHandoffTarget> MakeLocalHandoffTarget(platform::ReceiverHandle window);

// Sends, in order and each waited for: WM_HANDOFF_SWITCH_MODE when the command line carried /t
// (1 rss, 2 podcast, 3 search, 4 library, 0 any other word), WM_HANDOFF_SWITCH_LANGUAGE when it
// carried /l, and WM_HANDOFF_OPEN_DOCUMENT when /e names an existing file whose absolute path
// is at most 511 units long. Answers 1 when the document was delivered, 0 otherwise (also for a
// null target).
int SendFileToRunningInstance(const core::CMIMECmdLineInfo& info, CHandoffTarget* target);

// WM_HANDOFF_OPEN_DOCUMENT as the main window receives it: the payload is a QString, the
// document's path (message.data<QString>()); lParam is the path's byte length (units x 2);
// wParam is 0. The handler calls OpenHandedOffDocument with the message and answers 0.
std::shared_ptr<QString> MakeHandedOffDocumentPayload(const QString& path);

// What opens a handed-over document and acts on it; answers 1 when it did. Runs on the main
// window's thread. An empty function removes the opener.
void SetHandedOffDocumentOpener(std::function<int(const QString& path)> opener);

// Reads the path from the message and gives it to the opener. Answers the opener's 1, or 0 for
// a zero length, a missing or over-long path, no opener, or a document not acted upon; nothing
// is shown.
int OpenHandedOffDocument(const platform::Message& message);

} // namespace shell
