// The account dialog: an account id or user name, a masked password and, in its first form, a
// box that offers to save them. The member sign-in and the stored-accounts list use it; the
// caller may replace the caption, the prompt and the labels before DoModal. The save box starts
// cleared.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace coreui {

class CAuthenicateDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int IDOK_RESULT = 1;
    static constexpr int IDCANCEL_RESULT = 2;

    // Empty fields, the save box shown.
    explicit CAuthenicateDialog(QWidget* parent = nullptr);
    // The fields start with the account's texts; the save box is hidden.
    CAuthenicateDialog(const QString& account, const QString& password, QWidget* parent = nullptr);
    ~CAuthenicateDialog() override;

    // Empty texts keep the defaults.
    void SetCaption(const QString& text) { m_caption = text; }
    void SetPrompt(const QString& text) { m_prompt = text; }
    void SetAccountLabel(const QString& text) { m_accountLabel = text; }
    void SetPasswordLabel(const QString& text) { m_passwordLabel = text; }
    void SetSaveLabel(const QString& text) { m_saveLabel = text; }
    void SetHideSave(bool hide) { m_hideSave = hide; }
    // The first form filled from a stored account (the save box stays shown).
    void SetInitialTexts(const QString& account, const QString& password)
    {
        m_account = account;
        m_password = password;
    }

    // IDOK_RESULT when the user confirmed; the fields are then read into the getters.
    int DoModal();

    QString GetAccount() const { return m_account; }
    QString GetPassword() const { return m_password; }
    std::int32_t GetSaveFlag() const { return m_saveFlag; }

public slots:
    void accept() override;

protected:
    virtual bool OnInitDialog();

private:
    void build();

    QString m_account;
    QString m_password;
    QString m_caption;
    QString m_prompt;
    QString m_accountLabel;
    QString m_passwordLabel;
    QString m_saveLabel;
    std::uint8_t m_hideSave = 0;
    std::int32_t m_saveFlag = 0;

    QLabel* m_promptText = nullptr;
    QLabel* m_accountText = nullptr;
    QLabel* m_passwordText = nullptr;
    QLineEdit* m_accountEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_saveBox = nullptr;
};

} // namespace coreui
