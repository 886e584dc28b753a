// OPML into the news tree: the address dialog (or its hidden form for a file the user chose),
// the choice of the target folder, the progress window and the worker that runs the store's
// import (operations 1135 and 1136). The worker takes the address and the folder by value; the
// done message carries the imported folder, which the UI thread inserts into the channel tree.
#pragma once

#include "platform/messages.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>

class QEventLoop;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace news {
class RSSFolders;
}

namespace coreui {
class RssPrebuiltItems;
}

namespace newsviews {

class CViewRssTree;

enum OpmlDialogMessage : std::uint32_t {
    WM_OPML_DOWNLOAD_DONE = 0x0400 + 29, // 1053: lParam the import's answer, payload the result
    WM_IMPORT_PROGRESS = 0x0400 + 30,    // 1054: lParam the percentage
};

// "Import Failed" text of an import's answer.
QString OpmlImportFailureText(int answer);

class CDialogRssProgress : public QDialog {
    Q_OBJECT

public:
    explicit CDialogRssProgress(QWidget* parent = nullptr);
    ~CDialogRssProgress() override;

    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);
    QProgressBar* Bar() const { return m_bar; }
    QString LabelText() const;

public slots:
    // Esc hides the window; the import goes on and its done message closes it.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void setPercent(int percent);
    QProgressBar* m_bar = nullptr;
    QLabel* m_label = nullptr;
    std::unique_ptr<platform::Receiver> m_receiver;
};

class CDialogRssImportNode : public QDialog {
    Q_OBJECT

public:
    CDialogRssImportNode(CViewRssTree* tree, QWidget* parent = nullptr);
    ~CDialogRssImportNode() override;

    news::RSSFolders* ChosenFolder() const { return m_chosen; }
    QTreeWidget* Tree() const { return m_treeCtrl; }
    void OnOK();

private:
    news::RSSFolders* m_chosen = nullptr;
    QTreeWidget* m_treeCtrl = nullptr;
};

class CDialogRssDownloadOPML : public QDialog {
    Q_OBJECT

public:
    // `hidden` 1: the import of `address` (a file path) starts at once and the dialog never shows.
    CDialogRssDownloadOPML(const QString& address, QWidget* parent, int hidden, CViewRssTree* tree);
    ~CDialogRssDownloadOPML() override;

    void SetTargetFolder(news::RSSFolders* folder) { m_folder = folder; }
    int DoModal();

    void OnNext();
    // Starts the import into the target folder; false when one runs already.
    bool StartImport(const QString& address);
    bool IsImporting() const { return m_importing; }

    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);

    // The folder chooser that Next runs (tests answer it).
    using FolderChooser = std::function<news::RSSFolders*()>;
    void SetFolderChooserForTesting(FolderChooser chooser) { m_chooser = std::move(chooser); }

    QLineEdit* AddressEdit() const { return m_address; }
    QPushButton* NextButton() const { return m_next; }
    CDialogRssProgress* Progress() const { return m_progress; }
    // The last import: its answer and the folder it made (null when none).
    int LastAnswer() const { return m_lastAnswer; }
    news::RSSFolders* ImportedFolder() const { return m_imported; }

public slots:
    void reject() override;

protected:
    bool event(QEvent* e) override;

private:
    QString m_addressText;
    int m_hidden;
    QPointer<CViewRssTree> m_tree;
    news::RSSFolders* m_folder = nullptr;
    bool m_importing = false;
    int m_lastAnswer = 0;
    news::RSSFolders* m_imported = nullptr;
    QPointer<CDialogRssProgress> m_progress;
    // The imported folder's child items, made while the store writes the folder.
    std::unique_ptr<coreui::RssPrebuiltItems> m_prebuilt;
    QEventLoop* m_hiddenLoop = nullptr;
    FolderChooser m_chooser;
    std::unique_ptr<platform::Receiver> m_receiver;

    QLineEdit* m_address = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace newsviews
