// The single purge dialogs: "Purge RSS News" (channels) and "Purge Watch News" (watches). They
// run the purge sheet's purges, preselect their lists from the settings, and close after one
// purge.
#pragma once

#include "newsviews/purge_runner.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace shell {
class CColorButton;
}

namespace newsviews {

class CDialogClearNews : public QDialog {
    Q_OBJECT

public:
    void SetContext(PurgeContext context) { m_context = std::move(context); }
    int DoModal();
    void OnInitDialog();

    // The radios and the condition boxes, as the dialog's own handlers toggle them.
    void OnScope(bool selected);
    void OnCondition(bool days);
    // Takes the values, purges, and closes with IDOK (also after an error box).
    void OnOK();

    bool SelectedScope() const { return m_selected; }
    bool ByDays() const { return m_byDays; }
    bool ByCount() const { return m_byCount; }
    int DaysValue() const;
    int CountValue() const;
    int LastOutcome() const { return m_outcome; }

    QComboBox* DaysList() const { return m_daysList; }
    QComboBox* CountList() const { return m_countList; }
    QPushButton* OkButton() const;

protected:
    CDialogClearNews(bool watches, QWidget* parent);
    virtual int Purge(bool selectedScope, int days, int count) = 0;

    PurgeContext m_context;

private:
    void applyChecks();

    const bool m_watches;
    bool m_selected = true;
    bool m_byDays = false;
    bool m_byCount = false;
    int m_outcome = PURGE_NOT_RUN;
    shell::CColorButton* m_selectedRadio = nullptr;
    shell::CColorButton* m_everythingRadio = nullptr;
    shell::CColorButton* m_daysBox = nullptr;
    shell::CColorButton* m_countBox = nullptr;
    shell::CColorButton* m_ok = nullptr;
    shell::CColorButton* m_cancel = nullptr;
    QComboBox* m_daysList = nullptr;
    QComboBox* m_countList = nullptr;
};

class CDialogRss11 : public CDialogClearNews {
    Q_OBJECT
public:
    explicit CDialogRss11(QWidget* parent = nullptr) : CDialogClearNews(false, parent) {}
    int PurgeChannelNews(bool selectedScope, int days, int count);

protected:
    int Purge(bool selectedScope, int days, int count) override { return PurgeChannelNews(selectedScope, days, count); }
};

class CDialogRss12 : public CDialogClearNews {
    Q_OBJECT
public:
    explicit CDialogRss12(QWidget* parent = nullptr) : CDialogClearNews(true, parent) {}
    int PurgeWatchNews(bool selectedScope, int days, int count);

protected:
    int Purge(bool selectedScope, int days, int count) override { return PurgeWatchNews(selectedScope, days, count); }
};

// The preselected positions from the settings.
int ChannelDaysPosition(int maxAge);
int ChannelCountPosition(int maxAmount);
int WatchDaysPosition(int maxAge);
int WatchCountPosition(int maxAmount);

} // namespace newsviews
