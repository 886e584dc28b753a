/*
 * Runs the browser pane of a frame: a toolbar with an address box, a web view and, except in the
 * podcast frame, a status bar below it. Toolbar commands arrive by id, act on the view or call a
 * link the frame supplied, and end by recomputing each button's state through IsCommandEnabled.
 * The view reports back through signals, which drive the status bar, the feed button and the
 * address box. The view's paneNavigation flag ties both halves together: command handlers set it
 * before a navigation, and the begin and complete handlers read it to decide what the address box
 * shows. The toolbar and address box exist only after CreateCommandBars, so methods that use them
 * check for null first.
 */
#include "newsviews/view_web_browser.h"

#include "core/language_manager.h"
#include "core/settings.h"
#include "newsviews/dialog_web_view_find_next.h"
#include "newsviews/podcast_page.h"
#include "newsviews/web_status_bar.h"
#include "newsviews/web_view.h"
#include "ui/command_bars.h"
#include "newsviews/detect_rss_button.h"
#include "ui/notice_icons.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineHistory>

namespace newsviews {

namespace {

// This message reaches the pane through its receiver; the view's noFeedsDetected signal is the
// second way to the same handler.
constexpr std::uint32_t kNoFeedsDetected = shell::CComboUrlAddress::WM_NO_FEEDS_DETECTED;

// One runner is shared by all panes of the process. It starts empty, which makes runPrintDialog
// fall back to the Qt dialog.
CViewWebBrowser::PrintDialogRunner& printDialogRunner()
{
    static CViewWebBrowser::PrintDialogRunner runner;
    return runner;
}

// The dialog or the runner writes the user's choices into the printer itself; OnPrint reads the
// output format, file name, layout and page ranges from it afterwards. False means nothing is to
// be printed.
bool runPrintDialog(QPrinter& printer, QWidget* parent)
{
    if (const auto& runner = printDialogRunner())
        return runner(printer, parent);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(LoadText(5019));
    return dialog.exec() == QDialog::Accepted;
}

// Only an empty address or exactly about:blank, in upper or lower case, counts as blank.
bool isBlankAddress(const QString& address)
{
    return address.isEmpty() || address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Builds the view and status bar and wires them up, but not the toolbar. The frame's links may
// still be empty here, since the lambdas below look into m_links at each call and not when they
// are made.
CViewWebBrowser::CViewWebBrowser(int frameKind, QWidget* parent)
    : shell::CCommandBarsView(parent), m_frameKind(frameKind)
{
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) -> platform::MsgResult {
        if (m.id == kNoFeedsDetected)
            OnNoFeedsDetected();
        return 0;
    });
    // The view and its status bar exist from the start, so the frame's notices show at once.
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch factor of 1 gives the view all the height that the 18 pixel status bar leaves.
    m_webView = new CWebView(frameKind, body);
    m_webView->setObjectName(QStringLiteral("WebView"));
    layout->addWidget(m_webView, 1);
    // In the podcast frame m_statusBar stays null, which is why the handlers below test it each
    // time.
    if (frameKind != FRAME_PODCAST) {
        m_statusBar = new CWebStatusBar(body);
        m_statusBar->setFixedHeight(18);
        layout->addWidget(m_statusBar);
        m_statusBar->CreateDetectRssButton();
        if (frameKind == FRAME_NEWS)
            m_statusBar->CreateRefreshButton();
        m_statusBar->CreateProgressPane();
    }
    setCentralWidget(body);
    SetInnerControl(m_webView);

