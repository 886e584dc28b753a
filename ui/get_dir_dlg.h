// A folder chooser made of the file dialog: the user walks into a folder the ordinary way and
// confirms it with a button that stands in place of the dialog's OK button. The name box shows
// the current folder's name and cannot be edited; the file-type controls are hidden.
#pragma once

#include "platform/messages.h"
#include "ui/dir_button.h"

#include <QFileDialog>
#include <QPointer>

#include <memory>

class QAbstractButton;
class QLineEdit;

namespace shell {

class CGetDirDlg : public QFileDialog {
    Q_OBJECT

public:
    static constexpr int kConfirmButtonId = 33025;
    static constexpr int RESULT_CONFIRMED = 2;

    // `filter` in the "description|pattern|...||" form.
    CGetDirDlg(const QString& filter, const QString& startPath, QWidget* parent = nullptr);
    ~CGetDirDlg() override;

    // Empty the name box once when the dialog starts.
    void SetClearName(bool on) { m_clearName = on; }

    // RESULT_CONFIRMED once the user confirmed a folder with the button, else 0.
    int GetResult() const { return m_result; }
    QString GetFolder() const { return m_folder; }
    QString GetPath() const { return m_path; }

    CDirButton* GetConfirmButton() const { return m_confirmButton; }
    QAbstractButton* GetOkButton() const;
    QLineEdit* GetNameBox() const;

    // The name shown for a folder: the text after its last separator; the root shows as itself.
    static QString FolderDisplayName(const QString& folder);
    // Qt name filters of a "description|pattern|...||" filter text.
    static QStringList NameFiltersOf(const QString& filter);

    void accept() override;

protected:
    virtual void OnInitDialog();
    virtual void OnFolderChange();
    virtual bool OnFileNameOK();
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    platform::MsgResult onMessage(const platform::Message& m);
    void onConfirmed();
    void placeConfirmButton();
    void storeFolderAndPath();

    bool m_clearName = false;
    QString m_folder;
    QString m_path;
    QPointer<CDirButton> m_confirmButton;
    int m_result = 0;
    bool m_initialised = false;
    std::unique_ptr<platform::Receiver> m_receiver;
};

} // namespace shell
