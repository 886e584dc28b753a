// The library's folder dialogs: "New Folder" (CDialogBM01), "Edit My Clipped Documents"
// (CDialogBM02) with its "Move" picker (CDialogBMMove), and "Move to My Clipped Documents"
// (CDialogBM05) for one document. Each shows the folders in a tree of its own and changes the
// library tree only after the store agreed. UI thread only.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace library {
class BMFolders;
}
namespace news {
class RSSNews;
}

namespace libraryviews {

// The folder of a picker item, null for none.
library::BMFolders* PickerFolderOf(const QTreeWidgetItem* item);
// Fills a dialog's folder tree with the library's folders, the given folder selected.
void FillFolderPicker(QTreeWidget* tree, const library::BMFolders* select);

class CDialogBM01 : public QDialog {
    Q_OBJECT

public:
    explicit CDialogBM01(library::BMFolders* proposedParent, QWidget* parent = nullptr);
    ~CDialogBM01() override;
    // 0 when a folder was made, IDCANCEL (2) otherwise.
    int DoModal();
    library::BMFolders* NewFolder() const { return m_newFolder; }
    // OK: false while the dialog stays open.
    bool OnOK();

    QLineEdit* TitleEdit() const { return m_title; }
    QTreeWidget* Tree() const { return m_tree; }

private:
    library::BMFolders* m_proposedParent;
    library::BMFolders* m_newFolder = nullptr;
    QLineEdit* m_title = nullptr;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_ok = nullptr;
    int m_result = 2;
};

class CDialogBMMove : public QDialog {
    Q_OBJECT

public:
    explicit CDialogBMMove(library::BMFolders* folder, QWidget* parent = nullptr);
    ~CDialogBMMove() override;
    int DoModal();
    library::BMFolders* Destination() const { return m_destination; }
    QTreeWidget* Tree() const { return m_tree; }
    QPushButton* OkButton() const { return m_ok; }
    void OnOK();

private:
    void onSelectionChanged();

    library::BMFolders* m_folder;
    library::BMFolders* m_destination = nullptr;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_ok = nullptr;
    int m_result = 2;
};

class CDialogBM02 : public QDialog {
    Q_OBJECT

public:
    enum ButtonId : int { ID_ADD = 257, ID_MOVE = 32941, ID_DELETE = 258, ID_RENAME = 259, ID_EXIT = 260 };

    explicit CDialogBM02(QWidget* parent = nullptr);
    ~CDialogBM02() override;
    int DoModal();
    QTreeWidget* Tree() const { return m_tree; }
    QPushButton* Button(int id) const;

    void OnAdd();
    // The destination of a move comes from the picker, or from `destination` (tests).
    void OnMove(library::BMFolders* destination = nullptr);
    void OnDelete();
    void OnRename();

private:
    void refill(const library::BMFolders* select);
    void onSelectionChanged();
    library::BMFolders* selectedFolder() const;

    QTreeWidget* m_tree = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_move = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_exit = nullptr;
};

class CDialogBM05 : public QDialog {
    Q_OBJECT

public:
    // The document is the opener's; its title and folder change when the move succeeds.
    explicit CDialogBM05(news::RSSNews* document, QWidget* parent = nullptr);
    ~CDialogBM05() override;
    int DoModal();
    QLineEdit* TitleEdit() const { return m_title; }
    QTreeWidget* Tree() const { return m_tree; }
    QPushButton* OkButton() const { return m_ok; }
    bool OnOK();

private:
    news::RSSNews* m_document;
    library::BMFolders* m_currentFolder;
    QLineEdit* m_title = nullptr;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace libraryviews
