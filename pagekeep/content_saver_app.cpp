/*
 * Reads the user-agent text once into a function-local static and puts it, with the account
 * switches and time-outs, on each request handed to prepareRequest.
 */
#include "pagekeep/content_saver_app.h"

#include "pagekeep/web_request.h"

#include "addrlib/url_util.h"

namespace pagekeep {

namespace {

const CContentSaverApp& theApp()
{
    // Constructed on first use, so a static initializer elsewhere that asks for the user agent
    // before g_loaded is set still gets a filled object.
    static const CContentSaverApp app;
    return app;
}

// Built while the library loads, so the text is read-only once any caller runs.
[[maybe_unused]] const bool g_loaded = (theApp(), true);

} // namespace

CContentSaverApp::CContentSaverApp()
{
    InitInstance();
}

bool CContentSaverApp::InitInstance()
{
    URLUtil_GetUserAgentA(m_userAgent);
    return true;
}

const QByteArray& libraryUserAgent()
{
    return theApp().userAgent();
}

void prepareRequest(CWebRequest& request, const QString& url, std::int32_t timeoutSeconds)
{
    request.useStoredProxyAccount = false;
    request.answerSiteAuthentication = false;
    request.SetURL(url);
    request.SetUserAgent(QString::fromUtf8(libraryUserAgent()));
    request.connectTimeout = timeoutSeconds;
    request.sendTimeout = timeoutSeconds;
    request.receiveTimeout = timeoutSeconds;
}

} // namespace pagekeep
