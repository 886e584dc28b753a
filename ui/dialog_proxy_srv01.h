// "Local Area Network Settings": the program's own proxy settings (automatic configuration,
// one proxy for all or one per protocol, the bypass list) and the proxy account. OK writes the
// settings, which every later request uses at once, then the account.
#pragma once

#include "ui/dialog_proxy_srv02.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace coreui {

class CDialogProxySrv01 : public QDialog {
    Q_OBJECT

public:
    explicit CDialogProxySrv01(QWidget* parent = nullptr);
    ~CDialogProxySrv01() override;

    int DoModal();
    // Reads the program's proxy settings into the dialog; false when they cannot be read.
    bool LoadProxySettings();
    // Writes the dialog into the program's proxy settings.
    bool ApplyProxySettings();

    // What the dialog keeps besides its controls.
    int GetProxyAccountId() const { return m_nProxyAccountId; }
    bool GetPerProtocol() const { return m_bPerProtocol; }
    ProxyServers GetServers() const { return m_servers; }
    QString GetBypass() const { return m_bypass; }

    // Splits "host:port" at its first colon; without one the whole text is the host.
    static ProxyServerPair SplitServer(const QString& text);

public slots:
    void accept() override;

protected:
    virtual bool OnInitDialog();

private:
    void OnAdvanced();
    void applyScriptRule();
    void applyProxyRule();

    int m_nProxyAccountId = -1;
    bool m_bPerProtocol = false;
    ProxyServers m_servers;
    QString m_bypass;
    QString m_scriptUrl;
    bool m_applied = false;

    QCheckBox* m_autoDetect = nullptr;
    QCheckBox* m_useScript = nullptr;
    QLabel* m_scriptLabel = nullptr;
    QLineEdit* m_scriptEdit = nullptr;
    QCheckBox* m_useProxy = nullptr;
    QLineEdit* m_addressEdit = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QPushButton* m_advanced = nullptr;
    QCheckBox* m_bypassLocal = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
};

} // namespace coreui