    CWebView* v = m_webView;
    connect(v, &CWebView::navigateBegin, this, [this] { onNavigateBegin(); });
    connect(v, &CWebView::documentComplete, this, [this] { onDocumentComplete(); });
    // The signal's second argument is ignored; the first is shown against a fixed total of 100.
    connect(v, &CWebView::progressChanged, this, [this](int p, int) {
        if (m_statusBar)
            m_statusBar->UpdateProgress(100, p);
    });
    connect(v, &CWebView::statusText, this, [this](const QString& text) {
        if (m_statusBar)
            m_statusBar->SetStatusText(QStringLiteral("    ") + text);
    });
    connect(v, &CWebView::historyChanged, this, [this] { UpdateCommandStates(); });
    connect(v, &CWebView::feedsDetected, this, [this] { OnFeedsDetected(); });
    connect(v, &CWebView::noFeedsDetected, this, [this] { OnNoFeedsDetected(); });
    // The links are matched by position, so their order must follow the members of
    // CWebView::Links, and the empty braces hold a place. A link the frame has not set gives a
    // neutral answer: view mode 1, change state 0 or an empty query. Smart search instead falls
    // back to this pane's own RunSmartSearch.
    m_webView->SetLinks(CWebView::Links{
        [this] { return m_links.viewMode ? m_links.viewMode() : 1; },
        [this] {
            if (m_links.markSelectedRead)
                m_links.markSelectedRead();
        },
        [this] { return m_frameKind == FRAME_SEARCH ? GetSearchKeywords() : GetFilterKeywords(); },
        [this] { return m_highlightOn; },
        [this](const QString& text) {
            if (m_links.smartSearch)
                m_links.smartSearch(text);
            else
                RunSmartSearch(text);
        },
        [this](const QString& url, const QString& html) {
            shell::CDetectRssButton* button = m_statusBar ? m_statusBar->DetectButton() : nullptr;
            return button && button->SetDetectedPage(url, html);
        },
        [this] { return m_links.modeChangeState ? m_links.modeChangeState() : 0; },
        [this](int state) {
            if (m_links.setModeChangeState)
                m_links.setModeChangeState(state);
        },
        {}, // episodes are the podcast frame's
        [this] { return m_links.searchQuery ? m_links.searchQuery() : QString(); },
    });
    // The view's control, on its blank page, comes when first needed (CWebView::BrowserCreated).
}

// With no print running, the view is left to the QWidget base, which deletes child widgets after
// this class's members are gone. A non-null m_printer means a print is under way, and only then is
// the view deleted here.
CViewWebBrowser::~CViewWebBrowser()
{
    // The view goes after this pane's members: what it still reports must not reach them.
    if (m_webView)
        QObject::disconnect(m_webView, nullptr, this, nullptr);
    // A print still running paints into its printer: the view goes before the printer does.
    if (m_printer && m_webView)
        delete m_webView.data();
}

CWebView* CViewWebBrowser::GetWebView() const
{
    return m_webView;
}

CWebStatusBar* CViewWebBrowser::GetStatusBar() const
{
    return m_statusBar;
}

// Replaces all links at once. Buttons that depend on them follow at the next UpdateCommandStates.
void CViewWebBrowser::SetLinks(Links links)
{
    m_links = std::move(links);
}

// The set is kept here for Back and Forward in the News frame and passed on to the view, so both
// work with the same current controller.
void CViewWebBrowser::SetControllers(BrowserControllerSet* set)
{
    m_controllers = set;
    if (m_webView)
        m_webView->SetControllers(set);
}

// Creates the toolbar, connects the address box and routes the commands. The caption numbers are
// repeated in LoadToolbarCaptions, so a button added here needs an entry there to follow a
// language change.
void CViewWebBrowser::CreateCommandBars()
{
    shell::CommandBars* bars = GetCommandBars();
    m_toolBar = bars->Add(LoadText(1082), Qt::TopToolBarArea, ID_TOOLBAR_BROWSER);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->AddButton(ID_TOGGLE_FULL_WINDOW, LoadText(m_maximised ? 5003 : 5004));
    m_toolBar->AddButton(ID_BACK, LoadText(5038));
    m_toolBar->AddButton(ID_FORWARD, LoadText(5037));
    m_toolBar->AddButton(ID_FAVORITES_CENTER, LoadText(5048))->setCheckable(true);
    m_toolBar->AddButton(ID_SERVICE_HOME, LoadText(5040));
    m_toolBar->AddLabel(ID_URL_LABEL, QStringLiteral(" URL : "));
    m_address = new shell::CComboUrlAddress(ID_ADDRESS, m_toolBar);
    m_address->SetWebView(this);
    m_address->SetPane(this);
    m_address->setMinimumWidth(200);
    m_address->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_toolBar->AddWidgetControl(ID_ADDRESS, m_address, 1004);
    m_toolBar->AddButton(ID_REFRESH, LoadText(5041), QIcon(), 1003);
    // Go starts hidden, yet its id is still routed to OnGoToAddress like that of the address box.
    m_toolBar->AddButton(ID_GO, LoadText(5036), QIcon(), 1003)->setVisible(false);
    m_toolBar->AddButton(ID_STOP, LoadText(5039), QIcon(), 1003);
    // The library frame gets no save button; code that looks the button up by id must expect null
    // there.
    if (m_frameKind != FRAME_LIBRARY)
        m_toolBar->AddButton(ID_SAVE_TO_LIBRARY, LoadText(5017));
    m_toolBar->AddButton(ID_FORWARD_EMAIL, LoadText(5018));
    m_toolBar->AddButton(ID_PRINT, LoadText(5019));
    QAction* highlight = m_toolBar->AddButton(ID_HIGHLIGHT, LoadText(5047));
    highlight->setCheckable(true);
    highlight->setChecked(m_highlightOn);
    m_toolBar->AddButton(ID_FIND, LoadText(6029));
    // The podcast toolbar is hidden but still built, so m_toolBar and m_address are not null in
    // that frame.
    if (m_frameKind == FRAME_PODCAST)
        m_toolBar->setVisible(false);
    connect(m_address, &shell::CommandBarComboBox::executed, this, [this](int) { OnGoToAddress(); });
    if (QLineEdit* edit = m_address->lineEdit()) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this, [this, edit](const QPoint& at) {
            if (std::unique_ptr<QMenu> menu = BuildAddressMenu()) {
                // popup returns at once, while the menu is still open. Ownership is therefore
                // released here and the menu deletes itself on closing; kept in the unique_ptr, it
                // would vanish as soon as it appeared.
                QMenu* shown = menu.release();
                shown->setAttribute(Qt::WA_DeleteOnClose);
                shown->popup(edit->mapToGlobal(at));
            }
        });
    }
    connect(bars, &shell::CommandBars::commandExecuted, this, [this](int id) {
        switch (id) {
        case ID_BACK: OnBack(); break;
        case ID_FORWARD: OnForward(); break;
        case ID_GO:
        case ID_ADDRESS: OnGoToAddress(); break;
        case ID_REFRESH: OnRefresh(); break;
        case ID_STOP: OnStop(); break;
        case ID_HIGHLIGHT: OnHighlightColor(); break;
        case ID_FIND: OnFind(); break;
        case ID_TOGGLE_FULL_WINDOW: OnToggleFullWindow(); break;
        // Favourites centre and service home.
        case ID_FAVORITES_CENTER: OnFavoritesCenter(); break;
        case ID_SERVICE_HOME: OnServiceHome(); break;
        case ID_FORWARD_EMAIL: OnForwardByEmail(); break;
        case ID_PRINT: OnPrint(); break;
        case ID_SAVE_TO_LIBRARY:
            if (m_links.saveToLibrary)
                m_links.saveToLibrary();
            break;
        default: break;
        }
        // Runs after every command, even an unknown one, because a handler may have changed the
        // view mode, the history or a check mark.
        UpdateCommandStates();
    });
    UpdateCommandStates();
}

