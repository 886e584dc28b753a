// Stand-in pane views for the tests of the UI layer: views with a toolbar each.
#pragma once

#include "ui/base_report_control.h"
#include "ui/black_tree_ctrl.h"
#include "ui/command_bar_combo_boxes.h"
#include "ui/command_bars.h"
#include "ui/command_bars_view.h"

#include <QApplication>
#include <QLabel>
#include <QMap>
#include <QStandardItemModel>
#include <QStyle>
#include <QTest>

namespace shelltest {

// A view with one toolbar and a label as its content.
class CViewPlain : public shell::CCommandBarsView {
    Q_OBJECT

public:
    explicit CViewPlain(const QString& text, int toolBarId = 900, int barId = shell::BAR_TREE_PANE)
        : m_text(text), m_toolBarId(toolBarId), m_barId(barId)
    {
    }
    void CreateCommandBars() override
    {
        shell::CommandBar* bar = GetCommandBars()->Add(QStringLiteral("Tools"), Qt::TopToolBarArea, m_toolBarId, m_barId);
        bar->AddButton(33001, QStringLiteral("One"), style()->standardIcon(QStyle::SP_FileDialogNewFolder));
        bar->AddButton(33002, QStringLiteral("Two"), style()->standardIcon(QStyle::SP_BrowserReload));
        auto* label = new QLabel(m_text);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        SetInnerControl(label);
    }

private:
    QString m_text;
    int m_toolBarId;
    int m_barId;
};

inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace shelltest
