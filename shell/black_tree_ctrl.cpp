/*
 * Paints tree items through a delegate that treats a selected item without the focus specially and
 * leaves the rest to the standard painting. The control installs the delegate on construction; the
 * colours and the single column come from Create, which has to be called separately.
 */
#include "shell/black_tree_ctrl.h"

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>

namespace shell {

namespace {
class BlackTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Exactly "selected": selected, but not the focused item of a focused tree.
        const QStyle::State s = option.state;
        if ((s & QStyle::State_Selected) && !(s & QStyle::State_HasFocus)) {
            QStyleOptionViewItem opt(option);
            // Goes first, since it fills the copy from the index and would overwrite colours set
            // earlier.
            initStyleOption(&opt, index);
            p->fillRect(opt.rect, CBlackTreeCtrl::SelectedBackColor());
            // Without this the style would paint its own highlight over the fill.
            opt.state &= ~QStyle::State_Selected;
            opt.palette.setColor(QPalette::Text, Qt::black);
            opt.backgroundBrush = Qt::NoBrush;
            const QWidget* w = opt.widget;
            (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
            return;
        }
        QStyledItemDelegate::paint(p, option, index);
    }
};
} // namespace

CBlackTreeCtrl::CBlackTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setItemDelegate(new BlackTreeDelegate(this));
}

void CBlackTreeCtrl::Create()
{
    setColumnCount(1);
    setHeaderHidden(true);
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        pal.setColor(g, QPalette::Base, BackgroundColor());
    setPalette(pal);
}

} // namespace shell
