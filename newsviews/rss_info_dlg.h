// "Contents of My News Channels": where the news store lives, how many channels, items,
// watches and watch items it holds (and how many are preloaded), the live preload progress,
// and the disk space of the news data folder.
#pragma once

#include "news/preload_info_center.h"
#include "platform/messages.h"
#include "ui/disk_info_thread.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace newsviews {

// "%s  MB  " of a byte count: three truncated decimals in the separators of the language.
QString MegabytesText(std::uint64_t bytes, int langId);
// A count as the dialog shows it: "%u" in the language's separators; one the store could not
// deliver (negative) shows 0.
QString CountText(int count, int langId);

class CrssInfoDlg : public QDialog {
    Q_OBJECT

public:
    explicit CrssInfoDlg(QWidget* parent = nullptr);
    ~CrssInfoDlg() override;

    int DoModal();
    void OnInitDialog();
    void FillNumbers();

    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);

    // The texts, for tests and renders.
    QString PathText() const;
    QString ChannelsText() const;
    QString NewsText() const;
    QString WatchesText() const;
    QString WatchNewsText() const;
    QString UsedText() const;
    QString AvailableText() const;
    QString PreloadTotalText() const;
    QString PreloadWaitingText() const;
    QString PreloadCompletedText() const;
    std::shared_ptr<shell::CDiskInfoThread> Worker() const { return m_worker; }

    // Stops the worker (at most 3 s) and leaves the preload centre; runs on every close.
    void Shutdown();

public slots:
    void done(int result) override;

private:
    class Listener;
    void showProgress(int total, int waiting, int completed);

    std::shared_ptr<shell::CDiskInfoThread> m_worker;
    shell::DiskSizeRecord m_size;
    bool m_filled = false;
    bool m_shutDown = false;
    std::unique_ptr<Listener> m_listener;
    std::unique_ptr<platform::Receiver> m_receiver;

    QLineEdit* m_path = nullptr;
    QLabel* m_channels = nullptr;
    QLabel* m_news = nullptr;
    QLabel* m_watches = nullptr;
    QLabel* m_watchNews = nullptr;
    QLabel* m_waiting = nullptr;
    QLabel* m_completed = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_used = nullptr;
    QLabel* m_available = nullptr;
    QPushButton* m_exit = nullptr;
};

} // namespace newsviews
