/*
 * Paints a label straight over its parent: the setters store a value and schedule a repaint, and
 * in paintEvent text that is not empty wins over the bitmap.
 */
#include "ui/transparent_static.h"

#include "ui/shell_images.h"

#include <QPainter>

namespace shell {

CTransparentStatic::CTransparentStatic(QWidget* parent) : QWidget(parent)
{
    m_font = QFont(QStringLiteral("Arial Narrow"));
    m_font.setPixelSize(12);
    m_font.setWeight(QFont::Normal);
    m_font.setStyleHint(QFont::SansSerif);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void CTransparentStatic::SetText(const QString& text)
{
    m_text = text;
    update();
}

void CTransparentStatic::SetTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void CTransparentStatic::SetTextPosition(int x, int y)
{
    m_textX = x;
    m_textY = y;
    update();
}

void CTransparentStatic::SetBitmap(const QImage& image, int width, int height)
{
    m_bitmap = image;
    m_bitmapWidth = width;
    m_bitmapHeight = height;
    update();
}

void CTransparentStatic::SetBitmapMode(int mode)
{
    m_bitmapMode = mode;
    update();
}

void CTransparentStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_text.isEmpty()) {
        p.setFont(m_font);
        p.setPen(m_textColor);
        const QFontMetrics fm(m_font);
        // drawText takes the baseline, so the ascent is added to make m_textY the top of the text;
        // without it, text at y 0 would lie above the widget.
        p.drawText(QPoint(m_textX, m_textY + fm.ascent()), m_text);
        return;
    }
    if (m_bitmapMode == 1 && !m_bitmap.isNull()) {
        const QSize size(m_bitmapWidth > 0 ? m_bitmapWidth : m_bitmap.width(),
                         m_bitmapHeight > 0 ? m_bitmapHeight : m_bitmap.height());
        // Scaling comes before masking and uses Qt's default fast mode, which copies pixels
        // without blending, so the transparent colour stays exact for MaskColor.
        const QImage scaled = m_bitmap.size() == size ? m_bitmap : m_bitmap.scaled(size);
        p.drawImage(QPoint(0, 0), MaskColor(scaled, TransparentColor()));
    }
}

} // namespace shell
