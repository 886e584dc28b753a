/*
 * Lays out and paints pane captions from palette colours. captionButtonRects proposes the button
 * places, and drawCaption paints the buttons at the rectangles stored in them, then fits the title
 * into what is left. The caption height follows the application font only once RefreshMetrics has
 * run; a theme can override the virtual steps.
 */
#include "ui/docking_pane_theme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace shell {

DockingPaneTheme::DockingPaneTheme()
{
    m_splitterColor = QApplication::palette().color(QPalette::Mid);
}

DockingPaneTheme::~DockingPaneTheme() = default;

void DockingPaneTheme::RefreshMetrics()
{
    // Six pixels of air around the text, but never under 20: a font height of 12 gives 20, one of
    // 17 gives 23.
    m_captionHeight = std::max(20, QFontMetrics(QApplication::font()).height() + 6);
}

QList<QRect> DockingPaneTheme::captionButtonRects(const QRect& caption, int count) const
{
    QList<QRect> rects;
    const int size = 16;
    // QRect::right() is the last pixel inside, hence the + 1 below. For a caption from 0 to 199
    // the first button covers 182 to 197 and the second 163 to 178, three pixels apart.
    int right = caption.right() - 2;
    for (int i = 0; i < count; ++i) {
        rects.append(QRect(right - size + 1, caption.top() + (caption.height() - size) / 2, size, size));
        right -= size + 3;
    }
    return rects;
}

void DockingPaneTheme::drawButtonGlyph(QPainter* p, const CaptionButton& b, const QColor& color)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    if (b.hot || b.pressed) {
        QColor face = color;
        // Pressed wins over hot when both are set, giving the stronger tint.
        face.setAlpha(b.pressed ? 90 : 50);
        p->fillRect(b.rect, face);
    }
    p->setPen(QPen(color, 1));
    // Leaves 7 of 16 pixels, 4 to 10. The cross's second stroke reaches 11, so it has four free
    // pixels on either side.
    const QRect r = b.rect.adjusted(4, 4, -5, -5);
    switch (b.kind) {
    case CaptionButton::Close:
        p->drawLine(r.topLeft(), r.bottomRight());
        p->drawLine(r.topLeft() + QPoint(1, 0), r.bottomRight() + QPoint(1, 0));
        p->drawLine(r.bottomLeft(), r.topRight());
        p->drawLine(r.bottomLeft() + QPoint(1, 0), r.topRight() + QPoint(1, 0));
        break;
    case CaptionButton::AutoHide: // an upright pin: the pane stays where it is
        p->drawRect(QRect(r.left() + 2, r.top(), r.width() - 4, r.height() / 2));
        p->drawLine(r.left(), r.top() + r.height() / 2, r.right(), r.top() + r.height() / 2);
        p->drawLine(r.center().x(), r.top() + r.height() / 2, r.center().x(), r.bottom() + 1);
        break;
    case CaptionButton::Restore: // a pin on its side: the pane slides out only
        p->drawRect(QRect(r.left() + r.width() / 2, r.top() + 2, r.width() / 2, r.height() - 4));
        p->drawLine(r.left() + r.width() / 2, r.top(), r.left() + r.width() / 2, r.bottom());
        p->drawLine(r.left(), r.center().y(), r.left() + r.width() / 2, r.center().y());
        break;
    }
    p->restore();
}

void DockingPaneTheme::drawCaption(QPainter* p, const QRect& caption, const QString& title,
                                   const QList<CaptionButton>& buttons, bool active, const QWidget* widget) const
{
    const QPalette pal = widget ? widget->palette() : QApplication::palette();
    p->fillRect(caption, active ? pal.color(QPalette::Highlight) : pal.color(QPalette::Button));
    const QColor text = active ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::ButtonText);
    int right = caption.right();
    for (const CaptionButton& b : buttons) {
        drawButtonGlyph(p, b, text);
        // Taking the minimum finds the leftmost button in whatever order the list comes. With that
        // button at 163, right becomes 161 and a caption starting at 0 leaves the title 157
        // pixels.
        right = std::min(right, b.rect.left() - 2);
    }
    p->setPen(text);
    const QRect tr(caption.left() + 4, caption.top(), right - caption.left() - 4, caption.height());
    p->drawText(tr, Qt::AlignVCenter | Qt::AlignLeft, p->fontMetrics().elidedText(title, Qt::ElideRight, tr.width()));
}

QString DockingPaneTheme::frameStyleSheet() const
{
    // The plain look adds no style; a derived theme overrides this.
    return QString();
}

} // namespace shell
