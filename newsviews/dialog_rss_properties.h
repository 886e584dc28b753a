// "News Properties": the news settings (refresh at start, update notices, the automatic refresh
// period, offline reading, the keep limits of channel and watch news) on two tab pages. OK and
// Apply write both pages, save the settings and re-arm the main window's refresh timer when the
// period changed. A list the user left alone keeps the stored value, also one outside its list.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace newsviews {

// What the sheet asks of the main window when the period changed: kill its timer, count the
// period from now and arm it again when the period is above 0.
class RefreshTimerOwner {
public:
    virtual ~RefreshTimerOwner() = default;
    virtual void RearmRefreshTimer() = 0;
};

// The list positions of the sheet's combos and the values they stand for.
int IndexToUpdateInterval(int index);
int UpdateIntervalToIndex(int minutes);
// -1 for a value that the list does not hold (no selection then).
int NewsAgeToIndex(int days);
int NewsAmountToIndex(int amount);
int WatchAgeToIndex(int days);
int IndexToNewsAge(int index);
int IndexToNewsAmount(int index);
int IndexToWatchAge(int index);

class CDialogRssProperties : public QDialog {
    Q_OBJECT

public:
    CDialogRssProperties(QWidget* parent, RefreshTimerOwner* timerOwner);
    ~CDialogRssProperties() override;

    void OnOK();
    void OnApply();
    // Both pages into the settings, saved; the timer re-armed when the period changed.
    void ApplySettings();

    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* ApplyButton() const { return m_apply; }
    QComboBox* PeriodCombo() const { return m_period; }
    QComboBox* AgeCombo() const { return m_age; }
    QComboBox* AmountCombo() const { return m_amount; }
    QComboBox* WatchAgeCombo() const { return m_watchAge; }
    QComboBox* WatchAmountCombo() const { return m_watchAmount; }
    QCheckBox* RefreshAtStartBox() const { return m_refreshAtStart; }
    QCheckBox* NoticeBox() const { return m_notice; }
    QRadioButton* PreloadYes() const { return m_preloadYes; }
    QRadioButton* PreloadNo() const { return m_preloadNo; }
    QCheckBox* AskAtStartBox() const { return m_askAtStart; }
    QCheckBox* PurgeAtStartBox() const { return m_purgeAtStart; }

private:
    void changed();
    // The value a combo stands for: its position's value once the user chose one, else the
    // stored value.
    static int comboValue(const QComboBox* combo, int stored, const std::function<int(int)>& fromIndex);

    RefreshTimerOwner* m_timerOwner;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_apply = nullptr;
    QCheckBox* m_refreshAtStart = nullptr;
    QCheckBox* m_notice = nullptr;
    QComboBox* m_period = nullptr;
    QRadioButton* m_preloadYes = nullptr;
    QRadioButton* m_preloadNo = nullptr;
    QCheckBox* m_askAtStart = nullptr;
    QCheckBox* m_purgeAtStart = nullptr;
    QComboBox* m_age = nullptr;
    QComboBox* m_amount = nullptr;
    QComboBox* m_watchAge = nullptr;
    QComboBox* m_watchAmount = nullptr;
};

} // namespace newsviews
