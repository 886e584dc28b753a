/*
 * Collects title, summary and folder for a page about to be stored, or edits title and summary of
 * a stored document. The constructors set the members first, as build() fills the widgets from
 * them and picks the layout by m_editMode, where 1 means editing. OnOK then either updates the row
 * or calls saveToLibrary, which closes this box and runs CDialogBM04. The branch and the page
 * provider are handed on at that point, so they must be set before DoModal.
 */
#include "library/views/dialog_bm03.h"

#include "addrlib/url_util.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "library/bm_folders.h"
#include "library/rpt_document_store.h"
#include "library/views/dialog_bm_folders.h"
#include "library/views/library_views.h"
#include "library/views/view_rpt_tree.h"
#include "newsviews/news_tree_images.h"
#include "ui/tree_fill.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace libraryviews {

using library::BMFolders;

CDialogBM03::CDialogBM03(const QString& link, const QString& title, const QString& description, const QString& source,
                         const QString& author, const QString& subject, bool htmlOnlyAllowed, QWidget* parent)
    : QDialog(parent), m_link(link), m_title(title), m_description(description), m_source(source), m_author(author),
      m_subject(subject), m_htmlOnlyAllowed(htmlOnlyAllowed)
{
    QString extension;
    URLUtil_GetFileExtension(link, extension);
    // The extension can only take the permission away: a link to "report.pdf" disables the check
    // box even if the caller allowed it, while other extensions leave the caller's choice alone.
    if (extension == QLatin1String("xls") || extension == QLatin1String("doc") || extension == QLatin1String("ppt") ||
        extension == QLatin1String("pdf"))
        m_htmlOnlyAllowed = false;
    build();
}

// The document is kept by pointer and not owned, so it must outlive the dialog. With null the
// fields start empty and OnOK refuses.
CDialogBM03::CDialogBM03(news::RSSNews* document, QWidget* parent)
    : QDialog(parent), m_htmlOnlyAllowed(true), m_editMode(1), m_document(document)
{
    if (document) {
        m_link = document->link;
        m_title = document->title;
        m_description = document->description;
        m_source = document->source;
        m_author = document->Author();
        m_subject = document->Subject();
    }
    build();
}

CDialogBM03::~CDialogBM03() = default;

void CDialogBM03::build()
{
    setObjectName(QStringLiteral("CDialogBM03"));
    // 1-2.
    setWindowTitle(LoadText(4231));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(LoadText(4232), this), 0, 0);
    m_titleEdit = new QLineEdit(m_title, this);
    layout->addWidget(m_titleEdit, 0, 1);
    layout->addWidget(new QLabel(LoadText(4241), this), 1, 0, Qt::AlignTop);
    m_summaryEdit = new QPlainTextEdit(m_description, this);
    m_summaryEdit->setMaximumHeight(80);
    layout->addWidget(m_summaryEdit, 1, 1);
    m_folderLabel = new QLabel(LoadText(4233), this);
    layout->addWidget(m_folderLabel, 2, 0, Qt::AlignTop);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("FolderTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setIconSize(QSize(16, 16));
    coreui::SetTreeImageList(m_tree, newsviews::NewsTreeImages());
    layout->addWidget(m_tree, 2, 1);
    m_htmlOnly = new QCheckBox(LoadText(4243), this);
    m_htmlOnly->setEnabled(m_htmlOnlyAllowed);
    layout->addWidget(m_htmlOnly, 3, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons, 4, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = m_tree->itemAt(pos);
        if (!item)
            return;
        QMenu menu(this);
        QAction* add = menu.addAction(LoadText(4228));
        add->setData(ID_NEW_FOLDER_MENU);
        // The position arrives in viewport coordinates, hence the mapping through the viewport.
        // exec() returns null when the menu is dismissed, which matches no action.
        if (menu.exec(m_tree->viewport()->mapToGlobal(pos)) == add)
            NewFolderUnder(item);
    });
    if (m_editMode == 1) {
        // 3.
        m_htmlOnly->setChecked(false);
        m_htmlOnly->hide();
        m_tree->hide();
        m_folderLabel->hide();
        setWindowTitle(LoadText(4242));
        // In edit mode the folder tree is hidden and left unfilled, as a document's folder is not
        // changed here.
        resize(420, 180);
    } else {
        // 4.
        CLibraryViews* views = CLibraryViews::Current();
        FillFolderPicker(m_tree, views && views->tree ? views->tree->SelectedFolder() : nullptr);
        m_htmlOnly->setChecked(false);
        resize(420, 380);
    }
}

