// The main window's numbered messages.
#include "shell/main_frame.h"

#include "core/db_damage.h"
#include "core/db_status.h"
#include "core/dialog_host.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/running_workers.h"
#include "ui/authenicate_dialog.h"
#include "platform/sysinfo.h"
#include "ui/command_bars.h"
#include "ui/dock_bar.h"
#include "newsviews/feed_failure_text.h"
#include "newsviews/rss_auto_updata_thread.h"
#include "newsviews/web_status_bar.h"
#include "shell/frames/frame_rss.h"
#include "shell/handoff.h"
#include "shell/main_window_messages.h"
#include "shell/menu_resources.h"
#include "ui/toolbar_background_theme.h"

#include <QDateTime>
#include <QMenuBar>
#include <QTimer>

namespace shell {

namespace {

// Fills the first "%s" of a string-table text.
QString fillText(const QString& text, const QString& value)
{
    // Works on a copy: a text without the marker comes back unchanged, and a second marker stays.
    // "a %s b %s" filled with x gives "a x b %s".
    QString out = text;
    const qsizetype at = out.indexOf(QLatin1String("%s"));
    if (at >= 0)
        out.replace(at, 2, value);
    return out;
}

// The button's id and its caption's text id are separate arguments because they can differ: the
// plain OK button answers IDC_BASICDIALOG_OK but takes its caption from text 3001, while the fatal
// store error uses 3007 for both.
int showError(int buttonId, int buttonTextId, const QString& text)
{
    return core::dialogHost().showBox(0, LoadText(6001), text, {{buttonId, LoadText(buttonTextId)}});
}

} // namespace

// The meaning of wParam and lParam depends on the id: a mode number, a language id, a pointer or a
// character count. An unknown id answers 0, just as many handled ones do, so a sender cannot tell
// from 0 that its message was acted on.
platform::MsgResult CMainFrame::OnMessage(const platform::Message& m)
{
    switch (m.id) {
    case WM_TRAY_ANIMATION_START:
        return onTrayAnimationStart();
    case WM_TRAY_ANIMATION_STOP:
        return onTrayAnimationStop();
    case WM_REFRESH_FAILED:
        return onRefreshFailed(m.wParam, m.data<newsviews::RefreshFailure>());
    case WM_KILL_HUNG_THREAD:
        return onKillHungThread(m.wParam);
    case WM_RECALC_COMMAND_BARS:
        if (m_menuBar)
            m_menuBar->setVisible(true);
        if (m_tabBar)
            m_tabBar->setVisible(true);
        if (m_commandBars) {
            for (CommandBar* bar : m_commandBars->toolBars())
                bar->setVisible(true);
        }
        return 0;
    case WM_FEED_AUTHENTICATE:
        return onFeedAuthenticate(m.wParam, m.lParam);
    case WM_HANDOFF_OPEN_DOCUMENT:
        // The document's path travels with the message; its outcome is silent.
        OpenHandedOffDocument(m);
        return 0;
    case WM_HANDOFF_OPEN_URL:
    case WM_HANDOFF_IMPORT_OPML_URL:
    case WM_HANDOFF_SUBSCRIBE_NEWS_URL:
    case WM_HANDOFF_SUBSCRIBE_PODCAST_URL:
    case WM_HANDOFF_IMPORT_NEWS_OPML_URL:
    case WM_HANDOFF_IMPORT_PODCAST_OPML_URL:
        return onHandoffText(m.id, m.wParam, m.lParam);
    case WM_HANDOFF_IMPORT_BACKUP:
        return onImportBackup(m.wParam);
    case WM_COPYDATA:
        return onCopyData(m);
    case WM_HANDOFF_SWITCH_MODE:
        return onSwitchMode(m.wParam);
    case WM_HANDOFF_SWITCH_LANGUAGE:
        return onSwitchLanguage(m.wParam);
    case WM_APPLY_BAR_THEME:
        if (auto* theme = CToolBarBackgroundTheme::Current())
            theme->RefreshMetrics();
        if (m_dockBar)
            m_dockBar->update();
        if (m_menuBar)
            m_menuBar->update();
        return 0;
    case WM_APPLY_PANE_THEME:
        return 0; // one pane theme only
    case WM_REDRAW_ALL:
        // update() only queues a paint, while repaint() paints before it returns, so the window
        // itself is redrawn before the status bar buttons are placed.
        update();
        repaint();
        if (m_hooks.placeStatusBarButtons)
            m_hooks.placeStatusBarButtons();
        // The status bars of the other frames make again the buttons a new skin took away.
        for (newsviews::CWebStatusBar* bar : findChildren<newsviews::CWebStatusBar*>())
            bar->PlaceRemovedButtons();
        return 0;
    case WM_RELAYOUT_TIP_BUTTON:
        relayoutTipButton();
        return 0;
    case WM_FORCED_EXIT:
        OnForcedExit();
        return 0;
    case WM_COLORSTATIC_CLICKED:
        switch (int(m.wParam)) {
        case ID_TAB_NEWS: OnModeNews(); break;
        case ID_TAB_SEARCH: OnModeSearch(); break;
        case ID_TAB_LIBRARY: OnModeLibrary(); break;
        default: break;
        }
        return 0;
    case WM_DATA_ACCESS_FAILED:
        return onDataAccessFailed(m.wParam);
    case WM_DATA_ACCESS_TIMEOUT:
        return onDataAccessTimeout();
    case WM_SINGLE_INSTANCE:
        // Swallowed while the window closes.
        if (!m_closing)
            m_trayIcon.OnSingleInstanceMessage();
        return 0;
    case WM_COMMAND:
        // Here 0 means that OnCommand returned true and 1 that it returned false.
        return OnCommand(int(m.wParam)) ? 0 : 1;
    case WM_CLOSE:
        close();
        return 0;
    case WM_FULL_REFRESH_STARTED:
        FullRefreshStarted();
        return 0;
    case newsviews::WM_REFRESH_PROGRESS:
        onRefreshProgress(m);
        return 0;
    default:
        return 0;
    }
}

// Keeps one pair of numbers for each run in m_refreshProgress and shows their sum: runs at 3 of 10
// and 5 of 20 give 8 of 30. An empty text stands for "no progress to show" and clears the line.
void CMainFrame::onRefreshProgress(const platform::Message& m)
{
    const auto* p = m.data<newsviews::RefreshProgress>();
    if (!p)
        return;
    QString text;
    if (p->ended) {
        m_refreshProgress.erase(p->run);
        // Another run still going keeps its last line.
        if (!m_refreshProgress.empty())
            return;
    } else {
        // A run's new report replaces its earlier one, so the sums below count each run once.
        m_refreshProgress[p->run] = ShownProgress{p->done, p->total};
        // Runs side by side count together.
        int done = 0;
        int total = 0;
        for (const auto& [run, progress] : m_refreshProgress) {
            done += progress.done;
            total += progress.total;
        }
        text = LoadText(31300).arg(QString::number(done), QString::number(total), p->current);
    }
    // An emptied text also passes the time limit below, so a closing window clears its line at
    // once.
    if (m_closing)
        text.clear();
    // The end shows at once; the reports between come at most every kProgressIntervalMs.
    constexpr std::int64_t kProgressIntervalMs = 250;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // The newest text is kept even when it is not shown yet. With a line shown at 1000 ms, a
    // report at 1100 starts the timer for the remaining 150 ms; one at 1200 finds the timer active
    // and only replaces the pending text.
    m_progressPending = text;
    if (text.isEmpty() || now - m_progressShownAt >= kProgressIntervalMs) {
        showRefreshProgress(text);
        return;
    }
    if (!m_progressTimer->isActive())
        m_progressTimer->start(int(kProgressIntervalMs - (now - m_progressShownAt)));
}

// Shows a text now and begins a new interval. Stopping the timer first keeps an already scheduled
// update from following right behind, and the time is noted even when there is no news frame or
// status bar.
void CMainFrame::showRefreshProgress(const QString& text)
{
    m_progressTimer->stop();
    m_progressShownAt = QDateTime::currentMSecsSinceEpoch();
    auto* news = qobject_cast<CFrameRSS*>(GetFrame(MODE_NEWS));
    newsviews::CWebStatusBar* bar = news ? news->GetWebStatusBar() : nullptr;
    // The browser's own status text is left as it is at the end.
    if (bar && (!text.isEmpty() || bar->StatusText() == m_progressText))
        bar->SetStatusText(text);
    // Must come after the comparison above, which needs the previously shown text to tell whether
    // the bar still holds our own line.
    m_progressText = text;
}

// Starts are counted because several jobs can overlap: only the first one sets the icon moving,
// and after two starts and one stop the count is 1 and the icon still moves. A start that arrives
// while the window closes is neither shown nor counted.
platform::MsgResult CMainFrame::onTrayAnimationStart()
{
    if (m_closing)
        return 0;
    if (m_trayAnimationCount == 0)
        m_trayIcon.StartAnimation(CMyTrayIcon::kAnimationStepMs);
    ++m_trayAnimationCount;
    return 0;
}

platform::MsgResult CMainFrame::onTrayAnimationStop()
{
    // A stop without a start (or after the close's decrement) does not go below zero.
    if (m_trayAnimationCount <= 0)
        return 0;
    // Only the stop that brings the count down to 0 ends the animation.
    if (--m_trayAnimationCount == 0)
        m_trayIcon.StopAnimation();
    return 0;
}

// Tells the user why a refresh failed. The result carries a signed code, so it is cast back before
// the test; zero and above is no failure and shows nothing. The failure record may be null, and
// then the detail counts as 0 and no channel is named.
platform::MsgResult CMainFrame::onRefreshFailed(platform::WParam result, const newsviews::RefreshFailure* failure)
{
    const auto value = static_cast<std::intptr_t>(result);
    if (value >= 0)
        return 0;
    QString text;
    // The network is asked now, when the message is handled. If it is down, text 6539 is used
    // whatever the code says; if it is up, a specific cause wins and the code table below is only
    // the fallback.
    const bool up = platform::isNetworkAlive();
    // A 404 and a refused certificate are told as what they are.
    if (up)
        text = newsviews::FeedFailureCauseText(int(value), failure ? failure->detail : 0);
    if (up && text.isEmpty()) {
        switch (value) {
        case -4: text = LoadText(6519); break;
        // A podcast feed that is not XML or not a feed answers -101 to -103.
        case -1: case -101: case -102: case -103: text = LoadText(6537); break;
        case -2:
        case -3: text = LoadText(6538); break;
        default: break;
        }
    } else if (!up) {
        text = LoadText(6539);
    }
    // The box says which channel it speaks of.
    if (failure && !failure->channelTitle.isEmpty())
        text = LoadText(31017).arg(failure->channelTitle, text);
    showError(core::IDC_BASICDIALOG_OK, 3001, text);
    return 0;
}

// Tries the add-channel workers first and the refresh threads only if the first list did not
// accept the stop. After an accepted stop it waits for the worker to leave its list, within the
// limits in m_bounds.
platform::MsgResult CMainFrame::onKillHungThread(platform::WParam worker)
{
    // Only a worker of the lists is touched; any other value is no worker.
    const auto* target = reinterpret_cast<const core::StoppableWorker*>(worker);
    if (!target)
        return 0;
    if (core::AddChannelWorkers().Stop(target)) {
        core::AddChannelWorkers().WaitRemoved(target, m_bounds.addChannelRounds, m_bounds.round);
    } else if (core::StopRefreshThread(target)) {
        core::WaitRefreshThreadRemoved(target, m_bounds.refreshRounds, m_bounds.round);
    }
    return 0;
}

// Two uses share this message. With a record in l, w chooses the action: 0 stores the record in
// the cache, 17 hands the cached one back, and other values do nothing. Without l, w is itself the
// address of the record to fill from the login dialog.
platform::MsgResult CMainFrame::onFeedAuthenticate(platform::WParam w, platform::LParam l)
{
    if (l != 0) {
        auto* record = reinterpret_cast<FeedAccount*>(l);
        if (w == 0) {
            m_cachedAccount = *record;
            m_hasCachedAccount = true;
        } else if (w == 17) {
            *record = m_cachedAccount;
            // The account, password included, is handed out once: a second 17 with no store in
            // between copies an empty record.
            m_cachedAccount = FeedAccount{};
            m_hasCachedAccount = false;
        }
        return 0;
    }
    if (w == 0)
        return 0;
    coreui::CAuthenicateDialog dialog(this);
    // On cancel the caller's record and the cache both stay untouched, and -1 tells the caller so.
    if (dialog.DoModal() != coreui::CAuthenicateDialog::IDOK_RESULT)
        return -1;
    auto* record = reinterpret_cast<FeedAccount*>(w);
    record->userName = dialog.GetAccount();
    record->password = dialog.GetPassword();
    record->saveFlag = dialog.GetSaveFlag();
    record->id = 0;
    // The new entry replaces whatever was cached, so a later 17 cannot bring back the older
    // account.
    m_cachedAccount = FeedAccount{};
    m_hasCachedAccount = false;
    return 0;
}

// w points to UTF-16 text and l gives its length in code units, so no terminator is needed. A
// length of zero or less answers -1 and a null pointer -2; after that the answer is 0, even when
// the hook is not set.
platform::MsgResult CMainFrame::onHandoffText(std::uint32_t id, platform::WParam w, platform::LParam l)
{
    if (l <= 0)
        return -1;
    if (w == 0)
        return -2;
    // The sender waits: its characters are read into our own text before use.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(w), qsizetype(l));
    // A hook may be unset, and calling an empty std::function would throw.
    const auto call = [&text](const std::function<void(const QString&)>& target) {
        if (target)
            target(text);
    };
    // The first two ids keep the current mode and let it choose the hook: mode 2 takes the podcast
    // one, any other mode the news one. The remaining ids name their mode themselves.
    switch (id) {
    case WM_HANDOFF_OPEN_URL:
        if (GetActiveModeCode() == 2)
            call(m_hooks.subscribePodcastUrl);
        else
            call(m_hooks.subscribeNewsUrl);
        break;
    case WM_HANDOFF_IMPORT_OPML_URL:
        if (GetActiveModeCode() == 2)
            call(m_hooks.importPodcastOpmlUrl);
        else
            call(m_hooks.importNewsOpmlUrl);
        break;
    // The mode switches first, so that the new mode's view receives the URL.
    case WM_HANDOFF_SUBSCRIBE_NEWS_URL:
        OnModeNews();
        call(m_hooks.subscribeNewsUrl);
        break;
    case WM_HANDOFF_SUBSCRIBE_PODCAST_URL:
        OnModePodcast();
        call(m_hooks.subscribePodcastUrl);
        break;
    case WM_HANDOFF_IMPORT_NEWS_OPML_URL:
        OnModeNews();
        call(m_hooks.importNewsOpmlUrl);
        break;
    case WM_HANDOFF_IMPORT_PODCAST_OPML_URL:
        OnModePodcast();
        call(m_hooks.importPodcastOpmlUrl);
        break;
    default:
        break;
    }
    return 0;
}

// Uses the same mode numbers as the frame factory; any other number changes nothing and still
// answers 0.
platform::MsgResult CMainFrame::onSwitchMode(platform::WParam mode)
{
    switch (mode) {
    case 1: OnModeNews(); break;
    case 2: OnModePodcast(); break;
    case 3: OnModeSearch(); break;
    case 4: OnModeLibrary(); break;
    default: break;
    }
    return 0;
}

platform::MsgResult CMainFrame::onSwitchLanguage(platform::WParam langId)
{
    // Only the low 16 bits are the language id: 0x10409 is looked up as 0x0409. A result of zero
    // or less leaves the language as it is.
    const int command = core::GetLanguageCommandId(int(langId & 0xFFFF));
    if (command > 0)
        OnLanguageCommand(command);
    return 0;
}

// Kind 2 is fatal and ends the program; every other kind shows at most a notice.
platform::MsgResult CMainFrame::onDataAccessFailed(platform::WParam kind)
{
    if (kind != 2) {
        // A damaged or unwritable store file: told once, and the program goes on.
        const QString notice = core::TakeDbNotice();
        // Nothing is shown when no notice is waiting, so repeated messages need not bring repeated
        // boxes.
        if (!notice.isEmpty())
            showError(core::IDC_BASICDIALOG_OK, 3001, notice);
        return 0;
    }
    const QString text = fillText(LoadText(6560), core::InsertLineBreaks(core::LastDbErrorFile()))
        + QLatin1Char('\n') + LoadText(6561);
    // The box comes before the exit, so that the user can read which file failed.
    showError(3007, 3007, text);
    OnForcedExit();
    return 0;
}

// Unlike the fatal failure above, a timeout is only reported and the program goes on.
platform::MsgResult CMainFrame::onDataAccessTimeout()
{
    const QString text = fillText(LoadText(6558), core::InsertLineBreaks(core::LastDbErrorFile()))
        + QLatin1Char('\n') + LoadText(6559);
    showError(core::IDC_BASICDIALOG_OK, 3001, text);
    return 0;
}

} // namespace shell