void CViewWebBrowser::LoadToolbarCaptions()
{
    if (!m_toolBar)
        return;
    m_toolBar->setWindowTitle(LoadText(1082));
    // Controls missing in this frame are skipped by the null test in the loop, so one table serves
    // all frames.
    const struct {
        int id;
        int text;
    } captions[] = {{ID_BACK, 5038},         {ID_FORWARD, 5037},       {ID_FAVORITES_CENTER, 5048},
                    {ID_SERVICE_HOME, 5040}, {ID_REFRESH, 5041},       {ID_GO, 5036},
                    {ID_STOP, 5039},         {ID_SAVE_TO_LIBRARY, 5017}, {ID_FORWARD_EMAIL, 5018},
                    {ID_PRINT, 5019},        {ID_HIGHLIGHT, 5047},     {ID_FIND, 6029}};
    for (const auto& c : captions)
        if (QAction* a = m_toolBar->FindControl(c.id))
            a->setText(LoadText(c.text));
    // This caption depends on m_maximised as well as the language, so it stays out of the table.
    if (QAction* a = m_toolBar->FindControl(ID_TOGGLE_FULL_WINDOW))
        a->setText(LoadText(m_maximised ? 5003 : 5004));
    if (m_statusBar)
        m_statusBar->ReloadCaptions();
    // The podcast pages show captions of the language too: they are filled again.
    if (m_frameKind == FRAME_PODCAST && m_webView) {
        // The captions must be loaded before the template is filled, or the page would be filled
        // with the old language again.
        m_webView->Captions().Load();
        const QString shown = m_webView->LocationUrl();
        if (shown.contains(QLatin1String(kPodcastEpisodePage)))
            m_webView->FillPodcastTemplate(POD_FILL_EPISODE);
        else if (shown.contains(QLatin1String(kPodcastChannelPage)))
            m_webView->FillPodcastTemplate(POD_FILL_CHANNEL);
    }
    if (m_webView && m_webView->FindDialog())
        m_webView->FindDialog()->ReloadCaptions();
}

