// The progress box of a device sync: the channel or file being copied and a bar over the whole
// run, with a Cancel that asks the run to end and keeps the box up until it has.
#pragma once

#include "sync/sync_manager.h"
#include "ui/basic_dialog.h"

namespace coreui {

class SyncProgressDlg : public CBasicDialog, public devsync::SyncProgressView {
    Q_OBJECT

public:
    static constexpr std::uint32_t WM_SYNC_FINISHED = 2305;
    static constexpr std::uint32_t WM_SYNC_EVENT = 0x8000 + 2306; // ours: an event, shown on the UI thread

    SyncProgressDlg(devsync::SyncDataPack& pack, int share);

    // On the sync's thread.
    void Notify(int event, const devsync::SyncVariant* payload) override;
    int RunModal() override { return DoModal(); }

    void SetProgress(int position);
    void ShowCancelling();
    QString MainInstruction() const;
    QString Content() const;

public slots:
    void reject() override;

protected:
    void OnDialogConstructed() override;
    void OnButtonClicked(int id, bool& close) override;
    platform::MsgResult OnMessage(const platform::Message& message) override;
    void OnCancel();
    void OnSyncFinished();

private:
    void show(const QString& instruction, const QString& content);
    int m_share = 10000;
    int m_advanced = 0;
    devsync::SyncDataPack* m_pack = nullptr;
    bool m_finished = false;
};

// Makes the manager show this box for every sync of the program.
void InstallSyncProgressDialog();

// Installs the box for as long as it lives (whoever starts the UI holds one); the manager's
// headless wait comes back when it goes.
class ScopedSyncProgressDialog {
public:
    ScopedSyncProgressDialog() { InstallSyncProgressDialog(); }
    ~ScopedSyncProgressDialog() { devsync::SetSyncProgressFactory(nullptr); }
    ScopedSyncProgressDialog(const ScopedSyncProgressDialog&) = delete;
    ScopedSyncProgressDialog& operator=(const ScopedSyncProgressDialog&) = delete;
};

} // namespace coreui
