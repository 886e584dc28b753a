// A push button with colours of its own; until a colour is set it keeps the dialog's.
#pragma once

#include <QColor>
#include <QPushButton>

namespace shell {

class CColorButton : public QPushButton {
    Q_OBJECT

public:
    explicit CColorButton(const QString& text = QString(), QWidget* parent = nullptr);

    // Setting a background gives the button its own brush; without one the parent's colours hold.
    void SetBackgroundColor(const QColor& color);
    void SetTextColor(const QColor& color);
    bool HasBrush() const { return m_hasBrush; }
    QColor GetBackgroundColor() const { return m_background; }
    QColor GetTextColor() const { return m_text; }

private:
    void applyColors();

    bool m_hasBrush = false;
    QColor m_background;
    QColor m_text = QColor(0, 0, 0);
};

} // namespace shell
