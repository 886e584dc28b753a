/*
 * Shows the wizard's welcome page and acts on its two radio buttons. Opening the page applies the
 * UI language first and then loads the texts, so they appear in that language. Next either opens
 * the language page or runs the default set-up, which makes the databases before the channel
 * import that fills them. ApplyWizardUILanguage keeps the saved language and the settings in
 * memory in step.
 */
#include "shell/firstrun/install01_dlg.h"

#include "core/language_manager.h"
#include "core/module_version.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "setupkit/kavano.h"
#include "shell/firstrun/first_db_creation_task.h"
#include "shell/firstrun/wizard_channels_dlg.h"
#include "shell/firstrun/wizard_lcid_dlg.h"
#include "shell/firstrun/wizard_storage_dlg.h"

#include <QPainter>
#include <QVBoxLayout>

namespace shell {

void ApplyWizardUILanguage(core::CLanguageManger* manager, int langId)
{
    if (!manager)
        return;
    const QString path = manager->GetTranslationPath(langId);
    // An empty path skips only the loading; the language is still saved below.
    if (!path.isEmpty())
        manager->LoadTranslation(path);
    // The row's UI language goes to the hive at once; the in-memory value follows it, or the
    // settings saved at the end of the wizard would write the old language back.
    if (const int saved = Kavano_saveUILanguage(langId))
        core::settings().general.CurrentLanguage = saved;
}

CInstall01Dlg::CInstall01Dlg(QWidget* parent) : CWizardPage(parent)
{
    setObjectName(QStringLiteral("CInstall01Dlg"));
    m_defaultRadio = MakeButton(QStringLiteral("defaultRadio"), CAquaButton::Kind::RadioButton);
    m_customRadio = MakeButton(QStringLiteral("customRadio"), CAquaButton::Kind::RadioButton);
    MakeNavigationButtons(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(50, 10, 10, 10);
    layout->addSpacing(150); // the header's version and title lines
    layout->addWidget(m_defaultRadio);
    layout->addWidget(m_customRadio);
    layout->addStretch(1);
    AddNavigationRow(layout);

    m_versionText = VersionText(core::GetProgramVersion());
}

QString CInstall01Dlg::VersionText(const QString& productVersion)
{
    // Version "2.1" gives "v 2.1"; the empty case avoids a lone "v ".
    return productVersion.isEmpty() ? QString() : QStringLiteral("v ") + productVersion;
}

void CInstall01Dlg::OnInitDialog()
{
    FaceNavigation(QColor(62, 62, 62));
    Face(m_defaultRadio, QColor(33, 33, 33));
    Face(m_customRadio, QColor(33, 33, 33));
    SetUILanguage(Kavano_getUILCID(core::StartupLocaleId()));
    LoadTexts();
    LoadHeaderImage(m_header); // of the pages' size
    // Default is preselected, so pressing Next at once runs RunDefaultSetup.
    m_defaultRadio->setChecked(true);
}

void CInstall01Dlg::SetUILanguage(int langId)
{
    ApplyWizardUILanguage(GetLanguageManager(), langId);
}

void CInstall01Dlg::LoadTexts()
{
    setWindowTitle(LoadText(4401));
    m_defaultRadio->setText(LoadText(9996));
    m_customRadio->setText(LoadText(9997));
    LoadNavigationTexts();
}

void CInstall01Dlg::OnNext()
{
    if (m_defaultRadio->isChecked()) {
        RunDefaultSetup();
        return;
    }
    CInstLcidDlg page;
    RunNextPage(page);
}

void CInstall01Dlg::RunDefaultSetup()
{
    // 1. Without a language manager only the search country and language are written; the UI
    // language was applied when the frame opened.
    CInstLcidDlg defaults;
    defaults.ApplyLocaleDefaults();
    // 2.
    RunFirstDatabaseTask(this, core::settings().root.GGLOBALPATH);
    // 3.
    GetDefaultEpisodeFolder();
    // 4.
    hide();
    // This page is never shown: its columns stay empty, and the default mode makes ChosenListIds
    // take the list of the locale instead. ApplyChannels also saves all settings, so it has to
    // come after the steps that change them.
    CInstChannelsDlg channels;
    channels.SetDefaultMode(true);
    channels.SetLanguageManager(GetLanguageManager());
    channels.ApplyChannels();
    // 5.
    EndWithOk();
}

void CInstall01Dlg::paintEvent(QPaintEvent* event)
{
    CGradDialog::paintEvent(event);
    QPainter p(this);
    // The image goes down before the text, which would otherwise be covered; a null image leaves
    // the gradient as background.
    if (!m_header.isNull())
        p.drawImage(0, 0, m_header);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(50, 90, m_versionText);
    p.drawText(50, 105, QStringLiteral("Zemtu 2"));
}

} // namespace shell
