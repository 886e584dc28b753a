// The base of the library's HTML editor view: the edited page in design mode, its code page,
// the two colours of the colour commands, the editing flags, saving into the page's file (whole
// or not at all, in the page's code page), save-as with the rewrite of its resource folder's
// references, Undo and the command states behind the edit bar. The page's state reaches us
// through a channel registered only in the application's script world.
#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QWebChannel;
class QTimer;
class QWebEngineView;

namespace newsviews {

class EditedPageRequestFilter;
class HtmlEditPage;

// The object the page's bridge script talks to (application world only).
class HtmlEditBridge : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE void stateChanged(const QString& json);
    int calls() const { return m_calls; }

signals:
    void states(const QVariantMap& states);

private:
    int m_calls = 0;
};

// One entry of the font-size list: the HTML size (1 to 7) and its caption.
struct CFontSizeItem {
    int size = 0;
    QString caption;
};

class CBaseHtmlEditView : public QWidget {
    Q_OBJECT

public:
    explicit CBaseHtmlEditView(QWidget* parent = nullptr);
    ~CBaseHtmlEditView() override;

    QWebEngineView* Browser() const { return m_browser; }
    HtmlEditPage* Page() const { return m_page; }
    HtmlEditBridge* Bridge() const { return m_bridge; }

    // The path of the edited file.
    QString WindowText() const { return m_windowText; }
    void SetWindowText(const QString& text) { m_windowText = text; }

    // Sets the code page from the file; answers whether it had to be guessed.
    bool DetectFileCharset(const QString& path);
    int GetCodePage() const { return m_codePage; }
    void SetCodePage(int codePage) { m_codePage = codePage; }
    // Loads the file for editing, shown in the detected code page; the resource folder's files
    // are served beside it.
    void LoadFile(const QString& path, const QString& resourceFolder);
    // An empty page in design mode.
    void LoadNewPage();
    void LoadBlank();
    // The page is shown in the code page found for it: the address already carries it.
    void ApplyDocumentCharset();
    // Loads the edited file again from disk, dropping the edits.
    void Reload();

    QColor BackColor() const { return m_backColor; }
    QColor TextColor() const { return m_textColor; }
    void SetBackColor(const QColor& c) { m_backColor = c; }
    void SetTextColor(const QColor& c) { m_textColor = c; }

    bool IsModifiedFlag() const { return m_modified; }
    void SetModified(bool on) { m_modified = on; }
    bool IsNewDocument() const { return m_newDocument; }
    void SetNewDocument(bool on) { m_newDocument = on; }
    bool IsSavedAs() const { return m_savedAs; }
    void SetSavedAs(bool on) { m_savedAs = on; }
    bool IsCharsetGuessed() const { return m_charsetGuessed; }

    // Writes the page to the file of the window text (a new page asks for a library document);
    // true only when the file was written.
    bool SaveDocument();
    // The last SaveDocument ended because the user cancelled the new-document form.
    bool SaveWasCancelled() const { return m_saveCancelled; }
    // Writes the page to `path` and points its references to the old resource folder at the new
    // one; true only when both were written.
    bool SaveDocumentAs(const QString& path, const QString& oldName, const QString& newName);

    // Runs an editing command on the page (execCommand); answers whether it ran.
    bool ExecCommand(const QString& name, const QVariant& value = QVariant());
    // Sets or clears the absolute position of the selection's element.
    bool SetSelectionPosition(bool absolute);
    // The last states the page reported (enabled, state), by command name; the selection's
    // font name and HTML size.
    bool CommandEnabled(const QString& name) const;
    bool CommandState(const QString& name) const;
    QString SelectionFontName() const { return m_states.value(QStringLiteral("fontName")).toString(); }
    int SelectionFontSize() const { return m_states.value(QStringLiteral("fontSize")).toInt(); }
    bool SelectionAbsolute() const { return m_states.value(QStringLiteral("absolute")).toBool(); }
    bool SelectionStatic() const { return m_states.value(QStringLiteral("static")).toBool(); }
    // Asks the page for its states now and waits for them.
    void RefreshStates();

