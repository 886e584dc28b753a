// "Password Management": lists the stored accounts and lets the user change the user name and
// password of one or delete one. Every change goes to the credential store at once through the
// database thread; a stored password is never shown in clear.
#pragma once

#include "core/credential_info.h"

#include <QDialog>
#include <QString>

#include <optional>

class QPushButton;
class QTableWidget;

namespace coreui {

class CPasswordMaintDialog : public QDialog {
    Q_OBJECT

public:
    enum Column { ColumnType = 0, ColumnDescription = 1, ColumnUserName = 2 };

    explicit CPasswordMaintDialog(QWidget* parent = nullptr);
    ~CPasswordMaintDialog() override;

    int DoModal();

    QTableWidget* accountList() const { return m_list; }

    // The first two columns of an account's row; none for an account that gets no row (a
    // feed account whose channel is gone, an unknown type).
    static std::optional<QPair<QString, QString>> RowTexts(const core::RSSAuthInfo& account);

protected:
    virtual bool OnInitDialog();

private:
    void OnModify();
    void OnDelete();
    void updateButtons();
    int selectedRow() const;
    // The stored account of that id; none when it cannot be read.
    static std::optional<core::RSSAuthInfo> readAccount(int id);

    QTableWidget* m_list = nullptr;
    QPushButton* m_modify = nullptr;
    QPushButton* m_delete = nullptr;
};

} // namespace coreui
