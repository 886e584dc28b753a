// Colour controls for command bars: a button that shows the current colour under its icon and
// drops down a grid of colours, and that grid. Both name what lies under the mouse as a tooltip.
#pragma once

#include <QColor>
#include <QList>
#include <QToolButton>
#include <QWidget>

namespace shell {

class CommandBarColorSelector : public QWidget {
    Q_OBJECT

public:
    explicit CommandBarColorSelector(QWidget* parent = nullptr);

    // The 40 colours of the grid (8 columns, 5 rows), with the text ids of their names.
    static const QList<QPair<QColor, int>>& StandardColors();
    QColor GetColor() const { return m_color; }
    void SetColor(const QColor& color);
    // 1-based index of the cell under the point, 0 when none: the tooltip it shows.
    virtual int ToolHitTest(const QPoint& pos) const;
    int CellAt(const QPoint& pos) const;
    QRect CellRect(int index) const;

    QSize sizeHint() const override;

signals:
    void colorSelected(const QColor& color);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;

private:
    QColor m_color;
    int m_hot = -1;
};

class CommandBarColorButton : public QToolButton {
    Q_OBJECT

public:
    explicit CommandBarColorButton(QWidget* parent = nullptr);

    QColor GetColor() const { return m_color; }
    void SetColor(const QColor& color);
    // Whether the bar shows a tooltip at the point; the plain button says yes.
    virtual bool ToolHitTest(const QPoint& pos) const;
    // The grid in the drop-down; made on first use.
    CommandBarColorSelector* Selector();

signals:
    void colorSelected(const QColor& color);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // Makes the grid of the drop-down (subclasses give their own kind).
    virtual CommandBarColorSelector* CreateSelector(QWidget* parent);

private:
    QColor m_color = Qt::black;
    CommandBarColorSelector* m_selector = nullptr;
};

} // namespace shell
