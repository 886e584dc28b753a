// The dialogs that edit the news tree outside the tree pane: a channel's properties (title and
// folder), the manager of the whole tree (add folder, move, delete, rename), the new-folder
// dialog, and the chooser of a move's destination. They change the model through the store's
// operations and keep the channel tree in step through its view; the store refuses to move or
// delete a channel that a refresh holds, and then nothing changes.
#pragma once

#include <QDialog>
#include <functional>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace news {
class RSSChannels;
class RSSCommon;
class RSSFolders;
} // namespace news

namespace shell {
class CTreeComboBox;
}

namespace newsviews {

class CViewRssTree;

// Sets the six captions of "Channel Properties" (the podcast properties dialog shares them).
void SetChannelPropertiesCaptions(QDialog* dialog, QLabel* address, QLabel* title, QLabel* folder,
                                  QPushButton* finish, QPushButton* cancel);
// Sets the four captions of "Move" (the podcast move dialog shares them).
void SetMoveDialogCaptions(QDialog* dialog, QLabel* prompt, QPushButton* ok, QPushButton* cancel);

// Resizable dialogs keep their size and place under "Interface\<class name>".
void RestoreDialogPlacement(QDialog* dialog, const QString& className);
void SaveDialogPlacement(const QDialog* dialog, const QString& className);

class CDialogRss03 : public QDialog {
    Q_OBJECT

public:
    CDialogRss03(CViewRssTree* tree, news::RSSChannels* channel, QWidget* parent = nullptr);
    ~CDialogRss03() override;

    // Finish: the new title and folder; closes as with OK.
    void OnFinish();

    QLineEdit* AddressEdit() const { return m_address; }
    QLineEdit* TitleEdit() const { return m_title; }
    shell::CTreeComboBox* FolderPicker() const { return m_picker; }
    QLabel* FeedLengthLabel() const { return m_feedLength; }

private:
    QPointer<CViewRssTree> m_tree;
    news::RSSChannels* m_channel;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_title = nullptr;
    shell::CTreeComboBox* m_picker = nullptr;
    QLabel* m_feedLength = nullptr;
};

// The items the channel's feed held at its last refresh, those kept and the capacity; empty
// before a refresh read the feed.
QString FeedLengthText(const news::RSSChannels* channel);

class CDialogRss04 : public QDialog {
    Q_OBJECT

public:
    CDialogRss04(CViewRssTree* tree, QWidget* parent = nullptr);
    ~CDialogRss04() override;

    void OnAdd();
    void OnMove();
    void OnDelete();
    void OnRename();
    void OnSelectionChanged();
    // Fills the dialog's tree again with the node selected.
    void Refill(news::RSSCommon* select);
    news::RSSCommon* SelectedNode() const;

    // What the move runs: the chooser (tests answer it).
    using MoveChooser = std::function<news::RSSFolders*(news::RSSCommon* node)>;
    void SetMoveChooserForTesting(MoveChooser chooser) { m_moveChooser = std::move(chooser); }
    using RenameAsk = std::function<QString(const QString& title)>;
    void SetRenameAskForTesting(RenameAsk ask) { m_renameAsk = std::move(ask); }

    QTreeWidget* Tree() const { return m_treeCtrl; }
    QPushButton* MoveButton() const { return m_move; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* RenameButton() const { return m_rename; }

protected:
    void done(int result) override;

private:
    QPointer<CViewRssTree> m_tree;
    QTreeWidget* m_treeCtrl = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_move = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_rename = nullptr;
    MoveChooser m_moveChooser;
    RenameAsk m_renameAsk;
};

class CDialogRss06 : public QDialog {
    Q_OBJECT

public:
    CDialogRss06(QWidget* parent, news::RSSFolders* initialFolder, CViewRssTree* tree);
    ~CDialogRss06() override;

    // 0 after creating a folder; the cancel code (2) otherwise.
    int DoModal();
    // Add: false when nothing was created (blank name, or the store refused the folder).
    bool OnAdd();
    news::RSSFolders* CreatedFolder() const { return m_created; }

    QLineEdit* NameEdit() const { return m_name; }
    QTreeWidget* Tree() const { return m_treeCtrl; }

protected:
    void done(int result) override;

private:
    QPointer<CViewRssTree> m_tree;
    news::RSSFolders* m_initial;
    news::RSSFolders* m_created = nullptr;
    bool m_confirmed = false;
    QLineEdit* m_name = nullptr;
    QTreeWidget* m_treeCtrl = nullptr;
    QPushButton* m_add = nullptr;
};

class CDialogRssMove : public QDialog {
    Q_OBJECT

public:
    CDialogRssMove(news::RSSCommon* node, news::RSSFolders* root, QWidget* parent = nullptr);
    ~CDialogRssMove() override;

    // 0 when the user chose a destination; the cancel code (2) otherwise.
    int DoModal();
    news::RSSFolders* Destination() const { return m_destination; }

    // Whether `destination` may take the node: not its own folder, and for a folder not
    // itself, nothing below it and not its parent.
    static bool IsValidDestination(const news::RSSCommon* node, const news::RSSFolders* destination);

    QTreeWidget* Tree() const { return m_treeCtrl; }
    QPushButton* OkButton() const { return m_ok; }
    // OK: the selected folder becomes the destination.
    bool OnOK();

private:
    void onSelectionChanged();

    news::RSSCommon* m_node;
    news::RSSFolders* m_destination = nullptr;
    bool m_confirmed = false;
    QTreeWidget* m_treeCtrl = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace newsviews
