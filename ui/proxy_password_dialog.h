// Asks for the proxy's user name and password when the proxy refused a request (407): our
// stand-in for the desktop's own network-password question.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace coreui {

class CProxyPasswordDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int IDOK_RESULT = 1;
    static constexpr int IDCANCEL_RESULT = 2;

    explicit CProxyPasswordDialog(QWidget* parent = nullptr);

    // The proxy's name as its answer gave it (may be empty) and the user name to start with.
    void SetProxyServerName(const QString& name);
    void SetUserName(const QString& userName);
    int DoModal();

    QString GetUserName() const { return m_userName; }
    QString GetPassword() const { return m_password; }

public slots:
    void accept() override;

private:
    QString m_userName;
    QString m_password;
    QLabel* m_serverLabel = nullptr;
    QLabel* m_server = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
};

} // namespace coreui
