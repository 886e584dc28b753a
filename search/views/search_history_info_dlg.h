// "Contents of My Search Results": where the search history lives, how many searches are
// saved, the disk space its folder takes (summed by the folder walker while the box is open)
// and the space left on its drive.
#pragma once

#include "platform/messages.h"
#include "ui/disk_info_thread.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace searchviews {

// n / 1048576 with three truncated decimals, no separators: "1.500".
QString PlainMegabytes(std::uint64_t bytes);
// The same in the UI language's separators, then "  MB  ".
QString FormattedMegabytes(std::uint64_t bytes, int langId);

class CSearchHistoryInfoDlg : public QDialog {
    Q_OBJECT

public:
    // `savedSearches`: the history pane's count of saved searches.
    explicit CSearchHistoryInfoDlg(int savedSearches, QWidget* parent = nullptr);
    ~CSearchHistoryInfoDlg() override;

    int DoModal();
    void OnInitDialog();

    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);
    // Exit (button 1) and Cancel: at once after the walk, else once the walker stopped.
    void OnExit();
    void OnCancel();
    void reject() override { OnCancel(); }

    QString PathText() const;
    QString CountText() const;
    QString UsedText() const;
    QString AvailableText() const;
    int WalkState() const;
    std::shared_ptr<shell::CDiskInfoThread> Worker() const { return m_worker; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void shutdown();

    int m_savedSearches = 0;
    // Shared with the walker; it outlives the dialog while the walker may still hold it.
    std::shared_ptr<shell::DiskSizeRecord> m_size;
    std::shared_ptr<shell::CDiskInfoThread> m_worker;
    bool m_filled = false;
    int m_closeRequest = 0; // 1 Exit, 2 Cancel, asked while walking
    bool m_shutDown = false;
    std::unique_ptr<platform::Receiver> m_receiver;

    QLineEdit* m_path = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_used = nullptr;
    QLabel* m_available = nullptr;
    QPushButton* m_exit = nullptr;
};

} // namespace searchviews
