// The find bar of the item view and of the library's editing view: finds a text in the shown
// page, selects the next or previous match (wrapping around), and switches the highlighting of
// the find words on and off.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace newsviews {

class CWebView;

// What the find bar works on.
class FindBarOwner {
public:
    virtual ~FindBarOwner() = default;
    // Selects the next (or previous) match, wrapping around; `done` gets whether there was one.
    virtual void FindBarSearch(const QString& text, bool backward, std::function<void(bool found)> done) = 0;
    virtual void FindBarClear() = 0;
    // The find words' highlighting switched on (the words as they are now) or off.
    virtual void FindBarHighlight(bool on) = 0;
};

class CDialogWebViewFindNext : public QDialog {
    Q_OBJECT

public:
    enum Control : int {
        IDC_LABEL = 1140,
        IDC_FIND_TEXT = 1136,
        IDC_PREVIOUS = 1137,
        IDC_NEXT = 1138,
        IDC_STATUS = 1139,
        IDC_HIGHLIGHT = 1141,
    };

    // The highlight toggle's pictures: on and off.
    enum Picture : int { IDI_HIGHLIGHT_ON = 567, IDI_HIGHLIGHT_OFF = 568 };
    static QPixmap HighlightPicture(int id);

    explicit CDialogWebViewFindNext(CWebView* owner);
    // `guard` is the owner as an object: the bar stops reaching the owner once it is gone.
    CDialogWebViewFindNext(FindBarOwner* owner, QObject* guard, QWidget* parent);

    // Puts the text into the find box, which starts a search.
    void SetSearchText(const QString& text);
    QString SearchText() const;
    // The owner shows a new document: search it again without selecting.
    void ResetSearch();
    void EnableButtons(bool on);
    bool IsHighlightOn() const;
    void ReloadCaptions();

    QLineEdit* FindBox() const { return m_edit; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* PreviousButton() const { return m_previous; }
    QToolButton* HighlightToggle() const { return m_toggle; }
    QString StatusText() const;

    void OnNext();
    void OnPrevious();
    void OnToggleHighlight();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void onTextChanged();
    void search(bool select);
    void showFound(bool found, bool reportMissing);
    void closeBar();
    void showTogglePicture();

    FindBarOwner* owner() const { return m_guard ? m_owner : nullptr; }
    FindBarOwner* m_owner = nullptr;
    QPointer<QObject> m_guard;
    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_toggle = nullptr;
};

} // namespace newsviews
