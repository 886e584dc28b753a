/*
 * Stores the page open in the editor as a second library document with its own title and folder.
 * SetViews has to run before the dialog is used, since it fills the folder tree and supplies the
 * link that saveCopy needs. OK closes the dialog first and then runs saveCopy, which copies the
 * row, has the editor write its page into the copy's main file and takes the copy back if that
 * write fails. An accepted dialog therefore only means that OK was pressed with a title; CopyId
 * tells whether a copy stayed.
 */
#include "library/views/dialog_bm08.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/language_manager.h"
#include "library/bm_folders.h"
#include "library/rpt_document_store.h"
#include "library/rpt_operations.h"
#include "library/views/library_editor_link.h"
#include "library/views/tree_fill_library.h"
#include "library/views/view_web_edit.h"
#include "library/views/web_edit_view.h"
#include "news/rss_news.h"
#include "ui/tree_fill.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTreeWidget>

namespace libraryviews {

CDialogBM08::CDialogBM08(const QString& link, const QString& title, const QString& description, const QString& source,
                         library::BMFolders* currentFolder, int docId, QWidget* parent)
    : QDialog(parent), m_link(link), m_title(title), m_description(description), m_source(source),
      m_currentFolder(currentFolder), m_docId(docId)
{
    setWindowTitle(LoadText(4238));
    auto* form = new QFormLayout(this);
    m_titleEdit = new QLineEdit(title, this);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    form->addRow(LoadText(4239), m_titleEdit);
    form->addRow(LoadText(4240), m_tree);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    // accept is virtual, so this connection reaches the override below and its title check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CDialogBM08::SetViews(LibraryViewsLink* views)
{
    m_views = views;
    m_tree->clear();
    if (views && views->LibraryRoot()) {
        if (QTreeWidget* libraryTree = views->LibraryTree())
            m_tree->setIconSize(libraryTree->iconSize());
        coreui::FillLibraryFolderPicker(views->LibraryRoot(), m_tree, views->SelectedTreeFolder());
    }
}

void CDialogBM08::accept()
{
    // 1.
    if (m_titleEdit->text().trimmed().isEmpty()) {
        m_titleEdit->setFocus();
        return;
    }
    // 2. The dialog is gone before anything is stored.
    QDialog::accept();
    hide();
    saveCopy();
}

void CDialogBM08::saveCopy()
{
    // Cleared first, so that each early return below reports 0 and not the id of an earlier copy.
    m_copyId = 0;
    // 3.
    auto* target = static_cast<library::BMFolders*>(
        const_cast<void*>(m_tree->currentItem() ? coreui::NodeOf(m_tree->currentItem()) : nullptr));
    if (!target || !m_views)
        return;
    // 4-5.
    news::RSSNews record;
    library::RptGetNewsItemRecord get{m_docId, &record};
    if (!core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_GET_NEWS_ITEM, &get) || !get.result || record.id != m_docId) {
        ShowWriteFailed();
        return;
    }
    record.title = coreui::TruncateWithEllipsis(m_titleEdit->text(), 80);
    // 6.
    library::RptCopyNewsRecord copy{&record, target};
    if (!core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_COPY_RPT_NEWS, &copy) || !copy.result) {
        ShowWriteFailed();
        return;
    }
    // 7.
    const library::RptDocumentFiles files = library::RptDocumentFilesOf(record.FileFolder(), record.FileName(), record.FileType());
    // From here on the record is used as the copy: its id is the row removed on failure, and its
    // file name leads to the main file the editor writes.
    bool written = false;
    // The flag stays false when the pane has left the editor state, no editor was set or the main
    // file has no path; each of these ends in the removal below, just as a failed write does.
    if (m_views->PaneState() == PANE_STATE_EDITOR && m_editor && !files.mainFile.isEmpty())
        written = m_editor->GetEditView()->SaveDocumentAs(files.mainFile, m_storedFileName, record.FileName());
    if (!written) {
        // A copy without its page would be a broken document: its row and files go again.
        library::RptRemoveNewsItemsRecord remove;
        remove.docIds << record.id;
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_REMOVE_NEWS_ITEMS, &remove);
        // The count drops only if the removal succeeded, and it stops at zero.
        if (remove.result && target->docCount > 0)
            --target->docCount;
        ShowWriteFailed();
        return;
    }
    m_copyId = record.id;
    // 8.
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_UPDATE_RPT_FOLDER, target);
    // Reached only with both row and page in place, so the views are not told of a copy that was
    // taken back.
    m_views->DocumentAddedByEditor(target);
}

} // namespace libraryviews
