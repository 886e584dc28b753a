// "Purge Data": a sheet of three pages (channel news, watch news, podcast items), each with a
// scope and one or two conditions. OK purges with the shown page's settings and leaves the
// sheet open; Exit closes it.
#pragma once

#include "newsviews/purge_runner.h"

#include <QDialog>
#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace newsviews {

// The controls every page has, in the same roles.
class CPurgePage : public QWidget {
    Q_OBJECT

public:
    enum Kind : int { PAGE_CHANNELS = 0, PAGE_WATCHES = 1, PAGE_PODCASTS = 2 };

    CPurgePage(int kind, QWidget* parent);

    int PageKind() const { return m_kind; }
    bool HasCondition() const;
    bool SelectedScope() const;
    // The chosen values where their box is checked, else 0.
    int Days() const;
    int Count() const;

    QRadioButton* selectedRadio = nullptr;
    QRadioButton* everythingRadio = nullptr;
    QCheckBox* byDays = nullptr;
    QComboBox* daysList = nullptr;
    QCheckBox* byCount = nullptr;
    QComboBox* countList = nullptr;
    QCheckBox* purgeDownloaded = nullptr; // podcasts
    QCheckBox* deleteFiles = nullptr;     // podcasts

signals:
    void conditionsChanged();

protected:
    void showEvent(QShowEvent* e) override;

private:
    int m_kind;
};

class CDialogPurgeProperties01 : public CPurgePage {
    Q_OBJECT
public:
    explicit CDialogPurgeProperties01(QWidget* parent) : CPurgePage(PAGE_CHANNELS, parent) {}
    int PurgeChannelNews(const PurgeContext& context);
};

class CDialogPurgeProperties02 : public CPurgePage {
    Q_OBJECT
public:
    explicit CDialogPurgeProperties02(QWidget* parent) : CPurgePage(PAGE_WATCHES, parent) {}
    int PurgeWatchNews(const PurgeContext& context);
};

class CDialogPurgeProperties03 : public CPurgePage {
    Q_OBJECT
public:
    explicit CDialogPurgeProperties03(QWidget* parent) : CPurgePage(PAGE_PODCASTS, parent) {}
    // Nothing while the program has no podcast frame.
    int PurgePodcastItems(const PurgeContext& context);
};

class CDialogPurgeProperties : public QDialog {
    Q_OBJECT

public:
    explicit CDialogPurgeProperties(QWidget* parent = nullptr);
    ~CDialogPurgeProperties() override;

    void SetContext(PurgeContext context) { m_context = std::move(context); }
    int DoModal();
    void OnInitDialog();
    // Runs the shown page's purge; the sheet stays open. The outcome (PurgeOutcome), or
    // PURGE_NOT_RUN for the podcast page.
    int OnOK();

    QTabWidget* Tabs() const { return m_tabs; }
    CDialogPurgeProperties01* ChannelPage() const { return m_channels; }
    CDialogPurgeProperties02* WatchPage() const { return m_watches; }
    CDialogPurgeProperties03* PodcastPage() const { return m_podcasts; }
    QPushButton* OkButton() const { return m_ok; }

private:
    void updateOk();

    PurgeContext m_context;
    QTabWidget* m_tabs = nullptr;
    CDialogPurgeProperties01* m_channels = nullptr;
    CDialogPurgeProperties02* m_watches = nullptr;
    CDialogPurgeProperties03* m_podcasts = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_exit = nullptr;
};

// The choices of the drop-down lists.
QList<int> PurgeDayChoices(int pageKind);
QList<int> PurgeCountChoices();

} // namespace newsviews
