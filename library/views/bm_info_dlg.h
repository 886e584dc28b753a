// "Contents of My Clipped Documents": where the library is stored, how many folders and
// documents RPT.db holds, and the disk space the library folder takes and has left. The size is
// summed by the folder-size worker while the box is open; closing during the walk lets the
// worker stop at its next file first.
#pragma once

#include "platform/messages.h"
#include "ui/disk_info_thread.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace libraryviews {

class CBMInfoDlg : public QDialog {
    Q_OBJECT

public:
    explicit CBMInfoDlg(QWidget* parent = nullptr);
    ~CBMInfoDlg() override;

    int DoModal();
    void OnInitDialog();
    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);

    QString PathText() const;
    QString FoldersText() const;
    QString DocumentsText() const;
    QString UsedText() const;
    QString AvailableText() const;
    int WalkState() const { return m_size.state.load(); }
    std::shared_ptr<shell::CDiskInfoThread> Worker() const { return m_worker; }

public slots:
    void done(int result) override;

private:
    void shutdown();

    shell::DiskSizeRecord m_size;
    std::shared_ptr<shell::CDiskInfoThread> m_worker;
    std::unique_ptr<platform::Receiver> m_receiver;
    bool m_filled = false;
    bool m_closing = false;
    QLineEdit* m_path = nullptr;
    QLabel* m_folders = nullptr;
    QLabel* m_documents = nullptr;
    QLabel* m_used = nullptr;
    QLabel* m_available = nullptr;
    QPushButton* m_exit = nullptr;
};

} // namespace libraryviews
