// "New Watch Item" / "Modify Watch Item": the keyword list of one watch, stored on OK, after
// which the watch pane is refilled. A store failure is said and the dialog stays open.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace watchviews {

class CViewWatchTree;

// The keywords of one watch hold at most this many characters together.
inline constexpr int kMaxKeywordLength = 80;

class CDialogWatch04 : public QDialog {
    Q_OBJECT

public:
    enum Mode : int { MODE_MODIFY = 0, MODE_NEW = 1 };

    explicit CDialogWatch04(QWidget* parent = nullptr);
    ~CDialogWatch04() override;

    void SetMode(int mode) { m_mode = mode; }
    void SetWatchId(int id) { m_watchId = id; }
    void SetPane(CViewWatchTree* pane) { m_pane = pane; }
    int GetMode() const { return m_mode; }
    // The new watch once OK stored it.
    int GetWatchId() const { return m_watchId; }

    int DoModal();
    void OnInitDialog();

    // The buttons' handlers.
    void OnAddKeyword();
    void OnRemoveKeywords();
    // True when the watch was stored and the dialog accepted.
    bool OnOK();

    QStringList Keywords() const;
    QLineEdit* KeywordEdit() const { return m_edit; }
    QListWidget* KeywordList() const { return m_list; }
    QPushButton* OkButton() const { return m_ok; }

private:
    bool storeNew(const QStringList& keywords);
    bool storeModified(const QStringList& keywords);
    void finish(int watchId);
    void failed(int textId);

    int m_mode = MODE_NEW;
    int m_watchId = 0;
    int m_widest = 0;
    CViewWatchTree* m_pane = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_prompt = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The purge reminder of the tray, once per run, when a watch holds more items than MAXAMT.
void SetWatchOverflowReminder(std::function<void()> reminder);
void RemindIfWatchOverflows(int watchTotal);

} // namespace watchviews
