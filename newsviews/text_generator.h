// The text view's page: the item's page (its stored copy or a fresh download) decoded and
// reduced to its main text with the lead image, handed to the item view once the text
// template shows. One generation at a time, off the UI thread.
#pragma once

#include "news/rss_news.h"

#include <QByteArray>
#include <QString>

namespace newsviews {

class CWebView;

// "%d_%d" of the store kind and the item id, hashed: the first 8 hexadecimal digits of its MD5.
QString MakeItemKey(int storeKind, int itemId);

class CTextGenerator {
public:
    // Starts the generation for the view's text template; the result reaches the view only
    // while it lives and still shows that template.
    static void Post(CWebView* view, const news::RSSNews& item);
    // Waits until generations posted so far have ended (for the tests and the shutdown).
    static bool WaitForIdle(int milliseconds);

    // The longest wait for the template page to complete before the text is dropped.
    static constexpr int kDocumentWaitMs = 30000;
};

// The bytes of a page as text: the given code page, else the page's meta charset, else the code
// page of the user's locale, else the probe of the bytes.
QString DecodeTextPageBytes(const QByteArray& bytes, int codePage);
// The lead image of a generated text page served on our scheme instead of the file system.
QString ServeLeadImageOnScheme(const QString& textPage, const QString& leadImageFolder);

} // namespace newsviews
