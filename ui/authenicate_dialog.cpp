/*
 * Runs an account and password dialog whose texts can be replaced before it opens. Both
 * constructors build the same widgets; the second also stores starting texts and hides the save
 * box. DoModal first copies the members into the widgets through OnInitDialog, then runs the
 * dialog, and accept copies the input back for the getters. The setters only change members, so a
 * call made while the dialog is open does not alter what it shows.
 */
#include "ui/authenicate_dialog.h"

#include "core/language_manager.h"
#include "ui/login_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace coreui {

CAuthenicateDialog::CAuthenicateDialog(QWidget* parent)
    : QDialog(parent)
{
    build();
}

CAuthenicateDialog::CAuthenicateDialog(const QString& account, const QString& password, QWidget* parent)
    : QDialog(parent)
    , m_account(account)
    , m_password(password)
    , m_hideSave(1)
{
    build();
}

CAuthenicateDialog::~CAuthenicateDialog() = default;

void CAuthenicateDialog::build()
{
    setObjectName(QStringLiteral("CAuthenicateDialog"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    m_promptText = new QLabel(this);
    m_promptText->setObjectName(QStringLiteral("prompt"));
    m_promptText->setTextFormat(Qt::PlainText);
    m_promptText->setWordWrap(true);
    layout->addWidget(m_promptText);

    auto* grid = new QGridLayout;
    // The labels get their texts when the dialog opens.
    const LoginFields fields = AddLoginRows(grid, 0, this, QStringLiteral("account"), QStringLiteral("password"),
                                            QString(), QString());
    m_accountText = fields.userLabel;
    m_accountEdit = fields.user;
    m_passwordText = fields.passwordLabel;
    m_passwordEdit = fields.password;
    layout->addLayout(grid);

    m_saveBox = new QCheckBox(this);
    m_saveBox->setObjectName(QStringLiteral("save"));
    layout->addWidget(m_saveBox);
    layout->addStretch(1);

    AddOkCancelButtons(this, layout);

    // Wide enough for about 56 average characters of the current font.
    setMinimumWidth(fontMetrics().averageCharWidth() * 56);
}

bool CAuthenicateDialog::OnInitDialog()
{
    m_accountEdit->setFocus();
    // Saving a password is the user's choice: the box starts cleared.
    m_saveBox->setChecked(false);
    // Cleared on each opening, so Cancel leaves 0 even if an earlier run ended with the box
    // ticked.
    m_saveFlag = 0;
    m_saveBox->setVisible(!m_hideSave);
    // After a confirmed run these members hold the last input, so a second DoModal starts with it.
    m_accountEdit->setText(m_account);
    m_passwordEdit->setText(m_password);

    // An empty replacement counts as not set and yields the text from the language table.
    auto orDefault = [](const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; };
    setWindowTitle(orDefault(m_caption, LoadText(4244)));
    m_promptText->setText(orDefault(m_prompt, LoadText(4245)));
    m_accountText->setText(orDefault(m_accountLabel, LoadText(4246)));
    m_passwordText->setText(orDefault(m_passwordLabel, LoadText(4247)));
    m_saveBox->setText(orDefault(m_saveLabel, LoadText(4248)));
    // Comes last because the size depends on the texts and on whether the save box is visible.
    adjustSize();
    return true;
}

int CAuthenicateDialog::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK_RESULT : IDCANCEL_RESULT;
}

// Cancel does not come through here: the getters then still return the starting texts, so the
// caller has to look at DoModal's result.
void CAuthenicateDialog::accept()
{
    m_account = m_accountEdit->text();
    m_password = m_passwordEdit->text();
    m_saveFlag = m_saveBox->isChecked() ? 1 : 0;
    QDialog::accept();
}

} // namespace coreui
