// A combo box on a command bar: editable, named by its command id, and running that command
// when the user presses Enter in it or picks an entry of its list. Subclasses hook the key
// presses, the selection, the edits and the focus.
#pragma once

#include <QComboBox>

namespace shell {

class CommandBarComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CommandBarComboBox(int commandId = 0, QWidget* parent = nullptr);

    int GetCommandId() const { return m_commandId; }
    void SetCommandId(int id) { m_commandId = id; }
    // Runs the command through the command bars that hold the box (else only `executed`).
    void RunCommand();

signals:
    void executed(int commandId);

protected:
    // A key pressed in the edit part: the box runs its command on Enter.
    virtual void OnKeyPressed(int key);
    // An entry of the list was chosen: the box runs its command.
    virtual void OnSelChanged();
    // The user changed the text; the box itself does nothing more.
    virtual void OnEditChanged();
    // The edit part got the focus from `previous`.
    virtual void OnSetFocus(QWidget* previous);

    // The keys typed into the box: the focus stays on the box (its edit part's focus proxy), so
    // they arrive here, not at the edit part.
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_commandId;
};

} // namespace shell
