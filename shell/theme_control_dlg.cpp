/*
 * Builds a dialog with two groups of radio buttons and a list of skins, and turns the choices into
 * messages to the main window. Captions come from LoadText by number, and each Set button leads to
 * its own handler. A handler looks the window up anew, shows a message box when it is not found,
 * and otherwise sends the chosen position or skin name. accept runs the same handlers one after
 * another, so OK applies together what the Set buttons apply singly.
 */
#include "shell/theme_control_dlg.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "platform/messages.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "ui/control_id.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace shell {

namespace {

constexpr int kErrorCaption = 31626;
constexpr int kNotFound = 31627;
constexpr int kChooseSkin = 31628;

QPushButton* button(const QString& text, int id, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    setControlId(b, id);
    b->setObjectName(QString::number(id));
    return b;
}

// A radio button carries two numbers here: its control id from ids, and its position i as its id
// within the group. The handlers read the position back through checkedId. ids needs at least as
// many entries as names, and names must not be empty, because button 0 is checked at the end.
QGroupBox* radioGroup(const QString& title, const QStringList& names, const int* ids, QButtonGroup* group,
                      QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < names.size(); ++i) {
        auto* radio = new QRadioButton(names[i], box);
        setControlId(radio, ids[i]);
        radio->setObjectName(QString::number(ids[i]));
        group->addButton(radio, i);
        // Two columns, filled row by row: i = 5 lands in row 2, column 1.
        grid->addWidget(radio, i / 2, i % 2);
    }
    group->button(0)->setChecked(true);
    return box;
}

// Looked up on every use rather than kept, so the handlers notice a main window that came or went
// while the dialog was open.
platform::ReceiverHandle mainWindow()
{
    return platform::findReceiver(QStringLiteral("Zemtu2"));
}

} // namespace

CThemeControlDlg::CThemeControlDlg(QWidget* parent) : QDialog(parent)
{
    setControlId(this, 394);
    setWindowTitle(LoadText(31620));
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setPointSize(9);
    setFont(font);
    auto* layout = new QVBoxLayout(this);

    m_barThemes = new QButtonGroup(this);
    // Same order as the names below: Office2003 has control id 1058 but position 2, and 2 is what
    // the message carries. Reordering the names changes the number sent.
    const int barIds[] = {32999, 33000, 1058, 33040, 33041, 33042};
    auto* bars = radioGroup(LoadText(31621),
                            {"Office2000", "OfficeXP", "Office2003", "NativeWinXP", "Whidbey", "Office2007"}, barIds,
                            m_barThemes, this);
    auto* barRow = new QHBoxLayout;
    barRow->addWidget(bars, 1);
    auto* setBar = button(LoadText(31624), 159, this);
    barRow->addWidget(setBar);
    layout->addLayout(barRow);

    m_paneThemes = new QButtonGroup(this);
    const int paneIds[] = {33053, 33044, 33045, 33046, 33047, 33048, 33049, 33050, 33051, 33052};
    auto* panes = radioGroup(LoadText(31622),
                             {"Default", "Office", "Office2003", "NativeWinXP", "Grippered", "Visio", "Whidbey",
                              "ShortcutBar2003", "Explorer", "VisualStudio2005"},
                             paneIds, m_paneThemes, this);
    auto* paneRow = new QHBoxLayout;
    paneRow->addWidget(panes, 1);
    auto* setPane = button(LoadText(31624), 241, this);
    paneRow->addWidget(setPane);
    layout->addLayout(paneRow);

    auto* skinBox = new QGroupBox(LoadText(31623), this);
    auto* skinRow = new QHBoxLayout(skinBox);
    m_skins = new QComboBox(skinBox);
    setControlId(m_skins, 1048);
    skinRow->addWidget(m_skins, 1);
    auto* setSkin = button(LoadText(31624), 246, skinBox);
    auto* reload = button(LoadText(31625), 33054, skinBox);
    skinRow->addWidget(setSkin);
    skinRow->addWidget(reload);
    layout->addWidget(skinBox);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = button(LoadText(3001), 1, this);
    auto* cancel = button(LoadText(3005), 2, this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(setBar, &QPushButton::clicked, this, &CThemeControlDlg::OnSetBarTheme);
    connect(setPane, &QPushButton::clicked, this, &CThemeControlDlg::OnSetPaneTheme);
    connect(setSkin, &QPushButton::clicked, this, &CThemeControlDlg::OnSetSkin);
    connect(reload, &QPushButton::clicked, this, &CThemeControlDlg::OnReloadSkins);
    connect(ok, &QPushButton::clicked, this, &CThemeControlDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CThemeControlDlg::reject);
    // Needs m_skins, so it runs after the controls are made; the list is filled before the dialog
    // is first shown.
    OnReloadSkins();
}

void CThemeControlDlg::OnReloadSkins()
{
    // The base names of the styles folders' skins (the main window loads only those).
    m_skins->clear();
    // An empty scan leaves no current text, which OnSetSkin answers with the kChooseSkin message.
    m_skins->addItems(CMainFrame::ScanSkins());
    if (m_skins->count() > 0)
        m_skins->setCurrentIndex(0);
}

void CThemeControlDlg::OnSetBarTheme()
{
    const platform::ReceiverHandle main = mainWindow();
    if (!main) {
        core::dialogHost().systemMessageBox(LoadText(kErrorCaption), LoadText(kNotFound));
        return;
    }
    // checkedId gives -1 when no button is checked; max turns that into 0, the first theme.
    main.send(WM_APPLY_BAR_THEME, platform::WParam(std::max(0, m_barThemes->checkedId())));
}

void CThemeControlDlg::OnSetPaneTheme()
{
    const platform::ReceiverHandle main = mainWindow();
    if (!main) {
        core::dialogHost().systemMessageBox(LoadText(kErrorCaption), LoadText(kNotFound));
        return;
    }
    main.send(WM_APPLY_PANE_THEME, platform::WParam(std::max(0, m_paneThemes->checkedId())));
}

void CThemeControlDlg::OnSetSkin()
{
    const QString name = m_skins->currentText();
    if (name.isEmpty()) {
        core::dialogHost().systemMessageBox(LoadText(kErrorCaption), LoadText(kChooseSkin));
        return;
    }
    const platform::ReceiverHandle main = mainWindow();
    if (!main) {
        core::dialogHost().systemMessageBox(LoadText(kErrorCaption), LoadText(kNotFound));
        return;
    }
    // The name travels in a shared_ptr, so it does not depend on the lifetime of the local string.
    // The redraw request follows the skin.
    main.send(WM_COPYDATA, 0, 0, std::make_shared<QString>(name));
    main.send(WM_REDRAW_ALL);
}

// QDialog::accept is not called, so OK applies the choices and leaves the dialog open; Cancel goes
// to reject.
void CThemeControlDlg::accept()
{
    // With no skins listed, the skin step is left out, which spares the user the kChooseSkin
    // message; both themes are still applied.
    if (m_skins->count() > 0)
        OnSetSkin();
    OnSetBarTheme();
    OnSetPaneTheme();
}

} // namespace shell
