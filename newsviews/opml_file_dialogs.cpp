/*
 * Three dialogs move channel lists in and out as OPML: one exports to a chosen file, one picks a
 * file to import, and one imports a default list chosen by language. Export checks the folder,
 * completes the file name and writes. The default list dialog finds its source, asks for a target
 * folder, imports through the database thread and adds the new folder to the tree. For podcasts,
 * the work goes through the hooks set by SetPodcastOpmlHooks instead.
 */
#include "newsviews/opml_file_dialogs.h"

#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/shared_utils.h"
#include "core/system_info.h"
#include "news/opml_export.h"
#include "news/opml_import.h"
#include "news/rss_folders.h"
#include "newsviews/dialog_rss_download_opml.h"
#include "newsviews/view_rss_tree.h"
#include "setupkit/kavano.h"
#include "ui/black_tree_ctrl.h"
#include "newsviews/default_channel_lists.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"

#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace newsviews {

using core::CDbThread;
using core::DbOperation;

namespace {

PodcastOpmlHooks& podcastHooks()
{
    // Any of the hooks may be empty, so callers test each one before using it.
    static PodcastOpmlHooks hooks;
    return hooks;
}

void box(int titleId, const QString& text)
{
    core::dialogHost().showBox(0, LoadText(titleId), text, {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
}

} // namespace

void SetPodcastOpmlHooks(PodcastOpmlHooks hooks)
{
    // Replaces the whole set; a hook left empty in the new one is gone.
    podcastHooks() = std::move(hooks);
}

const PodcastOpmlHooks& GetPodcastOpmlHooks()
{
    return podcastHooks();
}

QStringList OpmlFileFilters()
{
    // The order carries meaning: ExportToSelectedPath turns the position into the file type, 1 for
    // opml and 2 for xml.
    return {QStringLiteral("OPML Files (*.opml)"), QStringLiteral("XML Files (*.xml)")};
}

// ---- export ----

CExportOpmlDlg::CExportOpmlDlg(QWidget* parent, news::RSSFolders* root, news::RSSCommon* currentNode, bool podcast,
                               bool wholeTree)
    : QFileDialog(parent), m_root(root), m_current(currentNode), m_podcast(podcast), m_wholeTree(wholeTree)
{
    setObjectName(QStringLiteral("CExportOpmlDlg"));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(OpmlFileFilters());
    // The overwrite question is the dialog's own; the folder must exist.
    setOption(QFileDialog::DontConfirmOverwrite, false);
    // The suggested name is today's date without an extension; ExportToPath adds the one that
    // belongs to the chosen filter.
    selectFile(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

CExportOpmlDlg::~CExportOpmlDlg() = default;

int CExportOpmlDlg::DoModal()
{
    return exec();
}

QString CExportOpmlDlg::CompleteExtension(const QString& path, int fileType)
{
    // For type 1, "/a/list" becomes "/a/list.opml" and "/a/list.xml" becomes "/a/list.xml.opml",
    // while "/a/list.OPML" stays. Any type other than 1 or 2 adds nothing.
    const QString extension = fileType == 1 ? QStringLiteral(".opml") : fileType == 2 ? QStringLiteral(".xml") : QString();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A dot before the last slash belongs to a folder: in "/a.b/list" the dot is at 2 and the
    // slash at 4, so the file counts as having no extension.
    const QString own = dot > slash && dot >= 0 ? path.mid(dot + 1).toLower() : QString();
    const QString wanted = fileType == 1 ? QStringLiteral("opml") : QStringLiteral("xml");
    if (dot <= slash || own != wanted)
        return path + extension;
    return path;
}

bool CExportOpmlDlg::ExportToSelectedPath()
{
    const QString path = selectedFiles().value(0);
    // A filter that is not in the list gives 0, and the name is then left as typed.
    const int fileType = nameFilters().indexOf(selectedNameFilter()) + 1;
    return ExportToPath(path, fileType);
}

bool CExportOpmlDlg::ExportToPath(const QString& path, int fileType)
{
    // Nothing chosen fails without a message; the failures below each show one.
    if (path.isEmpty())
        return false;
    // 1, 2.
    const QString folder = QFileInfo(path).absolutePath();
    std::uint32_t mask = 0;
    core::InitUserAccountInfo();
    // One of the bits in kFolderWriteRights is enough to go on. The folder is tested before the
    // name is completed, since an added extension does not change the folder.
    if (!core::CheckFolderAccess(folder, mask) || (mask & core::kFolderWriteRights) == 0) {
        box(6016, LoadText(6569));
        return false;
    }
    // 3 to 5.
    const QString full = CompleteExtension(path, fileType);
    if (!WriteOpml(full)) {
        box(6001, LoadText(30703));
        return false;
    }
    return true;
}

bool CExportOpmlDlg::WriteOpml(const QString& path)
{
    if (m_podcast) {
        const auto& hooks = GetPodcastOpmlHooks();
        // A missing hook counts as a failed export, so the user gets the same message as for a
        // write error.
        return hooks.exportOpml && hooks.exportOpml(path, m_wholeTree);
    }
    // Without a current node the whole tree is exported. A null root fails here rather than
    // reaching the exporter.
    const news::RSSCommon* node = m_wholeTree || !m_current ? static_cast<news::RSSCommon*>(m_root) : m_current;
    return node && news::ExportRssOpml(path, node);
}

// ---- import file ----

CImportOpmlDlg::CImportOpmlDlg(QWidget* parent) : QFileDialog(parent)
{
    setObjectName(QStringLiteral("CImportOpmlDlg"));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilters(OpmlFileFilters());
}

CImportOpmlDlg::~CImportOpmlDlg() = default;

int CImportOpmlDlg::DoModal()
{
    return exec();
}

void CImportOpmlDlg::accept()
{
    // The path is kept in absolute form, so a later change of the working directory does not
    // matter. If the choice is not an existing file, m_path stays as it was.
    const QString path = selectedFiles().value(0);
    if (!path.isEmpty() && QFileInfo(path).isFile())
        m_path = QFileInfo(path).absoluteFilePath();
    QFileDialog::accept();
}

// ---- default lists ----

CInOpmlListDlg::CInOpmlListDlg(QWidget* parent, int podcast, CViewRssTree* tree)
    : QDialog(parent), m_podcast(podcast), m_tree(tree)
{
    setObjectName(QStringLiteral("CInOpmlListDlg"));
    setWindowTitle(LoadText(4079));
    auto* group = new QGroupBox(LoadText(4080), this);
    group->setObjectName(QStringLiteral("group143"));
    m_combo = new QComboBox(group);
    m_combo->setObjectName(QStringLiteral("combo1060"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_combo);
    auto* ok = new QPushButton(LoadText(3001), this);
    ok->setObjectName(QStringLiteral("button1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(LoadText(3005), this);
    cancel->setObjectName(QStringLiteral("button2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(320, sizeHint().height());
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // 1 to 4.
    m_localeId = core::StartupLocaleId();
    m_defaultLcid = shell::DefaultListLocale();
    // Without a list of languages the combo stays empty, which OnOK allows for.
    if (const QList<int>* ids = Kavano_getLanguageList(0)) {
        for (int id : *ids) {
            // The value -1 ends the list; entries after it are ignored.
            if (id == -1)
                break;
            const QString name = shell::DefaultListDisplayName(id);
            int row = 0;
            // Keeps the rows sorted by name while inserting: "B" between "A" and "C" stops at row
            // 1. The comparison is case sensitive, so "a" comes after "Z", and an equal name goes
            // below the one already there. As rows do not follow the list's order, the id travels
            // as item data.
            while (row < m_combo->count() && QString::compare(m_combo->itemText(row), name, Qt::CaseSensitive) <= 0)
                ++row;
            m_combo->insertItem(row, name, id);
        }
    }
    // If several rows have the default locale, the last one wins; if none has, the first row is
    // selected.
    int selected = 0;
    for (int row = 0; row < m_combo->count(); ++row) {
        if (Kavano_getLCID(m_combo->itemData(row).toInt()) == m_defaultLcid)
            selected = row;
    }
    m_combo->setCurrentIndex(m_combo->count() ? selected : -1);
}

CInOpmlListDlg::~CInOpmlListDlg() = default;

QString CInOpmlListDlg::ListSource(int listId) const
{
    // The answer is either an address from the service or a path of a local file; OnOK tells them
    // apart by the leading slash.
    const int lcid = Kavano_getLCID(listId);
    // 2. The service's copy when it answers, else the program's own file.
    if (core::IsNetworkUp()) {
        if (m_podcast) {
            const auto& hooks = GetPodcastOpmlHooks();
            // A missing hook and an empty answer both lead on to the local file below.
            const QStringList addresses = hooks.findDefaultPodcasts ? hooks.findDefaultPodcasts(lcid) : QStringList();
            if (!addresses.isEmpty())
                return addresses.first();
        } else if (const shell::DefaultChannelQuery& query = shell::GetDefaultChannelQuery()) {
            // Only one locale is asked for, so the first answer is the one wanted.
            const QMap<int, QString> answers = query({lcid});
            if (!answers.isEmpty())
                return answers.first();
        }
    }
    if (m_podcast)
        return shell::GetDefaultPodListPath(listId);
    const QString path = shell::GetDefaultRssListPath(listId);
    if (shell::IsDefaultListFileUsable(path))
        return path;
    // Only a few lists ship: the US English one stands in, and the user is told.
    const int fallback = shell::FallbackDefaultListId();
    const QString fallbackPath = shell::GetDefaultRssListPath(fallback);
    if (fallback != listId && shell::IsDefaultListFileUsable(fallbackPath)) {
        box(6016, LoadText(30700).arg(shell::DefaultListDisplayName(fallback)));
        return fallbackPath;
    }
    // With no usable file at all the original path is still returned, and OnOK shows its message
    // if the import brings nothing.
    return path;
}

void CInOpmlListDlg::OnOK()
{
    // 1.
    const int id = m_combo->currentData().toInt();
    // An empty combo has index -1 and its data reads as 0, so the id is not used before this test.
    // The dialog closes without importing.
    if (m_combo->currentIndex() < 0) {
        accept();
        return;
    }
    m_path = ListSource(id);
    // 4. Podcasts, through the podcast views.
    if (m_podcast) {
        const auto& hooks = GetPodcastOpmlHooks();
        // The dialog closes after a failure too, once the message has been shown.
        if (!hooks.importOpml || !hooks.importOpml(m_path, this))
            box(6011, LoadText(6011));
        accept();
        return;
    }
    // 3.
    news::RSSFolders* folder = nullptr;
    // When m_chooser is set it replaces the dialog that asks for the folder; null from either way
    // means no folder was chosen.
    if (m_chooser) {
        folder = m_chooser();
    } else {
        CDialogRssImportNode chooser(m_tree, this);
        if (chooser.exec() == QDialog::Accepted)
            folder = chooser.ChosenFolder();
    }
    if (!folder) {
        accept(); // 5.: closes without importing and without a message
        return;
    }
    if (m_tree)
        m_tree->SelectNodeItem(folder);
    // The record lives on the stack and its result is read right after DoDbAction, so that call
    // has to finish the import before it returns.
    news::RssImportOpmlRecord record;
    record.url = m_path;
    record.folder = folder;
    record.topLevel = 1;
    // Only a source that is not a local path is preloaded, and this must come before the database
    // action, which is given the same record.
    if (!m_path.startsWith(QLatin1Char('/')))
        news::PreloadOpmlImport(record, false);
    CDbThread::DoDbAction(DbOperation::WM_DB_RSS_IMPORT_OPML, &record);
    // Success needs both a positive result and a new folder; otherwise m_imported is left alone.
    if (record.result <= 0 || !record.newFolder) {
        box(6011, LoadText(6011));
    } else {
        m_imported = record.newFolder;
        if (m_tree) {
            // When the target folder has no item in the tree, the import still stands and only the
            // display is left as it is. Relabelling comes after the insertion, when the new folder
            // is in place.
            if (QTreeWidgetItem* parentItem = m_tree->ItemOf(folder)) {
                coreui::InsertRssFolderItemAndSelect(record.newFolder, m_tree->GetTreeCtrl(), parentItem);
                m_tree->RelabelChain(folder);
            }
        }
    }
    // 5.
    accept();
}

} // namespace newsviews
