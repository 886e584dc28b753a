// The boxes of a sync command answered as a user would: the sync-type question and the main
// window's confirmation with the chosen buttons, every other box with its default; each box
// kept as "style|title|content" with its buttons' texts.
#pragma once

#include "core/language_manager.h"
#include "tests/core/task_test_support.h"

#include <QStringList>

#include <mutex>

namespace synctest {

class SyncCommandHost : public tasktest::ScriptedDialogHost {
public:
    int showBox(int style, const QString& title, const QString& content, const std::vector<core::DialogButton>& buttons) override
    {
        QStringList texts;
        for (const core::DialogButton& b : buttons)
            texts << QStringLiteral("%1=%2").arg(QString::number(b.id), b.text);
        {
            std::lock_guard lock(m);
            boxes << QStringLiteral("%1|%2|%3").arg(QString::number(style), title, content);
            buttonTexts << texts.join(u';');
        }
        if (title == core::LoadText(6798))
            return syncType;
        if (title == core::LoadText(6775)) {
            std::lock_guard lock(m);
            return confirms.isEmpty() ? core::IDC_BASICDIALOG_CANCEL : confirms.takeFirst();
        }
        return ScriptedDialogHost::showBox(style, title, content, buttons);
    }
    QStringList seen() const
    {
        std::lock_guard lock(m);
        return boxes;
    }
    void clear()
    {
        std::lock_guard lock(m);
        boxes.clear();
        buttonTexts.clear();
    }

    int syncType = 3005;
    QList<int> confirms; // the main window's confirmation, one answer a showing
    QStringList buttonTexts;

private:
    mutable std::mutex m;
    QStringList boxes;
};

} // namespace synctest
