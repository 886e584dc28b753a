// "Mobile Sync Settings": the Sync settings group on six tabs (the device and its reserved
// space; what a sync copies of news, watches, podcasts, playlists and the library), and the
// device space look-up of the device tab. A page stores its controls only once something on it
// was changed; OK and Apply then save the groups, Cancel stores nothing.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace devsync {
class Remoter;
}

namespace coreui {

class CDialogSyncSetup;

// The library's file kinds and their list labels, both ways; an unknown text gives "".
QString FileKindToLabel(const QString& kind);
QString LabelToFileKind(const QString& label);
// The list item whose text begins with `prefix` (-1: none).
int FindItemBeginning(const QComboBox* combo, const QString& prefix);

class SyncSetupPage : public QWidget {
    Q_OBJECT

public:
    explicit SyncSetupPage(CDialogSyncSetup* owner);
    bool IsChanged() const { return m_changed; }
    // Writes the page's settings (memory only; the dialog saves the groups).
    virtual void OnOK() = 0;

protected:
    // Any click or list change: the page is changed and Apply enabled.
    void SetChanged();
    void watch(QCheckBox* box);
    void watch(QRadioButton* button);
    void watch(QComboBox* combo);
    QCheckBox* checkBox(int id, int textId);
    QComboBox* list(int id, const QStringList& items);
    QLabel* label(int id, int textId);

    CDialogSyncSetup* m_owner;
    bool m_changed = false;
};

// The device tab: the device kind (hidden: only Android devices connect here) and the reserve.
class CDialogSyncSetupDevice : public SyncSetupPage {
    Q_OBJECT

public:
    explicit CDialogSyncSetupDevice(CDialogSyncSetup* owner);
    void OnOK() override;
    // Button 1218.
    void OnCheckDeviceSpace();
    int SelectedReserve() const;

    // Tests make the transports (a fake device) in place of the sync manager.
    using RemoterFactory = std::function<std::unique_ptr<devsync::Remoter>(int kind)>;
    static void SetRemoterFactory(RemoterFactory factory);

private:
    QGroupBox* m_group = nullptr;      // 1213
    QRadioButton* m_wince = nullptr;   // 1214
    QRadioButton* m_android = nullptr; // 1215
    QComboBox* m_reserve = nullptr;    // 1217
    QPushButton* m_check = nullptr;    // 1218
};

// The news and the watch tabs: one layout over the two groups of settings.
class CDialogSyncSetupRSS : public SyncSetupPage {
    Q_OBJECT

public:
    // `watches`: the watch settings in place of the news ones.
    CDialogSyncSetupRSS(CDialogSyncSetup* owner, bool watches = false);
    void OnOK() override;

protected:
    void onDoNotSync();
    void addCriteria(QGridLayout* grid, int& row);

    bool m_watches;
    QLabel* m_countLabel = nullptr; // 1232
    QComboBox* m_count = nullptr;   // 1227
    QCheckBox* m_byDay = nullptr;   // 1228
    QComboBox* m_days = nullptr;    // 1229
    QCheckBox* m_notSync = nullptr; // 1221
};

class CDialogSyncSetupWatch : public CDialogSyncSetupRSS {
    Q_OBJECT

public:
    explicit CDialogSyncSetupWatch(CDialogSyncSetup* owner) : CDialogSyncSetupRSS(owner, true) {}
};

class CDialogSyncSetupPOD : public CDialogSyncSetupRSS {
    Q_OBJECT

public:
    explicit CDialogSyncSetupPOD(CDialogSyncSetup* owner);
    void OnOK() override;

private:
    QCheckBox* m_bySize = nullptr; // 1211
    QComboBox* m_size = nullptr;   // 1212
};

class CDialogSyncSetupPlaylist : public SyncSetupPage {
    Q_OBJECT

public:
    explicit CDialogSyncSetupPlaylist(CDialogSyncSetup* owner);
    void OnOK() override;

private:
    QLabel* m_ratingLabel = nullptr; // 1231
    QComboBox* m_rating = nullptr;   // 1225
    QCheckBox* m_notSync = nullptr;  // 1221
};

class CDialogSyncSetupLibrary : public SyncSetupPage {
    Q_OBJECT

public:
    explicit CDialogSyncSetupLibrary(CDialogSyncSetup* owner);
    void OnOK() override;

private:
    QLabel* m_kindLabel = nullptr; // 1230
    QComboBox* m_kind = nullptr;   // 1223
    QCheckBox* m_notSync = nullptr; // 1221
};

class CDialogSyncSetup : public QDialog {
    Q_OBJECT

public:
    explicit CDialogSyncSetup(QWidget* parent = nullptr);
    int DoModal() { return exec(); }
    QTabWidget* Tabs() const { return m_tabs; }
    SyncSetupPage* Page(int index) const { return m_pages[index]; }
    QPushButton* ApplyButton() const { return m_apply; }
    void EnableApply() const;
    // Stores the changed pages and saves the settings; a file that cannot be written is said
    // so, the values staying in effect (false then).
    bool OnApply();

public slots:
    void accept() override;

private:
    QTabWidget* m_tabs = nullptr; // in place of 1100
    SyncSetupPage* m_pages[6] = {};
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr; // 281
};

// "Check Device Space": the reserved and total, and the free megabytes (red when the reserve
// exceeds what is free).
class CDialogSyncStorageLookUp : public QDialog {
    Q_OBJECT

public:
    CDialogSyncStorageLookUp(std::uint64_t totalBytes, std::uint64_t freeBytes, int reservePercent, QWidget* parent = nullptr);
    int DoModal() { return exec(); }
    QString ReservedText() const;
    QString FreeText() const;
    bool FreeInRed() const { return m_red; }

private:
    QLabel* m_reserved = nullptr; // 1238
    QLabel* m_free = nullptr;     // 1235
    bool m_red = false;
};

} // namespace coreui
