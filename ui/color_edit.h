// An edit with black text on white, whatever the dialog's colours.
#pragma once

#include <QLineEdit>

namespace shell {

class CColorEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CColorEdit(QWidget* parent = nullptr);
    QColor GetBackgroundColor() const { return m_background; }
    QColor GetTextColor() const { return m_text; }

private:
    QColor m_background = QColor(255, 255, 255);
    QColor m_text = QColor(0, 0, 0);
};

} // namespace shell
