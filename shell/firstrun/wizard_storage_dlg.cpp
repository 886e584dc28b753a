/*
 * Lets the user choose where the data and the episodes are kept, on two pages that share one base
 * class. The base builds the controls, shows the free space of the drive and has a background
 * worker add up the used space. Worker and page share m_size: the worker's messages only say that
 * something changed, and the page reads the total from there. Before a folder changes or the page
 * goes away the worker is stopped, and RefreshSizes starts a new one once the path text is set.
 * The data page leads to the episode page, and that one to the channels page.
 */
#include "shell/firstrun/wizard_storage_dlg.h"

#include "core/config_data_manager.h"
#include "core/dialog_host.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/system_info.h"
#include "platform/paths.h"
#include "ui/color_edit.h"
#include "ui/color_static.h"
#include "shell/firstrun/first_db_creation_task.h"
#include "ui/get_dir_dlg.h"
#include "shell/firstrun/wizard_channels_dlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {

// One chooser for both pages, held in a function-local static. While it is empty, ChooseFolder
// opens the built-in dialog.
WizardFolderChooser& chooserSlot()
{
    static WizardFolderChooser chooser;
    return chooser;
}

bool runFolderChooser(QWidget* owner, const QString& start, QString& folder)
{
    CGetDirDlg dlg(QStringLiteral("*.*|All Files (*.*)||"), start, owner);
    dlg.exec();
    folder = dlg.GetFolder();
    return dlg.GetResult() == CGetDirDlg::RESULT_CONFIRMED;
}

// Without trailing separators; the root keeps its one.
QString withoutTrailingSeparators(QString path)
{
    // "/data//" becomes "/data"; the size test stops the loop at "/".
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return path;
}

// A folder that the page made itself goes again only while it is still empty.
void removeIfEmpty(const QString& folder)
{
    // rmdir refuses a folder that has entries, so data already written there survives; the failure
    // is deliberately ignored.
    if (!folder.isEmpty())
        ::rmdir(QFile::encodeName(folder).constData());
}

CAquaButton* groupBox(CWizardPage* page, const QString& name)
{
    auto* group = new CAquaButton(QString(), page, CAquaButton::Kind::GroupBox);
    group->setObjectName(name);
    group->SetWhiteText(true);
    return group;
}

void setGroupLayout(CAquaButton* group, QLayout* layout)
{
    // Leaves room for the group's title above the contents: a font 15 pixels high gives a top
    // margin of 21. The margins are set before sizeHint() is read, so the minimum height includes
    // them.
    const int top = group->fontMetrics().height() + 6;
    layout->setContentsMargins(10, top, 10, 8);
    group->setLayout(layout);
    group->setMinimumHeight(layout->sizeHint().height());
}

} // namespace

QString WizardSizeText(std::uint64_t bytes)
{
    return core::FormatBytesAsMegabytes(bytes, 3) + QStringLiteral("  MB  ");
}

QString DataChooserStartFolder(const QString& root)
{
    // Separators go first, because the file name of a path ending in "/" is empty and the
    // comparison would fail. "/data" gives "/data/Zemtu2", and "/data/Zemtu2/" gives
    // "/data/Zemtu2" rather than a second level.
    const QString r = withoutTrailingSeparators(platform::fromStoredPath(root));
    if (QFileInfo(r).fileName() == QLatin1String("Zemtu2"))
        return r;
    return platform::joinPath(r, QStringLiteral("Zemtu2"));
}

QString AppendEpisodeFolderName(const QString& folder)
{
    QString base = platform::fromStoredPath(folder);
    // Strips even the root's slash, since one is added back below: "/" gives "/Zemtu_podcast" and
    // "/music/" gives "/music/Zemtu_podcast".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/Zemtu_podcast");
}

void SetEpisodeFolder(const QString& base)
{
    const QString folder = AppendEpisodeFolderName(base);
    core::SetPodcastFilesFolder(folder);
    core::CreateDirectoryPath(folder);
}

