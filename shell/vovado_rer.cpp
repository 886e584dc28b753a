#include "shell/vovado_rer.h"

#include "core/config_data_manager.h"
#include "core/credential_store.h"
#include "core/db_damage.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/system_info.h"
#include "core/task_agent.h"
#include "core/text_file.h"
#include "ui/application_proxy.h"
#include "ui/auth_prompt_ui.h"
#include "ui/basic_dialog_host.h"
#include "sync/views/online_prompts_ui.h"
#include "sync/views/sync_progress_dlg.h"
#include "library/rpt_operations.h"
#include "news/feed_channel.h"
#include "news/news_operations.h"
#include "platform/cookie_jar.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "search/config_download.h"
#include "search/meta_search_config.h"
#include "search/search_history_db.h"
#include "search/views/search_workspace.h"
#include "setupkit/install.h"
#include "setupkit/kavano.h"
#include "shell/handoff.h"
#include "shell/firstrun/install01_dlg.h"
#include "shell/frames/frame_search.h"
#include "shell/instance_checker.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/online_services.h"
#include "shell/library_editor_hooks.h"
#include "shell/library_view_hooks.h"
#include "shell/news_view_hooks.h"
#include "shell/service_page_hooks.h"
#include "shell/options_commands.h"
#include "shell/sync_commands.h"
#include "shell/search_commands.h"
#include "shell/podcast_services.h"
#include "shell/frames/frame_podcast.h"
#include "shell/podcast_frame_hooks.h"
#include "podcast/download/download_store.h"
#include "shell/update_check.h"
#include "shell/zemtuml_document.h"
#include "ui/theme_images.h"
#include "ui/ui_thread.h"
#include "watch/main_text_extract.h"
#include "watch/watch_operations.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QResizeEvent>
#include <QTimer>

#include <malloc.h>

