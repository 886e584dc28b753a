// The status bar under the browser and editor panes: the browser's status text, the page-load
// progress, the feed button (lit when the page offers feeds) and the refresh notice button,
// with the tooltips of its buttons. Panes, left to right: 0 the text, then the feed indicator
// (22 pixels) unless the bar has none, then the progress indicator (100 pixels).
// UpdateMaximizeCaption names the maximise command of a pane's toolbar.
#pragma once

#include "newsviews/rss_refresh_button.h"
#include "platform/messages.h"
#include "newsviews/detect_rss_button.h"

#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <memory>

class QLabel;

namespace shell {
class CommandBars;
}

namespace newsviews {

enum WebStatusBarMessage : std::uint32_t {
    WM_BROWSER_PROGRESS = 0x0400 + 4096,              // 5120
    WM_BROWSER_NAVIGATE_BEGIN = 0x0400 + 4097,        // 5121
    WM_BROWSER_DOCUMENT_COMPLETE = 0x0400 + 4098,     // 5122
    WM_STATUSBAR_PLACE_DETECT_BUTTON = 0x0400 + 4112, // 5136
    WM_STATUSBAR_PLACE_REFRESH_BUTTON = 0x0400 + 4113, // 5137
};

class CWebStatusBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int ID_STATUS_BAR = 59393;
    static constexpr int ID_INDICATOR_DETECT = 32861;
    static constexpr int ID_INDICATOR_PROGRESS = 32922;
    static constexpr int ID_PROGRESS = 32863;

    explicit CWebStatusBar(QWidget* parent = nullptr);
    ~CWebStatusBar() override;

    void CreateProgressPane();
    void CreateDetectRssButton();
    void CreateRefreshButton();
    // The browser's progress report; ignored when progress exceeds the maximum.
    void UpdateProgress(int maximum, int progress);
    bool ReloadCaptions();
    void UpdateDetectTooltip();
    void ResetDetectTooltip();

    platform::MsgResult OnMessage(const platform::Message& message);
    platform::ReceiverHandle handle() const;

    void SetStatusText(const QString& text);
    QString StatusText() const;

    // The rectangle of a pane (0 the text pane), in the bar's coordinates; empty when none.
    QRect PaneRect(int index) const;
    int PaneCount() const { return 1 + int(m_indicators.size()); }
    int IndicatorId(int pane) const;

    bool noDetectButton = false;
    bool noRefreshButton = false;

    // A new skin: the detect-feed and notice buttons go, to be made again in the new look by the
    // redraw that follows (PlaceRemovedButtons makes exactly those it removed).
    void RemoveStatusBarButtons();
    void PlaceRemovedButtons();
    // An indicator pane with nothing in it, to the right of those already there.
    void AddEmptyIndicator(int id, int width);

    QProgressBar* ProgressBar() const { return m_progress; }
    shell::CDetectRssButton* DetectButton() const { return m_detect; }
    CRssRefreshButton* RefreshButton() const { return m_refresh; }
    int ProgressMaximum() const { return m_progressMax; }
    int ProgressStep() const { return m_step; }
    QString DetectTooltip() const { return m_detectTip; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct Indicator {
        int id;
        int width;
        QPointer<QWidget> content;
    };
    void appendIndicator(int id, int width, QWidget* content);
    void layoutPanes();
    void placeOverPane(QWidget* w, int pane);
    void stepProgress();

    int m_progressMax = 200;
    int m_step = 10;
    QLabel* m_text = nullptr;
    QList<Indicator> m_indicators;
    QPointer<QProgressBar> m_progress;
    QPointer<shell::CDetectRssButton> m_detect;
    QPointer<CRssRefreshButton> m_refresh;
    QString m_detectTip;
    bool m_detectRemoved = false;
    bool m_refreshRemoved = false;
    std::unique_ptr<platform::Receiver> m_receiver;
};

// Caption of a pane toolbar's maximise command (32847): "Restore" while maximised, else
// "Maximize".
void UpdateMaximizeCaption(shell::CommandBars* paneBars, bool maximised);

} // namespace newsviews
