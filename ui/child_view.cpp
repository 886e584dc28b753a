#include "ui/child_view.h"

namespace shell {

CChildView::CChildView(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::ArrowCursor);
    setAutoFillBackground(true); // the window colour behind, nothing else
}

} // namespace shell
