// "Save to My Clipped Documents": the title, summary and folder of a page seen elsewhere in the
// program before the page-save dialog stores it; built from a stored document it is the
// library's "Modify" dialog for the document's title and summary. UI thread only.
#pragma once

#include "library/views/dialog_bm04.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace news {
class RSSNews;
}

namespace libraryviews {

class CDialogBM03 : public QDialog {
    Q_OBJECT

public:
    static constexpr int ID_NEW_FOLDER_MENU = 61441;

    // A new document; HTML-only saving is allowed unless the flag is 0 or the link's extension is
    // exactly xls, doc, ppt or pdf.
    CDialogBM03(const QString& link, const QString& title, const QString& description, const QString& source,
                const QString& author, const QString& subject, bool htmlOnlyAllowed, QWidget* parent = nullptr);
    // "Modify": the stored document (the opener's) gets the new title and summary on OK.
    CDialogBM03(news::RSSNews* document, QWidget* parent = nullptr);
    ~CDialogBM03() override;

    // How the page-save dialog takes the page (the opener's frame).
    void SetBranch(SaveBranch branch) { m_branch = branch; }
    void SetItemPageProvider(ItemPageProvider provider) { m_itemPage = std::move(provider); }

    int DoModal();
    // OK: false while the dialog stays open.
    bool OnOK();
    // The right-click "New Folder" of the tree for the folder of that item.
    void NewFolderUnder(QTreeWidgetItem* item);

    bool HtmlOnlyAllowed() const { return m_htmlOnlyAllowed; }
    int EditMode() const { return m_editMode; }
    QLineEdit* TitleEdit() const { return m_titleEdit; }
    QPlainTextEdit* SummaryEdit() const { return m_summaryEdit; }
    QTreeWidget* Tree() const { return m_tree; }
    QCheckBox* HtmlOnlyBox() const { return m_htmlOnly; }
    // The page-save dialog's outcome after a save (FAILURE_NONE when stored), -1 before.
    int SaveOutcome() const { return m_saveOutcome; }

private:
    void build();
    void saveToLibrary(bool htmlOnly);

    QString m_link, m_title, m_description, m_source, m_author, m_subject;
    bool m_htmlOnlyAllowed = true;
    int m_editMode = 0;
    news::RSSNews* m_document = nullptr;
    SaveBranch m_branch = SaveBranch::Library;
    ItemPageProvider m_itemPage;
    int m_saveOutcome = -1;
    QLineEdit* m_titleEdit = nullptr;
    QPlainTextEdit* m_summaryEdit = nullptr;
    QTreeWidget* m_tree = nullptr;
    QLabel* m_folderLabel = nullptr;
    QCheckBox* m_htmlOnly = nullptr;
};

// Opens "Save to My Clipped Documents" for a page or item of another frame; the result is
// ignored, as the openers do.
void SaveToLibrary(QWidget* frame, SaveBranch branch, const QString& link, const QString& title,
                   const QString& description, const QString& source, const QString& author, const QString& subject,
                   bool htmlOnlyAllowed, ItemPageProvider itemPage = {});

} // namespace libraryviews
