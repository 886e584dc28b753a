#include "ui/authenicate_dialog.h"

#include "core/language_manager.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
    m_accountText = new QLabel(this);
    m_accountEdit = new QLineEdit(this);
    m_accountEdit->setObjectName(QStringLiteral("account"));
    m_accountText->setBuddy(m_accountEdit);
    m_passwordText = new QLabel(this);
    // A stored password is never shown in clear; the masked field cannot be copied either.
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setObjectName(QStringLiteral("password"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordText->setBuddy(m_passwordEdit);
    grid->addWidget(m_accountText, 0, 0);
    grid->addWidget(m_accountEdit, 0, 1);
    grid->addWidget(m_passwordText, 1, 0);
    grid->addWidget(m_passwordEdit, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    m_saveBox = new QCheckBox(this);
    m_saveBox->setObjectName(QStringLiteral("save"));
    layout->addWidget(m_saveBox);
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CAuthenicateDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAuthenicateDialog::reject);
    layout->addWidget(buttons);

    setMinimumWidth(fontMetrics().averageCharWidth() * 56);
}

bool CAuthenicateDialog::OnInitDialog()
{
    m_accountEdit->setFocus();
    m_saveBox->setChecked(true);
    m_saveFlag = 1;
    m_saveBox->setVisible(!m_hideSave);
    m_accountEdit->setText(m_account);
    m_passwordEdit->setText(m_password);

    auto orDefault = [](const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; };
    setWindowTitle(orDefault(m_caption, LoadText(4244)));
    m_promptText->setText(orDefault(m_prompt, LoadText(4245)));
    m_accountText->setText(orDefault(m_accountLabel, LoadText(4246)));
    m_passwordText->setText(orDefault(m_passwordLabel, LoadText(4247)));
    m_saveBox->setText(orDefault(m_saveLabel, LoadText(4248)));
    adjustSize();
    return true;
}

int CAuthenicateDialog::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK_RESULT : IDCANCEL_RESULT;
}

void CAuthenicateDialog::accept()
{
    m_account = m_accountEdit->text();
    m_password = m_passwordEdit->text();
    m_saveFlag = m_saveBox->isChecked() ? 1 : 0;
    QDialog::accept();
}

} // namespace coreui
