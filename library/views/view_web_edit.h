// The Library frame's HTML editor pane (148): the editing view, the "Html Edit BAR" with the
// formatting commands, colours, font name and size, Save, Save As, Undo and Exit Edit mode, and
// the status bar. It saves edits back into the document's stored file and leaves Edit mode
// with a question when there are unsaved changes.
#pragma once

#include "library/views/library_editor_link.h"
#include "ui/command_bars_view.h"

#include <QPointer>

#include <functional>

class QComboBox;

namespace newsviews {
class CWebStatusBar;
}
namespace shell {
class CommandBar;
class CommandBarColorButton;
}

namespace libraryviews {

class CWebEditView;

class CViewWebEdit : public shell::CCommandBarsView, public LibraryEditorLink {
    Q_OBJECT

public:
    enum Command : int {
        ID_TOOLBAR_EDIT = 398,
        ID_MAXIMIZE = 32847,
        ID_SAVE = 32911,
        ID_SAVE_AS = 32912,
        ID_HIGHLIGHT = 32913,
        ID_UNDO = 32915,
        ID_EXIT_EDIT = 32916,
        ID_FONT_NAME = 33061,
        ID_FONT_SIZE = 33062,
        ID_BOLD = 33064,
        ID_ITALIC = 33065,
        ID_UNDERLINE = 33066,
        ID_NUMBERING = 33067,
        ID_BULLETING = 33068,
        ID_OUTDENT = 33069,
        ID_INDENT = 33070,
        ID_ALIGN_LEFT = 33071,
        ID_CENTER = 33072,
        ID_ALIGN_RIGHT = 33073,
        ID_INSERT_PICTURE = 33074,
        ID_ABSOLUTE = 33075,
        ID_STATIC = 33076,
        ID_HYPERLINK = 33077,
        ID_FONT_COLOR = 33078,
    };
    // The status bar's indicator before the progress (32922).
    static constexpr int ID_INDICATOR_EDITOR = 32921;

    CViewWebEdit(LibraryViewsLink& views, QWidget* frame);
    ~CViewWebEdit() override;

    void CreateCommandBars() override;
    int InitEditBar();
    // LibraryEditorLink: a language change sets the edit bar's texts again.
    void ReloadCaptions() override { InitEditBar(); }

    CWebEditView* GetEditView() const { return m_view; }
    newsviews::CWebStatusBar* GetStatusBar() const { return m_statusBar; }
    shell::CommandBar* GetEditBar() const { return m_editBar; }
    QComboBox* FontNameCombo() const { return m_fontName; }
    QComboBox* FontSizeCombo() const { return m_fontSize; }
    shell::CommandBarColorButton* HighlightButton() const { return m_highlightButton; }
    shell::CommandBarColorButton* FontColorButton() const { return m_fontColorButton; }
    bool IsMaximised() const { return m_maximised; }
    void SetMaximised(bool on) { m_maximised = on; }

    // False when the page could not be stored (reported, unless the new-document form was
    // cancelled).
    bool OnSave();
    void OnSaveAs();
    void OnUndo();
    void OnExitEditMode();
    void OnFormatCommand(int id);
    void OnFontName();
    void OnFontSize();
    void OnHighlight();
    void OnFontColor();
    void OnMoreHighlightColors();
    void OnMoreFontColors();
    void OnMaximize();
    void OnUpdateState();
    void RefreshCommandStates();
    void StartNewDocument();
    // The save question before the page goes; false when Yes could not store the edits, which
    // then stay with the page.
    bool ConfirmSaveOnLeave();
    // Enables and checks the bar's commands as the page allows them now.
    void UpdateCommandStates();

    // Tests and hosts replace the pickers of a picture, a link address and a colour.
    std::function<QString()> choosePicture;
    std::function<QString()> askLinkAddress;
    std::function<QColor(const QColor& initial)> chooseColor;

    // LibraryEditorLink
    QWidget* PaneWidget() override { return this; }
    void LoadDocument(const news::RSSNews& document) override;
    bool SaveEditedDocumentFirst() override;
    void ExitEditMode() override { OnExitEditMode(); }
    bool ConfirmSaveChanges() override;
    QString EditedPageAddress() const override;
    bool HoldsNewPage() const override;
    bool IsModified() const override;
    void ClearModified() override;
    void ClearDocument() override;
    void ShowWebWindow(bool shown) override;

private:
    void insertPicture();
    void insertLink();
    // "Do you want to save your change?": true for Yes.
    bool askSave();

    LibraryViewsLink& m_views;
    bool m_maximised = false;
    CWebEditView* m_view = nullptr;
    shell::CommandBar* m_editBar = nullptr;
    newsviews::CWebStatusBar* m_statusBar = nullptr;
    shell::CommandBarColorButton* m_highlightButton = nullptr;
    shell::CommandBarColorButton* m_fontColorButton = nullptr;
    QComboBox* m_fontName = nullptr;
    QComboBox* m_fontSize = nullptr;
    QString m_storedFileName;
    QString m_resourceFolder;
};

// Installs the editor pane's factory for the Library frame.
void InstallLibraryEditor();
// The editor pane the factory made last, while it lives.
CViewWebEdit* CurrentLibraryEditor();

} // namespace libraryviews
