/*
 * Carries documents across the library's border in both directions. On import, a picked path is
 * kept in m_chosenPath, OnOK settles the title and the target folder, and CDialogBM04 then does
 * the storing. On export, DoModal or the caller must fill targetPath, and the opener the document
 * fields, before ExportDocument runs; that method checks the folder, completes the name, asks
 * about replacement and copies any resource folder ahead of the main file.
 */
#include "library/views/bm_import_export.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/shared_utils.h"
#include "library/views/dialog_bm04.h"
#include "library/views/dialog_bm_folders.h"
#include "library/views/library_views.h"
#include "library/views/view_rpt_tree.h"
#include "newsviews/news_tree_images.h"
#include "platform/paths.h"
#include "ui/tree_fill.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace libraryviews {

// ---- import ----

CBMImportFileDlg::CBMImportFileDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CBMImportFileDlg"));
    setWindowTitle(LoadText(2986));
    auto* source = new QGroupBox(LoadText(4096), this);
    auto* sourceRow = new QHBoxLayout(source);
    m_file = new QLineEdit(source);
    sourceRow->addWidget(m_file, 1);
    auto* browse = new QPushButton(LoadText(3012), source);
    sourceRow->addWidget(browse);
    auto* info = new QGroupBox(LoadText(4097), this);
    auto* grid = new QGridLayout(info);
    grid->addWidget(new QLabel(LoadText(4232), info), 0, 0);
    m_title = new QLineEdit(info);
    grid->addWidget(m_title, 0, 1);
    grid->addWidget(new QLabel(LoadText(4241), info), 1, 0);
    m_summary = new QLineEdit(info);
    grid->addWidget(m_summary, 1, 1);
    grid->addWidget(new QLabel(LoadText(4233), info), 2, 0, Qt::AlignTop);
    m_tree = new QTreeWidget(info);
    m_tree->setObjectName(QStringLiteral("FolderTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(16, 16));
    coreui::SetTreeImageList(m_tree, newsviews::NewsTreeImages());
    grid->addWidget(m_tree, 2, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(source);
    layout->addWidget(info, 1);
    layout->addWidget(buttons);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    CLibraryViews* views = CLibraryViews::Current();
    // The folder selected in the library tree is handed to the picker; without a view or a tree it
    // gets null.
    FillFolderPicker(m_tree, views && views->tree ? views->tree->SelectedFolder() : nullptr);
    resize(460, 460);
}

CBMImportFileDlg::~CBMImportFileDlg() = default;

int CBMImportFileDlg::DoModal() { return RunDialog(*this); }

QString CBMImportFileDlg::BrowseFilter()
{
    return QStringLiteral("PPT Files (*.ppt);;RDF Files (*.rdf);;Doc Files (*.doc);;PDF Files (*.pdf);;"
                          "PPS Files (*.pps);;PS Files (*.ps);;RTF Files (*.rtf);;Excel Files (*.xls);;"
                          "Text Files (*.txt);;DTD Files (*.dtd);;Html Files (*.html);;Html Files (*.htm);;"
                          "MS Office 2007 PPT Files (*.pptx);;MS Office 2007 Doc Files (*.docx);;"
                          "MS Office 2007 Excel Files (*.xlsx)");
}

void CBMImportFileDlg::OnBrowse()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), BrowseFilter());
    if (!path.isEmpty())
        OnFilePicked(path);
}

void CBMImportFileDlg::OnFilePicked(const QString& path)
{
    const QFileInfo info(path);
    // A path that is no existing file is ignored, so an earlier choice stays in force.
    if (!info.isFile())
        return;
    m_chosenPath = info.absoluteFilePath();
    m_file->setText(m_chosenPath);
    // A new pick overwrites the title, including one the user has typed.
    m_title->setText(info.fileName());
}

bool CBMImportFileDlg::OnOK()
{
    // 1. Only the picked file is imported; typed text is not read.
    if (m_chosenPath.isEmpty()) {
        m_file->setFocus();
        return false;
    }
    // 2-3.
    QString title = m_title->text().trimmed();
    // A title of blanks counts as empty after trimming and becomes the file name with its
    // extension, such as "report.pdf".
    if (title.isEmpty())
        title = QFileInfo(m_chosenPath).fileName();
    title = coreui::TruncateWithEllipsis(title, 80);
    // 4.
    library::BMFolders* target = PickerFolderOf(m_tree->currentItem());
    // With no folder chosen the document goes to the library root; with no views either, target
    // stays null and is passed on like that.
    if (!target)
        if (CLibraryViews* views = CLibraryViews::Current())
            target = views->root;
    // 5. "file://" and the path as it stands; the save takes the file by its path, never by
    // parsing this link ("#", "?" and "%" are part of a file's name).
    const QString link = QStringLiteral("file://") + m_chosenPath;
    // 6-7.
    accept();
    // accept() has already ended this dialog, so the save dialog hangs on the library frame.
    // m_frame is a QPointer and turns null when the frame is destroyed; the parent widget then
    // takes its place.
    CDialogBM04 save(link, title, m_summary->text(), QString(), QString(), QString(), target,
                     m_frame ? m_frame.data() : parentWidget());
    save.SetBranch(SaveBranch::Library);
    save.SetLocalFile(m_chosenPath);
    save.DoModal();
    // True means that the save dialog has run. Its result is dropped, so a caller can't conclude
    // that the document was stored.
    return true;
}

