// The colour button and colour grid of the HTML editor's toolbar: as the command-bar colour
// controls, but with no tooltips.
#pragma once

#include "ui/command_bar_color_controls.h"

namespace shell {

class CCustomTipColorSelector : public CommandBarColorSelector {
    Q_OBJECT

public:
    using CommandBarColorSelector::CommandBarColorSelector;
    int ToolHitTest(const QPoint& pos) const override;
};

class CCustomTipColorButton : public CommandBarColorButton {
    Q_OBJECT

public:
    using CommandBarColorButton::CommandBarColorButton;
    bool ToolHitTest(const QPoint& pos) const override;

protected:
    CommandBarColorSelector* CreateSelector(QWidget* parent) override;
};

} // namespace shell
