/*
 * Turns a parsed command line into hand-off messages and, on the receiving side, turns the
 * document message back into a path for the registered opener. Sending goes through a
 * CHandoffTarget; the one built here wraps a window receiver of this process. The opener sits in a
 * single mutex-guarded slot and has to be set before a document message arrives, or that message
 * is answered with 0.
 */
#include "shell/handoff.h"

#include "core/mime_cmd_line_info.h"
#include "shell/handoff_protocol.h"
#include "shell/main_window_messages.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace shell {

namespace {

class LocalHandoffTarget : public CHandoffTarget {
public:
    explicit LocalHandoffTarget(platform::ReceiverHandle window) : m_window(std::move(window)) {}

    std::optional<platform::MsgResult> Send(std::uint32_t id, platform::WParam wParam, platform::LParam lParam,
                                            const QString& path) override
    {
        // The window can go away after the target was made, so this is checked again on each send.
        if (!m_window.isAlive())
            return std::nullopt;
        std::shared_ptr<void> payload;
        if (id == WM_HANDOFF_OPEN_DOCUMENT)
            payload = MakeHandedOffDocumentPayload(path);
        return m_window.send(id, wParam, lParam, std::move(payload));
    }

private:
    platform::ReceiverHandle m_window;
};

struct OpenerSlot {
    std::mutex mutex;
    std::function<int(const QString&)> opener;
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
OpenerSlot& openerSlot()
{
    static OpenerSlot slot;
    return slot;
}

} // namespace

std::unique_ptr<CHandoffTarget> MakeLocalHandoffTarget()
{
    return MakeLocalHandoffTarget(platform::findReceiver(QString::fromLatin1(MainWindowReceiverName)));
}

std::unique_ptr<CHandoffTarget> MakeLocalHandoffTarget(platform::ReceiverHandle window)
{
    if (!window.isAlive())
        return nullptr;
    return std::make_unique<LocalHandoffTarget>(std::move(window));
}

int SendFileToRunningInstance(const core::CMIMECmdLineInfo& info, CHandoffTarget* target)
{
    if (!target)
        return 0;
    if (info.m_bStartTab) {
        const int tab = info.m_nStartTab;
        // A tab outside News to Library still sends a switch, with MODE_NONE: 3 goes out as 3, 7
        // as 0.
        const int mode = tab >= int(MODE_NEWS) && tab <= int(MODE_LIBRARY) ? tab : int(MODE_NONE);
        target->Send(WM_HANDOFF_SWITCH_MODE, platform::WParam(mode), 0);
    }
    if (info.m_bLangID)
        target->Send(WM_HANDOFF_SWITCH_LANGUAGE, platform::WParam(std::max(info.m_nLangID, 0)), 0);

    // The mode and language messages have already gone out by now, so a 0 from here on speaks only
    // of the document.
    if (!info.m_bDocument || info.m_strDocumentPath.isEmpty())
        return 0;
    const QFileInfo file(info.m_strDocumentPath);
    if (!file.isFile())
        return 0;
    // The first instance has a working folder of its own: a relative path would name another file there.
    const QString path = file.absoluteFilePath();
    if (path.size() > kMaxHandedOffPathUnits)
        return 0;
    const std::optional<platform::MsgResult> answer =
        target->Send(WM_HANDOFF_OPEN_DOCUMENT, 0, platform::LParam(path.size()) * 2, path);
    // Any answer counts as delivered, even one of 0.
    return answer ? 1 : 0;
}

std::shared_ptr<QString> MakeHandedOffDocumentPayload(const QString& path)
{
    return std::make_shared<QString>(path);
}

void SetHandedOffDocumentOpener(std::function<int(const QString& path)> opener)
{
    OpenerSlot& slot = openerSlot();
    std::lock_guard lock(slot.mutex);
    slot.opener = std::move(opener);
}

int OpenHandedOffDocument(const platform::Message& message)
{
    if (message.lParam <= 0)
        return 0;
    const QString* payload = message.data<QString>();
    if (!payload)
        return 0;
    // The path ends at its first NUL, as text read from a block of memory would.
    QString path = *payload;
    // A path of "a", NUL, "b" becomes "a"; a leading NUL leaves it empty, which is refused below.
    const qsizetype nul = path.indexOf(QChar(0));
    if (nul >= 0)
        path.truncate(nul);
    if (path.isEmpty() || path.size() > kMaxHandedOffPathUnits)
        return 0;
    std::function<int(const QString&)> opener;
    {
        OpenerSlot& slot = openerSlot();
        std::lock_guard lock(slot.mutex);
        // Copied under the lock and called after its release, so an opener may itself call
        // SetHandedOffDocumentOpener without deadlocking.
        opener = slot.opener;
    }
    if (!opener)
        return 0;
    return opener(path) != 0 ? 1 : 0;
}

} // namespace shell
