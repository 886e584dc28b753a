// "Contents of My Podcast Channels": where the podcast store and the episodes live, what they
// use and what is free on their drives, and how many channels, items and downloaded files the
// store holds. Two size workers sum the folders; a worker still walking when the dialog goes is
// detached and its reports are dropped.
#pragma once

#include "platform/messages.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "ui/disk_info_thread.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;

namespace podcastviews {

class CDialogPodDir : public QDialog {
    Q_OBJECT

public:
    CDialogPodDir(podcast::PodManagerPtr manager, QWidget* parent = nullptr);
    ~CDialogPodDir() override;

    void OnInitDialog();
    void OnOpenDirectory();
    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);
    // Stops both workers (each at most 3 s); runs on every close.
    void Shutdown();

    struct Folder {
        QLineEdit* path = nullptr;
        QLabel* used = nullptr;
        QLabel* available = nullptr;
        shell::DiskSizeRecord size;
        std::shared_ptr<shell::CDiskInfoThread> worker;
    };
    const Folder& PodcastFolder() const { return m_folders[0]; }
    const Folder& EpisodeFolder() const { return m_folders[1]; }
    QString ChannelsText() const;
    QString ItemsText() const;
    QString FilesText() const;

public slots:
    void done(int result) override;

private:
    podcast::PodManagerPtr m_manager;
    Folder m_folders[2];
    QLabel* m_channels = nullptr;
    QLabel* m_items = nullptr;
    QLabel* m_files = nullptr;
    bool m_started = false;
    bool m_shutDown = false;
    std::unique_ptr<platform::Receiver> m_receiver;
};

} // namespace podcastviews
