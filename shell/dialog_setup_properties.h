// "Options": the settings the user is meant to change, on four pages (General, News, Podcast,
// Search) in a tab control. A page stores its controls only when it was changed; OK and Apply
// then save every settings group; Cancel stores nothing.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace shell {

class CDialogSetupProperties;

// What the four pages share: the sheet's reference and the modified flag.
class SetupPage : public QWidget {
    Q_OBJECT

public:
    explicit SetupPage(CDialogSetupProperties* sheet);
    bool IsModified() const { return m_modified; }
    // Marks the page changed and enables the sheet's Apply.
    void SetModified();
    virtual void Store() = 0;
    virtual void RestoreDefaults() = 0;

protected:
    CDialogSetupProperties* m_sheet;
    bool m_modified = false;
};

// "General": update notice, database compaction, the default subscription program, the
// browser switches.
class CDialogSetupProperties01 : public SetupPage {
    Q_OBJECT

public:
    explicit CDialogSetupProperties01(CDialogSetupProperties* sheet);
    void Store() override;
    void RestoreDefaults() override;
    // Button 1247: starts zemtuconfig to register the program; independent of OK and Apply.
    void OnSetDefaultProgram();

private:
    QCheckBox* m_notice = nullptr;      // 1153
    QCheckBox* m_usageData = nullptr;   // SendUsageData, off unless the user says so
    QComboBox* m_reorganize = nullptr;  // 1241
    QCheckBox* m_compressNow = nullptr; // 1242
    QCheckBox* m_emulation = nullptr;   // 1250
    QCheckBox* m_gpu = nullptr;         // 1251
};

// "News": refresh at start, refresh interval, offline preloading, items kept per channel.
class CDialogSetupProperties02 : public SetupPage {
    Q_OBJECT

public:
    explicit CDialogSetupProperties02(CDialogSetupProperties* sheet);
    void Store() override;
    void RestoreDefaults() override;

private:
    QCheckBox* m_refreshAtStart = nullptr; // 1070
    QComboBox* m_interval = nullptr;       // 1101
    QRadioButton* m_preloadYes = nullptr;  // 1105
    QRadioButton* m_preloadNo = nullptr;   // 1104
    QComboBox* m_keep = nullptr;           // 1049
};

// "Podcast": refresh at start, resumed downloads, interval, parallel downloads, items kept,
// purge of downloaded news and files.
class CDialogSetupProperties04 : public SetupPage {
    Q_OBJECT

public:
    explicit CDialogSetupProperties04(CDialogSetupProperties* sheet);
    void Store() override;
    void RestoreDefaults() override;

private:
    QCheckBox* m_refreshAtStart = nullptr; // 1071
    QCheckBox* m_autoDownload = nullptr;   // 1170
    QComboBox* m_interval = nullptr;       // 1101
    QComboBox* m_downloads = nullptr;      // 1104
    QComboBox* m_keep = nullptr;           // 1049
    QCheckBox* m_purgeNews = nullptr;      // 1192
    QCheckBox* m_deleteFiles = nullptr;    // 1188
};

// "Search": the display order of the engines' results of the four categories.
class CDialogSetupProperties05 : public SetupPage {
    Q_OBJECT

public:
    explicit CDialogSetupProperties05(CDialogSetupProperties* sheet);
    void Store() override;
    void RestoreDefaults() override;

private:
    QComboBox* m_web = nullptr;  // 32970
    QComboBox* m_news = nullptr; // 35235
    QComboBox* m_blog = nullptr; // 35236
    QComboBox* m_feed = nullptr; // 35237
};

class CDialogSetupProperties : public QDialog {
    Q_OBJECT

public:
    explicit CDialogSetupProperties(QWidget* parent = nullptr);

    int DoModal() { return exec(); }
    QPushButton* ApplyButton() const { return m_apply; }
    QTabWidget* Tabs() const { return m_tabs; }
    SetupPage* Page(int index) const { return m_pages[index]; }
    // Without the Podcast workspace its page is greyed, its tab saying why.
    void SetPodcastAvailable(bool available);

    // Stores the changed pages and saves all groups; a settings file that cannot be written is
    // said so, the values staying in effect. False then.
    bool OnApply();

public slots:
    void accept() override;

private:
    QTabWidget* m_tabs = nullptr; // in place of 1100
    SetupPage* m_pages[4] = {};
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr; // 281
};

// Fills a keep combo ("Unlimited" and the numbers) and selects the stored count: "Unlimited"
// below 1, else the first entry that begins with its decimal text (none for 7).
void FillKeepCombo(QComboBox* combo, int maxAmount);
// The count of a keep combo: 0 for "Unlimited" or no selection, else the entry's number.
int KeepComboValue(const QComboBox* combo);
// Writes the four engine orders from their combos, has the meta-search reload its options, and
// re-sorts open results when any order changed (the options sheet and the search properties).
void StoreSearchOrders(QComboBox* web, QComboBox* news, QComboBox* blog, QComboBox* feed);
// Fills an interval combo and selects the stored minutes.
void FillIntervalCombo(QComboBox* combo, int minutes);

} // namespace shell
