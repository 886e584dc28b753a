// The modal dialogs of the podcast tree: add a channel (the feed is probed behind a progress
// box), save it into a folder, add a folder, choose an import folder, move a node, edit the
// subscribed channels, a channel's properties and the OPML download. Each hands its result to
// its caller unless it runs a tree-manager command itself.
#pragma once

#include "core/task_item.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "podcast/tree/tree_host.h"

#include <QDialog>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <unordered_map>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace shell {
class CTreeComboBox;
}

namespace podcastviews {

// The online member service's recommendation of a new podcast; only a checked share box sends
// it, and the box stays disabled while no client is installed.
class OnlinePodcastSharing {
public:
    virtual ~OnlinePodcastSharing() = default;
    virtual void PushPodcast(const QString& title, const QString& feedUrl) = 0;
};
void SetOnlinePodcastSharing(std::shared_ptr<OnlinePodcastSharing> client);
std::shared_ptr<OnlinePodcastSharing> OnlinePodcastSharingClient();

// The upload of the podcast tree's OPML to the online service, given the writer of the file;
// empty while no client is installed (the command stays disabled).
using OnlineOpmlExport = std::function<int(std::function<bool(const QString& path, bool wholeTree)> writer)>;
void SetOnlineOpmlExport(OnlineOpmlExport exportOnline);
OnlineOpmlExport OnlineOpmlExportClient();

// The feed and OPML address check: 0 nothing typed, -1 not http or https, 1 usable.
int CheckFeedUrlText(const QString& text);
// The add dialog's text for a probe result below 0 (followed by a line feed); `detail` is the
// failed fetch's HTTP status or client error.
QString AddChannelErrorText(int result, int detail = 0);
// The OPML download's text for an import result below 0.
QString DownloadOpmlErrorText(int result);

// A tree control filled by the manager's FillTreeCtrl: one item per node, the node in the item.
class DialogTreeHost : public podcast::TreeHost {
public:
    explicit DialogTreeHost(QTreeWidget* tree) : m_tree(tree) {}
    bool HasTreeControl() const override { return true; }
    void TreeInsertItem(const podcast::NodePtr& node, const podcast::NodePtr& parent, const podcast::NodePtr& after,
                        bool atEnd, const QString& text, int image) override;
    void TreeDeleteItem(const podcast::NodePtr& node) override;
    void TreeDeleteAllItems() override;
    void TreeSetExpanded(const podcast::NodePtr& node, bool expanded) override;
    void TreeSelectItem(const podcast::NodePtr& node) override;
    void TreeSortChildren(const podcast::NodePtr& node) override;
    void TreeEnsureVisible(const podcast::NodePtr& node) override;
    void NodeChanged(const podcast::NodePtr& node, const QString& label, bool send) override;

    QTreeWidgetItem* ItemOf(const podcast::NodePtr& node) const;
    static podcast::NodePtr NodeOf(QTreeWidgetItem* item);
    // The item's node when it is a folder, else the folder holding it.
    static podcast::NodePtr FolderOf(QTreeWidgetItem* item);

private:
    QPointer<QTreeWidget> m_tree;
    std::unordered_map<const podcast::CTreeNode*, QTreeWidgetItem*> m_items;
};

// Fills the tree through the manager (kind limit 1: folders, 2: folders and channels).
std::shared_ptr<DialogTreeHost> FillDialogTree(const podcast::PodManagerPtr& manager, QTreeWidget* tree,
                                               unsigned kindLimit);

// Runs the dialogs that the podcast dialogs open in turn; tests answer them.
using PodDialogRunner = std::function<int(QDialog&)>;
void SetPodDialogRunner(PodDialogRunner runner);
int RunPodDialog(QDialog& dialog);

// The probe of a new channel's feed behind the progress box.
class CTaskCreateNewChannel : public core::CTaskProgressItem {
public:
    CTaskCreateNewChannel(podcast::PodManagerPtr manager, QString feedUrl);
    int DoTask() override;

    std::atomic<int> result{-100};
    podcast::PodChannelPtr channel;

private:
    podcast::PodManagerPtr m_manager;
    QString m_url;
};

class CDialogPodcastAddChannel : public QDialog {
    Q_OBJECT

public:
    CDialogPodcastAddChannel(podcast::PodManagerPtr manager, const QString& feedUrl, QWidget* parent = nullptr);
    ~CDialogPodcastAddChannel() override;

    void OnNext();
    podcast::PodChannelPtr Channel() const { return m_channel; }
    bool ShareFlag() const { return m_share; }

    QLineEdit* UrlEdit() const { return m_url; }
    QPushButton* NextButton() const { return m_next; }
    QCheckBox* ShareBox() const { return m_shareBox; }

protected:
    bool event(QEvent* e) override;

private:
    podcast::PodManagerPtr m_manager;
    podcast::PodChannelPtr m_channel;
    bool m_share = false;
    QLineEdit* m_url = nullptr;
    QPushButton* m_next = nullptr;
    QCheckBox* m_shareBox = nullptr;
};

class CDialogPodcastSaveChannel : public QDialog {
    Q_OBJECT

public:
    CDialogPodcastSaveChannel(podcast::PodManagerPtr manager, podcast::PodChannelPtr channel, QWidget* parent = nullptr);
    ~CDialogPodcastSaveChannel() override;

