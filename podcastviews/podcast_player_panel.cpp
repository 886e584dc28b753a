#include "podcastviews/podcast_player_panel.h"

#include "core/language_manager.h"
#include "podcastviews/view_media_play.h"
#include "ui/command_bars.h"

#include <QKeyEvent>
#include <QVideoWidget>

namespace podcastviews {

CPodcastPlayerPanel::CPodcastPlayerPanel(QWidget* parent) : CCommandBarsView(parent)
{
    setObjectName(QStringLiteral("CPodcastPlayerPanel"));
}

CPodcastPlayerPanel::~CPodcastPlayerPanel()
{
    SetView(nullptr);
}

void CPodcastPlayerPanel::CreateCommandBars()
{
    m_toolbar = GetCommandBars()->Add(LoadText(34511), Qt::TopToolBarArea, ID_TOOLBAR, shell::BAR_DARK_PANE);
    m_toolbar->setObjectName(QStringLiteral("PlayerToolBar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_toolbar->AddButton(ID_TOGGLE_LAYOUT, QString());
    m_toolbar->AddButton(ID_FULL_SCREEN, QString());
    connect(GetCommandBars(), &shell::CommandBars::commandExecuted, this, [this](int id) { OnCommand(id); });
    m_video = new QVideoWidget(this);
    m_video->setObjectName(QStringLiteral("PlayerVideo"));
    m_video->setProperty("controlId", int(kViewId));
    m_video->setAspectRatioMode(Qt::KeepAspectRatio); // the player stretches to fit
    m_video->installEventFilter(this);
    SetInnerControl(m_video);
    LoadCaptions();
}

void CPodcastPlayerPanel::SetView(CViewMediaPlay* view)
{
    if (m_list && m_list->videoOutput() == m_video)
        m_list->setVideoOutput(nullptr);
    m_list = view ? view->playList() : nullptr;
    m_viewHandle = view ? view->handle() : platform::ReceiverHandle();
    if (m_list && m_video)
        m_list->setVideoOutput(m_video);
}

void CPodcastPlayerPanel::LoadCaptions()
{
    if (!m_toolbar)
        return;
    const bool compact = layoutCompact && layoutCompact();
    if (QAction* a = m_toolbar->FindControl(ID_TOGGLE_LAYOUT)) {
        a->setText(LoadText(compact ? 5003 : 5004));
        a->setToolTip(LoadText(compact ? 5003 : 5004));
    }
    if (QAction* a = m_toolbar->FindControl(ID_FULL_SCREEN)) {
        a->setText(LoadText(32409));
        a->setToolTip(LoadText(32409));
    }
}

void CPodcastPlayerPanel::OnCommand(int id)
{
    switch (id) {
    case ID_TOGGLE_LAYOUT:
        if (toggleLayout)
            toggleLayout();
        LoadCaptions();
        return;
    case ID_FULL_SCREEN:
        m_viewHandle.send(WM_PLAYER_FULL_SCREEN);
        return;
    default:
        return;
    }
}

bool CPodcastPlayerPanel::EnterFullScreen()
{
    if (!m_video)
        return false;
    m_video->setFullScreen(true);
    return true;
}

bool CPodcastPlayerPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_video && m_video->isFullScreen()) {
        const bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        if (escape || event->type() == QEvent::MouseButtonDblClick) {
            m_video->setFullScreen(false);
            return true;
        }
    }
    return CCommandBarsView::eventFilter(watched, event);
}

} // namespace podcastviews
