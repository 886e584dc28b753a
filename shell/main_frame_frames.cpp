// The program's own mode frames and what the main window reads of them.
#include "shell/frames/frame_podcast.h"
#include "shell/frames/frame_rpt.h"
#include "shell/frames/frame_rss.h"
#include "shell/frames/frame_search.h"
#include "shell/main_frame.h"

namespace shell {

CMainFrame::FrameFactory CMainFrame::DefaultFrameFactory()
{
    // News, Search and Library are made at once; the Podcast frame when its tab first opens.
    return [](int mode, QWidget* parent) -> ModeFrame* {
        switch (mode) {
        case 1: return new CFrameRSS(parent);
        case 2: return new CFramePodcast(parent);
        case 3: return new CFrameSEARCH(parent);
        case 4: return new CFrameRPT(parent);
        default: return nullptr;
        }
    };
}

CFrameSEARCH* CMainFrame::GetSearchFrame() const
{
    return qobject_cast<CFrameSEARCH*>(GetFrame(3));
}

news::RSSFolders* CMainFrame::NewsTreeRoot() const
{
    if (m_hooks.newsTreeRoot)
        return m_hooks.newsTreeRoot();
    auto* news = qobject_cast<CFrameRSS*>(GetFrame(1));
    return news ? news->GetNewsRoot() : nullptr;
}

} // namespace shell
