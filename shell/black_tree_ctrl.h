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
};

} // namespace shell