// More than a getter: it also stores the episode folder in the settings and creates it on disk.
// The answer is the base without "Zemtu_podcast", which is what the episode page shows and what
// SetEpisodeFolder expects.
QString GetDefaultEpisodeFolder()
{
    QString base = platform::musicFolder();
    if (base.isEmpty())
        base = QDir::homePath();
    SetEpisodeFolder(base);
    return base;
}

void SetWizardFolderChooser(WizardFolderChooser chooser)
{
    chooserSlot() = std::move(chooser);
}

// ---- CInstStorageDlg ----

CInstStorageDlg::CInstStorageDlg(int mode, QWidget* parent) : CWizardPage(parent), m_mode(mode)
{
    m_contentsGroup = groupBox(this, QStringLiteral("contentsGroup"));
    m_pathGroup = groupBox(this, QStringLiteral("pathGroup"));
    m_spaceGroup = groupBox(this, QStringLiteral("spaceGroup"));
    m_edit = new CColorEdit(m_pathGroup);
    m_edit->setObjectName(QStringLiteral("pathEdit"));
    // The path cannot be typed; it changes through Browse, which checks the folder for write
    // access first.
    m_edit->setEnabled(false);
    m_edit->setMinimumWidth(300);
    m_browse = MakeButton(QStringLiteral("browseButton"));
    m_browse->setParent(m_pathGroup);
    m_usedLabel = new QLabel(m_spaceGroup);
    m_freeLabel = new QLabel(m_spaceGroup);
    m_usedValue = new CColorStatic(QString(), m_spaceGroup);
    m_usedValue->setObjectName(QStringLiteral("usedValue"));
    m_freeValue = new CColorStatic(QString(), m_spaceGroup);
    m_freeValue->setObjectName(QStringLiteral("freeValue"));
    for (CColorStatic* v : {m_usedValue, m_freeValue}) {
        v->SetTextColor(Qt::white);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    MakeNavigationButtons();

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_edit, 1);
    pathRow->addWidget(m_browse);
    setGroupLayout(m_pathGroup, pathRow);
    auto* space = new QGridLayout;
    space->addWidget(m_usedLabel, 0, 0);
    space->addWidget(m_usedValue, 0, 1);
    space->addWidget(m_freeLabel, 1, 0);
    space->addWidget(m_freeValue, 1, 1);
    space->setColumnStretch(1, 1);
    setGroupLayout(m_spaceGroup, space);
    auto* contents = new QVBoxLayout;
    contents->addWidget(m_pathGroup);
    contents->addWidget(m_spaceGroup);
    // The outer group comes last: its minimum height is taken from its layout's size hint, which
    // has to count the finished inner groups.
    setGroupLayout(m_contentsGroup, contents);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 10, 10);
    layout->addWidget(m_contentsGroup);
    layout->addStretch(1);
    AddNavigationRow(layout);

    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });

    m_receiver = std::make_unique<platform::Receiver>(
        [this](const platform::Message& m) { return OnWorkerMessage(m.id); });
}

CInstStorageDlg::~CInstStorageDlg()
{
    // The worker holds the receiver's handle and a pointer to m_size, so it is stopped and
    // detached before either of them goes.
    StopSizeWorker();
    m_receiver.reset();
}

void CInstStorageDlg::OnInitDialog()
{
    Face(m_browse, QColor(55, 54, 54));
    FaceNavigation(QColor(120, 119, 119));
    for (CAquaButton* b : {m_contentsGroup, m_pathGroup, m_spaceGroup})
        Face(b, QColor(120, 119, 119));
}

// The ids only select between two fixed texts per group: anything but 4086 gives 33110, and
// anything but 4087 gives 4143.
void CInstStorageDlg::LoadTexts(int contentsId, int pathId)
{
    setWindowTitle(LoadText(4408));
    // Two pages share the layout; each names its two groups.
    m_contentsGroup->setText(contentsId == 4086 ? LoadText(4086) : LoadText(33110));
    m_pathGroup->setText(pathId == 4087 ? LoadText(4087) : LoadText(4143));
    m_browse->setText(LoadText(3012));
    m_spaceGroup->setText(LoadText(4411));
    m_usedLabel->setText(LoadText(4412));
    m_freeLabel->setText(LoadText(4413));
    LoadNavigationTexts();
}

