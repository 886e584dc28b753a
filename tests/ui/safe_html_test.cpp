// The description cleaner on its own, scripts or no scripts in the page that shows it: what it
// keeps, read by the browser's own parser, holds nothing that runs or leads to a script.
#include "ui/safe_html.h"
#include "tests/support/event_wait.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

namespace {

struct CleanCase {
    const char* what;
    const char* html;
    const char* gone; // not in the cleaned markup (letter case ignored)
    const char* kept; // in the cleaned markup ("" for nothing to check)
};

const CleanCase kCases[] = {
    {"animated href", "<svg><a><animate attributeName=\"href\" values=\"javascript:alert(1)\"/><text>t</text></a></svg>", "<animate", "<text>t</text>"},
    {"set xlink:href", "<svg><a><set attributeName=\"xlink:href\" to=\"javascript:alert(1)\"/>x</a></svg>", "<set", "<svg>"},
    {"animated HREF, blanks", "<svg><a><animate attributeName=\" HREF \" to=\"javascript:x\"/>x</a></svg>", "javascript", ""},
    {"animated fill", "<svg><rect><animate attributeName=\"fill\" values=\"red;blue\"/></rect></svg>", "javascript", "<animate attributename=\"fill\""},
    {"style in svg", "<svg><style><img src=x onerror=alert(1)></style></svg>", "onerror", ""},
    {"style sheet", "<style>p { color: red }</style><p>x</p>", "javascript", "<style>p { color: red }</style>"},
    // Their content is text to the browser; the end tag inside the attribute stays escaped.
    {"title", "<title><p title=\"</title><img src=x onerror=alert(1)>\"></title>", "<img", "<title>"},
    {"xmp", "<xmp><p title=\"</xmp><img src=x onerror=alert(1)>\"></xmp>", "<img", "<xmp>"},
    {"noembed", "<noembed><p title=\"</noembed><img src=x onerror=alert(1)>\"></noembed>", "<img", "<noembed>"},
    {"noframes", "<noframes><p title=\"</noframes><img src=x onerror=alert(1)>\"></noframes>", "<img", "<noframes>"},
    {"mention in text", "<p>Write href=\"javascript:void(0)\" for a dead link.</p>", "<a", "javascript:void(0)"},
    {"unknown attribute", "<p data-note=\"javascript:x\">n</p>", "<script", "data-note"},
};

TEST(SafeHtml, DropsWhatRunsOrNavigatesToAScript)
{
    for (const CleanCase& c : kCases) {
        const QString out = shell::CleanDescriptionHtml(QString::fromUtf8(c.html));
        EXPECT_FALSE(out.contains(QLatin1String(c.gone), Qt::CaseInsensitive)) << c.what << ": " << out.toStdString();
        if (*c.kept) {
            EXPECT_TRUE(out.contains(QLatin1String(c.kept), Qt::CaseInsensitive)) << c.what << ": " << out.toStdString();
        }
    }
}

// Lists, in the document as the browser built it, what would run or navigate to a script:
// script, frame and object elements, event handlers (also on elements that SVG let out), script
// addresses and animations of an address.
const char* const kDangerScript = R"JS(
(function () {
  var found = [];
  var all = document.querySelectorAll('*');
  for (var i = 0; i < all.length; i++) {
    var e = all[i];
    if (/^(script|iframe|object|embed)$/i.test(e.localName)) found.push(e.localName);
    for (var j = 0; j < e.attributes.length; j++) {
      var a = e.attributes[j], v = a.value.replace(/[\s\u0000-\u001f]/g, '').toLowerCase();
      if (/^on/i.test(a.name)) found.push(e.localName + '@' + a.name);
      if (/href$/i.test(a.name) && v.indexOf('javascript:') === 0) found.push(e.localName + '@' + a.name);
      if (/^(animate|set)$/i.test(e.localName) && /href/i.test(e.getAttribute('attributeName') || '')) found.push(e.localName);
    }
  }
  return found.join(' ');
})()
)JS";

TEST(SafeHtml, TheBrowsersParserFindsNothingToRunInCleanedDescriptions)
{
    QWebEnginePage page;
    page.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    for (const CleanCase& c : kCases) {
        const QString out = shell::CleanDescriptionHtml(QString::fromUtf8(c.html));
        bool loaded = false;
        auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&](bool) { loaded = true; });
        page.setHtml(QStringLiteral("<!DOCTYPE html><html><body><div>") + out + QStringLiteral("</div></body></html>"));
        ASSERT_TRUE(testsupport::waitFor([&] { return loaded; })) << c.what;
        QObject::disconnect(connection);
        bool answered = false;
        QString found;
        page.runJavaScript(QString::fromUtf8(kDangerScript), QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
            found = v.toString();
            answered = true;
        });
        ASSERT_TRUE(testsupport::waitFor([&] { return answered; }, 5000)) << c.what;
        EXPECT_EQ(found, QString()) << c.what << ": " << out.toStdString();
    }
}

} // namespace
