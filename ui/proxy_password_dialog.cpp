/*
 * Asks for a user name and password in a modal dialog. The caller sets the server and user names,
 * runs DoModal(), and reads the answers when it returns IDOK_RESULT. The answers are copied from
 * the fields only in accept(), so a cancelled run leaves the stored values as they were.
 */
#include "ui/proxy_password_dialog.h"

#include "core/language_manager.h"
#include "ui/login_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace coreui {

CProxyPasswordDialog::CProxyPasswordDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CProxyPasswordDialog"));
    setWindowTitle(LoadText(4123));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    // The name comes from the proxy's answer: text, never markup.
    m_server = new QLabel(this);
    m_server->setObjectName(QStringLiteral("server"));
    m_server->setTextFormat(Qt::PlainText);
    m_serverLabel = AddFormRow(form, 0, 0, LoadText(4092), m_server);
    // The login rows start at 1 because the server row holds row 0; the password then falls in row
    // 2.
    const LoginFields fields = AddLoginRows(form, 1, this, QStringLiteral("userName"), QStringLiteral("password"),
                                            LoadText(4246), LoadText(4247));
    m_userEdit = fields.user;
    m_passwordEdit = fields.password;
    layout->addLayout(form);

    AddOkCancelButtons(this, layout);

    setMinimumWidth(fontMetrics().averageCharWidth() * 50);
    // An empty name hides the server row until a caller supplies one. This needs both m_server and
    // m_serverLabel to exist already.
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
    // The cursor starts in the first field that still needs typing: the password when a user name
    // was set beforehand.
    if (m_userEdit->text().isEmpty())
        m_userEdit->setFocus();
    else
        m_passwordEdit->setFocus();
    return exec() == QDialog::Accepted ? IDOK_RESULT : IDCANCEL_RESULT;
}

void CProxyPasswordDialog::accept()
{
    // The fields are read before QDialog::accept() ends the modal loop, so the getters are already
    // filled when DoModal() returns.
    m_userName = m_userEdit->text();
    m_password = m_passwordEdit->text();
    QDialog::accept();
}

} // namespace coreui
