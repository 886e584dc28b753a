// The tree control of the tree panes: pale blue background; the selected item of a tree that
// does not have the focus shows black on pale lilac (with the focus, the usual highlight).
#pragma once

#include <QTreeWidget>

namespace shell {

class CBlackTreeCtrl : public QTreeWidget {
    Q_OBJECT

public:
    explicit CBlackTreeCtrl(QWidget* parent = nullptr);
    // The creation of the control (a one-column tree without header) with its colours.
    void Create();

    static QColor BackgroundColor() { return QColor(245, 248, 255); }
    static QColor SelectedBackColor() { return QColor(231, 233, 246); }

    // Whether an item shows the tree's own selection colours (selected, not the focused item of
    // a focused tree).
    bool UsesPaleSelection(const QModelIndex& index) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace shell
