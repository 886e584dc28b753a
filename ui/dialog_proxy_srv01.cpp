/*
 * Edits the proxy settings and the proxy account in one dialog. DoModal fills the controls from
 * the stored settings, and accept writes them back, first the settings and then the account. What
 * the controls cannot show is kept in m_servers, m_bypass and m_bPerProtocol, which OnAdvanced
 * hands to CDialogProxySrv02 and takes back when that dialog is confirmed. The two apply rules
 * grey out the fields that the current choices leave without use.
 */
#include "ui/dialog_proxy_srv01.h"

#include "core/language_manager.h"
#include "ui/application_proxy.h"
#include "ui/login_form.h"
#include "core/web_request.h"
#include "platform/http.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace coreui {

namespace {

using platform::http::ProxySettings;

// The entry of the bypass list that the m_bypassLocal box stands for: loading takes it out of
// m_bypass, saving appends it again, so the exceptions passed to the second dialog do not contain
// it.
const QString kLocal = QStringLiteral("<local>");

// A check box whose long caption wraps: the caption is a label that toggles the box.
class CaptionToggle : public QObject {
public:
    // The label is the parent, so the filter is deleted together with it.
    CaptionToggle(QLabel* label, QCheckBox* box) : QObject(label), m_box(box) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A disabled box must not change through its caption either. toggle() emits toggled, so
        // the rules connected to the box run as they do after a click on the box itself.
        if (event->type() == QEvent::MouseButtonRelease && m_box->isEnabled()) {
            m_box->toggle();
            return true;
        }
        return false;
    }

private:
    QCheckBox* m_box;
};

QCheckBox* addWrappingCheckBox(QGridLayout* grid, int row, int column, int columnSpan, const QString& caption, QWidget* parent)
{
    auto* box = new QCheckBox(parent);
    auto* label = new QLabel(caption, parent);
    label->setWordWrap(true);
    label->setBuddy(box);
    new CaptionToggle(label, box);
    auto* line = new QHBoxLayout;
    // Aligned to the top, so that the box stands beside the first line of a wrapped caption.
    line->addWidget(box, 0, Qt::AlignTop);
    line->addWidget(label, 1);
    grid->addLayout(line, row, column, 1, columnSpan);
    return box;
}

} // namespace

ProxyServerPair CDialogProxySrv01::SplitServer(const QString& text)
{
    // "proxy:8080" gives "proxy" and "8080". A protocol prefix stays in the address, so
    // "https=b:443" gives "https=b" and "443"; LoadProxySettings relies on that when it looks for
    // the prefix.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {text, QString()};
    return {text.left(colon), text.mid(colon + 1)};
}

