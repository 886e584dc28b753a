/*
 * Builds label-and-field rows and a button row inside layouts that the calling dialog supplies.
 * AddLoginRows creates its two fields and places them through AddFormRow, then hands back pointers
 * to widgets that their Qt parent owns, so the caller must not delete them separately.
 */
#include "ui/login_form.h"

#include "core/language_manager.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace coreui {

QLabel* AddFormRow(QGridLayout* grid, int row, int column, const QString& text, QWidget* field)
{
    // The label takes the field's parent, so the field should have its parent before this call.
    auto* label = new QLabel(text, field->parentWidget());
    label->setBuddy(field);
    grid->addWidget(label, row, column);
    grid->addWidget(field, row, column + 1);
    return label;
}

LoginFields AddLoginRows(QGridLayout* grid, int row, QWidget* parent, const QString& userObjectName,
                         const QString& passwordObjectName, const QString& userText, const QString& passwordText,
                         bool sideBySide)
{
    LoginFields f;
    f.user = new QLineEdit(parent);
    f.user->setObjectName(userObjectName);
    f.userLabel = AddFormRow(grid, row, 0, userText, f.user);
    f.password = new QLineEdit(parent);
    f.password->setObjectName(passwordObjectName);
    f.password->setEchoMode(QLineEdit::Password);
    // A row takes two columns. Side by side, the password label lands in column 2 and its field in
    // column 3, which is why column 3 gets a stretch below as well as column 1.
    f.passwordLabel = sideBySide ? AddFormRow(grid, row, 2, passwordText, f.password)
                                 : AddFormRow(grid, row + 1, 0, passwordText, f.password);
    grid->setColumnStretch(1, 1);
    if (sideBySide)
        grid->setColumnStretch(3, 1);
    return f;
}

void AddOkCancelButtons(QDialog* dialog, QBoxLayout* layout)
{
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // accept() is virtual, so a dialog that overrides it gets its own version called when OK is
    // pressed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace coreui
