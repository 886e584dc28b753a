// The main window's own menu commands (the export question, the help and member pages, the
// document type registration, the about box), the backup import of a handed-over document,
// the quick guide and the skins.
#include "shell/main_frame.h"
#include "newsviews/web_status_bar.h"

#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/module_version.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "news/opml_import.h"
#include "news/rss_folders.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "setupkit/install.h"
#include "shell/about_dlg.h"
#include "shell/main_menu_manager.h"
#include "shell/main_window_messages.h"
#include "shell/menu_resources.h"
#include "shell/quick_guide_dlg.h"
#include "shell/standard_keys.h"
#include "ui/command_bars.h"
#include "shell/zemtuml_document.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QWidget>

namespace shell {

namespace {

// Commands whose dialogs or targets come with later components: each is an entry of the hooks.
constexpr int kLaterCommands[] = {
    ID_IMPORT_PODCAST_DEFAULT, ID_IMPORT_PODCAST_OPML_FILE, ID_IMPORT_PODCAST_OPML_URL, ID_IMPORT_FILE_TO_LIBRARY,
    ID_SYNC_TO_MOBILE, ID_EDIT_PODCAST_CHANNELS, ID_EDIT_CLIPPED_DOCUMENTS, ID_DATA_PODCAST, ID_DATA_SEARCH,
    ID_DATA_LIBRARY, ID_DOWNLOAD_MANAGER, ID_MOBILE_SYNC_SETTINGS, ID_OPTIONS, 32782, 33055,
    // Their handlers come with the channel and the watch dialogs.
    ID_IMPORT_NEWS_DEFAULT, ID_IMPORT_NEWS_OPML_FILE, ID_IMPORT_NEWS_OPML_URL, ID_EDIT_SUBSCRIBED_CHANNELS, 32781,
    ID_EDIT_MONITORED_CHANNELS, ID_PURGE_DATA, 32772, 32773, ID_DATA_NEWS,
};

constexpr int kServiceHome = 33039;
constexpr int kRegisterDocumentType = 33159;
constexpr int kMemberPages[] = {2545, 2547};

bool isLaterCommand(int id)
{
    for (int later : kLaterCommands) {
        if (later == id)
            return true;
    }
    return false;
}

QString serviceUrl(const QString& format)
{
    const QString domain = core::settings().root.GSRVDOMAIN;
    if (domain.isEmpty())
        return {};
    return QString(format).replace(QLatin1String("%s"), domain);
}

// The folders where skins live: the program's own and the downloaded ones.
QStringList styleFolders()
{
    QStringList folders{platform::joinPath(platform::programDataFolder(), QStringLiteral("styles"))};
    const QString downloaded = core::settings().stylesFolder;
    if (!downloaded.isEmpty())
        folders << downloaded;
    return folders;
}

} // namespace

// ---- the table ----

bool CMainFrame::onShellCommand(int id)
{
    if (id >= ID_SKIN_FIRST && id <= ID_SKIN_LAST) {
        onSkinCommand(id);
        return true;
    }
    // False: the editor kept edits it could not save, and the page stays.
    const auto offerLibrarySave = [this] {
        if (GetActiveModeCode() == MODE_LIBRARY && m_hooks.libraryDisplayMode && m_hooks.libraryDisplayMode() == 2
            && m_hooks.confirmLibraryEditorSave)
            return m_hooks.confirmLibraryEditorSave();
        return true;
    };
    switch (id) {
    case ID_EXPORT_NEWS:
        ExportChannelsToOpml(0);
        return true;
    case ID_EXPORT_PODCAST:
        ExportChannelsToOpml(1);
        return true;
    case ID_APP_ABOUT: {
        CAboutDlg dialog(this);
        dialog.exec();
        return true;
    }
    case ID_TIP_BUTTON:
        if (GetActiveModeCode() == MODE_LIBRARY && m_hooks.confirmLibraryEditorSave && !m_hooks.confirmLibraryEditorSave())
            return true;
        if (m_hooks.showTipsPage)
            m_hooks.showTipsPage(int(GetActiveModeCode()));
        return true;
    case kServiceHome:
        if (!offerLibrarySave())
            return true;
        if (m_hooks.openServiceHome)
            m_hooks.openServiceHome(int(GetActiveModeCode()));
        return true;
    case ID_CONTACT_US: {
        if (!offerLibrarySave())
            return true;
        const QString url = serviceUrl(QStringLiteral("%s/contact.jsp"));
        if (!url.isEmpty() && m_hooks.browse)
            m_hooks.browse(int(GetActiveModeCode()), url, {});
        return true;
    }
    case ID_USER_GUIDE: {
        if (!offerLibrarySave())
            return true;
        const QString url = serviceUrl(QStringLiteral("%s/help/help.jsp"));
        if (!url.isEmpty() && m_hooks.browse)
            m_hooks.browse(int(GetActiveModeCode()), url, UserGuideFormBody(url));
        return true;
    }
    case kMemberPages[0]:
    case kMemberPages[1]: {
        // The desktop's own browser, whichever it is.
        const QString url = serviceUrl(QStringLiteral("%s/members/"));
        if (!url.isEmpty())
            platform::desktop::openWebLink(url);
        return true;
    }
    case kRegisterDocumentType:
        OnRegisterDocumentType();
        return true;
    default:
        break;
    }
    if (isLaterCommand(id)) {
        const auto entry = m_hooks.commands.find(id);
        if (entry != m_hooks.commands.end() && entry->second)
            entry->second();
        return true;
    }
    return false;
}

bool CMainFrame::updateShellCommand(int id, CommandState& state) const
{
    if (id >= ID_SKIN_FIRST && id <= ID_SKIN_LAST) {
        // Checked: the entry of the current skin.
        const int index = id - ID_SKIN_FIRST;
        state.enabled = index < m_skins.size();
        state.checkable = true;
        state.checked = state.enabled && m_skins[index] == core::settings().general.GCurrentSkin.get();
        return true;
    }
    const bool browserPane = GetActiveFrame() != nullptr;
    switch (id) {
    case ID_EXPORT_NEWS:
        state.enabled = GetFrame(MODE_NEWS) && m_hooks.exportOpml;
        return true;
    case ID_EXPORT_PODCAST:
        state.enabled = GetFrame(MODE_PODCAST) && m_hooks.exportOpml;
        return true;
    case ID_APP_ABOUT:
    case kRegisterDocumentType:
    case 33326: // does nothing, as it always did
        state.enabled = true;
        return true;
    case ID_TIP_BUTTON:
        state.enabled = browserPane && bool(m_hooks.showTipsPage);
        return true;
    case kServiceHome:
        state.enabled = browserPane && bool(m_hooks.openServiceHome);
        return true;
    case ID_CONTACT_US:
    case ID_USER_GUIDE:
        state.enabled = browserPane && bool(m_hooks.browse) && !core::settings().root.GSRVDOMAIN.isEmpty();
        return true;
    case kMemberPages[0]:
    case kMemberPages[1]:
        state.enabled = !core::settings().root.GSRVDOMAIN.isEmpty();
        return true;
    default:
        break;
    }
    if (isLaterCommand(id)) {
        const auto entry = m_hooks.commands.find(id);
        state.enabled = entry != m_hooks.commands.end() && bool(entry->second);
        return true;
    }
    return false;
}

// ---- keys ----

void CMainFrame::installKeys()
{
    // Before the frames make their panes, which take their keys from the same table.
    InstallStandardKeys();
    m_commandBars->ApplyStandardKeys(QStringLiteral("CMainFrame"));
    // The bar buttons run their commands themselves; the keys of commands without one come here.
    connect(m_commandBars, &CommandBars::commandExecuted, this, [this](int id) {
        if (!m_commandBars->FindControl(id))
            OnCommand(id);
    });
}

// ---- export, help, registration ----

void CMainFrame::ExportChannelsToOpml(int kind)
{
    constexpr int kAll = 3005;
    constexpr int kSelected = 3006;
    constexpr int kCancel = 2;
    const QString title = kind == 0 ? LoadText(2505) : LoadText(33109);
    const QString content = LoadText(4178) + QStringLiteral("\n\n") + LoadText(4278) + QLatin1Char('\n')
        + LoadText(4179) + QStringLiteral("\n") + LoadText(4279) + QLatin1Char('\n') + LoadText(4180);
    const int answer = core::dialogHost().showBox(
        2, title, content,
        {{kAll, LoadText(4278) + QLatin1Char('\n') + LoadText(4179)},
         {kSelected, LoadText(4279) + QLatin1Char('\n') + LoadText(4180)},
         {kCancel, LoadText(3005)}});
    if (answer == kCancel || answer == core::IDC_BASICDIALOG_CANCEL)
        return;
    if (m_hooks.exportOpml)
        m_hooks.exportOpml(this, answer != kSelected, kind);
}

QByteArray CMainFrame::UserGuideFormBody(const QString& url)
{
    // Installation and language codes leave the program only with the user's consent, and
    // only over https.
    const bool consent = core::settings().general.SendUsageData != 0
        && QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QString internalCode, os, gui;
    if (consent) {
        internalCode = core::GetInstallationCode();
        os = QString::number(core::StartupLocaleId());
        gui = QString::number(core::CurrentUILanguage());
    }
    const auto escape = [](const QString& value) { return QUrl::toPercentEncoding(value); };
    return QByteArray("internalcode=") + escape(internalCode) + "&language_os=" + escape(os) + "&language_gui="
        + escape(gui);
}

void CMainFrame::OnRegisterDocumentType()
{
    const QString folder = platform::executablesFolder();
    const QString version = core::GetProgramVersion();
    const bool registered = Install_writeMimeReg(reinterpret_cast<const char16_t*>(folder.utf16()), reinterpret_cast<const char16_t*>(version.utf16())) == 0;
    if (!registered) {
        // A registration that failed is not reported as done.
        core::dialogHost().showBox(1, LoadText(6016), LoadText(30894));
        return;
    }
    // The tool confirms the registration for the program as the user runs it: no elevation.
    const bool started = platform::startDetachedProcess(platform::joinPath(folder, QStringLiteral("zemtuconfig")),
                                                        {QStringLiteral("/s"), version}, folder);
    if (!started) {
        core::dialogHost().showBox(1, LoadText(6016), LoadText(10001));
        return;
    }
    core::dialogHost().showBox(4, LoadText(4164), LoadText(6019));
}

// ---- backup import ----

bool CMainFrame::AskBackupImport(const QString& title, int folders, int feeds, int skipped)
{
    QString text = LoadText(30889).arg(title, QString::number(folders), QString::number(feeds));
    if (skipped > 0)
        text += QStringLiteral("\n\n") + LoadText(30890).arg(skipped);
    // No is the default: a document from a web page changes nothing unless the user says so.
    const int answer = core::dialogHost().showBox(2, LoadText(30888), text, {{3101, LoadText(3101)}, {3100, LoadText(3100)}});
    return answer == 3100;
}

platform::MsgResult CMainFrame::onImportBackup(platform::WParam document)
{
    if (document == 0)
        return -1;
    const auto* doc = reinterpret_cast<const ZemtuMLDocument*>(document);
    const news::BackupCounts counts = news::CountBackup(doc->backup.root);
    if (!AskBackupImport(doc->backup.title, counts.folders, counts.feeds, counts.skipped))
        return 0; // declined: nothing written, nothing to report
    news::BackupImportRequest request;
    request.root = &doc->backup.root;
    request.target = NewsTreeRoot();
    std::vector<news::RSSFolders*> before;
    if (request.target) {
        for (const auto& [key, folder] : request.target->folderMap())
            before.push_back(folder.get());
    }
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_MIME_BACKUP_IMPORT, &request);
    if (request.result == 0) {
        core::dialogHost().showBox(0, LoadText(6011), LoadText(6011), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return 0;
    }
    // Every folder the backup added shows in the tree, not only the last one.
    if (m_hooks.insertNewsFolder && request.target) {
        for (const auto& [key, folder] : request.target->folderMap()) {
            if (std::find(before.begin(), before.end(), folder.get()) == before.end())
                m_hooks.insertNewsFolder(folder.get());
        }
    }
    return 0;
}

// ---- quick guide ----

void CMainFrame::ShowQuickGuide()
{
    if (m_quickGuide)
        return;
    // Modal to the window, without a loop of its own: the window can still close (and ends the
    // guide then) while it shows.
    auto* guide = new CDialogQuickGuide(this);
    guide->setAttribute(Qt::WA_DeleteOnClose);
    guide->setWindowModality(Qt::WindowModal);
    m_quickGuide = guide;
    connect(guide, &QDialog::finished, this, [guide] { core::settings().root.GQUICKGUIDE = guide->ShowAgain() ? 1 : 0; });
    // Over the middle of the window, wherever the window was restored to.
    const QRect frame = frameGeometry();
    guide->move(frame.center() - QPoint(guide->width() / 2, guide->height() / 2));
    guide->open();
}

// ---- skins ----

QStringList CMainFrame::ScanSkins()
{
    QStringList names;
    for (const QString& folder : styleFolders()) {
        const QStringList found = QDir(folder).entryList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name);
        for (const QString& name : found) {
            if (!names.contains(name))
                names << name;
        }
    }
    return names;
}

