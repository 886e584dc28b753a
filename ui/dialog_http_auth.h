// The site login question of an HTTP request that a server answered with 401: shows the address
// that asks, takes a user name and a (masked) password and offers to save them. It stores
// nothing itself.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace coreui {

class CDialogHttpAuth : public QDialog {
    Q_OBJECT

public:
    static constexpr int IDOK_RESULT = 1;
    static constexpr int IDCANCEL_RESULT = 2;
    // Longer addresses are shown cut, with "..." after them.
    static constexpr int kAddressShown = 55;

    explicit CDialogHttpAuth(QWidget* parent = nullptr);

    void SetUrl(const QString& url);
    // IDOK_RESULT when the user confirmed, else IDCANCEL_RESULT.
    int DoModal();

    // The entries trimmed, empty until the user confirmed.
    QString GetUserName() const { return m_userName; }
    QString GetPassword() const { return m_password; }
    // The save box as it was when the user confirmed (false until then).
    bool GetSaveFlag() const { return m_bSave; }

    // The address as the dialog shows it.
    static QString ShownAddress(const QString& url);

public slots:
    void accept() override;

private:
    QString m_url;
    QString m_userName;
    QString m_password;
    bool m_bSave = false;

    QLabel* m_address = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_saveBox = nullptr;
};

} // namespace coreui
