// The form rows the login and proxy dialogs share: a label with its field, the user-name and
// masked password fields, and the OK and Cancel buttons.
#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace coreui {

// The label at (row, column), its field beside it; the label is the field's buddy.
QLabel* AddFormRow(QGridLayout* grid, int row, int column, const QString& text, QWidget* field);

struct LoginFields {
    QLabel* userLabel = nullptr;
    QLineEdit* user = nullptr;
    QLabel* passwordLabel = nullptr;
    QLineEdit* password = nullptr;
};

// The user name at `row`, the password under it, or beside it with `sideBySide`. The password
// field is masked: a stored password is never shown in clear.
LoginFields AddLoginRows(QGridLayout* grid, int row, QWidget* parent, const QString& userObjectName,
                         const QString& passwordObjectName, const QString& userText, const QString& passwordText,
                         bool sideBySide = false);

// OK (the default) and Cancel, named "ok" and "cancel", wired to the dialog's accept and reject.
void AddOkCancelButtons(QDialog* dialog, QBoxLayout* layout);

} // namespace coreui