bool CMainFrame::LoadSkin(const QString& name, bool fullPath)
{
    // Only a file of a styles folder, named by its base name, is loaded.
    QString path;
    if (fullPath) {
        const QFileInfo info(name);
        for (const QString& folder : styleFolders()) {
            if (QFileInfo(folder).canonicalFilePath() == info.canonicalPath())
                path = info.canonicalFilePath();
        }
    } else if (!name.isEmpty() && name == QFileInfo(name).fileName() && name != QLatin1String("..")) {
        for (const QString& folder : styleFolders()) {
            const QString candidate = platform::joinPath(folder, name);
            if (QFileInfo(candidate).isFile()) {
                path = candidate;
                break;
            }
        }
    }
    bool loaded = false;
    if (!path.isEmpty() && path.endsWith(QLatin1String(".qss"), Qt::CaseInsensitive)) {
        QFile file(path);
        if (file.size() <= 1024 * 1024 && file.open(QIODevice::ReadOnly)) {
            qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
            loaded = true;
        }
    }
    // The repaint happens whatever the load did.
    for (QWidget* widget : QApplication::topLevelWidgets())
        widget->update();
    return loaded;
}

void CMainFrame::fillSkinsPopup(QMenu* popup)
{
    m_skins = ScanSkins();
    for (QAction* action : popup->actions()) {
        popup->removeAction(action);
        action->deleteLater();
    }
    for (int i = 0; i < m_skins.size() && ID_SKIN_FIRST + i <= ID_SKIN_LAST; ++i) {
        QAction* action = popup->addAction(m_skins[i]);
        action->setData(ID_SKIN_FIRST + i);
        const int id = ID_SKIN_FIRST + i;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
}

void CMainFrame::onSkinCommand(int id)
{
    const int index = id - ID_SKIN_FIRST;
    if (index < 0 || index >= m_skins.size())
        return;
    const QString name = m_skins[index];
    LoadSkin(name, false);
    core::settings().general.GCurrentSkin = name;
}

platform::MsgResult CMainFrame::onCopyData(const platform::Message& message)
{
    const QString* name = message.data<QString>();
    // The browser and editor status bars lose their buttons: the redraw that follows makes them
    // anew in the new skin.
    for (newsviews::CWebStatusBar* bar : findChildren<newsviews::CWebStatusBar*>())
        bar->RemoveStatusBarButtons();
    if (name)
        LoadSkin(*name, false);
    return 1;
}

} // namespace shell
