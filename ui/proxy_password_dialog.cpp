#include "ui/proxy_password_dialog.h"

#include "core/language_manager.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace coreui {

CProxyPasswordDialog::CProxyPasswordDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CProxyPasswordDialog"));
    setWindowTitle(LoadText(4123));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The name comes from the proxy's answer: text, never markup.
    m_server = new QLabel(this);
    m_server->setObjectName(QStringLiteral("server"));
    m_server->setTextFormat(Qt::PlainText);
    form->addRow(LoadText(4092), m_server);
    m_serverLabel = qobject_cast<QLabel*>(form->labelForField(m_server));
    m_userEdit = new QLineEdit(this);
    m_userEdit->setObjectName(QStringLiteral("userName"));
    form->addRow(LoadText(4246), m_userEdit);
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setObjectName(QStringLiteral("password"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(LoadText(4247), m_passwordEdit);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CProxyPasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CProxyPasswordDialog::reject);
    layout->addWidget(buttons);

    setMinimumWidth(fontMetrics().averageCharWidth() * 50);
    SetProxyServerName(QString());
}

void CProxyPasswordDialog::SetProxyServerName(const QString& name)
{
    m_server->setText(name);
    m_server->setVisible(!name.isEmpty());
    if (m_serverLabel)
        m_serverLabel->setVisible(!name.isEmpty());
}

void CProxyPasswordDialog::SetUserName(const QString& userName)
{
    m_userEdit->setText(userName);
}

int CProxyPasswordDialog::DoModal()
{
    if (m_userEdit->text().isEmpty())
        m_userEdit->setFocus();
    else
        m_passwordEdit->setFocus();
    return exec() == QDialog::Accepted ? IDOK_RESULT : IDCANCEL_RESULT;
}

void CProxyPasswordDialog::accept()
{
    m_userName = m_userEdit->text();
    m_password = m_passwordEdit->text();
    QDialog::accept();
}

} // namespace coreui
