/*
 * Shows a name field and a tree of the folders under the favourites root, then writes an internet
 * shortcut into the chosen folder. Each tree item carries its full path, which both SelectFolder
 * and accept read instead of the visible text. Accepting builds the target path, checks that it
 * stays inside the root, asks before replacing, and writes. Any refusal or failure on the way
 * returns before QDialog::accept, so the dialog stays open for another try.
 */
#include "newsviews/dialog_add_favorite.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/safe_file_names.h"
#include "newsviews/favorites_folder.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace newsviews {

namespace {

constexpr int kPathRole = Qt::UserRole;

} // namespace

CDialogAddFavorite::CDialogAddFavorite(const QUrl& url, const QString& title, const QString& root, QWidget* parent)
    : QDialog(parent), m_url(url), m_root(root)
{
    setWindowTitle(LoadText(5045));
    setObjectName(QStringLiteral("CDialogAddFavorite"));
    // Page titles can hold line breaks and runs of spaces; simplified() folds them into single
    // spaces for the one-line field.
    m_name = new QLineEdit(title.simplified(), this);
    m_name->setObjectName(QStringLiteral("name"));
    m_folders = new QTreeWidget(this);
    m_folders->setObjectName(QStringLiteral("folders"));
    m_folders->setHeaderHidden(true);
    m_folders->setMinimumHeight(160);
    auto* top = new QTreeWidgetItem(m_folders, QStringList{LoadText(31444)});
    top->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    top->setData(0, kPathRole, root);
    // The root's item must have its path before this, as it stands for the root itself; the
    // subfolders are added beneath it.
    addFolders(top, root, 0);
    m_folders->expandAll();
    m_folders->setCurrentItem(top);

    auto* form = new QFormLayout;
    form->addRow(LoadText(31440), m_name);
    form->addRow(LoadText(31441), m_folders);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDialogAddFavorite::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDialogAddFavorite::reject);
    connect(m_name, &QLineEdit::textChanged, this, [this, buttons](const QString& text) {
        buttons->buttons().first()->setEnabled(!text.trimmed().isEmpty());
    });
    // textChanged fires only on later edits, so the button's state for the initial title is set
    // here.
    buttons->buttons().first()->setEnabled(!m_name->text().trimmed().isEmpty());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(420, 300);
}

void CDialogAddFavorite::addFolders(QTreeWidgetItem* parent, const QString& path, int depth)
{
    // Depth 0 lists the root's own subfolders, so the tree shows at most kFavoritesMaxDepth levels
    // below the root.
    if (depth >= kFavoritesMaxDepth)
        return;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : entries) {
        // A linked folder could lead outside the root or back to a parent, repeating the same
        // folders until the depth limit.
        if (info.isSymLink())
            continue;
        auto* item = new QTreeWidgetItem(parent, QStringList{info.fileName()});
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        item->setData(0, kPathRole, info.filePath());
        addFolders(item, info.filePath(), depth + 1);
    }
}

bool CDialogAddFavorite::SelectFolder(const QString& relative)
{
    const QString wanted = relative.isEmpty() ? m_root : QDir(m_root).filePath(relative);
    for (QTreeWidgetItemIterator it(m_folders); *it; ++it) {
        // Both sides are cleaned so that "A/B/" or "A/./B" still finds A/B; letter case must
        // match.
        if (QDir::cleanPath((*it)->data(0, kPathRole).toString()) == QDir::cleanPath(wanted)) {
            m_folders->setCurrentItem(*it);
            return true;
        }
    }
    // With no match the earlier selection stays as it was.
    return false;
}

void CDialogAddFavorite::accept()
{
    // Checked here as well as on the button, since accept() is public and can be called directly.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    QTreeWidgetItem* item = m_folders->currentItem();
    const QString folder = item ? item->data(0, kPathRole).toString() : m_root;
    // The name passes through ShortcutFileName first, so the checks below apply to the path that
    // is really written.
    const QString path = QDir(folder).filePath(ShortcutFileName(name));
    // The folder was listed from the disk; a link put there since must not lead out.
    if (!core::IsSafePathInside(path, m_root)) {
        core::dialogHost().showBox(1, LoadText(5045), LoadText(31443).arg(path));
        return;
    }
    // exists() follows links and reports false for one whose target is gone, so the link test is
    // needed to notice that the name is taken.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        const int answer = core::dialogHost().showBox(
            2, LoadText(5045), LoadText(31442).arg(QFileInfo(path).completeBaseName()),
            {core::DialogButton{core::IDC_BASICDIALOG_OK, LoadText(3001)},
             core::DialogButton{core::IDC_BASICDIALOG_CANCEL, LoadText(3005)}});
        if (answer != core::IDC_BASICDIALOG_OK)
            return;
        // The atomic write would follow a link; the link itself is what gets replaced.
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
    }
    if (!WriteInternetShortcut(path, m_url)) {
        core::dialogHost().showBox(1, LoadText(5045), LoadText(31443).arg(path));
        return;
    }
    // Set only after a successful write and before the base accept, so handlers of the accepted
    // signal can already read WrittenPath.
    m_written = path;
    QDialog::accept();
}

} // namespace newsviews
