/*
 * Turns Qt's file dialog into a folder chooser by finding its child widgets by object name and
 * laying a CDirButton over the Open button. A press on that button arrives as a message at
 * m_receiver and goes through onMessage to onConfirmed, which stores folder and path and closes
 * the dialog. Both this way and accept can end with QDialog::Accepted, but only onConfirmed sets
 * RESULT_CONFIRMED, so m_result tells them apart.
 */
#include "ui/get_dir_dlg.h"

#include "core/language_manager.h"
#include "ui/control_id.h"
#include "ui/dir_button.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace shell {

CGetDirDlg::CGetDirDlg(const QString& filter, const QString& startPath, QWidget* parent) : QFileDialog(parent)
{
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return onMessage(m); });
    // A native dialog has no Qt child widgets, so the lookups in OnInitDialog would find nothing
    // to change.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ReadOnly, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(NameFiltersOf(filter));
    const QFileInfo start(startPath);
    if (start.isDir()) {
        // An existing folder is opened itself; any other non-empty path opens its parent and
        // selects the last part.
        setDirectory(start.absoluteFilePath());
    } else if (!startPath.isEmpty()) {
        setDirectory(start.absolutePath());
        selectFile(start.fileName());
    }
    connect(this, &QFileDialog::directoryEntered, this, [this] { OnFolderChange(); });
    OnInitDialog();
}

CGetDirDlg::~CGetDirDlg() = default;

QStringList CGetDirDlg::NameFiltersOf(const QString& filter)
{
    QStringList parts = filter.split(QLatin1Char('|'));
    // Drops the empty parts left by closing bars: "Text|*.txt;*.doc||" becomes the single entry
    // "Text (*.txt *.doc)". A description without a pattern after it is ignored by the loop below.
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out.append(QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '))));
    if (out.isEmpty())
        out.append(QStringLiteral("* (*)"));
    return out;
}

QString CGetDirDlg::FolderDisplayName(const QString& folder)
{
    QString f = folder;
    // Stops at one character so that the root survives: "/a/b/" gives "b", while "/" has no last
    // part and is answered whole.
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    const QString name = f.mid(f.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isEmpty() ? f : name;
}

QAbstractButton* CGetDirDlg::GetOkButton() const
{
    // The name belongs to Qt's own dialog layout; callers have to cope with null when it is not
    // found.
    auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

QLineEdit* CGetDirDlg::GetNameBox() const
{
    return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void CGetDirDlg::OnInitDialog()
{
    if (QLineEdit* name = GetNameBox())
        name->setReadOnly(true);
    if (QAbstractButton* ok = GetOkButton()) {
        // The confirm button covers the OK button, which keeps its place while hidden.
        QSizePolicy keep = ok->sizePolicy();
        // Without its retained space the layout would close the gap, and placeConfirmButton would
        // have no useful geometry to copy.
        keep.setRetainSizeWhenHidden(true);
        ok->setSizePolicy(keep);
        m_confirmButton = new CDirButton(LoadText(3001), ok->parentWidget());
        setControlId(m_confirmButton, kConfirmButtonId);
        m_confirmButton->SetOwner(m_receiver->handle());
        // Cleared only after the owner is set, because CDirButton ignores presses while the flag
        // is on.
        m_confirmButton->SetDisabledFlag(false);
        placeConfirmButton();
    }
    if (auto* label = findChild<QLabel*>(QStringLiteral("fileNameLabel")))
        label->setText(LoadText(4022) + QStringLiteral(" :"));
    if (auto* label = findChild<QLabel*>(QStringLiteral("fileTypeLabel")))
        label->hide();
    if (auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        types->hide();
    OnFolderChange();
    // Runs after OnFolderChange, which has just filled the box; the next folder change fills it
    // again.
    if (m_clearName)
        if (QLineEdit* name = GetNameBox())
            name->clear();
    m_initialised = true;
}

void CGetDirDlg::OnFolderChange()
{
    if (QLineEdit* name = GetNameBox()) {
        name->clear();
        name->setText(FolderDisplayName(directory().absolutePath()));
    }
}

void CGetDirDlg::storeFolderAndPath()
{
    m_folder = directory().absolutePath();
    const QString name = GetNameBox() ? GetNameBox()->text() : QString();
    // An empty name makes the path equal to the folder, and an absolute name is taken as it
    // stands.
    m_path = name.isEmpty() ? m_folder : directory().absoluteFilePath(name);
}

bool CGetDirDlg::OnFileNameOK()
{
    storeFolderAndPath();
    return true;
}

void CGetDirDlg::accept()
{
    // A folder typed or double-clicked is entered, as the file dialog does; a file ends the
    // dialog without a confirmed folder.
    const QStringList files = selectedFiles();
    // The current folder is excluded, since entering it again would change nothing; choosing it
    // ends the dialog below.
    if (!files.isEmpty() && QFileInfo(files.first()).isDir() && files.first() != directory().absolutePath()) {
        QFileDialog::accept();
        return;
    }
    OnFileNameOK();
    // Calls QDialog directly to skip the file dialog's own checks of the selected name.
    QDialog::accept();
}

platform::MsgResult CGetDirDlg::onMessage(const platform::Message& m)
{
    if (m.id == CDirButton::WM_DIRBUTTON_CLICKED) {
        onConfirmed();
        return 1;
    }
    return 0;
}

void CGetDirDlg::onConfirmed()
{
    if (m_confirmButton) {
        m_confirmButton->hide();
        m_confirmButton->deleteLater(); // inside its own press handler: not deleted at once
        // Later resize and show events then find no button, and placeConfirmButton returns early.
        m_confirmButton = nullptr;
    }
    m_result = RESULT_CONFIRMED;
    // Read while the dialog still shows the chosen folder, before done closes it. done does not
    // pass through accept, so the folder test there plays no part.
    storeFolderAndPath();
    done(QDialog::Accepted);
}

void CGetDirDlg::placeConfirmButton()
{
    QAbstractButton* ok = GetOkButton();
    if (!ok || !m_confirmButton)
        return;
    m_confirmButton->setFont(ok->font());
    // Both buttons have the same parent, so the geometry can be copied without converting
    // coordinates.
    m_confirmButton->setGeometry(ok->geometry());
    ok->hide();
    m_confirmButton->show();
    m_confirmButton->raise();
}

void CGetDirDlg::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first; the cover then takes over the place the OK button
    // has now.
    QFileDialog::resizeEvent(event);
    placeConfirmButton();
}

void CGetDirDlg::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    placeConfirmButton();
}

} // namespace shell
