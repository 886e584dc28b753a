// A passive pop-up notice near the corner of the screen's work area: a frameless window that
// fades in, stays for a while and fades out again, with text and icon items at fixed places.
// It ignores the mouse entirely (clicks go to whatever lies below it). Its owner learns of every
// state change through stateChanged.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace shell {

class ToastPopupControl : public QWidget {
    Q_OBJECT

public:
    enum PopupState { StateClosed = 0, StateExpanding = 1, StateShow = 2, StateCollapsing = 3 };
    enum PopupAnimation { AnimationNone = 0, AnimationFade = 1 };

    explicit ToastPopupControl(QWidget* owner = nullptr);
    ~ToastPopupControl() override;

    void SetPopupAnimation(int animation) { m_animation = animation; }
    void SetShowDelay(int ms) { m_showDelay = ms; }
    void SetAnimateDelay(int ms) { m_animateDelay = ms; }
    // 0 (invisible) to 255 (opaque).
    void SetTransparency(int alpha);
    int GetTransparency() const { return m_alpha; }
    void SetPopupSize(const QSize& size) { m_size = size; }
    QSize GetPopupSize() const { return m_size; }
    // The bottom-right corner of the notice, in screen coordinates.
    void SetPopupPos(const QPoint& bottomRight) { m_anchor = bottomRight; }
    QPoint GetPopupPos() const { return m_anchor; }
    // The corner of the primary screen's work area, moved in by `inset` (right, bottom).
    static QPoint DefaultPopupPos(const QPoint& inset = QPoint(0, 0));

    void RemoveAllItems();
    void AddTextItem(const QRect& rect, const QString& text, const QColor& color, bool bold = false);
    void AddIconItem(const QRect& rect, const QPixmap& icon);
    int ItemCount() const { return int(m_items.size()); }
    QString ItemText(int i) const;

    // Shows the notice at its place (again from the start when it is on screen); false
    // without a size.
    bool Show();
    // Closes at once.
    void Close();
    PopupState GetPopupState() const { return m_state; }

signals:
    void stateChanged(int state);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct Item {
        QRect rect;
        QString text;
        QColor color;
        bool bold = false;
        QPixmap icon;
    };
    void setState(PopupState state);
    void step();
    void applyOpacity(double fraction);

    std::vector<Item> m_items;
    int m_animation = AnimationFade;
    int m_showDelay = 1500;
    int m_animateDelay = 200;
    int m_alpha = 255;
    QSize m_size;
    QPoint m_anchor;
    PopupState m_state = StateClosed;
    QTimer m_timer;
    qint64 m_phaseStart = 0;
};

} // namespace shell
