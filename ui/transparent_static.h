// A label that paints only its text, or else a bitmap with a transparent colour, over whatever
// its parent paints behind it.
#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>

namespace shell {

class CTransparentStatic : public QWidget {
    Q_OBJECT

public:
    explicit CTransparentStatic(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString GetText() const { return m_text; }
    void SetTextColor(const QColor& color);
    void SetTextPosition(int x, int y);
    // The bitmap, drawn at this size while bitmap mode is 1; a null image means none.
    void SetBitmap(const QImage& image, int width, int height);
    void SetBitmapMode(int mode);
    int GetBitmapMode() const { return m_bitmapMode; }
    QFont GetTextFont() const { return m_font; }

    static QColor TransparentColor() { return QColor(172, 190, 208); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_textColor = QColor(0, 0, 0);
    int m_textX = 0;
    int m_textY = 0;
    int m_bitmapMode = 0;
    QFont m_font;
    QString m_text;
    QImage m_bitmap;
    int m_bitmapWidth = 0;
    int m_bitmapHeight = 0;
};

} // namespace shell