// A frame without a viewMode link counts as being in full page mode.
bool CViewWebBrowser::inFullPageMode() const
{
    return !m_links.viewMode || m_links.viewMode() == BROWSER_MODE_FULL_PAGE;
}

// Answers from the current state without changing any. Ids not listed give false, so a new toolbar
// button stays disabled until it has a case here.
bool CViewWebBrowser::IsCommandEnabled(int id) const
{
    if (!m_webView)
        return false;
    switch (id) {
    // HasBrowser is tested first because the view's control is created late and may not exist yet.
    case ID_BACK: return m_webView->HasBrowser() && m_webView->Browser()->canGoBackSkipping();
    case ID_FORWARD: return m_webView->HasBrowser() && m_webView->Browser()->canGoForwardSkipping();
    case ID_REFRESH:
        if (m_frameKind == FRAME_NEWS && !inFullPageMode())
            return false;
        if (m_frameKind == FRAME_LIBRARY && m_links.viewMode && m_links.viewMode() == BROWSER_MODE_DESCRIPTION)
            return false;
        return m_webView->refreshEnabled;
    case ID_STOP: return m_webView->HasBrowser() && m_webView->Browser()->webPage()->isLoading();
    case ID_HIGHLIGHT:
    case ID_FIND:
    case ID_GO:
    case ID_ADDRESS:
    case ID_TOGGLE_FULL_WINDOW: return true;
    // Favourites centre and service home.
    case ID_FAVORITES_CENTER: return bool(m_favoritesLinks.setOpen);
    // Without a configured service domain there is no home page to open.
    case ID_SERVICE_HOME: return !core::settings().root.GSRVDOMAIN.get().isEmpty();
    case ID_FORWARD_EMAIL: {
        const QString shown = m_webView->LocationUrl();
        return m_forwardCurrentPage && m_frameKind != FRAME_PODCAST && !shown.isEmpty()
               && shown.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) != 0;
    }
    case ID_SAVE_TO_LIBRARY: return bool(m_links.saveToLibrary) && m_webView->saveAllowed;
    // A non-null m_printer marks a print in progress, so a second one can't start until the first
    // has finished. OnPrint checks the same conditions.
    case ID_PRINT:
        return m_frameKind != FRAME_PODCAST && !m_printer && !isBlankAddress(m_webView->LocationUrl());
    default: return false;
    }
}

