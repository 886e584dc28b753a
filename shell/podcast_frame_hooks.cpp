#include "shell/podcast_frame_hooks.h"

#include "podcastviews/view_podcast_report.h"
#include "podcastviews/view_podcast_tree.h"
#include "shell/frames/frame_podcast.h"
#include "shell/main_frame.h"

#include <QPointer>

namespace shell {

void InstallPodcastFrameHooks(CMainFrame& window)
{
    QPointer<CMainFrame> main(&window);
    // The frame as it is; `open` shows it first (making it when it was never shown).
    const auto frame = [main](bool open) -> CFramePodcast* {
        if (!main)
            return nullptr;
        if (open)
            main->OnModePodcast();
        auto* f = qobject_cast<CFramePodcast*>(main->GetFrame(MODE_PODCAST));
        return f && f->IsCreated() ? f : nullptr;
    };
    CMainFrame::Hooks& hooks = window.hooks();
    hooks.stopPodcastReportTimer = [frame] {
        if (CFramePodcast* f = frame(false))
            if (f->GetReportView())
                f->GetReportView()->OnQueryTimer(false);
    };
    hooks.subscribePodcastUrl = [frame](const QString& url) {
        if (CFramePodcast* f = frame(true))
            if (f->GetTreeView())
                f->GetTreeView()->SubscribeUrl(url);
    };
    hooks.updatePodcastChannels = [frame] {
        if (CFramePodcast* f = frame(false))
            if (auto manager = f->GetTreeManager())
                if (auto root = manager->GetRoot())
                    manager->UpdateChannelsCmd(root, true);
    };
    hooks.commands[podcastviews::CViewPodcastTree::ID_MAIN_NEW_CHANNEL] = [frame] {
        if (CFramePodcast* f = frame(true))
            if (f->GetTreeView())
                f->GetTreeView()->OnCommand(podcastviews::CViewPodcastTree::ID_MAIN_NEW_CHANNEL);
    };
}

} // namespace shell
