/*
 * Builds the table that ties a key sequence to a command id under a view's class name, and hands
 * it to the command bars. The table is built afresh on each call and holds no state of its own.
 */
#include "shell/standard_keys.h"

#include "shell/frames/frame_commands.h"
#include "shell/menu_resources.h"

namespace shell {

namespace {
// The command ids of the panes that carry keys.
constexpr int kTreeRefresh = 32817;
// These ids must stay equal to the ones the panes use for the same commands, or the key would
// point to a different command.
constexpr int kTreeNewChannel = 32814;
constexpr int kTreeDeleteFolder = 32891;
constexpr int kTreeDeleteChannel = 32895;
constexpr int kNewsListDelete = 283;
constexpr int kLibraryListDelete = 32985;
constexpr int kBrowserBack = 32830;
constexpr int kBrowserForward = 32831;
constexpr int kBrowserFind = 33139;
} // namespace

QList<CommandBars::StandardKey> StandardKeyTable()
{
    const QString frame = QStringLiteral("CMainFrame");
    const QString tree = QStringLiteral("CViewRssTree");
    const QString newsList = QStringLiteral("CViewRssReport");
    const QString libraryList = QStringLiteral("CViewRptReport");
    const QString browser = QStringLiteral("CViewWebBrowser");
    // A key may occur more than once: Delete stands for two commands of the tree and one in each
    // of the two lists, told apart by the class name and id.
    return {
        {frame, ID_ACCEL_FULL_WINDOW, QKeySequence(Qt::Key_F11)},
        {frame, ID_APP_EXIT, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {frame, ID_CLOSE_RESULT_TAB, QKeySequence(Qt::CTRL | Qt::Key_W)},
        {tree, kTreeRefresh, QKeySequence(Qt::Key_F5)},
        {tree, kTreeNewChannel, QKeySequence(Qt::CTRL | Qt::Key_N)},
        // The tree's delete of the selected node: the folder or the channel one applies.
        {tree, kTreeDeleteFolder, QKeySequence(Qt::Key_Delete)},
        {tree, kTreeDeleteChannel, QKeySequence(Qt::Key_Delete)},
        {newsList, kNewsListDelete, QKeySequence(Qt::Key_Delete)},
        {libraryList, kLibraryListDelete, QKeySequence(Qt::Key_Delete)},
        {browser, kBrowserFind, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {browser, kBrowserBack, QKeySequence(Qt::ALT | Qt::Key_Left)},
        {browser, kBrowserForward, QKeySequence(Qt::ALT | Qt::Key_Right)},
    };
}

void InstallStandardKeys()
{
    // Needed before the window and panes take their keys from the command bars.
    CommandBars::SetStandardKeys(StandardKeyTable());
}

} // namespace shell
