// Stand-in frames and pane views for the shell's tests: frames under the mode frames' class
// names (their names select the sections of the layout files), views with a toolbar each.
#pragma once

#include "shell/base_frame.h"
#include "shell/base_report_control.h"
#include "shell/black_tree_ctrl.h"
#include "shell/command_bar_combo_boxes.h"
#include "shell/command_bars.h"
#include "shell/command_bars_view.h"
#include "shell/docking_pane.h"
#include "shell/layout_manager.h"
#include "shell/library_layout_manager.h"
#include "shell/podcast_layout_manager.h"
#include "shell/rss_layout_manager.h"
#include "shell/search_layout_manager.h"

#include <QApplication>
#include <QLabel>
#include <QMap>
#include <QStandardItemModel>
#include <QStyle>
#include <QTest>

#include <functional>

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

// A frame of the given layout manager whose panes hold labels named after their ids.
template <class Manager>
class TestFrame : public shell::BaseFrame {
public:
    explicit TestFrame(QWidget* parent = nullptr) : shell::BaseFrame(parent)
    {
        SetLayoutManager(std::make_unique<Manager>(GetDockingPaneManager()));
    }

    QMap<int, QWidget*> contents;
    int attachCalls = 0;
    std::function<QWidget*(shell::DockingPane*)> makeContent;

    QWidget* AttachPaneContent(shell::DockingPane* pane) override
    {
        ++attachCalls;
        QWidget* w = makeContent ? makeContent(pane) : nullptr;
        if (!w) {
            auto* label = new QLabel(QString::number(pane->id()), this);
            label->setAlignment(Qt::AlignCenter);
            w = label;
        }
        contents.insert(pane->id(), w);
        return w;
    }

protected:
    bool OnCreate() override
    {
        if (!shell::BaseFrame::OnCreate())
            return false;
        GetLayoutManager()->CreatePanes();
        GetLayoutFilePath(GetLayoutManager()->GetCurrentPaneMode());
        return true;
    }
};

class CFrameRSS : public TestFrame<shell::RssLayoutManager> {
    Q_OBJECT
public:
    using TestFrame::TestFrame;
};
class CFrameRPT : public TestFrame<shell::LibraryLayoutManager> {
    Q_OBJECT
public:
    using TestFrame::TestFrame;
};
class CFrameSEARCH : public TestFrame<shell::SearchLayoutManager> {
    Q_OBJECT
public:
    using TestFrame::TestFrame;
};
class CFramePodcast : public TestFrame<shell::PodcastLayoutManager> {
    Q_OBJECT
public:
    using TestFrame::TestFrame;
};

inline QList<int> openPanes(shell::BaseFrame& frame)
{
    QList<int> ids;
    for (shell::DockingPane* p : frame.GetDockingPaneManager()->panes())
        if (!p->isClosed())
            ids.append(p->id());
    std::sort(ids.begin(), ids.end());
    return ids;
}

inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace shelltest
