/*
 * Lays out and paints the strip under the browser view, and turns the messages sent to its
 * receiver into progress steps and notice buttons. The indicator list is the shared state:
 * creating a pane appends to it, PaneRect computes positions from it and layoutPanes applies them.
 * Pane 0 is the text and pane n is indicator n - 1, so the order of creation fixes the numbers.
 * OnMessage relies on them, placing the refresh button over pane 1 and the detect button over pane
 * 2. Buttons can be deleted and made again while their panes stay.
 */
#include "newsviews/web_status_bar.h"

#include "core/language_manager.h"
#include "newsviews/rss_refresh_button.h"
#include "ui/command_bars.h"
#include "newsviews/detect_rss_button.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>

namespace newsviews {

namespace {
constexpr int kBarHeight = 22;
// The same number as CViewWebBrowser::ID_TOGGLE_FULL_WINDOW; UpdateMaximizeCaption finds the
// toolbar button by it, so the two must change together.
constexpr int kMaximizeCommand = 32847;
}

CWebStatusBar::CWebStatusBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CWebStatusBar"));
    setFixedHeight(kBarHeight);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setContentsMargins(4, 0, 4, 0);
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
}

CWebStatusBar::~CWebStatusBar() = default;

platform::ReceiverHandle CWebStatusBar::handle() const
{
    return m_receiver->handle();
}

void CWebStatusBar::SetStatusText(const QString& text)
{
    m_text->setText(text);
}

QString CWebStatusBar::StatusText() const
{
    return m_text->text();
}

void CWebStatusBar::appendIndicator(int id, int width, QWidget* content)
{
    m_indicators.append(Indicator{id, width, content});
    layoutPanes();
}

// Pane 0, the text, answers 0; a number outside the panes answers -1.
int CWebStatusBar::IndicatorId(int pane) const
{
    if (pane == 0)
        return 0;
    return pane >= 1 && pane <= m_indicators.size() ? m_indicators[pane - 1].id : -1;
}

QRect CWebStatusBar::PaneRect(int index) const
{
    if (index < 0 || index >= PaneCount())
        return {};
    // Indicators stand at the right end, in their order; the text pane takes the rest.
    int right = width();
    QList<QRect> rects(PaneCount());
    // Works from the right edge inwards. With width 400 and indicators of 100 and 22, the second
    // gets x 378, the first x 278, and the text keeps 0 to 278. In a bar narrower than its
    // indicators the text shrinks to zero and the left ones run past the edge.
    for (int i = int(m_indicators.size()) - 1; i >= 0; --i) {
        const int w = m_indicators[i].width;
        rects[i + 1] = QRect(right - w, 0, w, height());
        right -= w;
    }
    rects[0] = QRect(0, 0, std::max(0, right), height());
    return rects[index];
}

void CWebStatusBar::layoutPanes()
{
    m_text->setGeometry(PaneRect(0));
    for (int i = 0; i < m_indicators.size(); ++i)
        if (QWidget* content = m_indicators[i].content)
            content->setGeometry(PaneRect(i + 1));
    // A notice button with no indicator of its own keeps the place it was given.
}

// A pane that does not exist gives an empty rectangle, and the widget then stays where it was.
// raise() is needed because the pane may hold a widget of its own that would cover the button.
void CWebStatusBar::placeOverPane(QWidget* w, int pane)
{
    const QRect r = PaneRect(pane);
    if (!w || r.isEmpty())
        return;
    w->setGeometry(r.translated(-2, 0));
    w->raise();
}

void CWebStatusBar::resizeEvent(QResizeEvent*)
{
    layoutPanes();
}

void CWebStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(236, 240, 246));
    p.setPen(QColor(160, 170, 185));
    p.drawLine(0, 0, width(), 0);
}

void CWebStatusBar::CreateProgressPane()
{
    if (m_progress)
        return;
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::number(ID_PROGRESS));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 200);
    m_progress->setValue(0);
    m_progressMax = 200;
    // At this range and step, twenty progress messages fill the bar.
    m_step = 10;
    m_progress->show();
    appendIndicator(ID_INDICATOR_PROGRESS, 100, m_progress);
}

void CWebStatusBar::CreateDetectRssButton()
{
    if (m_detect || noDetectButton)
        return;
    m_detect = new shell::CDetectRssButton(this);
    m_detect->setObjectName(QString::number(shell::CDetectRssButton::ID_DETECT_RSS));
    m_detect->SetNoticesEnabled(true);
    m_detect->setEnabled(false);
    m_detect->show();
    // A button made again takes the pane its predecessor had.
    bool placed = false;
    // Reusing the entry keeps the pane numbers stable; appending again would add a second detect
    // pane.
    for (Indicator& indicator : m_indicators)
        if (indicator.id == ID_INDICATOR_DETECT) {
            indicator.content = m_detect.data();
            placed = true;
        }
    if (placed)
        layoutPanes();
    else
        appendIndicator(ID_INDICATOR_DETECT, 22, m_detect);
    ResetDetectTooltip();
}

