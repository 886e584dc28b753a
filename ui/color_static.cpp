/*
 * Colours a label through its palette and turns a left click on it into a message to the owner.
 * The press is remembered in m_pressed and judged on release.
 */
#include "ui/color_static.h"

#include "ui/control_id.h"

#include <QApplication>
#include <QMouseEvent>

namespace shell {

CColorStatic::CColorStatic(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    m_background = QApplication::palette().color(QPalette::Button);
    // Without tracking, move events would arrive only while a button is held.
    setMouseTracking(true);
    applyColors();
}

void CColorStatic::SetBackgroundColor(const QColor& color)
{
    m_background = color;
    applyColors();
}

void CColorStatic::SetTextColor(const QColor& color)
{
    m_text = color;
    applyColors();
}

void CColorStatic::applyColors()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_background);
    pal.setColor(QPalette::WindowText, m_text);
    setPalette(pal);
    // A label does not fill its background by itself, so the Window colour would not show without
    // this.
    setAutoFillBackground(true);
}

void CColorStatic::showHoverImage()
{
    if (m_hoverImageOn && !m_hoverImage.isNull())
        setPixmap(m_hoverImage);
}

void CColorStatic::mouseMoveEvent(QMouseEvent* event)
{
    showHoverImage();
    QLabel::mouseMoveEvent(event);
}

void CColorStatic::leaveEvent(QEvent* event)
{
    showHoverImage();
    QLabel::leaveEvent(event);
}

void CColorStatic::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CColorStatic::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press and a left release inside the label; dragging off before letting
    // go cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Sent last, after the label has finished its own handling of the release.
    if (click && m_owner)
        m_owner.send(WM_COLORSTATIC_CLICKED, platform::WParam(controlId(this)), 0);
}

} // namespace shell
