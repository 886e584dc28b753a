/*
 * Makes an editable combo box and exposes its inner widgets.
 */
#include "ui/combo_input.h"

#include <QAbstractItemView>
#include <QLineEdit>

namespace shell {

CComboInput::CComboInput(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    // Otherwise Enter would append typed text to the list.
    setInsertPolicy(QComboBox::NoInsert);
}

QLineEdit* CComboInput::GetEditPart() const
{
    // Null if the box were not editable.
    return lineEdit();
}

QAbstractItemView* CComboInput::GetListPart() const
{
    return view();
}

} // namespace shell