    void accept() override;
    podcast::NodePtr ChosenFolder() const { return m_folder; }
    QLineEdit* TitleEdit() const { return m_title; }
    shell::CTreeComboBox* FolderCombo() const { return m_combo; }

private:
    podcast::PodChannelPtr m_channel;
    podcast::NodePtr m_folder;
    std::shared_ptr<DialogTreeHost> m_host;
    QLineEdit* m_title = nullptr;
    shell::CTreeComboBox* m_combo = nullptr;
};

class CDialogPodcastAddFolder : public QDialog {
    Q_OBJECT

public:
    CDialogPodcastAddFolder(podcast::PodManagerPtr manager, QWidget* parent = nullptr);
    ~CDialogPodcastAddFolder() override;

    void accept() override;
    QString FolderTitle() const { return m_result; }
    podcast::NodePtr ParentFolder() const { return m_parent; }
    QLineEdit* TitleEdit() const { return m_title; }
    QTreeWidget* Tree() const { return m_tree; }
    DialogTreeHost* Host() const { return m_host.get(); }

private:
    QString m_result;
    podcast::NodePtr m_parent;
    std::shared_ptr<DialogTreeHost> m_host;
    QLineEdit* m_title = nullptr;
    QTreeWidget* m_tree = nullptr;
};

class CDialogPodImportNode : public QDialog {
    Q_OBJECT

public:
    // `selected`: the node selected in the podcast tree pane.
    CDialogPodImportNode(podcast::PodManagerPtr manager, const podcast::NodePtr& selected, QWidget* parent = nullptr);
    ~CDialogPodImportNode() override;

    void accept() override;
    podcast::NodePtr ChosenFolder() const { return m_folder; }
    QTreeWidget* Tree() const { return m_tree; }
    DialogTreeHost* Host() const { return m_host.get(); }

private:
    podcast::NodePtr m_folder;
    std::shared_ptr<DialogTreeHost> m_host;
    QTreeWidget* m_tree = nullptr;
};

class CDialogPodMoveNode : public QDialog {
    Q_OBJECT

public:
    CDialogPodMoveNode(podcast::PodManagerPtr manager, podcast::NodePtr node, QWidget* parent = nullptr);
    ~CDialogPodMoveNode() override;

    void accept() override;
    podcast::NodePtr ChosenFolder() const { return m_folder; }
    QTreeWidget* Tree() const { return m_tree; }
    DialogTreeHost* Host() const { return m_host.get(); }
    QPushButton* OkButton() const { return m_ok; }

private:
    void onSelection();

    podcast::NodePtr m_node;
    podcast::NodePtr m_folder;
    std::shared_ptr<DialogTreeHost> m_host;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_ok = nullptr;
};

class CDialogPodNodeEdit : public QDialog {
    Q_OBJECT

public:
    // `deleteNode`: the tree pane's delete with its confirmation; true when it deleted.
    CDialogPodNodeEdit(podcast::PodManagerPtr manager, podcast::NodePtr start,
                       std::function<bool(const podcast::NodePtr&)> deleteNode, QWidget* parent = nullptr);
    ~CDialogPodNodeEdit() override;

    void OnAdd();
    void OnMove();
    void OnDelete();
    void OnRename();
    void Refill();

    QTreeWidget* Tree() const { return m_tree; }
    DialogTreeHost* Host() const { return m_host.get(); }
    QPushButton* Button(int id) const;

private:
    podcast::NodePtr selectedNode() const;
    // The busy test and the selected folder that every button starts with.
    bool begin();
    void onSelection();

    podcast::PodManagerPtr m_manager;
    podcast::NodePtr m_start;
    std::function<bool(const podcast::NodePtr&)> m_delete;
    std::shared_ptr<DialogTreeHost> m_host;
    QTreeWidget* m_tree = nullptr;
    std::unordered_map<int, QPushButton*> m_buttons;
};

class CDialogPodProperty : public QDialog {
    Q_OBJECT

public:
    CDialogPodProperty(podcast::PodManagerPtr manager, podcast::ChannelPtr channel, QWidget* parent = nullptr);
    ~CDialogPodProperty() override;

    void accept() override;
    QLineEdit* TitleEdit() const { return m_title; }
    shell::CTreeComboBox* FolderCombo() const { return m_combo; }
    DialogTreeHost* Host() const { return m_host.get(); }

private:
    podcast::PodManagerPtr m_manager;
    podcast::ChannelPtr m_channel;
    std::shared_ptr<DialogTreeHost> m_host;
    QLineEdit* m_title = nullptr;
    shell::CTreeComboBox* m_combo = nullptr;
};

class CDialogPodDownloadOPML : public QDialog {
    Q_OBJECT

public:
    CDialogPodDownloadOPML(podcast::PodManagerPtr manager, const QString& url, QWidget* parent = nullptr);
    ~CDialogPodDownloadOPML() override;

    void OnNext();
    int LastResult() const { return m_result; }
    QLineEdit* UrlEdit() const { return m_url; }
    QPushButton* NextButton() const { return m_next; }

    // The folder chooser that Next opens (tests answer it; null: cancelled).
    using FolderChooser = std::function<podcast::NodePtr()>;
    void SetFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }

protected:
    bool event(QEvent* e) override;

private:
    podcast::PodManagerPtr m_manager;
    FolderChooser m_chooser;
    int m_result = -100;
    QLineEdit* m_url = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace podcastviews
