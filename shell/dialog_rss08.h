// "Search Properties": the display order of the engines' results, as on the options sheet's
// Search page, and the search country and language from two hidden lists.
#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;

namespace shell {

class CDialogRss08 : public QDialog {
    Q_OBJECT

public:
    explicit CDialogRss08(QWidget* parent = nullptr);
    int DoModal() { return exec(); }

    QComboBox* Combo(int id) const;
    QPushButton* ApplyButton() const { return m_apply; }
    // OK and Apply: country, language and the four orders, then all groups saved.
    bool Store();

    // Fills a combo with the texts of the string ids, each inserted before the first entry
    // whose text is greater (UTF-16 units), the id as its data.
    static void FillSorted(QComboBox* combo, const int* ids, int count);

public slots:
    void accept() override;

private:
    QComboBox* m_country = nullptr;  // 162, hidden
    QComboBox* m_language = nullptr; // 32972, hidden
    QComboBox* m_web = nullptr;      // 32970
    QComboBox* m_news = nullptr;     // 35235
    QComboBox* m_blog = nullptr;     // 35236
    QComboBox* m_feed = nullptr;     // 35237
    QPushButton* m_apply = nullptr;  // 281
};

} // namespace shell
