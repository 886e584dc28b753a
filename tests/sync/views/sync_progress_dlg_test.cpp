// The sync's progress box: the channel and the file being copied, the bar over the run, a
// Cancel that asks the run to end while the box stays up, and the close at the run's end.
#include "sync/views/sync_progress_dlg.h"

#include "core/language_manager.h"
#include "tests/ui/dialog_driver.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

using coreui::SyncProgressDlg;
using namespace devsync;

namespace {

// Runs on the box's thread after every event posted before it.
template <class F>
void then(QObject* box, F f)
{
    QMetaObject::invokeMethod(box, f, Qt::QueuedConnection);
}

} // namespace

TEST(SyncProgressDialog, ShowsEachStepKeepsCancellingAndClosesAtTheEnd)
{
    SyncDataPack pack;
    for (const char* t : {"Alpha", "Beta", "Gamma"}) {
        auto r = std::make_unique<SyncChannel>(SYNC_KIND_NEWS_CHANNEL);
        r->SetTitle(QLatin1String(t));
        // The pack owns the channel from here on; the record pointers handed out below stay valid
        // only while the pack lives.
        pack.AddChannel(std::move(r));
    }
    // Saving a picture does not create missing folders, so the folder must exist before the grab
    // further down.
    QDir().mkpath(QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots"));
    // Integer division gives each of the three channels 3333 of the bar's 10000.
    SyncProgressDlg box(pack, 10000 / 3);
    const auto record = [&](int i) {
        SyncVariant v;
        v.record = pack.NewsChannels().at(i).get();
        return v;
    };
    const auto text = [](const char* t) {
        SyncVariant v;
        v.text = QLatin1String(t);
        return v;
    };
    QStringList seen;
    const auto snapshot = [&] {
        seen << QStringLiteral("%1|%2|%3|%4").arg(box.MainInstruction(), box.Content()).arg(box.progressBar()->value()).arg(box.isVisible());
    };
    // Queued before RunModal, so it first runs inside the modal loop, with the box already
    // visible. Each stage queues the next one, so a snapshot comes after whatever the previous
    // stage's Notify calls posted. The by-reference captures hold because RunModal keeps this
    // function's locals alive.
    then(&box, [&] {
        snapshot();
        SyncVariant v = record(0);
        box.Notify(SYNC_EVENT_CHANNEL_START, &v);
        box.Notify(SYNC_EVENT_STEP_DONE, nullptr);
        then(&box, [&] {
            snapshot();
            SyncVariant f = text("Episode one"), empty = text("");
            box.Notify(SYNC_EVENT_FILE, &f);
            box.Notify(SYNC_EVENT_FILE, &empty); // changes nothing
            for (int i = 0; i < 5; ++i)
                box.Notify(SYNC_EVENT_CHUNK, nullptr);
            then(&box, [&] {
                snapshot();
                box.button(coreui::CBasicDialog::IDCANCEL_BUTTON)->click();
                // Taken in the same call as the click: the cancelling text and the full bar must
                // show at once.
                snapshot();
                SyncVariant b = record(1);
                // A channel starting after Cancel must not replace the cancelling text, so the
                // last two rows are equal.
                box.Notify(SYNC_EVENT_CHANNEL_START, &b);
                then(&box, [&] {
                    snapshot();
                    EXPECT_TRUE(box.grab().save(QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots/sync_progress_cancelling.png")));
                    // Ends RunModal; Cancel alone leaves the box up.
                    box.Notify(SYNC_EVENT_ALL_DONE, nullptr);
                });
            });
        });
    });
    // The result is OK even after Cancel, which shows only in the pack's flag.
    EXPECT_EQ(box.RunModal(), coreui::CBasicDialog::IDOK_BUTTON);
    EXPECT_TRUE(pack.IsCancelled());
    const QString cancelling = core::LoadText(32216);
    // The bar goes from 0 to 3333 with one finished step, then five chunks add 3 each, making
    // 3348.
    EXPECT_EQ(seen, (QStringList{
                        QStringLiteral("%1| |0|1").arg(core::LoadText(32213)),
                        QStringLiteral("%1|Alpha|3333|1").arg(core::LoadText(32214)),
                        QStringLiteral("%1|Episode one|3348|1").arg(core::LoadText(32215)),
                        QStringLiteral("%1| |10000|1").arg(cancelling),
                        QStringLiteral("%1| |10000|1").arg(cancelling),
                    }));
    EXPECT_EQ(box.windowTitle(), core::LoadText(32212));
}
