// "Save to My Clipped Documents" for a page written in the library's editor and never saved:
// the page gets a document record, the editor writes it into the document's file, and the row
// is added to the chosen folder. Cancelled, nothing of it stays behind.
#pragma once

#include "news/rss_news.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace libraryviews {

class LibraryViewsLink;

class CDialogBMNewDoc : public QDialog {
    Q_OBJECT

public:
    enum Control : int { IDC_TITLE = 236, IDC_TREE = 237, IDC_SUMMARY = 238 };

    // `write` writes the page to the given path; true when it was written whole.
    CDialogBMNewDoc(LibraryViewsLink& views, std::function<bool(const QString& path)> write, QWidget* parent = nullptr);
    ~CDialogBMNewDoc() override;

    QString DocumentPath() const { return m_record.FilePath(); }
    QString ResourceFolder() const;
    const news::RSSNews& Record() const { return m_record; }

    QLineEdit* TitleEdit() const { return m_title; }
    QPlainTextEdit* SummaryEdit() const { return m_summary; }
    QTreeWidget* FolderTree() const { return m_tree; }

    void accept() override;

private:
    LibraryViewsLink& m_views;
    std::function<bool(const QString&)> m_write;
    news::RSSNews m_record;
    bool m_stored = false;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_summary = nullptr;
    QTreeWidget* m_tree = nullptr;
};

} // namespace libraryviews
