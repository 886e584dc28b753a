/*
 * Both hit tests report no hit at any point, and the button creates the selector that does
 * likewise.
 */
#include "ui/custom_tip_color_controls.h"

namespace shell {

int CCustomTipColorSelector::ToolHitTest(const QPoint&) const
{
    return 0;
}

bool CCustomTipColorButton::ToolHitTest(const QPoint&) const
{
    return false;
}

CommandBarColorSelector* CCustomTipColorButton::CreateSelector(QWidget* parent)
{
    return new CCustomTipColorSelector(parent);
}

} // namespace shell
