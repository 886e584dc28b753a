/*
 * Edits the proxy server of each protocol and the list of exceptions, and supplies the port field
 * that the first proxy dialog uses too. The caller sets the servers, the exceptions and the mode
 * before DoModal, because OnInitDialog fills the controls from them. The "same for all" box and
 * m_bPerProtocol are opposites that applySameForAllRule keeps in step. accept moves the entries
 * back into the members for the caller to fetch.
 */
#include "ui/dialog_proxy_srv02.h"

#include "core/language_manager.h"
#include "ui/login_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace coreui {

QLineEdit* makePortEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    // Up to five digits; empty text is valid as well, so a port can be left out. The edit owns the
    // validator.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edit));
    edit->setMaxLength(5);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 9);
    return edit;
}

CDialogProxySrv02::CDialogProxySrv02(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogProxySrv02"));
    setWindowTitle(LoadText(4099));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);

    auto* servers = new QGroupBox(LoadText(4124), this);
    auto* grid = new QGridLayout(servers);
    grid->addWidget(new QLabel(LoadText(4126), servers), 0, 0);
    grid->addWidget(new QLabel(LoadText(4127), servers), 0, 1);
    grid->addWidget(new QLabel(LoadText(4102), servers), 0, 2);
    // Protocol names are not translated.
    const std::array<QString, PROXY_PROTOCOLS> rowLabels = {QStringLiteral("HTTP:"), LoadText(4128),
                                                            QStringLiteral("FTP:"), LoadText(4129)};
    // These make the object names, such as "httpAddress" and "securePort". Like rowLabels they are
    // read by protocol index, so both must follow the order of the PROXY_ constants.
    const std::array<const char*, PROXY_PROTOCOLS> names = {"http", "secure", "ftp", "socks"};
    for (int i = 0; i < PROXY_PROTOCOLS; ++i) {
        m_addressEdits[i] = new QLineEdit(servers);
        m_addressEdits[i]->setObjectName(QStringLiteral("%1Address").arg(QLatin1String(names[i])));
        m_portEdits[i] = makePortEdit(servers);
        m_portEdits[i]->setObjectName(QStringLiteral("%1Port").arg(QLatin1String(names[i])));
        auto* label = new QLabel(rowLabels[i], servers);
        label->setBuddy(m_addressEdits[i]);
        // Row 0 holds the column headings, so each protocol stands one row below its index.
        grid->addWidget(label, i + 1, 0);
        grid->addWidget(m_addressEdits[i], i + 1, 1);
        grid->addWidget(m_portEdits[i], i + 1, 2);
    }
    grid->setColumnStretch(1, 1);
    m_sameForAll = new QCheckBox(LoadText(4130), servers);
    m_sameForAll->setObjectName(QStringLiteral("sameForAll"));
    grid->addWidget(m_sameForAll, PROXY_PROTOCOLS + 1, 1, 1, 2);
    layout->addWidget(servers);

    auto* exceptions = new QGroupBox(LoadText(4125), this);
    auto* exceptionsLayout = new QVBoxLayout(exceptions);
    auto* intro = new QLabel(LoadText(4131), exceptions);
    intro->setWordWrap(true);
    exceptionsLayout->addWidget(intro);
    m_exceptionsEdit = new QPlainTextEdit(exceptions);
    m_exceptionsEdit->setObjectName(QStringLiteral("exceptions"));
    // Otherwise Tab would be typed into the text and the keyboard could not leave the field with
    // it.
    m_exceptionsEdit->setTabChangesFocus(true);
    // Room for four lines, the frame above and below, and 8 pixels more.
    m_exceptionsEdit->setFixedHeight(m_exceptionsEdit->fontMetrics().lineSpacing() * 4
                                     + 2 * m_exceptionsEdit->frameWidth() + 8);
    exceptionsLayout->addWidget(m_exceptionsEdit);
    auto* hint = new QLabel(LoadText(4132), exceptions);
    exceptionsLayout->addWidget(hint);
    layout->addWidget(exceptions);

    AddOkCancelButtons(this, layout);

    connect(m_sameForAll, &QCheckBox::toggled, this, &CDialogProxySrv02::applySameForAllRule);
    setMinimumWidth(fontMetrics().averageCharWidth() * 60);
}

CDialogProxySrv02::~CDialogProxySrv02() = default;

bool CDialogProxySrv02::OnInitDialog()
{
    // With one server for all, the secure and FTP rows show copies of the HTTP one: "a" with "80"
    // appears three times, while the SOCKS row is emptied.
    if (!m_bPerProtocol) {
        m_sameForAll->setChecked(true);
        m_servers[PROXY_SECURE] = m_servers[PROXY_HTTP];
        m_servers[PROXY_FTP] = m_servers[PROXY_HTTP];
        m_servers[PROXY_SOCKS] = ProxyServerPair();
    } else {
        m_sameForAll->setChecked(false);
    }
    // Called directly because setChecked sends no signal when the box already has that state.
    applySameForAllRule();
    for (int i = 0; i < PROXY_PROTOCOLS; ++i) {
        m_addressEdits[i]->setText(m_servers[i].address);
        m_portEdits[i]->setText(m_servers[i].port);
    }
    m_exceptionsEdit->setPlainText(m_exceptions);
    m_addressEdits[PROXY_HTTP]->setFocus();
    return true;
}

void CDialogProxySrv02::applySameForAllRule()
{
    const bool same = m_sameForAll->isChecked();
    // Starts after HTTP, whose row stays open in both modes. Only the enabled state changes, so
    // rows locked by a tick still have their texts when it is taken away.
    for (int i = PROXY_SECURE; i < PROXY_PROTOCOLS; ++i) {
        m_addressEdits[i]->setEnabled(!same);
        m_portEdits[i]->setEnabled(!same);
    }
    m_bPerProtocol = !same;
}

int CDialogProxySrv02::DoModal()
{
    OnInitDialog();
    return exec();
}

void CDialogProxySrv02::accept()
{
    // With the box ticked only the HTTP row is read. The other entries keep what they held after
    // OnInitDialog, which does no harm in the first dialog, as it writes just the HTTP server in
    // that mode.
    const int last = m_sameForAll->isChecked() ? PROXY_HTTP : PROXY_SOCKS;
    for (int i = PROXY_HTTP; i <= last; ++i)
        m_servers[i] = {m_addressEdits[i]->text(), m_portEdits[i]->text()};
    m_exceptions = m_exceptionsEdit->toPlainText();
    QDialog::accept();
}

} // namespace coreui
