/*
 * Carries the language step from the first show to the welcome page. The first show stores the
 * search defaults of the locale and applies a first UI language, then loads the texts in that
 * language and fills the combo box with the translations found. Next turns the selected name back
 * into a language id, applies it and runs the following page. Without a language manager the page
 * only shows its texts: no defaults are written and the list stays empty.
 */
#include "shell/firstrun/wizard_lcid_dlg.h"

#include "platform/registry.h"

#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "setupkit/kavano.h"
#include "shell/firstrun/install01_dlg.h"
#include "shell/firstrun/wizard_welcome_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace shell {

CInstLcidDlg::CInstLcidDlg(QWidget* parent) : CWizardPage(parent)
{
    setObjectName(QStringLiteral("CInstLcidDlg"));
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("languageLabel"));
    m_list = new QComboBox(this);
    m_list->setObjectName(QStringLiteral("languageList"));
    MakeNavigationButtons();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 10, 10);
    layout->addStretch(1);
    layout->addWidget(m_label);
    layout->addWidget(m_list);
    layout->addStretch(2);
    AddNavigationRow(layout);
}

int CInstLcidDlg::ApplyLocaleDefaults()
{
    const int lcid = core::StartupLocaleId();
    int ui = Kavano_getUILCID(lcid);
    // The locale library writes only into a Settings key that exists; on a first start none does
    // yet, and the search country would stay at its default (Taiwan) for every user.
    platform::registry::Key::create(platform::registry::Root::CurrentUser,
                                    QStringLiteral("Software\\Zemtu\\Zemtu2\\Settings"));
    if (const int country = Kavano_saveSearchCountry(lcid))
        core::settings().general.SearchEngineCountry = country;
    // As with the country above, an answer of 0 leaves the setting in memory as it was.
    if (const int language = Kavano_saveSearchLanguage(lcid))
        core::settings().general.SearchEngineLanguage = language;
    ui = Kavano_CheckDefaultChannel(ui);
    SetUILanguage(ui);
    return ui;
}

void CInstLcidDlg::SetUILanguage(int langId)
{
    ApplyWizardUILanguage(GetLanguageManager(), langId);
}

void CInstLcidDlg::LoadTexts()
{
    setWindowTitle(LoadText(4442));
    m_label->setText(LoadText(4443));
    LoadNavigationTexts();
}

void CInstLcidDlg::OnInitDialog()
{
    FaceNavigation(QColor(105, 104, 104));
    if (!GetLanguageManager()) {
        LoadTexts();
        return;
    }
    // Comes before LoadTexts so that the page opens in the language just applied; FillLanguageList
    // then needs the id to preselect its name.
    m_appliedLanguage = ApplyLocaleDefaults();
    LoadTexts();
    FillLanguageList();
}

void CInstLcidDlg::FillLanguageList()
{
    core::CLanguageManger* manager = GetLanguageManager();
    manager->ScanTranslations();
    m_list->clear();
    for (int langId : manager->GetLanguageList()) {
        const QString name = core::GetLanguageDisplayName(langId);
        // Sorted by the code units of the names, as the list inserts them.
        int at = m_list->count();
        // Insertion sort: the name goes before the first larger one, else to the end. With
        // "Deutsch" and "Italiano" present, "English" stops at i = 1 and is inserted there.
        for (int i = 0; i < m_list->count(); ++i) {
            if (QString::compare(m_list->itemText(i), name, Qt::CaseSensitive) > 0) {
                at = i;
                break;
            }
        }
        m_list->insertItem(at, name);
    }
    const QString current = core::GetLanguageDisplayName(m_appliedLanguage);
    // A combo box selects its first entry by itself when it is filled. Clearing that lets OnNext
    // tell "no match" from a real choice. The check for an empty name matters because every text
    // starts with the empty string.
    m_list->setCurrentIndex(-1);
    if (!current.isEmpty()) {
        for (int i = 0; i < m_list->count(); ++i) {
            if (m_list->itemText(i).startsWith(current, Qt::CaseInsensitive)) {
                m_list->setCurrentIndex(i);
                break;
            }
        }
    }
}

void CInstLcidDlg::OnNext()
{
    hide();
    if (core::CLanguageManger* manager = GetLanguageManager()) {
        const QString chosen = m_list->currentIndex() >= 0 ? m_list->currentText() : QString();
        int langId = 0;
        // The entries carry no ids, so the name is looked up again; of two ids with the same name
        // the first in the manager's list wins.
        for (int id : manager->GetLanguageList()) {
            if (!chosen.isEmpty() && core::GetLanguageDisplayName(id) == chosen) {
                langId = id;
                break;
            }
        }
        // Nothing chosen: the language applied when the page opened stays.
        SetUILanguage(langId != 0 ? langId : m_appliedLanguage);
        // The page may show again after Previous on the next one, and must then be in the new
        // language.
        LoadTexts();
    }
    CInstWelcomeDlg page;
    RunNextPage(page);
}

} // namespace shell
