// How docking panes paint their captions: the plain look of the docking layer. A frame may set a
// theme of its own on its docking-pane manager (CCustomPaneTheme).
#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace shell {

struct CaptionButton {
    enum Kind { Close, AutoHide, Restore };
    Kind kind = Close;
    QRect rect;
    bool hot = false;
    bool pressed = false;
};

class DockingPaneTheme {
public:
    DockingPaneTheme();
    virtual ~DockingPaneTheme();

    // Recomputes sizes and colours (after construction and on a change of fonts).
    virtual void RefreshMetrics();

    int captionHeight() const { return m_captionHeight; }
    // Rectangles of `count` caption buttons, from the right end of the caption leftwards.
    virtual QList<QRect> captionButtonRects(const QRect& caption, int count) const;
    virtual void drawCaption(QPainter* p, const QRect& caption, const QString& title,
                             const QList<CaptionButton>& buttons, bool active, const QWidget* widget) const;
    // Style sheet of the frame that holds the panes: separators and tab bars of pane groups.
    virtual QString frameStyleSheet() const;

    // Settings that a theme may change.
    bool m_highlightActiveCaption = false;
    QColor m_splitterColor;
    int m_captionStyle = 3;

protected:
    static void drawButtonGlyph(QPainter* p, const CaptionButton& b, const QColor& color);
    int m_captionHeight = 20;
};

} // namespace shell
