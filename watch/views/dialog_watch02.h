// "Edit My Monitored Channels": a picker of every watch, labelled with its keywords, with
// Add, Delete and Modify (through the watch dialog) and Exit.
#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace watchviews {

class CViewWatchTree;

class CDialogWatch02 : public QDialog {
    Q_OBJECT

public:
    explicit CDialogWatch02(QWidget* parent = nullptr);
    ~CDialogWatch02() override;

    void SetPane(CViewWatchTree* pane) { m_pane = pane; }
    int DoModal();
    void OnInitDialog();

    void OnAdd();
    void OnModify();
    void OnDelete();

    QTreeWidget* Picker() const { return m_picker; }
    // The watch id of a picker item; 0 for the root, -1 for none.
    int IdOfItem(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* PickerItemOf(int watchId) const;

private:
    // Root and watches again, the first inserted watch selected.
    void refillPicker();
    void updateButtons();

    CViewWatchTree* m_pane = nullptr;
    QTreeWidget* m_picker = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_modify = nullptr;
};

} // namespace watchviews
