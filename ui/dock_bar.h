// A row of bars along an edge of a window whose background the command-bar theme paints (the
// banner with the logo behind the main window's menu bar and mode tabs). Bars added to it stack
// from top to bottom.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace shell {

class DockBar : public QWidget {
    Q_OBJECT

public:
    explicit DockBar(QWidget* parent = nullptr);
    // A bar aligned left keeps its own width, and the dock bar shows beside it.
    void addBar(QWidget* bar, Qt::Alignment alignment = {});

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* m_layout;
};

} // namespace shell
