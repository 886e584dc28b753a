/*
 * Runs a notice window through its states with one repeating timer. Show places the window by its
 * bottom-right corner and starts the fade-in, or goes straight to the shown state without a fade.
 * Each tick of step() compares the time since m_phaseStart with the delay of the current phase,
 * sets the opacity and moves on until Close. Every change of state goes through setState, which
 * emits stateChanged.
 */
#include "ui/toast_popup_control.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace shell {

namespace {
constexpr int kFrameMs = 20;
}

ToastPopupControl::ToastPopupControl(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                         | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, &ToastPopupControl::step);
    m_anchor = DefaultPopupPos();
}

ToastPopupControl::~ToastPopupControl() = default;

QPoint ToastPopupControl::DefaultPopupPos(const QPoint& inset)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // One past the last pixel, as a corner point.
    return QPoint(area.right() + 1, area.bottom() + 1) - inset;
}

void ToastPopupControl::SetTransparency(int alpha)
{
    // Stored only; the window takes the new value at the next applyOpacity call.
    m_alpha = std::clamp(alpha, 0, 255);
}

void ToastPopupControl::RemoveAllItems()
{
    m_items.clear();
    update();
}

void ToastPopupControl::AddTextItem(const QRect& rect, const QString& text, const QColor& color, bool bold)
{
    m_items.push_back(Item{rect, text, color, bold, {}});
    update();
}

void ToastPopupControl::AddIconItem(const QRect& rect, const QPixmap& icon)
{
    m_items.push_back(Item{rect, {}, {}, false, icon});
    update();
}

QString ToastPopupControl::ItemText(int i) const
{
    return i >= 0 && i < ItemCount() ? m_items[std::size_t(i)].text : QString();
}

bool ToastPopupControl::Show()
{
    if (m_size.isEmpty())
        return false;
    // The anchor lies one past the last pixel: (1920, 1040) with a size of 300 by 100 puts the top
    // left at (1620, 940) and the last pixel at (1919, 1039).
    setGeometry(QRect(m_anchor - QPoint(m_size.width(), m_size.height()), m_size));
    m_phaseStart = QDateTime::currentMSecsSinceEpoch();
    if (m_animation == AnimationFade && m_animateDelay > 0) {
        // Set before show(), or the notice would flash at full opacity before fading in.
        applyOpacity(0.0);
        setState(StateExpanding);
    } else {
        applyOpacity(1.0);
        setState(StateShow);
    }
    show();
    raise();
    update();
    m_timer.start();
    return true;
}

void ToastPopupControl::Close()
{
    m_timer.stop();
    hide();
    // Closing twice emits the closed state once.
    if (m_state != StateClosed)
        setState(StateClosed);
}

void ToastPopupControl::applyOpacity(double fraction)
{
    // The fade scales the chosen transparency: halfway through, an alpha of 128 gives about 0.25.
    setWindowOpacity(fraction * m_alpha / 255.0);
}

void ToastPopupControl::setState(PopupState state)
{
    m_state = state;
    emit stateChanged(state);
}

void ToastPopupControl::step()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 elapsed = now - m_phaseStart;
    const bool fade = m_animation == AnimationFade && m_animateDelay > 0;
    switch (m_state) {
    case StateExpanding:
        // Testing the end of the phase first also keeps a delay changed to 0 during the fade away
        // from the division below.
        if (elapsed >= m_animateDelay) {
            applyOpacity(1.0);
            m_phaseStart = now;
            setState(StateShow);
        } else {
            applyOpacity(double(elapsed) / m_animateDelay);
        }
        break;
    case StateShow:
        if (elapsed >= m_showDelay) {
            // The new phase starts before setState emits: a slot that calls Show() from the signal
            // sets its own start time, which must not be overwritten afterwards.
            m_phaseStart = now;
            if (fade)
                setState(StateCollapsing);
            else
                Close();
        }
        break;
    case StateCollapsing:
        if (elapsed >= m_animateDelay)
            Close();
        else
            applyOpacity(1.0 - double(elapsed) / m_animateDelay);
        break;
    case StateClosed:
        m_timer.stop();
        break;
    }
}

bool ToastPopupControl::event(QEvent* e)
{
    // A passive notice: mouse input is dropped before anything sees it.
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        e->accept();
        return true;
    default:
        return QWidget::event(e);
    }
}

void ToastPopupControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    // The blue pop-up look: a pale gradient body, a darker band on top, a dark blue edge.
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0.0, QColor(227, 239, 255));
    body.setColorAt(1.0, QColor(175, 210, 255));
    p.fillRect(r, body);
    QLinearGradient band(r.topLeft(), QPoint(r.left(), r.top() + 12));
    band.setColorAt(0.0, QColor(129, 169, 226));
    band.setColorAt(1.0, QColor(89, 135, 214));
    p.fillRect(QRect(r.left(), r.top(), r.width(), 12), band);
    p.setPen(QColor(0, 45, 150));
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, so
    // it is shrunk to keep them inside the window.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // Items are painted in the order they were added, so later ones cover earlier ones. A non-null
    // icon makes an item an icon item.
    for (const Item& item : m_items) {
        if (!item.icon.isNull()) {
            p.drawPixmap(item.rect, item.icon);
            continue;
        }
        QFont f = font();
        f.setBold(item.bold);
        p.setFont(f);
        p.setPen(item.color);
        p.drawText(item.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(item.text, Qt::ElideRight, item.rect.width()));
    }
}

} // namespace shell
