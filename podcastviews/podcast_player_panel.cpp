/*
 * Shows a play list's video with a transport row and a small toolbar, and turns clicks and keys
 * into calls on that list. SetView() picks the list; the controls are built separately in
 * CreateCommandBars(), so the methods that touch them test for null first. Control runs from a
 * button, slider or key to the list, and the list's signals come back through showState() and
 * showTimes(), which redraw from the list's current values rather than from a copy kept here.
 * Volume goes through its slider, whose valueChanged signal sets the player. Full screen is
 * requested from the view by message, while leaving it is handled in the event filter.
 */
#include "podcastviews/podcast_player_panel.h"

#include "core/language_manager.h"
#include "podcastviews/view_media_play.h"
#include "ui/command_bars.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <climits>

namespace podcastviews {

CPodcastPlayerPanel::CPodcastPlayerPanel(QWidget* parent) : CCommandBarsView(parent)
{
    setObjectName(QStringLiteral("CPodcastPlayerPanel"));
}

CPodcastPlayerPanel::~CPodcastPlayerPanel()
{
    // Takes the video output back from the list and drops the connections while the child widgets
    // still exist; QWidget's destructor deletes them only after this body.
    SetView(nullptr);
}

// Order matters here: the transport row is parented to m_body, and connectList() makes no
// connections until the position slider exists. LoadCaptions() comes last because it fills in the
// texts of both the toolbar and the transport.
void CPodcastPlayerPanel::CreateCommandBars()
{
    m_toolbar = GetCommandBars()->Add(LoadText(32702), Qt::TopToolBarArea, ID_TOOLBAR, shell::BAR_DARK_PANE);
    m_toolbar->setObjectName(QStringLiteral("PlayerToolBar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Added without text; LoadCaptions() sets it, since this caption depends on the current
    // layout.
    m_toolbar->AddButton(ID_TOGGLE_LAYOUT, QString());
    m_toolbar->AddButton(ID_FULL_SCREEN, QString());
    connect(GetCommandBars(), &shell::CommandBars::commandExecuted, this, [this](int id) { OnCommand(id); });
    m_video = new QVideoWidget(this);
    m_video->setObjectName(QStringLiteral("PlayerVideo"));
    m_video->setProperty("controlId", int(kViewId));
    m_video->setAspectRatioMode(Qt::KeepAspectRatio); // the player stretches to fit
    // The video needs its own filter besides the one on m_body, because in full screen it is a
    // separate window and receives the Escape key and double click itself.
    m_video->installEventFilter(this);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("PlayerBody"));
    m_body->setFocusPolicy(Qt::StrongFocus);
    m_body->installEventFilter(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_video, 1);
    column->addWidget(createTransport());
    SetInnerControl(m_body);
    connectList();
    LoadCaptions();
}

QWidget* CPodcastPlayerPanel::createTransport()
{
    auto* row = new QWidget(m_body);
    row->setObjectName(QStringLiteral("PlayerTransport"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    const auto button = [row](const char* name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(row);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(row->style()->standardIcon(icon));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus); // the keys stay with the panel
        return b;
    };
    m_play = button("PlayerPlay", QStyle::SP_MediaPlay);
    m_stop = button("PlayerStop", QStyle::SP_MediaStop);
    m_mute = button("PlayerMute", QStyle::SP_MediaVolume);
    m_position = new QSlider(Qt::Horizontal, row);
    m_position->setObjectName(QStringLiteral("PlayerPosition"));
    m_position->setRange(0, 0);
    // Slider units are milliseconds, so a single step is one second and a page step ten.
    m_position->setSingleStep(1000);
    m_position->setPageStep(10000);
    m_time = new QLabel(FormatTimes(0, 0), row);
    m_time->setObjectName(QStringLiteral("PlayerTime"));
    m_volume = new QSlider(Qt::Horizontal, row);
    m_volume->setObjectName(QStringLiteral("PlayerVolume"));
    m_volume->setRange(0, 100);
    m_volume->setSingleStep(5);
    m_volume->setPageStep(10);
    m_volume->setMaximumWidth(90);
    layout->addWidget(m_play);
    layout->addWidget(m_stop);
    layout->addWidget(m_position, 1);
    layout->addWidget(m_time);
    layout->addWidget(m_mute);
    layout->addWidget(m_volume);
    connect(m_play, &QToolButton::clicked, this, &CPodcastPlayerPanel::PlayOrPause);
    connect(m_stop, &QToolButton::clicked, this, &CPodcastPlayerPanel::Stop);
    connect(m_mute, &QToolButton::clicked, this, &CPodcastPlayerPanel::ToggleMute);
    // Only what the user does moves the player; the player's own ticks move the slider back.
    connect(m_position, &QSlider::actionTriggered, this, [this](int) {
        if (m_list && m_position->isSliderDown())
            return; // a drag seeks when it is let go
        // actionTriggered is emitted after sliderPosition changes but before value does, so
        // value() would still give the old place.
        if (m_list)
            m_list->setPosition(m_position->sliderPosition());
    });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        if (m_list)
            m_list->setPosition(m_position->sliderPosition());
    });
    // valueChanged also fires for setValue() calls from code, which is how the volume keys reach
    // the player: 45 on the slider becomes 0.45.
    connect(m_volume, &QSlider::valueChanged, this, [this](int v) {
        if (m_list)
            m_list->setVolume(float(v) / 100.0f);
    });
    return row;
}

// Moves the signal connections to the current m_list. The handles are stored so that connections
// to a previous list can be cut after m_list has already been replaced.
void CPodcastPlayerPanel::connectList()
{
    for (const auto& c : m_listConnections)
        disconnect(c);
    m_listConnections.clear();
    if (m_list && m_position) {
        m_listConnections << connect(m_list, &platform::media::PlayList::playStateChanged, this, [this] { showState(); })
                          << connect(m_list, &platform::media::PlayList::positionChanged, this, [this] { showTimes(); })
                          << connect(m_list, &platform::media::PlayList::durationChanged, this, [this] { showTimes(); });
        // Runs after m_list is set, because a changed slider value is written straight back to
        // that list, rounded to whole percent: 0.456 gives 46, then 0.46.
        m_volume->setValue(qRound(m_list->volume() * 100.0f));
    }
    showState();
}

// Both times share one form, chosen by the longer: 65000 and 600000 give "1:05 / 10:00", while
// 65000 and 3725000 give "0:01:05 / 1:02:05". Fractions of a second are cut off and negative times
// show as zero.
QString CPodcastPlayerPanel::FormatTimes(qint64 elapsedMs, qint64 totalMs)
{
    const auto format = [](qint64 ms, bool hours) {
        const qint64 s = std::max<qint64>(0, ms / 1000);
        const QString seconds = QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
        if (!hours)
            return QString::number(s / 60) + u':' + seconds;
        const QString minutes = QStringLiteral("%1").arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
        return QString::number(s / 3600) + u':' + minutes + u':' + seconds;
    };
    const bool hours = std::max(elapsedMs, totalMs) >= 3600 * 1000;
    return QStringLiteral("%1 / %2").arg(format(elapsedMs, hours), format(totalMs, hours));
}

void CPodcastPlayerPanel::showTimes()
{
    if (!m_position)
        return;
    const qint64 total = m_list ? m_list->currentDuration() : 0;
    const qint64 elapsed = m_list ? m_list->position() : 0;
    // While the user drags the handle, ticks must not pull it back; the time label still follows
    // the player.
    if (!m_position->isSliderDown()) {
        const QSignalBlocker quiet(m_position);
        // QSlider holds int, so milliseconds are capped at INT_MAX, a little under 25 days. The
        // range is set before the value because setValue() clamps to the current range.
        m_position->setRange(0, int(std::min<qint64>(total, INT_MAX)));
        m_position->setValue(int(std::min<qint64>(elapsed, INT_MAX)));
    }
    m_time->setText(FormatTimes(elapsed, total));
}

void CPodcastPlayerPanel::showState()
{
    // createTransport() makes all the transport controls together, so this one test covers the
    // others used below.
    if (!m_play)
        return;
    const bool playing = m_list && m_list->playState() == platform::media::PlayPlaying;
    m_play->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_play->setToolTip(LoadText(playing ? 32705 : 32704));
    // Play needs only a non-empty list, but stop and seeking need a current entry.
    m_play->setEnabled(m_list && m_list->count() > 0);
    m_stop->setEnabled(m_list && m_list->current() >= 0);
    m_position->setEnabled(m_list && m_list->current() >= 0);
    const bool muted = m_list && m_list->muted();
    m_mute->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
    m_mute->setToolTip(LoadText(muted ? 32708 : 32707));
    showTimes();
}

void CPodcastPlayerPanel::PlayOrPause()
{
    if (!m_list)
        return;
    if (m_list->playState() == platform::media::PlayPlaying)
        m_list->pause();
    else
        m_list->play();
}

void CPodcastPlayerPanel::Stop()
{
    if (m_list)
        m_list->stop();
}

void CPodcastPlayerPanel::SeekBy(qint64 ms)
{
    if (m_list)
        m_list->setPosition(m_list->position() + ms);
}

void CPodcastPlayerPanel::SetVolumePercent(int percent)
{
    if (m_volume)
        m_volume->setValue(std::clamp(percent, 0, 100)); // the slider tells the player
}

void CPodcastPlayerPanel::ToggleMute()
{
    if (!m_list)
        return;
    m_list->setMuted(!m_list->muted());
    // connectList() hooks up no signal for muting, so the icon and tooltip are refreshed here.
    showState();
}

void CPodcastPlayerPanel::SetView(CViewMediaPlay* view)
{
    // Must run before m_list changes. The output is cleared only if it is still this panel's
    // widget, so one set by someone else is left alone.
    if (m_list && m_list->videoOutput() == m_video)
        m_list->setVideoOutput(nullptr);
    m_list = view ? view->playList() : nullptr;
    m_viewHandle = view ? view->handle() : platform::ReceiverHandle();
    if (m_list && m_video)
        m_list->setVideoOutput(m_video);
    // Also needed for a null view: it cuts the old connections and disables the controls.
    connectList();
}

void CPodcastPlayerPanel::LoadCaptions()
{
    if (!m_toolbar)
        return;
    // layoutCompact is an optional callback; when unset, the layout counts as not compact.
    const bool compact = layoutCompact && layoutCompact();
    if (QAction* a = m_toolbar->FindControl(ID_TOGGLE_LAYOUT)) {
        a->setText(LoadText(compact ? 5003 : 5004));
        a->setToolTip(LoadText(compact ? 5003 : 5004));
    }
    if (QAction* a = m_toolbar->FindControl(ID_FULL_SCREEN)) {
        a->setText(LoadText(32409));
        a->setToolTip(LoadText(32409));
    }
    if (m_stop) {
        m_stop->setToolTip(LoadText(32706));
        m_position->setToolTip(LoadText(32710));
        m_volume->setToolTip(LoadText(32709));
        // The play and mute tooltips depend on the player's state, so showState() reloads them.
        showState();
    }
}

void CPodcastPlayerPanel::OnCommand(int id)
{
    switch (id) {
    case ID_TOGGLE_LAYOUT:
        if (toggleLayout)
            toggleLayout();
        // The button's caption depends on the layout that was just switched.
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

// Returning true consumes the event. The player keys work only outside full screen; within it,
// just Escape and a double click on the video are handled, and both leave it.
bool CPodcastPlayerPanel::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_body || watched == m_video) && event->type() == QEvent::KeyPress && !m_video->isFullScreen()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Combinations with Ctrl, Alt or Meta are passed on for other shortcuts. Shift is not
        // tested, so Shift+S still stops.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return CCommandBarsView::eventFilter(watched, event);
        switch (key->key()) {
        case Qt::Key_Space:
        case Qt::Key_MediaTogglePlayPause:
            PlayOrPause();
            return true;
        case Qt::Key_S:
        case Qt::Key_MediaStop:
            Stop();
            return true;
        case Qt::Key_Left:
            SeekBy(-5000);
            return true;
        case Qt::Key_Right:
            SeekBy(5000);
            return true;
        case Qt::Key_Up:
            // SetVolumePercent() clamps the sum, so 95 goes to 100, not 105.
            SetVolumePercent(m_volume->value() + 10);
            return true;
        case Qt::Key_Down:
            SetVolumePercent(m_volume->value() - 10);
            return true;
        case Qt::Key_M:
            ToggleMute();
            return true;
        default:
            break;
        }
    }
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