void CViewWebBrowser::UpdateCommandStates()
{
    if (!m_toolBar)
        return;
    for (QAction* a : m_toolBar->actions()) {
        const int id = shell::CommandBar::ControlId(a);
        // Actions without an id and the URL label keep the state they have.
        if (id == 0 || id == ID_URL_LABEL)
            continue;
        a->setEnabled(IsCommandEnabled(id));
    }
    // Clicking a checkable action flips its check mark before the handler runs. Writing the mark
    // from m_highlightOn keeps the button in step with the real state.
    if (QAction* h = m_toolBar->FindControl(ID_HIGHLIGHT))
        h->setChecked(m_highlightOn);
    // The frame's live answer takes precedence; m_favoritesShown is used only where no isOpen link
    // is set.
    if (QAction* f = m_toolBar->FindControl(ID_FAVORITES_CENTER))
        f->setChecked(m_favoritesLinks.isOpen ? m_favoritesLinks.isOpen() : m_favoritesShown);
}

// Only the News and library frames have filter keywords. The view's keyword link also comes here
// for the podcast frame, which therefore gets an empty text.
QString CViewWebBrowser::GetFilterKeywords() const
{
    if (m_frameKind != FRAME_NEWS && m_frameKind != FRAME_LIBRARY)
        return QString();
    return m_links.filterKeywords ? m_links.filterKeywords() : QString();
}

QString CViewWebBrowser::GetSearchKeywords() const
{
    if (m_frameKind != FRAME_SEARCH)
        return QString();
    // Full queries win over the plain keyword text when the frame supplies both.
    if (m_links.searchQueries)
        return ComposeSearchKeywords(m_links.searchQueries());
    return m_links.searchKeywords ? m_links.searchKeywords() : QString();
}

// Marks the coming navigation as the pane's and switches the News and library frames to the full
// page. While the flag is true, onNavigateBegin clears the address box in those frames; a caller
// that wants to keep the typed text must reset it afterwards, as OnGoToAddress does.
void CViewWebBrowser::EnterFullPageMode()
{
    if (m_webView)
        m_webView->paneNavigation = true;
    if ((m_frameKind == FRAME_NEWS || m_frameKind == FRAME_LIBRARY) && m_links.setViewMode)
        m_links.setViewMode(BROWSER_MODE_FULL_PAGE);
}

void CViewWebBrowser::OnBack()
{
    if (!m_webView)
        return;
    EnterFullPageMode();
    m_webView->goingBack = true;
    // In the News frame the current controller, if there is one, takes the step back; otherwise
    // the view's own history does. OnForward chooses the same way.
    if (m_frameKind == FRAME_NEWS && m_controllers && m_controllers->current)
        m_controllers->current->GoBack();
    else
        m_webView->Browser()->goBackSkipping();
}

void CViewWebBrowser::OnForward()
{
    if (!m_webView)
        return;
    EnterFullPageMode();
    m_webView->goingBack = false;
    if (m_frameKind == FRAME_NEWS && m_controllers && m_controllers->current)
        m_controllers->current->GoForward();
    else
        m_webView->Browser()->goForwardSkipping();
}

void CViewWebBrowser::OnGoToAddress()
{
    if (!m_address || !m_webView)
        return;
    const QString text = m_address->currentText().trimmed();
    if (text.isEmpty())
        return;
    // A typed address without a scheme is a web address; one the browser may not show
    // changes nothing but the status bar's text.
    const QUrl url = QUrl::fromUserInput(text);
    if (!platform::web::WebPage::mayLoad(url)) {
        m_webView->Browser()->navigate(url);
        return;
    }
    EnterFullPageMode();
    // Must come after EnterFullPageMode, which sets the flag to true. Left true, onNavigateBegin
    // would wipe the address just typed.
    m_webView->paneNavigation = false;
    m_webView->refreshEnabled = true;
    m_webView->itemShown = true;
    // Clears the feed button now, so that the previous page's feeds are not offered while the new
    // page loads.
    OnNoFeedsDetected();
    m_webView->SetWindowText(url.toString());
    m_webView->Browser()->navigate(url);
}