// ---- export ----

QString SafeExportName(const QString& title)
{
    // The order matters: control characters and DEL are dropped before trimming, so blanks that
    // stood behind them are trimmed too, and the test for an unusable name comes last because
    // every earlier step can shorten the name.
    QString name = core::MakeSafeFileName(title);
    QString out;
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            out.append(c);
    out = out.trimmed();
    // The limit counts UTF-8 bytes, since many file systems limit a name by bytes, not characters.
    // A title of 100 characters at 3 bytes takes 300 bytes and is cut to 66 characters, 198 bytes.
    while (out.toUtf8().size() > 200)
        out.chop(1);
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("document");
    return out;
}

CBMExportDlg::CBMExportDlg(const QString& initialName, QWidget* parent) : m_initialName(initialName), m_parent(parent) {}

int CBMExportDlg::DoModal()
{
    // An empty path means that nothing was picked; targetPath then keeps its former value.
    const QString path = PickSavePath(m_parent, m_initialName);
    if (path.isEmpty())
        return QDialog::Rejected;
    targetPath = path;
    return QDialog::Accepted;
}

namespace {

// Copies every file and sub-folder; links are not followed. False at the first failure.
bool copyFolderTree(const QString& source, const QString& target)
{
    if (!platform::makePrivatePath(target))
        return false;
    const QDir from(source);
    // Without NoDotAndDotDot the recursion would enter the folder itself and its parent. Hidden is
    // needed because QDir otherwise leaves out hidden entries.
    for (const QFileInfo& entry : from.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.isSymLink())
            continue;
        const QString dest = target + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            if (!copyFolderTree(entry.filePath(), dest))
                return false;
        } else {
            // QFile::copy refuses to overwrite, so a file from an earlier export has to go first.
            // The result of remove is not needed: if the old file stays, the copy fails.
            QFile::remove(dest);
            if (!QFile::copy(entry.filePath(), dest) || !platform::makeFilePrivate(dest))
                return false;
        }
    }
    return true;
}

bool copyFileWhole(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes to a temporary file and puts it in place at commit, so a copy that breaks
    // off leaves an existing target as it was.
    QSaveFile out(target);
    if (!platform::openPrivateFile(out, QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // The file is read in pieces of 1 MiB. An empty piece before the end is a read error;
        // treating it as failure also keeps the loop from running forever.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    return out.commit();
}

} // namespace

bool CBMExportDlg::ExportDocument()
{
    // 1.
    QString target = targetPath;
    const QString folder = QFileInfo(target).absolutePath();
    // 2. The owner's write bit of the folder decides (a folder we cannot write into).
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || !(folderInfo.permissions() & QFileDevice::WriteOwner)) {
        core::dialogHost().showBox(0, LoadText(6016), LoadText(6569));
        return false;
    }
    // 3. Case-sensitive, as the type is stored.
    const QString extension = QLatin1Char('.') + fileType;
    // With fileType "html", "page" becomes "page.html" and "page.html" stays, but "page.HTML"
    // becomes "page.HTML.html".
    if (!target.endsWith(extension))
        target += extension;
    // Replacing a file is asked first.
    if (QFileInfo::exists(target)) {
        // The existence test uses the completed name, so typing "page" still brings up the
        // question when "page.html" is there.
        const QString question = QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(target), LoadText(30930));
        if (core::dialogHost().showBox(2, LoadText(6016), question) != core::IDC_BASICDIALOG_OK)
            return false;
    }
    // 4. A saved web page takes its resource folder along, under its stored-file name.
    if (extension == QLatin1String(".html") || extension == QLatin1String(".htm")) {
        // A missing resource folder is no failure; the page is then exported alone. If copying the
        // folder fails, the main file is not written.
        if (!resourceFolder.isEmpty() && QFileInfo(resourceFolder).isDir() &&
            !copyFolderTree(resourceFolder, folder + QLatin1Char('/') + storedFileName))
            return false;
    }
    // 4-5.
    return copyFileWhole(documentPath, target);
}

} // namespace libraryviews
