// A combo box whose drop-down is a folder tree. In its single-line form (up to 32 pixels high)
// the chosen folder's text and icon show; in its multi-line form (taller) the user collects
// folders without children, one a line (CR LF between them), sorted without regard to case.
// The chosen value is text().
//
// An owner dialog: makes it with the height its form needs, fills GetTree() with the folders,
// selects the item to show and calls UpdateText; later it reads text().
#pragma once

#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QWidget>

namespace shell {

class CTreeComboBox;

// The text part: read-only, its whole text as a tooltip in the multi-line form.
class CComboEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int kControlId = 1025;
    CComboEdit(CTreeComboBox* owner, bool multiLine);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    CTreeComboBox* m_owner;
};

// The drop-down: a tree in a pop-up window below the combo, selecting what the mouse is over.
class CComboTree : public QTreeWidget {
    Q_OBJECT

public:
    explicit CComboTree(CTreeComboBox* owner);
    bool AreFoldersSelectable() const { return m_foldersSelectable; }
    void SetFoldersSelectable(bool on) { m_foldersSelectable = on; }
    // The pop-up window that holds the tree; a press outside it closes it.
    QWidget* popupWindow() const { return m_popup; }

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    CTreeComboBox* m_owner;
    QWidget* m_popup;
    bool m_foldersSelectable = true;
};

class CTreeComboBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDropDownHeight = 220;

    // `height` decides the form (multi-line above 32 pixels); `text` is the starting value, in
    // which ", " separates lines.
    explicit CTreeComboBox(QWidget* parent = nullptr, int height = 22, const QString& text = QString());
    ~CTreeComboBox() override;

    bool IsMultiLine() const { return m_multiLine; }
    void SetSortLines(bool on) { m_sortLines = on; }
    bool GetSortLines() const { return m_sortLines; }

    QString text() const { return m_text; }
    void SetText(const QString& text);
    // Takes the tree's selected item into the text and closes the drop-down.
    void UpdateText();

    CComboTree* GetTree() const { return m_tree; }
    CComboEdit* GetEdit() const { return m_edit; }
    QIcon GetIcon() const { return m_icon; }

    void ToggleDropDown();
    bool IsDroppedDown() const;
    // The one combo whose tree is down at the moment, if any.
    static CTreeComboBox* Current();
    static void CloseDropDown();

    // Lines split at CR and LF (at most 256, empty ones dropped), sorted without regard to case,
    // joined with CR LF.
    static QString SortLines(const QString& text);
    // Whether one whole line of the text is `line`.
    static bool HasLine(const QString& text, const QString& line);

    QSize sizeHint() const override;

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    friend class CComboEdit;
    void editTextChanged();
    QRect editRect() const;

    QIcon m_icon;
    bool m_multiLine;
    bool m_pressed = false;
    bool m_sortLines = true;
    QString m_text;
    CComboEdit* m_edit;
    CComboTree* m_tree;
    bool m_settingText = false;
};

} // namespace shell