// Builds and connects the controls only; their values come from OnInitDialog, which DoModal calls
// before the dialog is shown.
CDialogProxySrv01::CDialogProxySrv01(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogProxySrv01"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);

    auto* automatic = new QGroupBox(LoadText(4117), this);
    auto* autoLayout = new QGridLayout(automatic);
    auto* autoNote = new QLabel(LoadText(4118), automatic);
    autoNote->setWordWrap(true);
    autoLayout->addWidget(autoNote, 0, 0, 1, 3);
    m_autoDetect = new QCheckBox(LoadText(4119), automatic);
    m_autoDetect->setObjectName(QStringLiteral("autoDetect"));
    autoLayout->addWidget(m_autoDetect, 1, 0, 1, 3);
    m_useScript = new QCheckBox(LoadText(4120), automatic);
    m_useScript->setObjectName(QStringLiteral("useScript"));
    autoLayout->addWidget(m_useScript, 2, 0, 1, 3);
    m_scriptLabel = new QLabel(LoadText(4121), automatic);
    m_scriptEdit = new QLineEdit(automatic);
    m_scriptEdit->setObjectName(QStringLiteral("scriptAddress"));
    m_scriptLabel->setBuddy(m_scriptEdit);
    // Column 0 is empty in the address row, so its minimum width indents that row below the check
    // boxes, which start in column 0.
    autoLayout->setColumnMinimumWidth(0, fontMetrics().averageCharWidth() * 3);
    autoLayout->addWidget(m_scriptLabel, 3, 1);
    autoLayout->addWidget(m_scriptEdit, 3, 2);
    autoLayout->setColumnStretch(2, 1);
    // No script is run and nothing is detected here: both mean the environment's proxy variables.
    auto* environmentNote = new QLabel(LoadText(4134), automatic);
    environmentNote->setObjectName(QStringLiteral("environmentNote"));
    environmentNote->setWordWrap(true);
    autoLayout->addWidget(environmentNote, 4, 0, 1, 3);
    layout->addWidget(automatic);

    auto* proxy = new QGroupBox(LoadText(4092), this);
    auto* proxyLayout = new QGridLayout(proxy);
    m_useProxy = addWrappingCheckBox(proxyLayout, 0, 0, 6, LoadText(4122), proxy);
    m_useProxy->setObjectName(QStringLiteral("useProxy"));
    auto* addressLabel = new QLabel(LoadText(4101), proxy);
    m_addressEdit = new QLineEdit(proxy);
    m_addressEdit->setObjectName(QStringLiteral("address"));
    addressLabel->setBuddy(m_addressEdit);
    auto* portLabel = new QLabel(LoadText(4102), proxy);
    m_portEdit = makePortEdit(proxy);
    m_portEdit->setObjectName(QStringLiteral("port"));
    portLabel->setBuddy(m_portEdit);
    m_advanced = new QPushButton(LoadText(4168), proxy);
    m_advanced->setObjectName(QStringLiteral("advanced"));
    // A push button in a dialog is auto-default unless told otherwise, and Enter could then open
    // the advanced dialog instead of confirming.
    m_advanced->setAutoDefault(false);
    proxyLayout->setColumnMinimumWidth(0, fontMetrics().averageCharWidth() * 3);
    proxyLayout->addWidget(addressLabel, 1, 1);
    proxyLayout->addWidget(m_addressEdit, 1, 2);
    proxyLayout->addWidget(portLabel, 1, 3);
    proxyLayout->addWidget(m_portEdit, 1, 4);
    proxyLayout->addWidget(m_advanced, 1, 5);
    proxyLayout->setColumnStretch(2, 1);
    m_bypassLocal = new QCheckBox(LoadText(4103), proxy);
    m_bypassLocal->setObjectName(QStringLiteral("bypassLocal"));
    proxyLayout->addWidget(m_bypassLocal, 2, 1, 1, 5);
    layout->addWidget(proxy);

    auto* account = new QGroupBox(LoadText(4123), this);
    auto* accountLayout = new QGridLayout(account);
    const LoginFields fields = AddLoginRows(accountLayout, 0, account, QStringLiteral("proxyUser"),
                                            QStringLiteral("proxyPassword"), LoadText(6605).trimmed(),
                                            LoadText(6606).trimmed(), true);
    m_userEdit = fields.user;
    m_passwordEdit = fields.password;
    layout->addWidget(account);

    AddOkCancelButtons(this, layout);

    // toggled also fires when code changes a box, so LoadProxySettings can set off these rules
    // too.
    connect(m_useScript, &QCheckBox::toggled, this, &CDialogProxySrv01::applyScriptRule);
    connect(m_useProxy, &QCheckBox::toggled, this, &CDialogProxySrv01::applyProxyRule);
    connect(m_advanced, &QPushButton::clicked, this, &CDialogProxySrv01::OnAdvanced);
    setMinimumWidth(fontMetrics().averageCharWidth() * 72);
}

CDialogProxySrv01::~CDialogProxySrv01() = default;

int CDialogProxySrv01::DoModal()
{
    OnInitDialog();
    return exec();
}

bool CDialogProxySrv01::OnInitDialog()
{
    setWindowTitle(LoadText(4098));
    LoadProxySettings();
    // Both rules are run by hand once everything is loaded. A box that was already in the right
    // state sends no signal, and the signal of m_useProxy comes before LoadProxySettings has found
    // out m_bPerProtocol.
    applyScriptRule();
    applyProxyRule();

    core::CWebRequest request(true);
    QString user;
    QString password;
    int id = -1;
    // 0 means that an account was found. Its id is kept for accept, which passes it back with the
    // edited name and password; -1 stands for none.
    if (request.GetProxyCredentials(id, user, password) == 0) {
        m_userEdit->setText(user);
        m_passwordEdit->setText(password);
        m_nProxyAccountId = id;
    } else {
        m_nProxyAccountId = -1;
    }
    return true;
}