// The News and library frames reload only in full page mode, and the podcast frame does not reload
// at all.
void CViewWebBrowser::OnRefresh()
{
    if (!m_webView || m_frameKind == FRAME_PODCAST)
        return;
    if ((m_frameKind == FRAME_NEWS || m_frameKind == FRAME_LIBRARY) && !inFullPageMode())
        return;
    m_webView->Browser()->reload();
}

void CViewWebBrowser::OnStop()
{
    if (m_webView)
        m_webView->Browser()->stop();
}

// The selected text becomes the search text. An open find dialog is reused, so no second one
// appears.
void CViewWebBrowser::OnFind()
{
    if (!m_webView)
        return;
    const QString text = m_webView->Browser()->selectionText();
    if (m_webView->IsFindDialogOpen())
        m_webView->FindDialog()->SetSearchText(text);
    else
        m_webView->OpenFindDialog(text);
}

// Affects all panes at once. An empty runner brings the Qt dialog back.
void CViewWebBrowser::SetPrintDialogRunner(PrintDialogRunner runner)
{
    printDialogRunner() = std::move(runner);
}

// Asks for the settings, then starts a print that outlives this call. m_printer is both the
// printer in use and the mark that a print is running; the finishing signal clears it.
void CViewWebBrowser::OnPrint()
{
    if (!m_webView || m_printer || m_frameKind == FRAME_PODCAST || isBlankAddress(m_webView->LocationUrl()))
        return;
    // Held locally until the dialog is accepted, so cancelling destroys the printer and leaves
    // m_printer null.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(m_webView->Browser()->title());
    if (!runPrintDialog(*printer, this))
        return;
    // The engine renders the page in the background and tells when it is done.
    m_printer = std::move(printer);
    QPointer<CViewWebBrowser> self(this);
    // Both print paths end here, whether or not they succeeded. The reset allows the next print,
    // and the update then enables the button again.
    const auto finished = [self] {
        if (!self)
            return;
        self->m_printer.reset();
        self->UpdateCommandStates();
    };
    platform::web::WebView* browser = m_webView->Browser();
    // A PDF format without a file name is not enough for the direct path below; such a print goes
    // through the printer.
    const QString file = m_printer->outputFileName();
    if (m_printer->outputFormat() == QPrinter::PdfFormat && !file.isEmpty()) {
        // Printing to a file: the engine writes the PDF itself, so its text stays text (through
        // the printer it would arrive as one picture a page).
        connect(browser->webPage(), &QWebEnginePage::pdfPrintingFinished, this,
                [finished](const QString&, bool) { finished(); }, Qt::SingleShotConnection);
        // The engine does not see the printer on this path, so the layout and page ranges chosen
        // in the dialog are passed explicitly.
        browser->webPage()->printToPdf(file, m_printer->pageLayout(), m_printer->pageRanges());
    } else {
        // The connection lasts for one signal only; otherwise each print would leave another
        // handler behind.
        connect(browser, &QWebEngineView::printFinished, this, [finished](bool) { finished(); },
                Qt::SingleShotConnection);
        // Takes a plain pointer and returns before the work is done, so m_printer must stay alive
        // until printFinished.
        browser->print(m_printer.get());
    }
    UpdateCommandStates();
}

// The flag changes before the view is called, because the view reads it back through the link set
// in the constructor.
void CViewWebBrowser::OnHighlightColor()
{
    if (!m_webView)
        return;
    if (m_highlightOn) {
        m_highlightOn = false;
        m_webView->ClearKeywordHighlights();
    } else {
        m_highlightOn = true;
        m_webView->HighlightKeywords();
    }
    UpdateCommandStates();
}

