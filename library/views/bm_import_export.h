// Documents across the library's border: "Import File to Library" stores a file the user picked
// as a new document (through the page-save dialog), and the export writes one document's main
// file, and for a saved web page its resource folder, to a place outside the library.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace libraryviews {

class CBMImportFileDlg : public QDialog {
    Q_OBJECT

public:
    explicit CBMImportFileDlg(QWidget* parent = nullptr);
    ~CBMImportFileDlg() override;

    void SetLibraryFrame(QWidget* frame) { m_frame = frame; }
    int DoModal();
    // Browse: the open-file dialog; a picked file becomes the chosen path.
    void OnBrowse();
    // What Browse does with the picked file (also for tests).
    void OnFilePicked(const QString& path);
    // OK: false while the dialog stays open; otherwise the import has run.
    bool OnOK();

    QString ChosenPath() const { return m_chosenPath; }
    QLineEdit* FileEdit() const { return m_file; }
    QLineEdit* TitleEdit() const { return m_title; }
    QLineEdit* SummaryEdit() const { return m_summary; }
    QTreeWidget* Tree() const { return m_tree; }
    // The picker's filter text.
    static QString BrowseFilter();

private:
    QString m_chosenPath;
    QPointer<QWidget> m_frame;
    QLineEdit* m_file = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_summary = nullptr;
    QTreeWidget* m_tree = nullptr;
};

// The export's proposed file name: MakeSafeFileName of the title, reduced to a safe base name.
QString SafeExportName(const QString& title);

class CBMExportDlg {
public:
    CBMExportDlg(const QString& initialName, QWidget* parent);

    // The save-file dialog; Accepted with a target path.
    int DoModal();
    // The chosen target (set by DoModal, or by tests).
    QString targetPath;
    // Set by the opener.
    QString documentPath;
    QString resourceFolder;
    QString storedFileName;
    QString fileType;

    // Writes the copy. False when nothing was written (refused folder, declined replacement,
    // failed copy).
    bool ExportDocument();

private:
    QString m_initialName;
    QWidget* m_parent;
};

} // namespace libraryviews
