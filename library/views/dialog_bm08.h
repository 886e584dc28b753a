// "Save As to My Clipped Documents": the page being edited becomes a new library document, a
// complete copy (row, main file, resources) in the chosen folder, or nothing at all.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QTreeWidget;

namespace library {
class BMFolders;
}

namespace libraryviews {

class CViewWebEdit;
class LibraryViewsLink;

class CDialogBM08 : public QDialog {
    Q_OBJECT

public:
    enum Control : int { IDC_TITLE = 236, IDC_TREE = 237 };

    CDialogBM08(const QString& link, const QString& title, const QString& description, const QString& source,
                library::BMFolders* currentFolder, int docId, QWidget* parent = nullptr);

    void SetViews(LibraryViewsLink* views);
    void SetStoredFileName(const QString& name) { m_storedFileName = name; }
    void SetEditor(CViewWebEdit* editor) { m_editor = editor; }

    QLineEdit* TitleEdit() const { return m_titleEdit; }
    QTreeWidget* FolderTree() const { return m_tree; }
    // The copy made by the last OK, 0 when none stayed.
    int CopyId() const { return m_copyId; }

    void accept() override;

private:
    void saveCopy();

    QString m_link, m_title, m_description, m_source;
    library::BMFolders* m_currentFolder = nullptr;
    int m_docId = 0;
    LibraryViewsLink* m_views = nullptr;
    CViewWebEdit* m_editor = nullptr;
    QString m_storedFileName;
    QLineEdit* m_titleEdit = nullptr;
    QTreeWidget* m_tree = nullptr;
    int m_copyId = 0;
};

} // namespace libraryviews
