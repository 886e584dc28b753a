/*
 * Shows a running device sync in a box and lets the user ask it to stop. Notify, on the sync's
 * thread, copies an event into a payload and posts it; OnMessage, on the UI thread, turns it into
 * label texts and bar movement. The bar runs from 0 to 10000, and a finished step is worth m_share
 * of it. Cancelling only sets a flag in the shared pack; the box closes when the finish message
 * reaches OnSyncFinished.
 */
#include "sync/views/sync_progress_dlg.h"

#include "core/language_manager.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace coreui {

namespace {

struct EventPayload {
    int event = 0;
    QString text;
    bool hasRecord = false;
};

} // namespace

SyncProgressDlg::SyncProgressDlg(devsync::SyncDataPack& pack, int share) : CBasicDialog(nullptr), m_share(share), m_pack(&pack)
{
    SetStyle(7);
    SetTitle(core::LoadText(32212));
    SetContent(QStringLiteral(" "));
    SetMainInstruction(core::LoadText(32213));
}

void SyncProgressDlg::OnDialogConstructed()
{
    CBasicDialog::OnDialogConstructed();
    if (QProgressBar* bar = progressBar()) {
        bar->setRange(0, 10000);
        bar->setValue(0);
    }
    // The finish message may have been handled before the box was up; the zero timer then repeats
    // the closing step once the event loop runs.
    if (m_finished)
        QTimer::singleShot(0, this, [this] { OnSyncFinished(); });
}

void SyncProgressDlg::Notify(int event, const devsync::SyncVariant* payload)
{
    if (event < 100)
        return;
    if (event == devsync::SYNC_EVENT_ALL_DONE) {
        handle().post(WM_SYNC_FINISHED);
        return;
    }
    // The text is copied here, on the sync's thread, so the UI thread works on the payload alone
    // and does not reach into the record.
    auto p = std::make_shared<EventPayload>();
    p->event = event;
    if (payload) {
        p->hasRecord = payload->record != nullptr;
        p->text = payload->record ? payload->record->GetTitle() : payload->text;
    }
    handle().post(WM_SYNC_EVENT, 0, 0, p);
}

platform::MsgResult SyncProgressDlg::OnMessage(const platform::Message& message)
{
    // Comes before the cancel test below, because a cancelled run must still close the box.
    if (message.id == WM_SYNC_FINISHED) {
        OnSyncFinished();
        return 0;
    }
    if (message.id != WM_SYNC_EVENT)
        return CBasicDialog::OnMessage(message);
    const auto* p = message.data<EventPayload>();
    if (!p)
        return 0;
    if (m_pack->IsCancelled()) {
        ShowCancelling();
        return 0;
    }
    switch (p->event) {
    case devsync::SYNC_EVENT_CHANNEL_START:
        if (p->hasRecord)
            show(core::LoadText(32214), p->text);
        break;
    case devsync::SYNC_EVENT_FILE:
        if (!p->text.isEmpty())
            show(core::LoadText(32215), p->text);
        break;
    case devsync::SYNC_EVENT_STEP_DONE:
        // Adds what the chunks have not covered yet. With a share of 2500 and 2498 already
        // advanced the bar moves by 2, so the step comes to exactly its share.
        if (QProgressBar* bar = progressBar())
            SetProgress(bar->value() + m_share - m_advanced);
        m_advanced = 0;
        break;
    case devsync::SYNC_EVENT_CHUNK: {
        // A chunk moves a thousandth of the share and stops short of the whole: a share of 2500
        // moves 2 at a time, up to 2498. Below 1000 the division gives 0, and only finished steps
        // move the bar.
        const int step = m_share / 1000;
        if (step != 0 && m_advanced + step < m_share) {
            if (QProgressBar* bar = progressBar())
                SetProgress(bar->value() + step);
            m_advanced += step;
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

void SyncProgressDlg::show(const QString& instruction, const QString& content)
{
    SetMainInstruction(instruction);
    SetContent(content);
    // The box is up: its labels follow.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->objectName() == QLatin1String("mainInstruction"))
            label->setText(instruction);
        else if (label->objectName() == QLatin1String("content"))
            label->setText(content);
    }
}

QString SyncProgressDlg::MainInstruction() const
{
    for (QLabel* label : findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("mainInstruction"))
            return label->text();
    return QString();
}

QString SyncProgressDlg::Content() const
{
    for (QLabel* label : findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("content"))
            return label->text();
    return GetContent();
}

void SyncProgressDlg::SetProgress(int position)
{
    if (QProgressBar* bar = progressBar())
        bar->setValue(std::clamp(position, 0, 10000));
}

void SyncProgressDlg::ShowCancelling()
{
    show(core::LoadText(32216), QStringLiteral(" "));
    SetProgress(10000);
}

void SyncProgressDlg::OnCancel()
{
    m_pack->SetCancel(true);
    ShowCancelling();
}

void SyncProgressDlg::OnButtonClicked(int id, bool& close)
{
    if (id == IDCANCEL_BUTTON || id == IDCANCEL_RESULT) {
        // Keeps the box up after Cancel; the sync's thread still has to notice the flag and report
        // its end.
        close = false;
        OnCancel();
        return;
    }
    CBasicDialog::OnButtonClicked(id, close);
}

void SyncProgressDlg::reject()
{
    // Escape and the close box ask the run to end; the box stays until it has.
    if (!m_finished)
        OnCancel();
}

void SyncProgressDlg::OnSyncFinished()
{
    m_finished = true;
    if (!IsConstructed() || !isVisible())
        return; // closes as soon as it is up
    SetProgress(10000);
    EndDialog(IDOK_BUTTON);
}

void InstallSyncProgressDialog()
{
    // Each sync gets a box of its own, and the returned pointer hands its ownership over.
    devsync::SetSyncProgressFactory([](devsync::SyncDataPack& pack, int share) -> std::unique_ptr<devsync::SyncProgressView> {
        return std::make_unique<SyncProgressDlg>(pack, share);
    });
}

} // namespace coreui
