/*
 * Asks for a user name and password for the address given to SetUrl. The constructor builds the
 * controls, DoModal runs the dialog, and accept copies the entries into the members behind the
 * getters, so a caller reads them after DoModal has answered IDOK_RESULT.
 */
#include "ui/dialog_http_auth.h"

#include "core/language_manager.h"
#include "ui/login_form.h"
#include "ui/tree_fill.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace coreui {

CDialogHttpAuth::CDialogHttpAuth(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogHttpAuth"));
    setWindowTitle(LoadText(4244));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(LoadText(4245), this);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);

    auto* form = new QGridLayout;
    // The address comes from outside: shown as text, never as markup.
    m_address = new QLabel(this);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setTextFormat(Qt::PlainText);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AddFormRow(form, 0, 0, LoadText(4121), m_address);
    const LoginFields fields = AddLoginRows(form, 1, this, QStringLiteral("userName"), QStringLiteral("password"),
                                            LoadText(4246), LoadText(4247));
    m_userEdit = fields.user;
    m_passwordEdit = fields.password;
    layout->addLayout(form);

    m_saveBox = new QCheckBox(LoadText(4248), this);
    m_saveBox->setObjectName(QStringLiteral("save"));
    m_saveBox->setChecked(true);
    layout->addWidget(m_saveBox);

    AddOkCancelButtons(this, layout);

    setMinimumWidth(fontMetrics().averageCharWidth() * 60);
    m_userEdit->setFocus();
}

QString CDialogHttpAuth::ShownAddress(const QString& url)
{
    return TruncateWithEllipsis(url, kAddressShown);
}

void CDialogHttpAuth::SetUrl(const QString& url)
{
    m_url = url;
    m_address->setText(ShownAddress(url));
}

int CDialogHttpAuth::DoModal()
{
    // Set again here, so that a repeated run also starts in the user name field.
    m_userEdit->setFocus();
    // A cancelled run leaves the getters as an earlier confirmed run set them, so the result has
    // to be looked at first.
    return exec() == QDialog::Accepted ? IDOK_RESULT : IDCANCEL_RESULT;
}

void CDialogHttpAuth::accept()
{
    const QString user = m_userEdit->text().trimmed();
    // A name made of blanks counts as empty: the dialog stays open, the focus returns to the field
    // and no member changes.
    if (user.isEmpty()) {
        m_userEdit->setFocus();
        return;
    }
    m_userName = user;
    m_password = m_passwordEdit->text().trimmed();
    m_bSave = m_saveBox->isChecked();
    QDialog::accept();
}

} // namespace coreui
