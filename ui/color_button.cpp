/*
 * Applies a button's own colours through its palette, redone after each colour change.
 */
#include "ui/color_button.h"

namespace shell {

CColorButton::CColorButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void CColorButton::SetBackgroundColor(const QColor& color)
{
    m_background = color;
    m_hasBrush = color.isValid();
    applyColors();
}

void CColorButton::SetTextColor(const QColor& color)
{
    m_text = color;
    applyColors();
}

void CColorButton::applyColors()
{
    // An empty palette drops the button's own settings, so it inherits again. A text colour set
    // before then is kept and shows once a valid background arrives.
    if (!m_hasBrush) {
        setPalette(QPalette());
        return;
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Button, m_background);
    pal.setColor(QPalette::Window, m_background);
    pal.setColor(QPalette::ButtonText, m_text);
    setPalette(pal);
}

} // namespace shell