int CDialogBM03::DoModal() { return RunDialog(*this); }

void CDialogBM03::NewFolderUnder(QTreeWidgetItem* item)
{
    CDialogBM01 dialog(PickerFolderOf(item), this);
    // Here 0 is the answer that leads on, unlike QDialog's own codes, where 0 is Rejected. Any
    // other answer leaves the tree as it was.
    if (dialog.DoModal() != 0)
        return;
    m_tree->setUpdatesEnabled(false);
    // The picker is filled again with the new folder passed along; updates are off meanwhile so
    // that no half-filled tree is painted.
    FillFolderPicker(m_tree, dialog.NewFolder());
    m_tree->setUpdatesEnabled(true);
}

bool CDialogBM03::OnOK()
{
    // 3. Modify: the row first; the record and the list follow only when it was written.
    if (m_editMode == 1) {
        if (!m_document)
            return false;
        // The update takes the record itself, so the edits must go into it before the store is
        // asked. This copy allows them to be taken back.
        const news::RSSNews before = *m_document;
        // An empty title keeps the old one, whereas an empty summary is accepted and clears the
        // description.
        const QString title = m_titleEdit->text();
        if (!title.isEmpty())
            m_document->title = coreui::TruncateWithEllipsis(title, 80);
        m_document->description = m_summaryEdit->toPlainText();
        if (!library::RptUpdateNewsItem(m_document)) {
            // The write failed, so the record gets its old texts back and still agrees with the
            // row; the dialog stays open with the user's input.
            m_document->title = before.title;
            m_document->description = before.description;
            core::dialogHost().showBox(0, LoadText(6001), LoadText(6549));
            return false;
        }
        accept();
        return true;
    }
    // 1.
    if (m_htmlOnly->isChecked() && m_htmlOnly->isEnabled()) {
        // This route comes before the title check, so a page saved as HTML only may go on with an
        // empty title.
        saveToLibrary(true);
        return true;
    }
    // 2.
    if (m_titleEdit->text().trimmed().isEmpty()) {
        // A title of blanks counts as missing and keeps the dialog open.
        m_titleEdit->setFocus();
        return false;
    }
    saveToLibrary(false);
    return true;
}

void CDialogBM03::saveToLibrary(bool htmlOnly)
{
    BMFolders* target = PickerFolderOf(m_tree->currentItem());
    // Without a chosen folder the library root is the target; it stays null when there are no
    // views.
    if (!target)
        if (CLibraryViews* views = CLibraryViews::Current())
            target = views->root;
    const QString title = coreui::TruncateWithEllipsis(m_titleEdit->text(), 80);
    const QString summary = m_summaryEdit->toPlainText();
    accept();
    // This box is closed by now, so the save dialog is given this dialog's parent, not the dialog
    // itself.
    CDialogBM04 save(m_link, title, summary, m_source, m_author, m_subject, target, parentWidget());
    save.SetBranch(m_branch);
    save.SetHtmlOnly(htmlOnly);
    save.SetItemPageProvider(m_itemPage);
    save.DoModal();
    // The save dialog is a local object, so its outcome has to be copied before it goes out of
    // scope.
    m_saveOutcome = save.Failure();
}

void SaveToLibrary(QWidget* frame, SaveBranch branch, const QString& link, const QString& title,
                   const QString& description, const QString& source, const QString& author, const QString& subject,
                   bool htmlOnlyAllowed, ItemPageProvider itemPage)
{
    CDialogBM03 dialog(link, title, description, source, author, subject, htmlOnlyAllowed, frame);
    dialog.SetBranch(branch);
    // Both settings must precede DoModal, which returns only after any save has run. Its result is
    // dropped, so callers get no word of a cancel.
    dialog.SetItemPageProvider(std::move(itemPage));
    dialog.DoModal();
}

} // namespace libraryviews
