/*
 * Turns an unsaved editor page into a library document in stages. The constructor prepares a
 * record and its link, accept() has the write callback fill the record's file and then adds the
 * row through the database thread, and the destructor tidies the resource folder when no row was
 * added. m_stored joins the last two: it becomes true only once the add has reported success, so a
 * cancelled or failed dialog is still cleaned up.
 */
#include "library/views/dialog_bm_new_doc.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/language_manager.h"
#include "library/bm_folders.h"
#include "library/rpt_document_store.h"
#include "library/rpt_operations.h"
#include "library/views/library_editor_link.h"
#include "library/views/tree_fill_library.h"
#include "library/views/web_edit_view.h"
#include "ui/tree_fill.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace libraryviews {

CDialogBMNewDoc::CDialogBMNewDoc(LibraryViewsLink& views, std::function<bool(const QString&)> write, QWidget* parent)
    : QDialog(parent), m_views(views), m_write(std::move(write))
{
    // The record, its file name and its (still empty) resource folder.
    m_record.storeKind = news::RSS_STORE_LIBRARY;
    // Must run before FilePath() is read below, because the link is built from the file name
    // settled here.
    m_record.SaveContentAsFile(QStringLiteral("about:blank"), QStringLiteral("html"));
    m_record.source = QStringLiteral("Zemtu");
    m_record.updateTime = QDateTime::currentSecsSinceEpoch();
    QString link = m_record.FilePath();
    link.replace(QLatin1Char('\\'), QLatin1Char('/'));
    m_record.link = QStringLiteral("file:///") + (link.startsWith(QLatin1Char('/')) ? link.mid(1) : link);

    setWindowTitle(LoadText(4231));
    auto* form = new QFormLayout(this);
    m_title = new QLineEdit(this);
    m_summary = new QPlainTextEdit(this);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    if (QTreeWidget* libraryTree = views.LibraryTree())
        m_tree->setIconSize(libraryTree->iconSize());
    form->addRow(LoadText(4232), m_title);
    form->addRow(LoadText(4241), m_summary);
    form->addRow(LoadText(4233), m_tree);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    // accept is virtual, so this connection reaches the override below and not the plain closing
    // of QDialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (library::BMFolders* root = views.LibraryRoot())
        coreui::FillLibraryFolderPicker(root, m_tree, views.SelectedTreeFolder());
}

CDialogBMNewDoc::~CDialogBMNewDoc()
{
    // A page that was never stored leaves no empty resource folder behind.
    if (!m_stored) {
        const QString folder = ResourceFolder();
        // The folder holds only the unfinished-save mark: it goes with the mark. Anything else
        // in it keeps the mark, so the next start's sweep still knows it as unfinished.
        const QString mark = QString::fromUtf16(news::UnfinishedSaveMarkName);
        if (!folder.isEmpty()) {
            // Hidden and system entries are listed too; otherwise a folder holding one would look
            // as if it had the mark alone, and the mark would be lost.
            const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            if (entries == QStringList{mark})
                QFile::remove(QDir(folder).filePath(mark));
            // rmdir removes only an empty directory, so a folder with other content survives this
            // call.
            QDir().rmdir(folder);
        }
    }
}

QString CDialogBMNewDoc::ResourceFolder() const
{
    return library::RptDocumentFilesOf(m_record.FileFolder(), m_record.FileName(), m_record.FileType()).resourceFolder;
}

void CDialogBMNewDoc::accept()
{
    // 1.
    m_record.title = coreui::TruncateWithEllipsis(m_title->text(), 80);
    m_record.description = m_summary->toPlainText();
    // The cast holds only because the picker's items carry BMFolders pointers as their nodes.
    auto* folder = static_cast<library::BMFolders*>(
        const_cast<void*>(m_tree->currentItem() ? coreui::NodeOf(m_tree->currentItem()) : nullptr));
    if (!folder)
        folder = m_views.LibraryRoot();
    // 2. A page that could not be written gets no row; the user may try again or cancel.
    if (m_record.FilePath().isEmpty() || !folder || !m_write || !m_write(m_record.FilePath())) {
        // The tests before this run left to right, so m_write is called only with a path and a
        // folder at hand, and an empty callback is never invoked. Returning without
        // QDialog::accept() keeps the dialog open.
        ShowWriteFailed();
        return;
    }
    // 3.
    library::RptAddNewsItemRecord add{folder, &m_record};
    // add lives on the stack and its result is read at once, so the action must be finished when
    // the call returns. Either a failed call or a false result counts as not stored.
    if (!core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, &add) || !add.result) {
        // The page was already written in step 2; without a row nothing would refer to that file.
        // A retry writes to the same path again.
        QFile::remove(m_record.FilePath());
        ShowWriteFailed();
        return;
    }
    // From here on the destructor must leave the resource folder alone, as it belongs to a stored
    // document.
    m_stored = true;
    // The answer is not checked: the document's row already exists, and the dialog closes as
    // accepted either way.
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_UPDATE_RPT_FOLDER, folder);
    m_views.DocumentAddedByEditor(folder);
    QDialog::accept();
}

} // namespace libraryviews
