/*
 * Paints a selected row in fixed pale colours unless it is the current row of a focused tree.
 * Create sets the columns and background, and drawRow asks UsesPaleSelection for each row it
 * draws.
 */
#include "ui/black_tree_ctrl.h"

namespace shell {

CBlackTreeCtrl::CBlackTreeCtrl(QWidget* parent) : QTreeWidget(parent) {}

void CBlackTreeCtrl::Create()
{
    setColumnCount(1);
    setHeaderHidden(true);
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        pal.setColor(g, QPalette::Base, BackgroundColor());
    setPalette(pal);
}

bool CBlackTreeCtrl::UsesPaleSelection(const QModelIndex& index) const
{
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    const bool focused = hasFocus() && currentIndex() == index;
    return selected && !focused;
}

void CBlackTreeCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!UsesPaleSelection(index)) {
        QTreeWidget::drawRow(painter, option, index);
        return;
    }
    // The option is const, so the colours go into a copy. Both groups are changed because the
    // style picks one by window activation.
    QStyleOptionViewItem opt(option);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        opt.palette.setColor(g, QPalette::Highlight, SelectedBackColor());
        opt.palette.setColor(g, QPalette::HighlightedText, Qt::black);
    }
    QTreeWidget::drawRow(painter, opt, index);
}

} // namespace shell