QString CInstStorageDlg::GetPathText() const
{
    return m_edit->text();
}

QString CInstStorageDlg::GetUsedText() const
{
    return m_usedValue->text();
}

QString CInstStorageDlg::GetFreeText() const
{
    return m_freeValue->text();
}

void CInstStorageDlg::SetPathText(const QString& path)
{
    m_edit->setText(path);
}

void CInstStorageDlg::ShowUsedSize(std::uint64_t bytes)
{
    m_usedValue->setText(WizardSizeText(bytes));
    m_spaceGroup->update();
}

void CInstStorageDlg::RefreshSizes()
{
    // The old worker has to be gone before the counters are reset, as both would write to the same
    // m_size. Callers set the path text beforehand, because the free space is read from it; the
    // used size starts from the new worker's total and grows with its reports.
    StopSizeWorker();
    m_freeValue->setText(WizardSizeText(core::GetDriveFreeBytes(platform::fromStoredPath(GetPathText()))));
    StartSizeWorker();
    ShowUsedSize(m_size.total.load());
}

void CInstStorageDlg::StartSizeWorker()
{
    // Reset before Start(), since the worker may write its first total at once.
    m_size.total.store(0);
    m_size.state.store(0);
    m_workerFinished = false;
    auto worker = CDiskInfoThread::Create(m_mode);
    worker->SetOwner(m_receiver->handle(), &m_size);
    // A worker that fails to start is not kept, so m_worker stays null and StopSizeWorker has
    // nothing to do.
    if (worker->Start())
        m_worker = std::move(worker);
}

void CInstStorageDlg::StopSizeWorker()
{
    if (!m_worker)
        return;
    // Skips the wait when the end message has arrived or the worker itself says it has ended. The
    // wait is bounded by kStopWait, so a slow worker cannot block the page for good.
    if (!m_workerFinished && !m_worker->HasEnded()) {
        m_worker->RequestStop();
        // Reports sent meanwhile are handled by the wait.
        m_worker->WaitEnded(kStopWait);
    }
    // A worker that did not end in time writes to and reports to this page no more.
    m_worker->Detach();
    m_worker.reset();
}

// Also runs from inside StopSizeWorker's wait. Progress messages carry no size of their own;
// several in a row simply show the latest total.
platform::MsgResult CInstStorageDlg::OnWorkerMessage(std::uint32_t id)
{
    if (id == std::uint32_t(DiskInfoMessage::WM_DISKINFO_PAGE_PROGRESS))
        ShowUsedSize(m_size.total.load());
    else if (id == std::uint32_t(DiskInfoMessage::WM_DISKINFO_PAGE_END))
        m_workerFinished = true;
    return 0;
}

bool CInstStorageDlg::ChooseFolder(const QString& start, QString& folder)
{
    // Cleared so that an empty answer means "no folder given"; the callers then fall back to the
    // current path.
    folder.clear();
    const WizardFolderChooser& chooser = chooserSlot();
    return chooser ? chooser(this, start, folder) : runFolderChooser(this, start, folder);
}

