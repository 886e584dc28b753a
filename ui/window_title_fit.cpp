#include "ui/window_title_fit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace shell {

namespace {
// The icon, the minimize, maximize and close buttons and the frame's margins.
constexpr int kTitleBarButtons = 4 * 32 + 24;
} // namespace

int WindowTitleWidth(const QString& title)
{
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarButtons;
}

void FitWindowTitle(QWidget& window)
{
    const int width = WindowTitleWidth(window.windowTitle());
    window.setMinimumWidth(std::max(window.minimumWidth(), width));
    if (window.width() < width)
        window.resize(width, window.height());
}

} // namespace shell
