/*
 * Runs the main window's news subscribing and importing commands, each as a dialog over the
 * channel tree of the News frame. RunNewsSubscribeCommand checks the id first, then looks up the
 * tree and picks the dialog. The tree is fetched afresh through newsTree on each call and never
 * kept, so a frame made later is found and a missing one turns the call into a no-op. The file and
 * the address import both end in CDialogRssDownloadOPML; the file import asks for the file and the
 * target folder before it.
 */
#include "shell/news_subscribe_commands.h"

#include "newsviews/dialog_rss01.h"
#include "newsviews/dialog_rss_channels.h"
#include "newsviews/dialog_rss_download_opml.h"
#include "newsviews/dialog_rss_properties.h"
#include "newsviews/opml_file_dialogs.h"
#include "news/rss_folders.h"
#include "newsviews/view_rss_tree.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"

namespace shell {

namespace {

newsviews::CViewRssTree* newsTree(const CMainFrame& window)
{
    auto* frame = qobject_cast<CFrameRSS*>(window.GetFrame(MODE_NEWS));
    return frame ? frame->GetNewsTreeView() : nullptr;
}

// The main window's side of the properties sheet.
class WindowRefreshTimer : public newsviews::RefreshTimerOwner {
public:
    explicit WindowRefreshTimer(CMainFrame& window) : m_window(window) {}
    // Goes through FullRefreshStarted, the same entry that a beginning refresh of all channels
    // uses to re-arm the timer.
    void RearmRefreshTimer() override { m_window.FullRefreshStarted(); }

private:
    CMainFrame& m_window;
};

} // namespace

bool IsNewsSubscribeCommand(int id)
{
    // An id added here also needs a case in RunNewsSubscribeCommand; without one the command would
    // be answered as handled although nothing ran.
    switch (id) {
    case ID_EDIT_SUBSCRIBED_CHANNELS:
    case 32781:
    case ID_IMPORT_NEWS_DEFAULT:
    case ID_IMPORT_NEWS_OPML_FILE:
    case ID_IMPORT_NEWS_OPML_URL:
        return true;
    default:
        return false;
    }
}

bool NewsSubscribeCommandEnabled(const CMainFrame& window, int id)
{
    return IsNewsSubscribeCommand(id) && newsTree(window) != nullptr;
}

bool RunNewsSubscribeCommand(CMainFrame& window, int id)
{
    if (!IsNewsSubscribeCommand(id))
        return false;
    newsviews::CViewRssTree* tree = newsTree(window);
    if (!tree)
        return true; // a missing frame makes its commands do nothing
    switch (id) {
    case ID_EDIT_SUBSCRIBED_CHANNELS: {
        newsviews::CDialogRss04 dialog(tree, &window);
        dialog.exec();
        break;
    }
    case 32781: {
        // Declared before the sheet, so it is destroyed after it: the sheet holds a plain pointer
        // to it.
        WindowRefreshTimer timer(window);
        newsviews::CDialogRssProperties sheet(&window, &timer);
        sheet.exec();
        break;
    }
    case ID_IMPORT_NEWS_DEFAULT: {
        newsviews::CInOpmlListDlg dialog(&window, 0, tree);
        dialog.exec();
        break;
    }
    case ID_IMPORT_NEWS_OPML_FILE:
        ImportNewsOpmlFile(window);
        break;
    case ID_IMPORT_NEWS_OPML_URL:
        // The menu command has no address to hand over, so the dialog starts with an empty one.
        ImportNewsOpmlUrl(window, QString());
        break;
    default:
        break;
    }
    return true;
}

void SubscribeNewsUrl(CMainFrame& window, const QString& url)
{
    if (newsviews::CViewRssTree* tree = newsTree(window))
        tree->SubscribeUrl(url);
}

void ImportNewsOpmlUrl(CMainFrame& window, const QString& url)
{
    newsviews::CViewRssTree* tree = newsTree(window);
    if (!tree)
        return;
    newsviews::CDialogRssDownloadOPML dialog(url, &window, 0, tree);
    dialog.DoModal();
}

void ImportNewsOpmlFile(CMainFrame& window)
{
    newsviews::CViewRssTree* tree = newsTree(window);
    if (!tree)
        return;
    // The path is copied out before the inner block ends, so the file dialog is gone when the
    // folder chooser opens.
    QString path;
    {
        newsviews::CImportOpmlDlg files(&window);
        if (files.DoModal() != QDialog::Accepted)
            return;
        path = files.GetPathName();
    }
    if (path.isEmpty())
        return;
    // The chooser hands over a plain pointer that is used after the chooser is destroyed. An
    // accepted chooser without a folder ends the import as a cancel does.
    news::RSSFolders* folder = nullptr;
    {
        newsviews::CDialogRssImportNode chooser(tree, &window);
        if (chooser.exec() != QDialog::Accepted)
            return;
        folder = chooser.ChosenFolder();
    }
    if (!folder)
        return;
    tree->SelectNodeItem(folder);
    // The third argument is 1 with a file path, while ImportNewsOpmlUrl passes 0 with an address.
    newsviews::CDialogRssDownloadOPML dialog(path, &window, 1, tree);
    dialog.SetTargetFolder(folder);
    dialog.DoModal();
}

} // namespace shell