bool CInstStorageDlg::CheckWritable(const QString& folder)
{
    std::uint32_t mask = 0;
    // One of the write rights is enough for the test to pass. On failure the user is told here, so
    // callers just return and leave the settings alone.
    if (core::CheckFolderAccess(folder, mask) && (mask & core::kFolderWriteRights) != 0)
        return true;
    core::dialogHost().showBox(0, LoadText(6016), LoadText(6569), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
    return false;
}

// ---- CInstall03Dlg ----

CInstall03Dlg::CInstall03Dlg(QWidget* parent) : CInstStorageDlg(CDiskInfoThread::MODE_WIZARD_DATA, parent)
{
    setObjectName(QStringLiteral("CInstall03Dlg"));
}

void CInstall03Dlg::OnInitDialog()
{
    CInstStorageDlg::OnInitDialog();
    LoadTexts(4086, 4087);
    m_createdFolder.clear();
    // Must precede RefreshSizes, which takes the drive from this text.
    SetPathText(platform::fromStoredPath(core::settings().root.GGLOBALPATH));
    RefreshSizes();
}

void CInstall03Dlg::ForgetCreatedFolder()
{
    removeIfEmpty(m_createdFolder);
    m_createdFolder.clear();
}

void CInstall03Dlg::OnBrowse()
{
    StopSizeWorker();
    const QString root = GetPathText();
    QString answer;
    const bool confirmed = ChooseFolder(DataChooserStartFolder(root), answer);
    QString chosen = answer.isEmpty() ? root : answer;
    if (!confirmed) {
        ForgetCreatedFolder();
        return;
    }
    if (!CheckWritable(chosen))
        return;
    // Done only after the new folder passed the check. If the user confirmed "/a" and now picks
    // "/b", the "/a/Zemtu2" made earlier is removed if still empty, and "/b/Zemtu2" is made below.
    ForgetCreatedFolder();
    chosen = withoutTrailingSeparators(chosen);
    core::SetDataRootFolder(chosen);
    // These calls keep the working folders together under the chosen root: "/data" gives
    // "/data/Zemtu2/RSS" and so on, with the news images inside Temp.
    core::SetRssFolder(platform::joinPath(chosen, QStringLiteral("Zemtu2/RSS")));
    core::SetPodcastFolder(platform::joinPath(chosen, QStringLiteral("Zemtu2/Podcast")));
    core::SetScrapbookFolder(platform::joinPath(chosen, QStringLiteral("Zemtu2/Scrapbook")));
    core::SetSearchHistoryFolder(platform::joinPath(chosen, QStringLiteral("Zemtu2/SearchHistory")));
    core::SetTempFolder(platform::joinPath(chosen, QStringLiteral("Zemtu2/Temp")));
    core::SetNewsImageFolder(platform::joinPath(chosen, QStringLiteral("Zemtu2/Temp/NewsImg")));
    SetPathText(chosen);
    const QString own = platform::joinPath(chosen, QStringLiteral("Zemtu2"));
    // Remembered only when this mkdir succeeded, so a folder that was there before is never a
    // candidate for removal. Mode 0700 keeps it to the user.
    if (!QFileInfo::exists(own) && ::mkdir(QFile::encodeName(own).constData(), 0700) == 0)
        m_createdFolder = own;
    RefreshSizes();
}

void CInstall03Dlg::OnNext()
{
    hide();
    // Runs with the path shown on the page and before the episode page is built, so the task comes
    // first in the chain.
    RunFirstDatabaseTask(this, GetPathText());
    StopSizeWorker();
    CInstall031Dlg page;
    RunNextPage(page, true);
}

// ---- CInstall031Dlg ----

CInstall031Dlg::CInstall031Dlg(QWidget* parent) : CInstStorageDlg(CDiskInfoThread::MODE_WIZARD_EPISODE, parent)
{
    setObjectName(QStringLiteral("CInstall031Dlg"));
}

void CInstall031Dlg::OnInitDialog()
{
    CInstStorageDlg::OnInitDialog();
    LoadTexts(33110, 4143);
    // Also creates the default episode folder, so merely opening this page changes the settings
    // and the disk.
    SetPathText(GetDefaultEpisodeFolder());
    RefreshSizes();
}

void CInstall031Dlg::OnBrowse()
{
    StopSizeWorker();
    const QString current = GetPathText();
    QString answer;
    const bool confirmed = ChooseFolder(AppendEpisodeFolderName(current), answer);
    const QString chosen = answer.isEmpty() ? current : answer;
    if (!confirmed || !CheckWritable(chosen))
        return;
    core::SetPodcastFilesFolder(chosen);
    SetPathText(chosen);
    RefreshSizes();
}

void CInstall031Dlg::OnNext()
{
    hide();
    StopSizeWorker();
    // The path text is a base folder here: "/home/u/Music" stores and creates
    // "/home/u/Music/Zemtu_podcast". For an unchanged default this repeats what OnInitDialog did.
    SetEpisodeFolder(GetPathText());
    CInstChannelsDlg page;
    RunNextPage(page);
}

} // namespace shell
