// Our URL scheme's pages: zemtu://config/<file> (the templates and pages of the program's
// config folder), zemtu://store/<news|watch|library>/<id> (an item's stored page, a library
// document; zemtu://store/library/<id>/<name>/<file> a file of its resource folder), zemtu://temp/<name> (pages the program generated, lead images). Anything else is
// not found. Every HTML page goes out as UTF-8 with our Content-Security-Policy in front.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <functional>

namespace shell {

struct ZemtuRequest {
    enum Kind { Invalid, Config, Store, Temp };
    Kind kind = Invalid;
    QString fileName; // Config and Temp: a plain file name
    int storeKind = 0; // Store: 1 news, 2 watch, 3 library
    int id = 0;        // Store: the item or document id (> 0)
    QStringList resourcePath; // library: "<stored-file name>/<file...>" below "<id>/", decoded
};

// What an address asks for; Invalid for anything the handler does not serve.
ZemtuRequest MapZemtuRequest(const QUrl& url);

QString ConfigPageUrl(const QString& fileName);
QString StorePageUrl(int storeKind, int id);
QString TempPageUrl(const QString& name);
// Our page for the network error ("res://shdoclc.dll/dnserror.htm" of the original control).
QString ErrorPageUrl();

// True for a lead image's name: eight lower-case hexadecimal digits and an image extension.
bool IsLeadImageName(const QString& name);

// The bytes of a page whose charset is undeclared or declared in its meta element, as text.
QString DecodePageBytes(const QByteArray& bytes);

struct ZemtuReply {
    QByteArray mimeType;
    QByteArray body;
    bool found = false;
};

// The answer to a request, without the engine (the handler and the tests use it). The store
// reads go through the database thread.
ZemtuReply AnswerZemtuRequest(const ZemtuRequest& request);

// A file below a stored page's resource folder (segments: its path inside the folder), typed by
// what it was fetched as, else by its name; nothing outside the folder. An HTML file of a
// library document (documentId > 0) gets that document's stored-page policy.
ZemtuReply ResourceFileReply(const QString& folder, const QStringList& segments, int documentId = 0);

class ZemtuSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    explicit ZemtuSchemeHandler(QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// Makes the process's handler and installs it on the shared profile; after the QApplication.
void InstallZemtuSchemeHandler();

} // namespace shell
