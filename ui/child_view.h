// A plain, empty client window without border, which paints nothing.
#pragma once

#include <QWidget>

namespace shell {

class CChildView : public QWidget {
    Q_OBJECT

public:
    explicit CChildView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace shell