bool CDialogProxySrv01::LoadProxySettings()
{
    const ProxySettings settings = platform::http::readProxySettings();

    // The flags are independent bits, so more than one of the three ways can be ticked at once.
    m_autoDetect->setChecked(settings.flags & ProxySettings::PROXY_TYPE_AUTO_DETECT);
    m_useScript->setChecked(settings.flags & ProxySettings::PROXY_TYPE_AUTO_PROXY_URL);
    m_scriptUrl = settings.autoConfigUrl;
    m_scriptEdit->setText(m_scriptUrl);

    if (settings.flags & ProxySettings::PROXY_TYPE_PROXY) {
        m_useProxy->setChecked(true);
        const QString& server = settings.server;
        // The position in this list is the index into m_servers, so its order must agree with the
        // PROXY_ constants and with the list in ApplyProxySettings.
        static const QStringList kPrefixes = {QStringLiteral("http="), QStringLiteral("https="), QStringLiteral("ftp="),
                                              QStringLiteral("socks=")};
        // One prefix anywhere in the text is enough to read the whole of it as a list by protocol.
        const bool perProtocol =
            std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](const QString& p) { return server.contains(p); });
        if (perProtocol) {
            // For "http=a:80;https=b:443" the second entry splits into "https=b" and "443".
            // "http=" does not occur in it because of the "s", so it matches at index 1 and
            // m_servers[1] becomes "b" with "443". An entry without a known prefix is dropped, and
            // a later entry for the same protocol replaces the earlier one.
            for (const QString& entry : server.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                m_bPerProtocol = true;
                const ProxyServerPair pair = SplitServer(entry);
                for (int i = 0; i < PROXY_PROTOCOLS; ++i) {
                    const qsizetype at = pair.address.indexOf(kPrefixes[i]);
                    if (at >= 0) {
                        m_servers[i] = {pair.address.mid(at + kPrefixes[i].size()), pair.port};
                        break;
                    }
                }
            }
        } else if (!server.isEmpty()) {
            // A single server is kept in the HTTP slot, the one that OnAdvanced and
            // ApplyProxySettings use for it.
            m_servers[PROXY_HTTP] = SplitServer(server);
            m_addressEdit->setText(m_servers[PROXY_HTTP].address);
            m_portEdit->setText(m_servers[PROXY_HTTP].port);
        }
    } else {
        m_useProxy->setChecked(false);
    }

    m_bypass = settings.bypass;
    if (m_bypass.contains(kLocal)) {
        m_bypassLocal->setChecked(true);
        // The separator in front goes too: "intranet;<local>" leaves "intranet". At the start of
        // the list there is none in front, so the entry is removed alone.
        m_bypass.remove(m_bypass.startsWith(kLocal) ? kLocal : QLatin1Char(';') + kLocal);
    } else {
        m_bypassLocal->setChecked(false);
    }
    return true;
}

void CDialogProxySrv01::applyScriptRule()
{
    // The text stays in the greyed field, so unticking and ticking again loses nothing.
    const bool on = m_useScript->isChecked();
    m_scriptLabel->setEnabled(on);
    m_scriptEdit->setEnabled(on);
}

void CDialogProxySrv01::applyProxyRule()
{
    if (m_useProxy->isChecked()) {
        // One address and port cannot show a server for each protocol, so in that mode both fields
        // are locked and the servers are edited through the advanced button.
        m_addressEdit->setEnabled(!m_bPerProtocol);
        m_portEdit->setEnabled(!m_bPerProtocol);
        if (!m_bPerProtocol)
            m_addressEdit->setFocus();
        m_bypassLocal->setEnabled(true);
        m_advanced->setEnabled(true);
    } else {
        m_addressEdit->setEnabled(false);
        m_portEdit->setEnabled(false);
        m_bypassLocal->setEnabled(false);
        m_advanced->setEnabled(false);
    }
}

