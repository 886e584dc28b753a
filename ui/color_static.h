// A label with colours of its own that tells an owner window when it is clicked
// (WM_COLORSTATIC_CLICKED with its control id), and can show an image while hovered.
#pragma once

#include "platform/messages.h"

#include <QLabel>
#include <QPixmap>

namespace shell {

class CColorStatic : public QLabel {
    Q_OBJECT

public:
    static constexpr std::uint32_t WM_COLORSTATIC_CLICKED = 0x0400 + 4113; // 5137

    explicit CColorStatic(const QString& text = QString(), QWidget* parent = nullptr);

    void SetBackgroundColor(const QColor& color);
    void SetTextColor(const QColor& color);
    QColor GetBackgroundColor() const { return m_background; }
    QColor GetTextColor() const { return m_text; }

    // Receives the click; without an owner the click goes nowhere.
    void SetOwner(platform::ReceiverHandle owner) { m_owner = std::move(owner); }
    void SetHoverImage(const QPixmap& image) { m_hoverImage = image; }
    void SetHoverImageOn(bool on) { m_hoverImageOn = on; }
    bool IsHoverImageOn() const { return m_hoverImageOn; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyColors();
    void showHoverImage();

    bool m_hoverImageOn = false;
    QColor m_background;
    QColor m_text = QColor(0, 0, 0);
    platform::ReceiverHandle m_owner;
    QPixmap m_hoverImage;
    bool m_pressed = false;
};

} // namespace shell