void CViewWebBrowser::OnToggleFullWindow()
{
    if (m_links.toggleFullWindow)
        m_links.toggleFullWindow();
    // The caption is chosen after the link has run, so a change of m_maximised made during that
    // call already shows.
    if (m_toolBar)
        if (QAction* a = m_toolBar->FindControl(ID_TOGGLE_FULL_WINDOW))
            a->setText(LoadText(m_maximised ? 5003 : 5004));
}

void CViewWebBrowser::OnForwardByEmail()
{
    if (m_forwardCurrentPage && m_frameKind != FRAME_PODCAST)
        m_forwardCurrentPage();
}

// Does nothing in a frame without a feed button. The tooltip is updated last, once the button has
// its new picture and state.
void CViewWebBrowser::OnFeedsDetected()
{
    shell::CDetectRssButton* button = m_statusBar ? m_statusBar->DetectButton() : nullptr;
    if (!button)
        return;
    button->SetFeedPicture(shell::IDB_FEED_DETECTED, 14);
    button->setEnabled(true);
    button->ShowDetectedNotice();
    m_statusBar->UpdateDetectTooltip();
}

// Reverses the picture and enabled state set by OnFeedsDetected. Reached from the view's signal,
// from the posted message and from OnGoToAddress; calling it repeatedly does no harm.
void CViewWebBrowser::OnNoFeedsDetected()
{
    shell::CDetectRssButton* button = m_statusBar ? m_statusBar->DetectButton() : nullptr;
    if (!button)
        return;
    button->SetFeedPicture(shell::IDB_FEED_NONE, 14);
    button->setEnabled(false);
    m_statusBar->UpdateDetectTooltip();
}

// Sets two of the flags that OnGoToAddress sets, for a navigation started elsewhere. In full page
// mode the address box then keeps its text when the navigation begins.
void CViewWebBrowser::MarkNavigatingOnOwnBehalf()
{
    if (m_webView) {
        m_webView->paneNavigation = false;
        m_webView->itemShown = true;
    }
}

// Messages sent to this handle reach the lambda in the constructor, which acts on the no-feeds
// message and answers 0 to everything.
platform::ReceiverHandle CViewWebBrowser::ReportTarget() const
{
    return m_receiver->handle();
}

// In the News and library frames the address text survives only in full page mode with
// paneNavigation false. After Back the flag is true, so the box is emptied here and
// onDocumentComplete fills in the address reached. The other frames keep their text.
void CViewWebBrowser::onNavigateBegin()
{
    if (m_statusBar)
        m_statusBar->OnMessage(platform::Message{WM_BROWSER_NAVIGATE_BEGIN, 0, 0, {}});
    // Rule 1: the typed text stays only for the user's own full-page navigation.
    if (m_address && (m_frameKind == FRAME_NEWS || m_frameKind == FRAME_LIBRARY))
        if (!(inFullPageMode() && !m_webView->paneNavigation))
            m_address->setEditText(QString());
    UpdateCommandStates();
}

// Adds the address to the drop-down list once, then shows it in the edit field even if it was
// listed already.
void CViewWebBrowser::showUrl(const QString& url)
{
    if (!m_address)
        return;
    shell::AddComboBoxItemIfAbsent(url, m_address);
    m_address->setEditText(url);
}

void CViewWebBrowser::onDocumentComplete()
{
    if (m_statusBar)
        m_statusBar->OnMessage(platform::Message{WM_BROWSER_DOCUMENT_COMPLETE, 0, 0, {}});
    // Rule 2.
    QString url = m_webView ? m_webView->LocationUrl() : QString();
    // Our error page stands for the address that failed: the box keeps that one.
    if (const QString failed = FailedAddressOf(QUrl(url)); !failed.isEmpty())
        url = failed;
    // In the News and library frames the address is shown in full page mode or when this flag is
    // set. With an item's description on view and the flag false, the box is emptied instead.
    const bool f = m_webView && m_webView->paneNavigation;
    if (m_frameKind == FRAME_NEWS || m_frameKind == FRAME_LIBRARY) {
        if ((inFullPageMode() && !f) || f) {
            if (!url.isEmpty() || (m_frameKind == FRAME_LIBRARY && inFullPageMode() && !f))
                showUrl(url);
        } else if (m_address) {
            m_address->setEditText(QString());
        }
    } else if (!url.isEmpty()) {
        // The search and podcast frames have no such modes: any address that is not empty is
        // shown.
        showUrl(url);
    }
    UpdateCommandStates();
}

