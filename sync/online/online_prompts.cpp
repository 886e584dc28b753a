/*
 * Holds the process-wide prompts pointer the online code uses for its dialogs, with a fallback for
 * when none is installed.
 */
#include "sync/online/online_prompts.h"

#include <atomic>

namespace online {

namespace {

// No account dialog without a UI: the sign-in counts as cancelled.
class DefaultPrompts : public OnlinePrompts {
public:
    bool askAccount(const QString&, const QString&, const QString&, QString&, QString&, std::int32_t&) override
    {
        return false;
    }
    int askExportScope() override { return EXPORT_CANCEL; }
    void showMessage(int kind, const QString& title, const QString& text) override
    {
        core::dialogHost().showBox(kind == MESSAGE_INFORMATION ? 4 : 0, title, text);
    }
    bool waitForExchange(core::ProgressBox& box) override
    {
        core::dialogHost().runProgressBox(box);
        return false;
    }
};

std::atomic<OnlinePrompts*> g_prompts{nullptr};

} // namespace

OnlinePrompts& onlinePrompts()
{
    // Built at the first call, so callers that run during static initialisation get a usable
    // object too.
    static DefaultPrompts fallback;
    OnlinePrompts* prompts = g_prompts.load();
    return prompts ? *prompts : fallback;
}

void setOnlinePrompts(OnlinePrompts* prompts)
{
    // Only the pointer changes: a caller already holding the old reference goes on using that
    // object.
    g_prompts.store(prompts);
}

} // namespace online