    // The page as it would be written: doctype and document, with no address of our scheme or
    // of local files. Empty without an edited document.
    QString SerializeDocument();
    // The page's current HTML text in its code page, characters it lacks as references.
    QByteArray EncodedDocument();
    bool HasDocument() const;
    QUrl PageUrl() const;

    // Runs script in the application world and waits for its answer (bounded).
    QVariant RunScript(const QString& script, int timeoutMs = 15000);

    // Writes bytes as the file's whole content; replaceable for tests.
    using Writer = std::function<bool(const QString& path, const QByteArray& bytes)>;
    void SetWriter(Writer writer) { m_writer = std::move(writer); }
    static bool WriteFileWhole(const QString& path, const QByteArray& bytes);

    // The editor's new-document form: given the page's bytes writer, answers whether the page
    // was stored as a library document (then it gives the new file's path and resource folder).
    using NewDocumentSaver = std::function<bool(const std::function<bool(const QString& path)>& write,
                                                QString* newPath, QString* newResourceFolder)>;
    void SetNewDocumentSaver(NewDocumentSaver saver) { m_newDocumentSaver = std::move(saver); }

signals:
    // The page's states changed (selection, edits).
    void uiStateChanged();
    void documentLoaded(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void OnUpdateUI() {}
    virtual void OnDocumentComplete(const QUrl&) {}

    int m_codePage = 65001;
    QColor m_backColor = QColor(255, 255, 0);
    QColor m_textColor = QColor(255, 0, 0);
    bool m_charsetGuessed = false;
    bool m_modified = false;
    bool m_changePending = false;
    bool m_newDocument = false;
    bool m_savedAs = false;
    bool m_saveCancelled = false;
    QString m_text;

private:
    void onLoadFinished(bool ok);
    void onStates(const QVariantMap& states);
    void markClean();

    QWebEngineView* m_browser = nullptr;
    HtmlEditPage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    HtmlEditBridge* m_bridge = nullptr;
    EditedPageRequestFilter* m_requestFilter = nullptr;
    QString m_windowText;
    QString m_resourceFolder;
    QUrl m_documentUrl;
    // Whether the document may still be asked for again after a blank page took its place.
    bool m_documentRetry = false;
    QVariantMap m_states;
    Writer m_writer;
    NewDocumentSaver m_newDocumentSaver;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Asks the page for its states soon after the user changed the selection or the text.
    QTimer* m_statesTimer = nullptr;
    QPointer<QWidget> m_watchedSurface;
};

// The colour dialog for the background (kind 1) or text (kind 0) colour; 1 (OK) or 2.
int ChooseEditColor(int kind, CBaseHtmlEditView* view);
bool QueryHtmlCommandEnabled(CBaseHtmlEditView* view, const QString& command);
bool QueryHtmlCommandState(CBaseHtmlEditView* view, const QString& command);
// False for the file types the library hands to other programs.
bool IsHtmlEditableFile(const QString& path);
void ClearHtmlDocument(CBaseHtmlEditView* view);
// Runs Undo; when nothing is left to undo the modified flag is cleared. Answers whether Undo is
// still possible.
bool ExecUndo(CBaseHtmlEditView* view);
// Every occurrence of "<old>/" in the file becomes "<new>/"; the file is rewritten whole or not
// at all. False when the file cannot be read or written, or a name is empty.
bool RewriteFolderReferences(const QString& file, const QString& oldName, const QString& newName);
// The bytes of `bytes` with each "<old>/" made "<new>/".
QByteArray ReplaceFolderReferences(const QByteArray& bytes, const QByteArray& oldPrefix, const QByteArray& newPrefix);
// Text in the code page (-1: UTF-8); a character it cannot hold becomes "&#N;".
QByteArray EncodeWithCharacterReferences(const QString& text, int codePage);
// Text in a code page, into a buffer of `size` bytes (emptied first); null when an argument is
// missing or the conversion fails.
char* ToNarrowString(char* buffer, const QString& text, int size, int codePage);
// The font families of the system, for the font-name list.
QStringList EditorFontFamilies();

} // namespace newsviews
