// Stand-in frames for the shell's tests, under the mode frames' class names (their names select
// the sections of the layout files); the stand-in views are the UI layer's.
#pragma once

#include "shell/frames/base_frame.h"
#include "shell/frames/docking_pane.h"
#include "shell/frames/layout_manager.h"
#include "shell/frames/library_layout_manager.h"
#include "shell/frames/podcast_layout_manager.h"
#include "shell/frames/rss_layout_manager.h"
#include "shell/frames/search_layout_manager.h"
#include "tests/ui/ui_fixtures.h"

#include <QLabel>
#include <QMap>

#include <functional>

namespace shelltest {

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

} // namespace shelltest