void CDialogProxySrv01::OnAdvanced()
{
    CDialogProxySrv02 advanced(this);
    const ProxyServerPair typed{m_addressEdit->text(), m_portEdit->text()};
    // A complete pair becomes the HTTP server before the second dialog opens. Otherwise the stored
    // one is left alone and per-protocol mode is used, in which CDialogProxySrv02::OnInitDialog
    // does not copy the HTTP server to other rows.
    if (typed.isComplete()) {
        m_servers[PROXY_HTTP] = typed;
        advanced.SetPerProtocol(m_bPerProtocol);
    } else {
        advanced.SetPerProtocol(true);
    }
    if (m_servers[PROXY_HTTP].address.isEmpty() || m_servers[PROXY_HTTP].port.isEmpty()) {
        m_servers[PROXY_SECURE] = ProxyServerPair();
        m_servers[PROXY_FTP] = ProxyServerPair();
        m_servers[PROXY_SOCKS] = ProxyServerPair();
    }
    advanced.SetServers(m_servers);
    advanced.SetExceptions(m_bypass);
    // After a cancel m_bypass, m_bPerProtocol and the fields stay as they were.
    if (advanced.DoModal() != QDialog::Accepted)
        return;
    m_servers = advanced.GetServers();
    m_bypass = advanced.GetExceptions();
    // Must be taken over before applyProxyRule, which decides by it whether the address and port
    // can be edited. Nothing is stored yet: that waits for accept of this dialog.
    m_bPerProtocol = advanced.GetPerProtocol();
    applyProxyRule();
    if (m_bPerProtocol) {
        m_addressEdit->clear();
        m_portEdit->clear();
    } else {
        m_addressEdit->setText(m_servers[PROXY_HTTP].address);
        m_portEdit->setText(m_servers[PROXY_HTTP].port);
    }
}

bool CDialogProxySrv01::ApplyProxySettings()
{
    ProxySettings settings;
    // Starts from zero and adds a bit for each way in use, so that a zero at the end shows that
    // none was chosen.
    settings.flags = 0;
    if (m_autoDetect->isChecked())
        settings.flags |= ProxySettings::PROXY_TYPE_AUTO_DETECT;
    m_scriptUrl = m_scriptEdit->text();
    // A ticked box without an address does not count as a script.
    if (m_useScript->isChecked() && !m_scriptUrl.isEmpty()) {
        settings.flags |= ProxySettings::PROXY_TYPE_AUTO_PROXY_URL;
        settings.autoConfigUrl = m_scriptUrl;
    }
    if (m_useProxy->isChecked()) {
        settings.flags |= ProxySettings::PROXY_TYPE_PROXY;
        if (m_bPerProtocol) {
            static const std::array<QString, PROXY_PROTOCOLS> kPrefixes = {
                QStringLiteral("http="), QStringLiteral("https="), QStringLiteral("ftp="), QStringLiteral("socks=")};
            for (int i = 0; i < PROXY_PROTOCOLS; ++i) {
                // Protocols without a complete pair are left out. "a" with "80" for HTTP and "b"
                // with "443" for the secure one give "http=a:80;https=b:443;"; loading skips the
                // empty part after the last semicolon.
                if (m_servers[i].isComplete())
                    settings.server += kPrefixes[i] + m_servers[i].address + QLatin1Char(':') + m_servers[i].port + QLatin1Char(';');
            }
        } else {
            // The fields are the source here, since the user may have changed them after m_servers
            // was last set.
            m_servers[PROXY_HTTP] = {m_addressEdit->text(), m_portEdit->text()};
            if (m_servers[PROXY_HTTP].isComplete())
                settings.server = m_servers[PROXY_HTTP].address + QLatin1Char(':') + m_servers[PROXY_HTTP].port;
        }
    }
    // Reached with nothing ticked, or with only the script box ticked and its address empty.
    if (settings.flags == 0)
        settings.flags = ProxySettings::PROXY_TYPE_DIRECT;
    // The bypass list is stored even when no proxy is used. With the local box ticked an empty
    // list becomes ";<local>", which LoadProxySettings turns back into an empty one.
    settings.bypass = m_bypass;
    if (m_bypassLocal->isChecked())
        settings.bypass += QLatin1Char(';') + kLocal;

    platform::http::writeProxySettings(settings);
    // The program's Qt networking (the web views) follows at once as well.
    RefreshApplicationProxy();
    return true;
}

void CDialogProxySrv01::accept()
{
    // Enter anywhere confirms, but only once.
    if (m_applied)
        return;
    // Set before anything is written, so that a second confirmation returns at once. It is not
    // cleared again, so a dialog object can be confirmed a single time.
    m_applied = true;
    ApplyProxySettings();
    core::CWebRequest request(true);
    // The id from OnInitDialog tells which account the entries belong to, or is -1 when none was
    // found.
    request.SetProxyCredentials(m_nProxyAccountId, m_userEdit->text(), m_passwordEdit->text(), QString());
    QDialog::accept();
}

} // namespace coreui
