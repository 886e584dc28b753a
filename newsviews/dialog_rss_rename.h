// "Rename": asks for a new title of a news node, a library folder or a podcast node. OK keeps
// the text cut to 80 characters and trimmed, and ends with 0 unless that is empty.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace coreui {

class CDialogRssRename : public QDialog {
    Q_OBJECT

public:
    // The ending of a confirmed dialog; Cancel ends with QDialog::Rejected (0 too in Qt, so
    // callers read Confirmed()).
    static constexpr int kConfirmed = 0;

    explicit CDialogRssRename(const QString& title, QWidget* parent = nullptr);
    ~CDialogRssRename() override;

    // Runs modally: 0 when the user confirmed, IDCANCEL (2) otherwise.
    int DoModal();
    bool Confirmed() const { return m_confirmed; }
    // The old title on entry, the new one after a confirmed run.
    QString Title() const { return m_title; }

    // OK: false when the text is empty after the cut and the trim (the dialog stays open).
    bool OnOK();
    QLineEdit* Edit() const { return m_edit; }

private:
    QString m_title;
    bool m_confirmed = false;
    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace coreui