// ---- address box and pane close ----

std::unique_ptr<QMenu> CViewWebBrowser::BuildAddressMenu()
{
    QLineEdit* edit = m_address ? m_address->lineEdit() : nullptr;
    if (!edit)
        return nullptr;
    // The caller owns the menu through the returned pointer, although the pane is its parent.
    // Deleting it first is fine, since Qt then removes it from the parent.
    auto menu = std::make_unique<QMenu>(this);
    QAction* copy = menu->addAction(LoadText(31605));
    copy->setData(int(ID_ADDRESS_COPY));
    // The entry's state is fixed when the menu is built, so a new menu is needed for each opening.
    copy->setEnabled(!edit->text().isEmpty() && edit->hasSelectedText());
    connect(copy, &QAction::triggered, edit, &QLineEdit::copy);
    QAction* paste = menu->addAction(LoadText(31606));
    paste->setData(int(ID_ADDRESS_PASTE));
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    // The clipboard may return no data object at all, hence the null test.
    paste->setEnabled(clip && clip->hasText());
    connect(paste, &QAction::triggered, edit, &QLineEdit::paste);
    return menu;
}

// Gives the box the width left by the visible controls. For example, a pane of 1000 with controls
// adding up to 600 and no toolbar margins leaves 1000 - 600 - 16 = 384, unless kMinAddressWidth is
// larger.
void CViewWebBrowser::FitAddressBox(int width)
{
    if (!m_toolBar || !m_address)
        return;
    // The other controls take what they need (their captions vary with the language); the box
    // gets the rest.
    int sum = 0;
    for (QAction* a : m_toolBar->actions()) {
        // Hidden buttons take no room, and the box itself must not count towards the space it is
        // being fitted into.
        if (!a->isVisible() || shell::CommandBar::ControlId(a) == ID_ADDRESS)
            continue;
        if (QWidget* w = m_toolBar->widgetForAction(a))
            sum += w->sizeHint().width() + m_toolBar->layout()->spacing();
        else if (a->isSeparator())
            sum += 8;
    }
    const int margins = m_toolBar->contentsMargins().left() + m_toolBar->contentsMargins().right() + 16;
    // The captioned buttons are wide: on a narrow pane they go into the toolbar's overflow menu
    // rather than the box shrinking below use.
    m_address->setFixedWidth(qMax(kMinAddressWidth, width - sum - margins));
}

// Uses the new size from the event, after the base class has handled it.
void CViewWebBrowser::resizeEvent(QResizeEvent* e)
{
    shell::CCommandBarsView::resizeEvent(e);
    FitAddressBox(e->size().width());
}

// Saves whether the favourites pane is open, separately for each kind of frame; the podcast frame
// has none to save. The live state is asked for where a callback exists, otherwise the last known
// value is stored. This happens before the base class tears the view down.
void CViewWebBrowser::OnDestroyView()
{
    if (m_frameKind != FRAME_PODCAST) {
        if (m_favoritesPaneOpen)
            m_favoritesShown = m_favoritesPaneOpen();
        auto& general = core::settings().general;
        // News and search have their own settings; the library frame takes the last one, as
        // podcast was ruled out above.
        core::SettingInt* setting = m_frameKind == FRAME_NEWS     ? &general.RSSFavorite
                                    : m_frameKind == FRAME_SEARCH ? &general.SearchHistoryFavorite
                                                                  : &general.RPTFavorite;
        *setting = m_favoritesShown ? 1 : 0;
    }
    shell::CCommandBarsView::OnDestroyView();
}

} // namespace newsviews
