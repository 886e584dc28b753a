/*
 * Paints four kinds of button by hand, choosing size, hit area and drawing by the kind set at
 * construction. Push buttons and check boxes share paintFace, which layers face colour, gloss,
 * hover or press tint and border; radio buttons and group boxes draw their own shapes. Until
 * ApplyTheme succeeds, colours come from a default theme and the widget's palette. ApplyTheme and
 * SetWhiteText only store state and request a repaint, and paintEvent reads it.
 */
#include "ui/aqua_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace shell {

CAquaButtonTheme::CAquaButtonTheme()
    : borderColor(72, 80, 96), glossTop(255, 255, 255, 110), glossBottom(255, 255, 255, 20),
      hotOverlay(255, 255, 255, 40), pressedOverlay(0, 0, 0, 50), disabledText(150, 150, 150)
{
}

CAquaButtonTheme::~CAquaButtonTheme() = default;

CBlackAquaTheme::CBlackAquaTheme()
{
    borderColor = QColor(10, 10, 10);
    glossTop = QColor(255, 255, 255, 70);
    glossBottom = QColor(255, 255, 255, 8);
}

// Check boxes and radio buttons become checkable, and radio buttons with the same parent also
// exclude each other. A group box takes no focus, since it serves only as a frame.
CAquaButton::CAquaButton(const QString& text, QWidget* parent, Kind kind) : QPushButton(text, parent), m_kind(kind)
{
    if (kind == Kind::CheckBox || kind == Kind::RadioButton)
        setCheckable(true);
    if (kind == Kind::RadioButton)
        setAutoExclusive(true);
    if (kind == Kind::GroupBox)
        setFocusPolicy(Qt::NoFocus);
    // Makes Qt repaint when the mouse enters or leaves, which the hover tint in paintFace depends
    // on.
    setAttribute(Qt::WA_Hover);
}

void CAquaButton::ApplyTheme(std::shared_ptr<CAquaButtonTheme> theme, const QColor& face)
{
    // A null theme does not use up the single chance: a later call with a real one still takes
    // effect.
    if (m_themeApplied || !theme)
        return;
    m_theme = std::move(theme);
    m_face = face;
    m_themeApplied = true;
    update();
}

void CAquaButton::SetWhiteText(bool white)
{
    m_whiteText = white;
    update();
}

QColor CAquaButton::TextColor() const
{
    return m_whiteText ? QColor(255, 255, 255) : QColor(230, 245, 252);
}

// With text 40 pixels wide and a font 15 high, a push button asks for 75 x 25 (the minimum width
// wins over 64) and a check box for 64 x 19, where 24 pixels cover the box and its gap.
QSize CAquaButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int w = fm.horizontalAdvance(text());
    switch (m_kind) {
    case Kind::CheckBox:
    case Kind::RadioButton: return QSize(w + 24, std::max(18, fm.height() + 4));
    case Kind::GroupBox: return QSize(w + 20, fm.height() + 40);
    case Kind::PushButton: break;
    }
    return QSize(std::max(75, w + 24), std::max(23, fm.height() + 10));
}

bool CAquaButton::hitButton(const QPoint& pos) const
{
    // A group box refuses each hit, so a click on it neither presses nor triggers it.
    return m_kind != Kind::GroupBox && QPushButton::hitButton(pos);
}

void CAquaButton::paintFace(QPainter& p, const QRect& r) const
{
    const CAquaButtonTheme fallback;
    const CAquaButtonTheme& t = m_theme ? *m_theme : fallback;
    QPainterPath path;
    // The half-pixel inset puts the one-pixel border on pixel centres, so its straight edges stay
    // sharp under antialiasing.
    path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.fillPath(path, m_themeApplied ? m_face : palette().color(QPalette::Button));
    QLinearGradient gloss(r.topLeft(), QPoint(r.left(), r.center().y()));
    gloss.setColorAt(0, t.glossTop);
    gloss.setColorAt(1, t.glossBottom);
    QPainterPath top;
    top.addRoundedRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 2, r.height() / 2.0), 3, 3);
    p.fillPath(top, gloss);
    // Pressed wins over hover, so the two tints are not laid over each other.
    if (isDown())
        p.fillPath(path, t.pressedOverlay);
    else if (underMouse() && isEnabled())
        p.fillPath(path, t.hotOverlay);
    p.setPen(QPen(t.borderColor, 1));
    p.drawPath(path);
}

void CAquaButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const CAquaButtonTheme fallback;
    const CAquaButtonTheme& t = m_theme ? *m_theme : fallback;
    const QColor ink = isEnabled() ? TextColor() : t.disabledText;
    const QFontMetrics fm = fontMetrics();
    switch (m_kind) {
    case Kind::PushButton: {
        paintFace(p, rect().adjusted(0, 0, -1, -1));
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
        if (hasFocus()) {
            p.setPen(QPen(ink, 1, Qt::DotLine));
            // Antialiasing would smear the dots of the focus line.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.drawRect(rect().adjusted(3, 3, -4, -4));
        }
        break;
    }
    case Kind::CheckBox:
    case Kind::RadioButton: {
        // Centred vertically: a height of 20 puts the 14-pixel box at y = 3.
        const QRect box(1, (height() - 14) / 2, 14, 14);
        if (m_kind == Kind::RadioButton) {
            QPainterPath circle;
            circle.addEllipse(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
            p.fillPath(circle, m_themeApplied ? m_face : palette().color(QPalette::Base));
            p.setPen(t.borderColor);
            p.drawPath(circle);
            if (isChecked()) {
                QPainterPath dot;
                dot.addEllipse(QRectF(box).adjusted(4, 4, -4, -4));
                p.fillPath(dot, ink);
            }
        } else {
            paintFace(p, box);
            if (isChecked()) {
                p.setPen(QPen(ink, 2));
                // For a box at (1, 3) the tick runs (4, 9), (7, 13), (12, 6), because QRect's
                // right and bottom are the last pixels inside: 14 and 16.
                p.drawPolyline(QPolygonF({QPointF(box.left() + 3, box.center().y()),
                                          QPointF(box.left() + 6, box.bottom() - 3),
                                          QPointF(box.right() - 2, box.top() + 3)}));
            }
        }
        p.setPen(ink);
        p.drawText(QRect(box.right() + 6, 0, width() - box.right() - 6, height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
        break;
    }
    case Kind::GroupBox: {
        // A frame whose top edge stops around the title.
        const int y = fm.height() / 2;
        const int tw = fm.horizontalAdvance(text());
        // A title 50 pixels wide spans x = 8 to 63; the edge is drawn up to 8 and again from 63,
        // leaving the gap for the text.
        const QRect title(8, 0, tw + 6, fm.height());
        const QRect frame(0, y, width() - 1, height() - y - 1);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(m_themeApplied ? m_face : t.borderColor);
        p.drawLine(frame.topLeft(), QPoint(title.left(), frame.top()));
        p.drawLine(QPoint(title.right(), frame.top()), frame.topRight());
        p.drawLine(frame.topRight(), frame.bottomRight());
        p.drawLine(frame.bottomRight(), frame.bottomLeft());
        p.drawLine(frame.bottomLeft(), frame.topLeft());
        p.setPen(ink);
        p.drawText(title.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        break;
    }
    }
}

} // namespace shell
