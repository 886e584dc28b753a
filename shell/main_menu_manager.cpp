#include "shell/main_menu_manager.h"

#include "core/language_manager.h"
#include "ui/command_bars.h"

#include <QMenu>
#include <QMenuBar>

namespace shell {

namespace {

constexpr int kViewMenuPosition = 2;
constexpr int kHelpMenuPosition = 5;

// Whether an entry is part of a workspace not built yet: then its tooltip says so.
QString unbuiltReason(int id)
{
    switch (id) {
    case ID_IMPORT_PODCAST_DEFAULT:
    case ID_IMPORT_PODCAST_OPML_FILE:
    case ID_IMPORT_PODCAST_OPML_URL:
    case ID_EXPORT_PODCAST:
    case ID_EDIT_PODCAST_CHANNELS:
    case ID_DATA_PODCAST:
        return LoadText(32018);
    default:
        return QString();
    }
}

// Updates the entries' states; answers whether every entry belongs to a part not built yet.
// Such a pop-up is greyed, so it does not open onto a list of dead entries, and its tooltip
// says why. (Pop-ups filled as they open, like Language, keep opening.)
bool updateMenu(QMenu* menu, const MenuHandlers& handlers)
{
    if (!handlers.update)
        return false;
    menu->setToolTipsVisible(true);
    bool allUnbuilt = true;
    bool anyEntry = false;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        anyEntry = true;
        if (QMenu* sub = action->menu()) {
            const bool unbuilt = updateMenu(sub, handlers);
            QString reason;
            for (const QAction* entry : sub->actions())
                reason = reason.isEmpty() ? entry->property("unbuiltReason").toString() : reason;
            action->setEnabled(!unbuilt);
            action->setToolTip(unbuilt ? reason : QString());
            action->setProperty("unbuiltReason", unbuilt ? reason : QString());
            allUnbuilt = allUnbuilt && unbuilt;
            continue;
        }
        const int id = MenuActionId(action);
        if (id == 0) {
            allUnbuilt = false;
            continue;
        }
        CommandState state;
        state.checkable = action->isCheckable();
        handlers.update(id, state);
        action->setEnabled(state.enabled);
        action->setCheckable(state.checkable || state.checked);
        action->setChecked(state.checked);
        const QString reason = state.enabled ? QString() : unbuiltReason(id);
        action->setToolTip(reason);
        action->setProperty("unbuiltReason", reason);
        allUnbuilt = allUnbuilt && !reason.isEmpty();
    }
    return anyEntry && allUnbuilt;
}

} // namespace

int MenuActionId(const QAction* action)
{
    return action ? action->data().toInt() : 0;
}

void ClearMenuBar(QMenuBar* menuBar)
{
    if (!menuBar)
        return;
    const QList<QAction*> actions = menuBar->actions();
    menuBar->clear();
    for (QAction* action : actions) {
        if (QMenu* menu = action->menu(); menu && menu->parent() == menuBar)
            menu->deleteLater();
    }
}

void PopulateMenu(QMenu* menu, const QList<MenuItem>& items, const MenuHandlers& handlers)
{
    for (const MenuItem& item : items) {
        if (item.isSeparator()) {
            menu->addSeparator();
        } else if (item.isPopup()) {
            QMenu* sub = menu->addMenu(item.text);
            if (item.iconId != 0)
                sub->setIcon(CommandBarImages::instance().icon(item.iconId));
            sub->menuAction()->setData(item.id);
            sub->menuAction()->setProperty("iconId", item.iconId);
            PopulateMenu(sub, item.items, handlers);
        } else {
            // The entry shows its command's standard key; the key itself lives with the command bars,
            // so it is not bound a second time here.
            QAction* action = menu->addAction(CommandBars::TextWithStandardKey(item.id, item.text));
            action->setData(item.id);
            const int id = item.id;
            QObject::connect(action, &QAction::triggered, menu, [handlers, id] {
                if (handlers.command)
                    handlers.command(id);
            });
        }
    }
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, handlers] {
        if (handlers.popupOpening)
            handlers.popupOpening(menu);
        updateMenu(menu, handlers);
    });
}

MainMenuManager::MainMenuManager(ModeFrame* activeFrame, MenuResource& menu, QMenuBar* menuBar)
    : m_frame(activeFrame), m_menu(menu), m_menuBar(menuBar)
{
}

MainMenuManager::~MainMenuManager() = default;

int MainMenuManager::MenuResourceOfMode(int modeCode)
{
    switch (modeCode) {
    case 1: return IDR_MENU_RSS;
    case 2: return IDR_MENU_PODCAST;
    case 3: return IDR_MENU_SEARCH;
    case 4: return IDR_MENU_RPT;
    default: return 0;
    }
}

bool MainMenuManager::AdjustMenu(int modeCode, MenuResource& menu, const Facts& facts)
{
    // 1. The frame's menu.
    auto loaded = LoadMenuResource(MenuResourceOfMode(modeCode));
    if (!loaded)
        return false;
    menu = std::move(*loaded);
    if (menu.items.size() <= kHelpMenuPosition)
        return true;
    QList<MenuItem>& view = menu.items[kViewMenuPosition].items;

    // 2. No media player, no player entry.
    if (facts.podcastFrameExists && !facts.mediaPlayerAvailable)
        RemoveMenuCommand(view, ID_WINDOWS_MEDIA_PLAYER);

    // 3. The View menu's second-to-last entry is the Skins pop-up.
    if (view.size() >= 2)
        view.removeAt(view.size() - 2);

    // 4. No "Contact Us".
    RemoveMenuCommand(menu.items[kHelpMenuPosition].items, ID_CONTACT_US);

    // 5. Toolbars the frame does not have.
    QList<int> removed;
    switch (modeCode) {
    case 1:
        removed = {32829, 32866};
        break;
    case 3:
        removed = {32869, 32871};
        break;
    case 4:
        removed = {32809, 32822, 32823};
        if (facts.libraryDisplayMode == 1 || facts.libraryDisplayMode == 3)
            removed += {32823, 32824};
        else
            removed += {32809, 32821, 32822};
        break;
    default:
        break;
    }
    for (int id : removed)
        RemoveMenuCommand(view, id);
    return true;
}

bool MainMenuManager::Build(const Facts& facts, const MenuHandlers& handlers)
{
    if (!m_frame || !AdjustMenu(m_frame->ModeCode(), m_menu, facts))
        return false;

    // 6. Into the menu bar.
    if (m_menuBar) {
        ClearMenuBar(m_menuBar);
        for (const MenuItem& top : std::as_const(m_menu.items)) {
            QMenu* menu = m_menuBar->addMenu(top.text);
            menu->menuAction()->setData(top.id);
            PopulateMenu(menu, top.items, handlers);
        }

        // 7. The "Reset Screen Layout" pop-up's icon.
        const QList<QAction*> tops = m_menuBar->actions();
        if (tops.size() > 2 && tops[2]->menu() && !tops[2]->menu()->actions().isEmpty()) {
            QAction* first = tops[2]->menu()->actions().first();
            if (first->property("iconId").toInt() != ID_RESET_LAYOUT_ICON) {
                first->setProperty("iconId", int(ID_RESET_LAYOUT_ICON));
                first->setIcon(CommandBarImages::instance().icon(ID_RESET_LAYOUT_ICON));
            }
            m_menuBar->update();
        }
    }
    return true;
}

} // namespace shell