namespace shell {

namespace {

VovadoRer* g_app = nullptr;

// The instance marks are kept until the process ends: a start after an ordered end of an
// earlier one in this process holds them already, and asking again would take it for another
// start.
bool g_holdsLocalMark = false;
bool g_holdsGlobalMark = false;

bool AnotherLocalStartExists()
{
    if (g_holdsLocalMark)
        return false;
    if (Install_LocalAppInstanceExists())
        return true;
    g_holdsLocalMark = true;
    return false;
}

bool AnotherUsersInstanceExists()
{
    if (g_holdsGlobalMark)
        return false;
    if (Install_GlobalAppInstanceExists())
        return true;
    g_holdsGlobalMark = true;
    return false;
}

// The settings store's own reading of "Interface\MAINWNDX": absent before the first exit.
bool HasStoredMainWindowX()
{
    auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser,
                                             QStringLiteral("Software\\") + QString::fromLatin1(core::kInterfaceSubKey));
    return key && key->value(QStringLiteral("MAINWNDX")).has_value();
}

// The first language of a colon-separated LANGUAGE list, else the message locale.
QString UiLocaleName()
{
    const auto env = QProcessEnvironment::systemEnvironment();
    const QString language = env.value(QStringLiteral("LANGUAGE")).section(QLatin1Char(':'), 0, 0);
    if (!language.isEmpty())
        return language;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = env.value(QString::fromLatin1(name));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString FormatsLocaleName()
{
    const auto env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QString value = env.value(QString::fromLatin1(name));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

int RunFirstRunWizard(core::CLanguageManger* languageManager)
{
    CInstall01Dlg wizard;
    wizard.SetLanguageManager(languageManager);
    return wizard.DoModal();
}

// A newer engine configuration was set up: the five search panels of the running program's
// search frame show its engines and options (a frame made later reads them as it comes).
void ReloadSearchPanels()
{
    VovadoRer* app = VovadoRer::instance();
    CMainFrame* window = app ? app->GetMainWnd() : nullptr;
    CFrameSEARCH* frame = window ? window->GetSearchFrame() : nullptr;
    if (searchviews::SearchWorkspace* workspace = frame ? frame->GetWorkspace() : nullptr)
        workspace->ReloadPanelOptions(true);
}

// Library, Search, Podcast, News: the first start's layouts.
void ResetAllLayouts(CMainFrame& window)
{
    for (int mode : {MODE_LIBRARY, MODE_SEARCH, MODE_PODCAST, MODE_NEWS}) {
        if (ModeFrame* frame = window.GetFrame(mode))
            frame->ResetLayout(0);
    }
    QResizeEvent event(window.size(), window.size());
    QCoreApplication::sendEvent(&window, &event);
}

} // namespace

// What start-up installs for the life of the program.
struct VovadoRer::Services {
    coreui::ScopedDialogHost dialogHost;
    coreui::ScopedSyncProgressDialog syncProgress;
    coreui::ScopedAuthPrompt authPrompt;
    coreui::ScopedOnlinePrompts onlinePrompts;
    std::unique_ptr<PodcastServices> podcast;
};

std::uint16_t ChooseOSLanguageId(int uiLanguage, int userLcid)
{
    if (uiLanguage == 0 || userLcid == 0)
        return 1033;
    if ((uiLanguage & 0x3FF) == (userLcid & 0x3FF))
        return std::uint16_t(userLcid);
    return std::uint16_t(uiLanguage);
}

long UnhandledExceptionReporter(void* /*exceptionPointers*/)
{
    return 0;
}

VovadoRer::VovadoRer()
{
    m_programFolder = platform::executablesFolder();
    QCoreApplication::setApplicationName(QStringLiteral("zemtu2"));
}

VovadoRer::~VovadoRer()
{
    if (g_app == this)
        g_app = nullptr;
}

CMainFrame* VovadoRer::GetMainWnd() const
{
    return m_mainFrame;
}

VovadoRer* VovadoRer::instance()
{
    return g_app;
}

bool VovadoRer::EndStartup()
{
    RemoveOnlineServices(); // a start that ends here leaves no links behind
    m_instanceChecker.reset();
    m_cmdInfo = core::CMIMECmdLineInfo();
    return false;
}

// The two refusals of start-up: written to the system log and shown.
void VovadoRer::RefuseStart(int textId, int buttonTextId)
{
    const QString text = LoadText(textId);
    core::WriteEventLog(QStringLiteral("Application"), core::EVENTLOG_INFORMATION_TYPE, 0, text);
    core::dialogHost().showBox(0, LoadText(6001), text, {{3001, LoadText(buttonTextId)}});
}

// Process-wide services that the stores and the network code need before any window exists.
void VovadoRer::StartServices()
{
    const auto& s = core::settings();
    platform::CookieJar::setDataRoot(s.root.GGLOBALPATH);
    core::setAnsiCodePageProvider([] {
        const int cp = Kavano_getCodePage(core::CurrentUILanguage());
        return cp > 0 ? cp : 65001;
    });
    core::RegisterCredentialOperations();
    news::RegisterNewsOperations();
    news::RegisterFeedServices();
    watch::RegisterWatchOperations();
    watch::InstallMainTextExtractor();
    library::RegisterLibraryOperations();
    podcast::InstallPodcastStore();
    // Dmanager.db is checked with the other stores at start.
    podcast::InstallDownloadStore();
    search::InstallSearchHistoryMigrationSource();
    core::InitUserAgent();
    coreui::InstallApplicationProxy();
    InstallHandedOffDocuments();
    InstallOnlineServices();
}

bool VovadoRer::InitInstance(const QStringList& arguments)
{
    g_app = this;
    m_started = true;
    // The close of an earlier start in this process is over.
    CMainFrame::SetApplicationClosing(false);
    // The program ends through the main window's close alone. Left to the toolkit, the close of
    // any box without an owner while the main window is hidden in the tray (or not yet shown)
    // would end the event loop at once: the program gone without its shutdown.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        gui->setQuitOnLastWindowClosed(false);

    // 1-2. No COM here; the crash reporter has nothing to hand to (see UnhandledExceptionReporter).
    // The main window's receiver takes the name "Zemtu2" when it is created.

    // 3. Settings.
    core::GetConfigDataManager()->LoadAll();
    auto& s = core::settings();

    // 4. The data root's working folders, once the first run is behind us.
    if (s.root.GESEARCHFIRST == 0) {
        core::CreateDirectoryPath(s.root.GTEMPPATH);
        core::CreateDirectoryPath(s.root.GNEWSIMGPATH);
    }

    // 5. Command line.
    core::ParseCommandLine(m_cmdInfo, arguments);

    // 6. A running instance of this user takes the command line over.
    m_instanceChecker = std::make_unique<CInstanceChecker>();
    if (HandOffToPreviousInstance(*m_instanceChecker, m_cmdInfo))
        return EndStartup();

    // 7-8. Qt is up already (main); nothing to initialise for OLE, controls or GDI+.

    // 9. UI language: a "/l" LANGID counts only when the Language menu has it.
    m_languageManager = &core::GetLanguageManager();
    core::ApplyStartupLanguage(m_cmdInfo.m_bLangID ? m_cmdInfo.m_nLangID : 0);

    // 10. Operating-system check: every Linux kernel the program builds on passes.
    core::InitUserAccountInfo();

    // 11. Another start of this user still on its way up ends this one silently.
    if (AnotherLocalStartExists())
        return EndStartup();
    Kavano_CreateLCIDTable();
    core::SetStartupLocaleId(ChooseOSLanguageId(core::LangIdFromLocaleName(UiLocaleName()),
                                                core::LangIdFromLocaleName(FormatsLocaleName())));

    StartServices();
    m_services = std::make_unique<Services>();

    // 12. Database thread, task agent, theme images.
    core::CDbThread::Start();
    core::GetTaskAgent();
    m_agentStarted = true;
    LoadThemeResourceLibrary();

    // A damaged settings file was read as far as it could be: the user hears once what was reset.
    if (const QString notice = core::TakeSettingsSalvageNotice(); !notice.isEmpty())
        core::dialogHost().showBox(0, LoadText(6001), notice, {core::DialogButton{core::IDC_BASICDIALOG_OK, LoadText(3007)}});

    // 13. First run.
    bool wizardRan = false;
    if (s.root.GESEARCHFIRST == 1) {
        const int result = m_firstRunWizard ? m_firstRunWizard(m_languageManager)
                                            : RunFirstRunWizard(m_languageManager);
        if (result == 2 || result == 3)
            return EndStartup();
        wizardRan = true;
        platform::CookieJar::setDataRoot(s.root.GGLOBALPATH);
    }

    // 14. The meta-search configuration: a fresh profile gets the installed default.
    // Newer configurations arrive off the UI thread once a search asks for them, and the
    // search panels then show them.
    search::InstallConfigDownload(ReloadSearchPanels);
    search::GetMetaSearchConfig(0, false);

    // 15. The update check; an updater that started ends this start.
    if (CheckForUpdate() == UpdateOutcome::UpdaterStarted)
        return EndStartup();

    // 16. The main window.
    m_mainFrame = new CMainFrame();
    m_mainFrame->setAttribute(Qt::WA_DeleteOnClose);
    // The closing thread runs the hook; the configuration belongs to the UI thread.
    m_mainFrame->hooks().deleteMetaSearchConfig = [] { coreui::runOnUiThread([] {
        search::CancelConfigDownload();
        search::DeleteMetaSearchConfig();
    }); };
    InstallNewsViewHooks(*m_mainFrame);
    InstallLibraryEditorHooks(*m_mainFrame);
    InstallLibraryViewHooks(*m_mainFrame);
    InstallOptionsCommands(*m_mainFrame);
    InstallSyncCommands(*m_mainFrame);
    InstallServicePageHooks(*m_mainFrame);
    InstallSearchCommands(*m_mainFrame);

    // 17. Another user's instance: per-user marks on Linux, so this answers for this user only.
    if (AnotherUsersInstanceExists()) {
        RefuseStart(6562, 3006);
        delete m_mainFrame;
        m_mainFrame = nullptr;
        return EndStartup();
    }

    // 18. Load (create) the main window.
    if (!m_mainFrame->Create()) {
        delete m_mainFrame;
        m_mainFrame = nullptr;
        return EndStartup();
    }
    m_mainFrame->setWindowTitle(LoadText(128));

    // 19. Someone finished starting meanwhile: that one wins.
    if (m_instanceChecker->PreviousInstanceRunning()) {
        m_instanceChecker->ActivatePreviousInstance();
        BroadcastSingleInstance();
        delete m_mainFrame;
        m_mainFrame = nullptr;
        return EndStartup();
    }
    m_instanceChecker->TrackFirstInstanceRunning(m_mainFrame);

    // 20. Placement and show.
    m_mainFrame->RestoreWindowPlacement();
    m_mainFrame->update();

    // 21. A first start resets every docking layout.
    if (wizardRan || !HasStoredMainWindowX())
        ResetAllLayouts(*m_mainFrame);

    // 22-23. The tray icon. A desktop without a tray is no reason to lose the settings at exit:
    // the settings are saved either way.
    m_mainFrame->CreateTrayIcon();
    m_settingsMayBeSaved = true;

    // The downloads and the players of the podcast side, held here until the Podcast frame comes.
    QPointer<CMainFrame> window = m_mainFrame;
    m_services->podcast = PodcastServices::Install(*m_mainFrame, [window]() -> std::shared_ptr<podcast::CPodTreeManager> {
        auto* frame = window ? qobject_cast<CFramePodcast*>(window->GetFrame(MODE_PODCAST)) : nullptr;
        return frame ? frame->GetTreeManager() : nullptr;
    });
    InstallPodcastFrameHooks(*m_mainFrame);

    // 24. The own command line goes the way of a second start's.
    SendFileToRunningInstance(m_cmdInfo, MakeLocalHandoffTarget().get());

    // 25. The quick guide, once the program's loop runs.
    if (s.root.GQUICKGUIDE != 0) {
        QTimer::singleShot(0, m_mainFrame, [window = m_mainFrame] {
            if (window && !window->IsClosing())
                window->ShowQuickGuide();
        });
    }

    // The start-up read one row a table; the whole files are checked in the background now.
    core::StartBackgroundIntegrityChecks();
    // What the start-up freed on this thread goes back to the system now: a refresh at start
    // reaches the process's largest size and would find it kept (about 6 MB at a million items).
    ::malloc_trim(0);
    return true;
}

int VovadoRer::ExitInstance(int exitCode)
{
    if (!m_started)
        return exitCode;
    m_started = false;
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        gui->setQuitOnLastWindowClosed(true);
    if (m_settingsMayBeSaved) {
        core::GetConfigDataManager()->SaveAll();
        // The last chance to say that this session's settings are lost.
        core::TellSettingsNotSaved();
    }
    // A start-up that ended after the database thread and the task agent started leaves them
    // running; they are stopped here so no thread outlives the objects it uses.
    core::StopBackgroundIntegrityChecks();
    if (core::CDbThread::IsRunning()) {
        core::CDbThread::Quit();
        core::CDbThread::WaitEnded(std::chrono::seconds(10));
    }
    if (m_agentStarted && !core::WaitTaskAgentEnded(std::chrono::milliseconds(0))) {
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        core::WaitTaskAgentEnded(std::chrono::seconds(10));
    }
    core::ReleaseUserAccountInfo();
    core::FreeSettingsPaths();
    core::ReleaseConfigDataManager();
    RemoveOnlineServices();
    m_services.reset();
    m_instanceChecker.reset();
    g_app = nullptr;
    return exitCode;
}

} // namespace shell