void CWebStatusBar::AddEmptyIndicator(int id, int width)
{
    appendIndicator(id, width, nullptr);
}

// Deleting clears the guarded pointers, so the create functions will build new buttons. The flags
// record which ones existed, and the indicators stay in the list.
void CWebStatusBar::RemoveStatusBarButtons()
{
    if (m_detect) {
        delete m_detect.data();
        m_detectRemoved = true;
    }
    if (m_refresh) {
        delete m_refresh.data();
        m_refreshRemoved = true;
    }
}

void CWebStatusBar::PlaceRemovedButtons()
{
    // exchange() clears the flag as it reads it, so a second call restores nothing twice.
    if (std::exchange(m_detectRemoved, false))
        OnMessage(platform::Message{WM_STATUSBAR_PLACE_DETECT_BUTTON, 0, 0, {}});
    if (std::exchange(m_refreshRemoved, false))
        OnMessage(platform::Message{WM_STATUSBAR_PLACE_REFRESH_BUTTON, 0, 0, {}});
}

void CWebStatusBar::CreateRefreshButton()
{
    if (m_refresh || noRefreshButton)
        return;
    m_refresh = new CRssRefreshButton(this);
    // Hidden until a notice comes; then it stands over pane 1.
    m_refresh->hide();
    placeOverPane(m_refresh, 1);
}

void CWebStatusBar::UpdateProgress(int maximum, int progress)
{
    if (!m_progress || maximum < progress)
        return;
    m_progressMax = maximum;
    m_progress->setRange(0, maximum);
    // The step becomes the progress, then one step.
    m_step = progress;
    stepProgress();
}

void CWebStatusBar::stepProgress()
{
    if (!m_progress)
        return;
    // A QProgressBar that was reset, as setRange does when the value falls outside the new range,
    // reports one below its minimum; without the max a step of 10 would end at 9.
    const int from = std::max(m_progress->minimum(), m_progress->value());
    // QProgressBar ignores a value above its maximum, so without the min a step from 195 to 205
    // would leave the bar short of full.
    m_progress->setValue(std::min(m_progress->maximum(), from + m_step));
}

void CWebStatusBar::UpdateDetectTooltip()
{
    if (!m_detect)
        return;
    m_detect->update();
    m_detectTip = m_detect->HasFeeds() ? LoadText(5021) : LoadText(5070);
    m_detect->setToolTip(m_detectTip);
}

void CWebStatusBar::ResetDetectTooltip()
{
    if (!m_detect)
        return;
    m_detect->update();
    m_detectTip = LoadText(5070);
    m_detect->setToolTip(m_detectTip);
}

bool CWebStatusBar::ReloadCaptions()
{
    UpdateDetectTooltip();
    if (m_refresh)
        m_refresh->update();
    return true;
}

platform::MsgResult CWebStatusBar::OnMessage(const platform::Message& m)
{
    switch (m.id) {
    case WM_BROWSER_PROGRESS:
        stepProgress();
        return 0;
    case WM_BROWSER_NAVIGATE_BEGIN:
        if (m_progress)
            m_progress->setValue(0);
        return 0;
    case WM_BROWSER_DOCUMENT_COMPLETE:
        if (m_progress) {
            // The range comes first: under the initial maximum of 200, a value of 100 would show a
            // half-filled bar.
            m_progress->setRange(0, 100);
            m_progress->setValue(100);
        }
        return 0;
    case WM_STATUSBAR_PLACE_DETECT_BUTTON:
        CreateDetectRssButton();
        placeOverPane(m_detect, 2);
        return 0;
    case WM_STATUSBAR_PLACE_REFRESH_BUTTON:
        CreateRefreshButton();
        // Repeated even for an existing button: it has no indicator, so layoutPanes does not move
        // it on a resize, and this brings it to where pane 1 is now.
        placeOverPane(m_refresh, 1);
        return 0;
    default:
        return 0;
    }
}

void UpdateMaximizeCaption(shell::CommandBars* paneBars, bool maximised)
{
    if (!paneBars)
        return;
    if (QAction* action = paneBars->FindControl(kMaximizeCommand))
        action->setText(maximised ? LoadText(5003) : LoadText(5004));
}

} // namespace newsviews
