/*
 * Hosts the library's page editor: a web view in edit mode, a status bar and a toolbar whose
 * commands are run on the page. A formatting handler first refreshes what the page reports, asks
 * whether the command is enabled, and then executes it with the chosen value. In the other
 * direction the view's state signal updates the font boxes, buttons and colours. Opening a
 * document, starting a new one and leaving Edit mode pass through ConfirmSaveOnLeave, and a false
 * result must stop the caller. Pane state and view mode belong to the linked views object and are
 * changed through it.
 */
#include "library/views/view_web_edit.h"

#include "core/settings.h"
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "library/rpt_document_store.h"
#include "library/rpt_operations.h"
#include "library/views/dialog_bm08.h"
#include "library/views/dialog_bm_new_doc.h"
#include "library/views/web_edit_view.h"
#include "newsviews/web_status_bar.h"
#include "platform/paths.h"
#include "ui/command_bars.h"
#include "ui/custom_tip_color_controls.h"
#include "ui/safe_html.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace libraryviews {

namespace {

// Ties a toolbar id to the page command it runs. With toggle set the button is checkable and shows
// the state of the selection.
struct FormatCommand {
    int id;
    const char* exec;  // the page's editing command
    const char* state; // the name its state is asked by
    bool toggle;
};

// Lists and indents are not toggles, so their buttons are never shown pressed. Pictures, links and
// positioning are absent because they need more than a bare command; OnFormatCommand has branches
// for them.
const FormatCommand kFormatCommands[] = {
    {CViewWebEdit::ID_BOLD, "Bold", "Bold", true},
    {CViewWebEdit::ID_ITALIC, "Italic", "Italic", true},
    {CViewWebEdit::ID_UNDERLINE, "Underline", "Underline", true},
    {CViewWebEdit::ID_NUMBERING, "InsertOrderedList", "InsertOrderedList", false},
    {CViewWebEdit::ID_BULLETING, "InsertUnorderedList", "InsertUnorderedList", false},
    {CViewWebEdit::ID_OUTDENT, "Outdent", "Outdent", false},
    {CViewWebEdit::ID_INDENT, "Indent", "Indent", false},
    {CViewWebEdit::ID_ALIGN_LEFT, "JustifyLeft", "JustifyLeft", true},
    {CViewWebEdit::ID_CENTER, "JustifyCenter", "JustifyCenter", true},
    {CViewWebEdit::ID_ALIGN_RIGHT, "JustifyRight", "JustifyRight", true},
};

// Null for an id outside the table, which OnFormatCommand uses to go on to its special commands.
const FormatCommand* formatCommand(int id)
{
    for (const FormatCommand& c : kFormatCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

// A plain file name for a picture copied into the resource folder.
QString pictureName(const QString& folder, const QString& source)
{
    // The directory is dropped and each character outside the plain set becomes an underscore: "my
    // photo(1).png" gives "my_photo_1_.png". The name can then stand in a relative address without
    // escaping.
    QString base = QFileInfo(source).fileName();
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    // An empty name or one with a leading dot gets a stem, so ".png" becomes "picture.png" and not
    // a hidden file.
    if (base.isEmpty() || base.startsWith(QLatin1Char('.')))
        base = QStringLiteral("picture") + base;
    QString name = base;
    // The number is put before the original base each time, so prefixes do not pile up: if "a.png"
    // is taken, "1_a.png" is tried, then "2_a.png".
    for (int i = 1; QFileInfo::exists(folder + QLatin1Char('/') + name); ++i)
        name = QString::number(i) + QLatin1Char('_') + base;
    return name;
}

} // namespace

CViewWebEdit::CViewWebEdit(LibraryViewsLink& views, QWidget* frame) : shell::CCommandBarsView(frame), m_views(views)
{
    setObjectName(QStringLiteral("CViewWebEdit"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_view = new CWebEditView(body);
    m_view->setObjectName(QStringLiteral("WebEdit"));
    layout->addWidget(m_view, 1);
    m_statusBar = new newsviews::CWebStatusBar(body);
    m_statusBar->setFixedHeight(18);
    // The text pane, then an empty indicator and the progress.
    m_statusBar->AddEmptyIndicator(ID_INDICATOR_EDITOR, 30);
    m_statusBar->CreateProgressPane();
    layout->addWidget(m_statusBar);
    setCentralWidget(body);
    SetInnerControl(m_view);

    // The status bar is the context: the page still reports while the pane is taken down.
    newsviews::CWebStatusBar* status = m_statusBar;
    // The signal carries progress then maximum, while UpdateProgress takes them the other way
    // round.
    connect(m_view, &CWebEditView::progressChanged, status, [status](int p, int max) { status->UpdateProgress(max, p); });
    connect(m_view, &CWebEditView::statusText, status,
            [status](const QString& text) { status->SetStatusText(QStringLiteral("    ") + text); });
    connect(m_view, &CWebEditView::applyFontColor, this, &CViewWebEdit::OnFontColor);
    connect(m_view, &CWebEditView::updateState, this, &CViewWebEdit::OnUpdateState);
    // The view calls this to store a new document. The form does the writing through the function
    // it is given, and the two output paths are filled in only when the form is accepted.
    m_view->SetNewDocumentSaver([this](const std::function<bool(const QString&)>& write, QString* path,
                                       QString* folder) {
        CDialogBMNewDoc dialog(m_views, write, m_views.Frame());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *path = dialog.DocumentPath();
        *folder = dialog.ResourceFolder();
        return true;
    });
    // The two questions to the user are held as replaceable functions, so a caller can supply the
    // answer without a dialog. The insert methods do nothing when the function is empty.
    choosePicture = [this] {
        return QFileDialog::getOpenFileName(this, LoadText(5061), QString(),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    };
    askLinkAddress = [this] { return QInputDialog::getText(this, LoadText(5064), QStringLiteral("URL:")); };
}

CViewWebEdit::~CViewWebEdit()
{
    // The view is a child that outlives this body, so its signals to the pane are cut first. Those
    // to the status bar have their own context and stay connected.
    m_view->disconnect(this);
}

void CViewWebEdit::CreateCommandBars()
{
    shell::CommandBars* bars = GetCommandBars();
    m_editBar = bars->Add(LoadText(1084), Qt::TopToolBarArea, ID_TOOLBAR_EDIT);
    m_editBar->setObjectName(QStringLiteral("Html Edit BAR"));
    m_editBar->AddButton(ID_MAXIMIZE, LoadText(m_maximised ? 5003 : 5004));
    m_editBar->AddButton(ID_SAVE, LoadText(5029));
    m_editBar->AddButton(ID_SAVE_AS, LoadText(5030));
    m_editBar->AddButton(ID_UNDO, LoadText(5028));
    m_editBar->AddButton(ID_EXIT_EDIT, LoadText(5031));

    m_fontName = new QComboBox(m_editBar);
    m_fontName->setEditable(true);
    m_fontName->setFixedWidth(120);
    m_fontName->addItems(newsviews::EditorFontFamilies());
    // No entry is selected until the page reports the font at the selection.
    m_fontName->setCurrentIndex(-1);
    m_editBar->AddWidgetControl(ID_FONT_NAME, m_fontName);
    m_fontSize = new QComboBox(m_editBar);
    static const int points[] = {8, 10, 12, 14, 18, 24, 36};
    // The item data is the HTML size from 1 to 7, and the points are for display: size 3 is shown
    // as " 3 (12 pt)" and stores 3.
    for (int size = 1; size <= 7; ++size)
        m_fontSize->addItem(QStringLiteral(" %1 (%2 pt)").arg(QString::number(size),
                                                              QString::number(points[size - 1])), size);
    // As wide as its longest size, which a fixed width cut off.
    m_fontSize->setFixedWidth(m_fontSize->sizeHint().width());
    m_fontSize->setCurrentIndex(-1);
    m_editBar->AddWidgetControl(ID_FONT_SIZE, m_fontSize);
    // These signals come from a user's choice, not from setCurrentIndex, so OnUpdateState can move
    // the boxes without formatting the page.
    connect(m_fontName, &QComboBox::textActivated, this, [this] { OnFontName(); });
    connect(m_fontSize, qOverload<int>(&QComboBox::activated), this, [this] { OnFontSize(); });

    const struct {
        int id;
        int text;
    } buttons[] = {{ID_BOLD, 5051},      {ID_ITALIC, 5052},     {ID_UNDERLINE, 5053}, {ID_NUMBERING, 5054},
                   {ID_BULLETING, 5055}, {ID_OUTDENT, 5056},    {ID_INDENT, 5057},    {ID_ALIGN_LEFT, 5058},
                   {ID_CENTER, 5059},    {ID_ALIGN_RIGHT, 5060}};
    for (const auto& b : buttons) {
        QAction* a = m_editBar->AddButton(b.id, LoadText(b.text));
        if (const FormatCommand* c = formatCommand(b.id); c && c->toggle)
            a->setCheckable(true);
    }
    // Makes a colour button with three ways in: a click applies the current colour, a picked
    // colour is stored in the view and then applied, and the extra menu entry opens the full
    // chooser. The highlight flag decides which of the view's two colours is set.
    auto colourButton = [this](int id, int tip, const QColor& colour, void (CViewWebEdit::*apply)(),
                               void (CViewWebEdit::*more)(), bool highlight) {
        auto* button = new shell::CCustomTipColorButton(m_editBar);
        button->setToolTip(LoadText(tip));
        button->SetColor(colour);
        button->Selector();
        QAction* others = button->menu()->addAction(LoadText(4276));
        connect(others, &QAction::triggered, this, more);
        connect(button, &QToolButton::clicked, this, apply);
        connect(button, &shell::CommandBarColorButton::colorSelected, this, [this, apply, highlight](const QColor& c) {
            if (highlight)
                m_view->SetBackColor(c);
            else
                m_view->SetTextColor(c);
            (this->*apply)();
        });
        m_editBar->AddWidgetControl(id, button);
        return button;
    };
    m_highlightButton = colourButton(ID_HIGHLIGHT, 5026, m_view->BackColor(), &CViewWebEdit::OnHighlight,
                                     &CViewWebEdit::OnMoreHighlightColors, true);
    m_fontColorButton = colourButton(ID_FONT_COLOR, 5049, m_view->TextColor(), &CViewWebEdit::OnFontColor,
                                     &CViewWebEdit::OnMoreFontColors, false);
    m_editBar->AddButton(ID_INSERT_PICTURE, LoadText(5061));
    m_editBar->AddButton(ID_ABSOLUTE, LoadText(5062))->setCheckable(true);
    m_editBar->AddButton(ID_STATIC, LoadText(5063))->setCheckable(true);
    m_editBar->AddButton(ID_HYPERLINK, LoadText(5064));
    // Runs after the controls have been added, because it finds them by their ids to set the
    // tooltips.
    InitEditBar();

    connect(bars, &shell::CommandBars::commandExecuted, this, [this](int id) {
        switch (id) {
        case ID_MAXIMIZE: OnMaximize(); break;
        case ID_SAVE: OnSave(); break;
        case ID_SAVE_AS: OnSaveAs(); break;
        case ID_UNDO: OnUndo(); break;
        case ID_EXIT_EDIT: OnExitEditMode(); break;
        default:
            // The formatting ids are tested as one range, so a new formatting command needs an id
            // between ID_BOLD and ID_HYPERLINK to be dispatched.
            if (id >= ID_BOLD && id <= ID_HYPERLINK)
                OnFormatCommand(id);
            break;
        }
    });
    UpdateCommandStates();
}

// Sets the captions again from the current language, so it can be called after the bar exists as
// often as needed. Before that it just returns.
int CViewWebEdit::InitEditBar()
{
    if (!m_editBar)
        return 1;
    m_editBar->setWindowTitle(LoadText(1084));
    const struct {
        int id;
        int text;
    } tips[] = {{ID_SAVE, 5029},       {ID_SAVE_AS, 5030},    {ID_UNDO, 5028},      {ID_EXIT_EDIT, 5031},
                {ID_FONT_NAME, 5065},  {ID_FONT_SIZE, 5066},  {ID_BOLD, 5051},      {ID_ITALIC, 5052},
                {ID_UNDERLINE, 5053},  {ID_NUMBERING, 5054},  {ID_BULLETING, 5055}, {ID_OUTDENT, 5056},
                {ID_INDENT, 5057},     {ID_ALIGN_LEFT, 5058}, {ID_CENTER, 5059},    {ID_ALIGN_RIGHT, 5060},
                {ID_HIGHLIGHT, 5026},  {ID_FONT_COLOR, 5049}, {ID_INSERT_PICTURE, 5061}, {ID_ABSOLUTE, 5062},
                {ID_STATIC, 5063},     {ID_HYPERLINK, 5064}};
    for (const auto& t : tips) {
        if (QAction* a = m_editBar->FindControl(t.id))
            a->setToolTip(LoadText(t.text));
    }
    for (shell::CommandBarColorButton* b : {m_highlightButton, m_fontColorButton}) {
        // The entry for more colours was added last in CreateCommandBars, and it is found here by
        // that position. Anything appended after it would get its text instead.
        if (b && b->menu() && b->menu()->actions().size() > 1)
            b->menu()->actions().last()->setText(LoadText(4276));
    }
    newsviews::UpdateMaximizeCaption(GetCommandBars(), m_maximised);
    return 1;
}

void CViewWebEdit::UpdateCommandStates()
{
    if (!m_editBar)
        return;
    CWebEditView* v = m_view;
    for (const FormatCommand& c : kFormatCommands) {
        QAction* a = m_editBar->FindControl(c.id);
        if (!a)
            continue;
        // The two list commands need just a document, not the page's consent. OnFormatCommand
        // makes the same exception; the two must agree, or an enabled button would do nothing.
        const bool always = c.id == ID_NUMBERING || c.id == ID_BULLETING;
        a->setEnabled(always ? v->HasDocument() : newsviews::QueryHtmlCommandEnabled(v, QString::fromLatin1(c.state)));
        if (c.toggle)
            a->setChecked(newsviews::QueryHtmlCommandState(v, QString::fromLatin1(c.state)));
    }
    // Whether Bold is possible serves as the test for an editable selection.
    const bool editable = newsviews::QueryHtmlCommandEnabled(v, QStringLiteral("Bold"));
    // One of the two position flags must be set, as in 0 + 1 > 0. With neither, the selection is
    // no element that can be positioned and both buttons are disabled.
    const bool element = v->HasDocument() && v->SelectionAbsolute() + v->SelectionStatic() > 0;
    if (QAction* a = m_editBar->FindControl(ID_ABSOLUTE)) {
        a->setEnabled(element);
        a->setChecked(v->SelectionAbsolute());
    }
    if (QAction* a = m_editBar->FindControl(ID_STATIC)) {
        a->setEnabled(element);
        a->setChecked(v->SelectionStatic());
    }
    // A picture needs a resource folder to be copied into. StartNewDocument clears that folder, so
    // the button is off for a new page.
    if (QAction* a = m_editBar->FindControl(ID_INSERT_PICTURE))
        a->setEnabled(editable && !m_resourceFolder.isEmpty());
    if (QAction* a = m_editBar->FindControl(ID_HYPERLINK))
        a->setEnabled(newsviews::QueryHtmlCommandEnabled(v, QStringLiteral("CreateLink")));
    if (QAction* a = m_editBar->FindControl(ID_FONT_NAME))
        a->setEnabled(newsviews::QueryHtmlCommandEnabled(v, QStringLiteral("FontName")));
    if (QAction* a = m_editBar->FindControl(ID_FONT_SIZE))
        a->setEnabled(newsviews::QueryHtmlCommandEnabled(v, QStringLiteral("FontSize")));
    // Save As works from the focused library document, which a new page does not have.
    if (QAction* a = m_editBar->FindControl(ID_SAVE_AS))
        a->setEnabled(!v->IsNewDocument());
    // The view holds the current colours; the buttons just mirror them.
    if (m_highlightButton)
        m_highlightButton->SetColor(v->BackColor());
    if (m_fontColorButton)
        m_fontColorButton->SetColor(v->TextColor());
}

void CViewWebEdit::OnFormatCommand(int id)
{
    m_view->RefreshStates(); // the selection may have moved since the page last reported
    CWebEditView* v = m_view;
    // Commands from the table are run directly when the page allows them. The remaining ids need a
    // file, an address or a position and are told apart below.
    if (const FormatCommand* c = formatCommand(id)) {
        const bool always = id == ID_NUMBERING || id == ID_BULLETING;
        if (always || newsviews::QueryHtmlCommandEnabled(v, QString::fromLatin1(c->state)))
            v->ExecCommand(QString::fromLatin1(c->exec));
    } else if (id == ID_INSERT_PICTURE) {
        insertPicture();
    } else if (id == ID_HYPERLINK) {
        insertLink();
    } else if (id == ID_ABSOLUTE || id == ID_STATIC) {
        v->SetSelectionPosition(id == ID_ABSOLUTE);
    }
    // Runs even if no command was executed: Qt flips a checkable button when it is clicked, and
    // this sets it back to what the page reports.
    UpdateCommandStates();
}

void CViewWebEdit::insertPicture()
{
    // The picture is copied into the document's own resource folder and referenced relatively,
    // so the stored page never points at a local file.
    if (m_resourceFolder.isEmpty() || !choosePicture)
        return;
    const QString source = choosePicture();
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return;
    // QFile::copy neither creates a folder nor overwrites a file, so the folder is prepared first
    // and pictureName looks for an unused name.
    platform::makePrivatePath(m_resourceFolder);
    const QString name = pictureName(m_resourceFolder, source);
    if (!QFile::copy(source, m_resourceFolder + QLatin1Char('/') + name) || !platform::makeFilePrivate(m_resourceFolder + QLatin1Char('/') + name))
        return;
    // For a resource folder ending in "page_files" and a picture "a.png" the address is
    // "page_files/a.png". It resolves as long as the folder lies beside the page.
    const QString folderName = QFileInfo(m_resourceFolder).fileName();
    m_view->ExecCommand(QStringLiteral("InsertImage"), folderName + QLatin1Char('/') + name);
}

void CViewWebEdit::insertLink()
{
    if (!askLinkAddress)
        return;
    // A cancelled input dialog returns an empty text, which ends the command like an empty address
    // does.
    const QString address = askLinkAddress().trimmed();
    // Links keep only the web and mail schemes.
    if (address.isEmpty() || !shell::IsSafeLinkUrl(address))
        return;
    m_view->ExecCommand(QStringLiteral("CreateLink"), address);
}

void CViewWebEdit::OnFontName()
{
    m_view->RefreshStates(); // the selection may have moved since the page last reported
    const QString name = m_fontName->currentText();
    // An empty box would send the command without a value, so it is skipped.
    if (!name.isEmpty() && newsviews::QueryHtmlCommandEnabled(m_view, QStringLiteral("FontName")))
        m_view->ExecCommand(QStringLiteral("FontName"), name);
}

void CViewWebEdit::OnFontSize()
{
    m_view->RefreshStates(); // the selection may have moved since the page last reported
    // With nothing selected the item data would read as 0, which is outside the sizes 1 to 7.
    if (m_fontSize->currentIndex() < 0)
        return;
    // Sends the HTML size, not the points: the entry " 3 (12 pt)" sends "3".
    if (newsviews::QueryHtmlCommandEnabled(m_view, QStringLiteral("FontSize")))
        m_view->ExecCommand(QStringLiteral("FontSize"), QString::number(m_fontSize->currentData().toInt()));
}

void CViewWebEdit::OnHighlight()
{
    m_view->RefreshStates(); // the selection may have moved since the page last reported
    // QColor::name gives the colour as "#rrggbb", a form the page accepts; pure yellow is sent as
    // "#ffff00".
    if (newsviews::QueryHtmlCommandEnabled(m_view, QStringLiteral("BackColor")))
        m_view->ExecCommand(QStringLiteral("BackColor"), m_view->BackColor().name());
}

// Reached from the toolbar button and also from the view's applyFontColor signal, so both put the
// same stored colour on the selection.
void CViewWebEdit::OnFontColor()
{
    m_view->RefreshStates(); // the selection may have moved since the page last reported
    if (newsviews::QueryHtmlCommandEnabled(m_view, QStringLiteral("ForeColor")))
        m_view->ExecCommand(QStringLiteral("ForeColor"), m_view->TextColor().name());
}

void CViewWebEdit::OnMoreHighlightColors()
{
    // A chooseColor function set by the caller takes the place of the dialog. An invalid colour
    // means cancelled and leaves the view's colour unchanged.
    if (chooseColor) {
        const QColor c = chooseColor(m_view->BackColor());
        if (c.isValid())
            m_view->SetBackColor(c);
    } else {
        newsviews::ChooseEditColor(1, m_view);
    }
    // Cancelled or not, the current colour goes on the selection.
    OnHighlight();
    UpdateCommandStates();
}

void CViewWebEdit::OnMoreFontColors()
{
    // Works as in OnMoreHighlightColors, but for the text colour, which the dialog is told by 0 in
    // place of 1.
    if (chooseColor) {
        const QColor c = chooseColor(m_view->TextColor());
        if (c.isValid())
            m_view->SetTextColor(c);
    } else {
        newsviews::ChooseEditColor(0, m_view);
    }
    OnFontColor();
    UpdateCommandStates();
}

void CViewWebEdit::OnUpdateState()
{
    const QString font = m_view->SelectionFontName();
    // A box whose drop-down is open is left alone, so the list does not jump under the user. A
    // font that is not in the list leaves the box as it was.
    if (m_fontName && !m_fontName->view()->isVisible() && m_fontName->currentText() != font) {
        const int at = m_fontName->findText(font, Qt::MatchExactly);
        if (at >= 0)
            m_fontName->setCurrentIndex(at);
    }
    if (m_fontSize && !m_fontSize->view()->isVisible()) {
        // The lookup goes by the stored size 1 to 7, not by the text; an unknown size changes
        // nothing.
        const int at = m_fontSize->findData(m_view->SelectionFontSize());
        if (at >= 0)
            m_fontSize->setCurrentIndex(at);
    }
    RefreshCommandStates();
}

void CViewWebEdit::RefreshCommandStates()
{
    UpdateCommandStates();
}

bool CViewWebEdit::OnSave()
{
    // Takes back the mark an earlier OnSaveAs may have left, so this counts as an ordinary save.
    m_view->SetSavedAs(false);
    if (m_view->SaveDocument())
        return true;
    // A cancelled new-document form is no failure; a failed write there was already reported.
    if (!m_view->SaveWasCancelled())
        ShowWriteFailed();
    return false;
}

void CViewWebEdit::OnSaveAs()
{
    if (m_view->IsNewDocument())
        return;
    // The document is the one focused in the list, since the editor itself keeps a file name but
    // no id.
    const int docId = m_views.FocusedDocumentId();
    if (docId <= 0)
        return;
    news::RSSNews document;
    library::RptGetNewsItemRecord get{docId, &document};
    // The form opens only if the request was handled, found a row and filled in the id asked for;
    // comparing the ids catches a record that was left empty.
    if (!core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_GET_NEWS_ITEM, &get) || !get.result || document.id != docId)
        return;
    // Set before the form opens, so that a save made from the form is known as a Save As.
    m_view->SetSavedAs(true);
    CDialogBM08 dialog(document.link, document.title, document.description, document.source, document.libraryFolder,
                       docId, m_views.Frame());
    dialog.SetViews(&m_views);
    dialog.SetStoredFileName(document.FileName());
    dialog.SetEditor(this);
    dialog.exec();
}

void CViewWebEdit::OnUndo()
{
    newsviews::ExecUndo(m_view);
    // Undo can change the format at the selection, so the buttons are read again.
    UpdateCommandStates();
}

bool CViewWebEdit::askSave()
{
    const int answer = core::dialogHost().showBox(2, LoadText(6005), LoadText(6119),
                                                  {{6, LoadText(3100)}, {7, LoadText(3101)}});
    // Any answer other than the save button's 6 counts as no, and the caller then discards the
    // edits.
    return answer == 6;
}

// Settles unsaved edits before the page is replaced. It returns false when the user wanted to save
// and that failed or was cancelled; the caller must then leave the page and the mode alone.
bool CViewWebEdit::ConfirmSaveOnLeave()
{
    if (m_view->IsModified()) {
        if (askSave()) {
            // Edits that could not be stored are not thrown away.
            if (!OnSave())
                return false;
        } else {
            // A refused save drops the edits: the modified mark is cleared and the page is loaded
            // again as it was stored.
            m_view->SetModified(false);
            m_view->Reload();
        }
    }
    // The new-document mark ends on each path that returns true, so StartNewDocument has to set it
    // again after this call.
    m_view->SetNewDocument(false);
    return true;
}

bool CViewWebEdit::SaveEditedDocumentFirst()
{
    return ConfirmSaveOnLeave();
}

// Returns to the browser pane in Full Page mode and shows the selected document there. If the
// browser pane is already active, the switch is skipped and just the document is shown again.
void CViewWebEdit::OnExitEditMode()
{
    m_views.BlankBrowser();
    if (m_views.PaneState() != PANE_STATE_BROWSER) {
        // Asked before the mode changes: a failed save keeps Edit mode with the edits.
        if (!ConfirmSaveOnLeave())
            return;
        // The state and mode are set before the pane commands are sent, so whoever handles those
        // commands finds the new values.
        m_views.SetPaneState(PANE_STATE_BROWSER);
        m_views.SetViewMode(VIEW_MODE_FULL_PAGE);
        m_view->LoadBlank();
        m_views.PaneCommand(PANE_COMMAND_BROWSE);
        if (m_views.FavoritesPanelOpen())
            m_views.PaneCommand(PANE_COMMAND_SHOW_FAVORITES);
        m_views.RebuildMainMenu();
    }
    // With an empty list there is no document to show, and the old page must not remain in the
    // editor.
    if (m_views.RowCount() == 0)
        m_view->LoadBlank();
    m_views.ShowSelectedItem();
}

// Leaves the editor like OnExitEditMode, but reports whether that was possible and does not show
// the selected document afterwards.
bool CViewWebEdit::ConfirmSaveChanges()
{
    m_views.BlankBrowser();
    if (!ConfirmSaveOnLeave())
        return false;
    // OnMaximize is a toggle, so it is called only while maximised. It comes before the pane state
    // changes, because the test asks for the editor pane.
    if (m_views.PaneState() == PANE_STATE_EDITOR && m_maximised)
        OnMaximize();
    if (m_views.PaneState() != PANE_STATE_BROWSER) {
        m_views.SetPaneState(PANE_STATE_BROWSER);
        m_views.SetViewMode(VIEW_MODE_FULL_PAGE);
        m_view->LoadBlank();
        m_views.PaneCommand(PANE_COMMAND_BROWSE);
        if (m_views.FavoritesPanelOpen())
            m_views.PaneCommand(PANE_COMMAND_SHOW_FAVORITES);
    }
    return true;
}

void CViewWebEdit::StartNewDocument()
{
    if (!ConfirmSaveOnLeave())
        return;
    // Comes after the save question, which may still need the focused document, and leaves no row
    // that could be taken for the new page's document.
    m_views.DeselectAllRows();
    m_view->SetNewDocument(true);
    // A new page has no stored file yet. The empty resource folder also keeps insertPicture from
    // copying into the previous document's folder.
    m_storedFileName.clear();
    m_resourceFolder.clear();
    m_view->LoadNewPage();
}

void CViewWebEdit::OnMaximize()
{
    m_views.ToggleFullWindow();
    m_maximised = !m_maximised;
    // Stored as 1 or 0 in the settings, in step with the member that decides the button's caption.
    core::settings().general.RPTWebViewMax = m_maximised ? 1 : 0;
    newsviews::UpdateMaximizeCaption(GetCommandBars(), m_maximised);
}

void CViewWebEdit::LoadDocument(const news::RSSNews& document)
{
    // The edited page stays when its edits could not be stored.
    if (!SaveEditedDocumentFirst())
        return;
    // The paths are derived before the members change. If there is no main file, the method
    // returns and the page in the editor keeps its own file name and resource folder.
    const library::RptDocumentFiles files =
        library::RptDocumentFilesOf(document.FileFolder(), document.FileName(), document.FileType());
    if (files.mainFile.isEmpty())
        return;
    m_storedFileName = document.FileName();
    m_resourceFolder = files.resourceFolder;
    m_view->SetNewDocument(false);
    m_view->LoadFile(files.mainFile, files.resourceFolder);
}

// The view's window text is preferred, and the page's URL is used when that text is empty. The
// folder tree searches this address for file names to see whether a document is being edited.
QString CViewWebEdit::EditedPageAddress() const
{
    return m_view->WindowText().isEmpty() ? m_view->PageUrl().toString() : m_view->WindowText();
}

bool CViewWebEdit::HoldsNewPage() const
{
    return m_view->IsNewDocument();
}

bool CViewWebEdit::IsModified() const
{
    return m_view->IsModified();
}

void CViewWebEdit::ClearModified()
{
    m_view->SetModified(false);
}

void CViewWebEdit::ClearDocument()
{
    m_view->ClearDocument();
}

void CViewWebEdit::ShowWebWindow(bool shown)
{
    // Hides or shows the browser inside the view; the toolbar and status bar are not affected.
    m_view->Browser()->setVisible(shown);
}

namespace {

// A QPointer turns null when the pane is destroyed, so CurrentLibraryEditor then returns null and
// not a stale address.
QPointer<CViewWebEdit>& currentEditor()
{
    static QPointer<CViewWebEdit> editor;
    return editor;
}

} // namespace

// Registers the factory by which the frame gets its editor; nothing is created until the factory
// is called.
void InstallLibraryEditor()
{
    SetLibraryEditorFactory([](LibraryViewsLink& views, QWidget* frame) -> std::unique_ptr<LibraryEditorLink> {
        auto pane = std::make_unique<CViewWebEdit>(views, frame);
        shell::CreatePaneView(pane.get(), frame);
        // A later pane replaces an earlier one here. The returned unique_ptr owns the pane, so it
        // has to be released before the frame, its Qt parent, deletes its children.
        currentEditor() = pane.get();
        return pane;
    });
}

CViewWebEdit* CurrentLibraryEditor()
{
    return currentEditor();
}

} // namespace libraryviews
