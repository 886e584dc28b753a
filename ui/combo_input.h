// The query field of the meta-search panels: a combo box whose edit part and list part its owner
// reaches as windows of their own.
#pragma once

#include <QComboBox>

class QAbstractItemView;
class QLineEdit;

namespace shell {

class CComboInput : public QComboBox {
    Q_OBJECT

public:
    explicit CComboInput(QWidget* parent = nullptr);

    QLineEdit* GetEditPart() const;
    QAbstractItemView* GetListPart() const;
};

} // namespace shell
