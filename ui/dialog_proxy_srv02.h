// "Proxy Settings": one proxy server per protocol (HTTP, secure, FTP, socks) or the same for
// all, and the addresses that bypass the proxy. Opened by CDialogProxySrv01's "Advanced".
#pragma once

#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace coreui {

struct ProxyServerPair {
    QString address;
    QString port;
    bool isComplete() const { return !address.isEmpty() && !port.isEmpty(); }
    bool operator==(const ProxyServerPair&) const = default;
};

enum ProxyProtocol : int { PROXY_HTTP = 0, PROXY_SECURE = 1, PROXY_FTP = 2, PROXY_SOCKS = 3, PROXY_PROTOCOLS = 4 };

using ProxyServers = std::array<ProxyServerPair, PROXY_PROTOCOLS>;

class CDialogProxySrv02 : public QDialog {
    Q_OBJECT

public:
    explicit CDialogProxySrv02(QWidget* parent = nullptr);
    ~CDialogProxySrv02() override;

    // Handed over before DoModal, read back after it confirmed.
    void SetServers(const ProxyServers& servers) { m_servers = servers; }
    ProxyServers GetServers() const { return m_servers; }
    void SetExceptions(const QString& text) { m_exceptions = text; }
    QString GetExceptions() const { return m_exceptions; }
    void SetPerProtocol(bool on) { m_bPerProtocol = on; }
    bool GetPerProtocol() const { return m_bPerProtocol; }

    // QDialog::Accepted when confirmed.
    int DoModal();

public slots:
    void accept() override;

protected:
    virtual bool OnInitDialog();

private:
    void applySameForAllRule();

    bool m_bPerProtocol = false;
    ProxyServers m_servers;
    QString m_exceptions;

    std::array<QLineEdit*, PROXY_PROTOCOLS> m_addressEdits{};
    std::array<QLineEdit*, PROXY_PROTOCOLS> m_portEdits{};
    QCheckBox* m_sameForAll = nullptr;
    QPlainTextEdit* m_exceptionsEdit = nullptr;
};

// A port field: digits only.
QLineEdit* makePortEdit(QWidget* parent);

} // namespace coreui
