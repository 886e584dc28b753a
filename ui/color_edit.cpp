/*
 * Fixes the base and text colours in all three colour groups, so disabling the edit does not grey
 * it.
 */
#include "ui/color_edit.h"

namespace shell {

CColorEdit::CColorEdit(QWidget* parent) : QLineEdit(parent)
{
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Base, m_background);
        pal.setColor(g, QPalette::Text, m_text);
    }
    setPalette(pal);
}

} // namespace shell
