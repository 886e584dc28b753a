#include "ui/command_bar_combo_box.h"

#include "ui/command_bars.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace shell {

CommandBarComboBox::CommandBarComboBox(int commandId, QWidget* parent) : QComboBox(parent), m_commandId(commandId)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The edit part finishing its edit (the focus leaving it) would pick the list entry that
    // matches the text and report it as chosen: the command would run unasked.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] { OnSelChanged(); });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { OnEditChanged(); });
    // The box takes the focus for its edit part; the window that had it is still known here.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        auto mine = [this](const QWidget* w) { return w && (w == this || w == lineEdit()); };
        if (mine(now) && !mine(old))
            OnSetFocus(old);
    });
}

void CommandBarComboBox::RunCommand()
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* bar = qobject_cast<CommandBar*>(w)) {
            bar->commandBars()->Execute(m_commandId);
            break;
        }
    emit executed(m_commandId);
}

void CommandBarComboBox::OnKeyPressed(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        RunCommand();
}

void CommandBarComboBox::OnSelChanged()
{
    RunCommand();
}

void CommandBarComboBox::OnEditChanged() {}

void CommandBarComboBox::OnSetFocus(QWidget*) {}

void CommandBarComboBox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    OnKeyPressed(key);
    // Enter is the box's command alone: the edit part's own Enter handling would pick a matching
    // list entry and run the command a second time, and a dialog would press its default button.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

} // namespace shell
