// The program's message, question and "please wait" box. A style (0 to 7) picks the dialog
// definition, the default title, the standard buttons and, for styles 5 and 7, a progress bar.
// Other threads talk to a running box only through its receiver: WM_BASICDIALOG_ASK_CLOSE
// (always sent, never posted), WM_BASICDIALOG_SET_PROGRESS and WM_CLOSE.
#pragma once

#include "core/dialog_host.h"
#include "platform/messages.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QProgressBar;

namespace coreui {

// One entry of the custom-button list.
struct CControlItemInfo {
    enum Kind : int { PushButton = 0, RadioButton = 1 };
    int id = 0;
    int kind = PushButton;
    QString text; // an entry without a caption is skipped
};

class CBasicDialog : public QDialog {
    Q_OBJECT

public:
    // Messages of the box's receiver (the numbers of core::BasicDialogMessage).
    static constexpr std::uint32_t WM_BASICDIALOG_ASK_CLOSE = 1055;
    static constexpr std::uint32_t WM_BASICDIALOG_SET_PROGRESS = 1063;
    static constexpr std::uint32_t WM_CLOSE = 0x0010;
    // Ours: the work behind a progress box is over; a box that missed the close handshake
    // closes itself as soon as it is up.
    static constexpr std::uint32_t WM_BASICDIALOG_WORK_FINISHED = 0x8000 + 1055;

    static constexpr int IDOK_BUTTON = core::IDC_BASICDIALOG_OK;         // 3001
    static constexpr int IDCANCEL_BUTTON = core::IDC_BASICDIALOG_CANCEL; // 3002
    // What DoModal answers when the box was closed by Escape, its close box or WM_CLOSE.
    static constexpr int IDCANCEL_RESULT = 2;
    static constexpr int kFirstRadioId = 4001;

    explicit CBasicDialog(QWidget* parent = nullptr);
    ~CBasicDialog() override;

    // Set-up, before DoModal.
    void SetStyle(int style);
    void SetTitle(const QString& title);
    void SetContent(const QString& content);
    void AddCustomButton(int id, const QString& text);
    void AddCustomRadioButton(int id, const QString& text);

    // Kit side, set after SetStyle (which loads an empty definition): the main instruction,
    // the footer, and buttons of the caller's own, which come ahead of the standard ones. A
    // button with a note shows as a command link.
    void SetMainInstruction(const QString& text);
    void SetFooter(const QString& text);
    void AddButton(int id, const QString& text, const QString& note = QString());

    // Builds the buttons, runs the box modally and answers the id of the button that ended
    // it, or IDCANCEL_RESULT.
    virtual int DoModal();

    int GetStyle() const { return m_style; }
    QString GetTitle() const { return m_title; }
    QString GetContent() const { return m_content; }
    int GetResult() const { return m_result; }
    int GetSelectedRadioButton() const { return m_selectedRadio; }
    bool IsConstructed() const { return m_constructed; }
    bool HasProgress() const { return m_progress; }
    // Whether Escape, the close box and WM_CLOSE end the box right now.
    bool CanCancel() const { return m_allowCancel; }
    // The box's receiver, for other threads (valid while the box exists).
    platform::ReceiverHandle handle() const;

    // The button of that id, null when the box has none (after DoModal has built them).
    QAbstractButton* button(int id) const;
    QProgressBar* progressBar() const { return m_progressBar; }

    // Convenience boxes: each builds a box without parent, runs it and destroys it. Called from
    // another thread, the box is shown on the UI thread and the caller waits for it.
    static void InfoBox(int titleId, int textId);
    static void InfoBox(const QString& title, const QString& text);
    static void ErrorBox(int titleId, int textId); // textId 0: no content
    static void ErrorBox(const QString& title, const QString& text);
    static void AlertBox(int titleId, int textId);
    static void AlertBox(const QString& title, const QString& text);
    static int ConfirmBox();
    static int ConfirmBox(int titleId, const QString& text, int mainInstructionId, int footerId,
                          int extraButtonId, int extraButtonTextId);
    static int ConfirmBox(const QString& title, const QString& text);

protected:
    // Turns the style and the custom-button list into the buttons and bars of the box.
    virtual void BuildButtons();
    // Hands title, content and main instruction to the window; answers true.
    virtual bool OnInitDialog();
    // The window is up. Subclasses that override it call it first.
    virtual void OnDialogConstructed();
    // `close` starts true; a progress box stays open for the OK id.
    virtual void OnButtonClicked(int id, bool& close);
    platform::MsgResult OnAskClose(platform::WParam wParam, platform::LParam lParam);
    platform::MsgResult OnSetProgress(platform::WParam wParam, platform::LParam lParam);
    // Every message of the receiver; subclasses handle their own and pass the rest on.
    virtual platform::MsgResult OnMessage(const platform::Message& message);

    // Ends the box with a result.
    void EndDialog(int result);

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private:
    struct KitButton {
        int id = 0;
        QString text;
        QString note;
    };
    struct KitRadio {
        int id = 0;
        QString text;
    };

    void buildWindow();
    void onButton(int id);
    void closeByRequest();

    // Box state.
    QString m_title;
    QString m_content;
    QString m_mainInstruction;
    int m_style = 0;
    int m_selectedRadio = 255;
    int m_result = 255;
    QList<CControlItemInfo> m_customButtons;
    bool m_standardButtons = true;
    bool m_progress = false;
    bool m_constructed = false;

    // Kit state: what the definition and the set-up put into the window.
    int m_icon = 0; // 0 none, 1 warning, 2 information
    bool m_allowCancel = true;
    bool m_hasDefinition = false;
    int m_defaultButton = 0;
    int m_defaultRadio = 0;
    QString m_footer;
    QList<KitButton> m_kitButtons;
    QList<KitRadio> m_kitRadios;
    bool m_marquee = false;
    bool m_positionBar = false;
    bool m_workFinished = false;
    bool m_built = false;

    // Window parts, made by buildWindow.
    QLabel* m_instructionLabel = nullptr;
    QLabel* m_contentLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QButtonGroup* m_radioGroup = nullptr;
    QList<QAbstractButton*> m_buttons;

    std::unique_ptr<platform::Receiver> m_receiver;
};

} // namespace coreui
