/*
 * Picks a specific message for a fetch whose address was not found or whose certificate was
 * refused; an empty string tells the caller to use its general text.
 */
#include "newsviews/feed_failure_text.h"

#include "core/language_manager.h"
#include "platform/http.h"

namespace newsviews {

bool IsCertificateFailure(int detail)
{
    namespace http = platform::http;
    return detail == http::ERROR_INTERNET_SEC_CERT_DATE_INVALID || detail == http::ERROR_INTERNET_SEC_CERT_CN_INVALID ||
           detail == http::ERROR_INTERNET_INVALID_CA || detail == http::ERROR_INTERNET_SECURE_FAILURE;
}

QString FeedFailureCauseText(int result, int detail)
{
    namespace http = platform::http;
    if (result == -3)
        return LoadText(31011);
    // The fetch counts a refused certificate as "not a feed": the feed was never read.
    if (result >= 0 || !IsCertificateFailure(detail))
        return QString();
    QString reason;
    switch (detail) {
    case http::ERROR_INTERNET_SEC_CERT_DATE_INVALID: reason = LoadText(31013); break;
    case http::ERROR_INTERNET_SEC_CERT_CN_INVALID: reason = LoadText(31014); break;
    case http::ERROR_INTERNET_INVALID_CA: reason = LoadText(31015); break;
    // IsCertificateFailure has let just four codes through, so this branch means
    // ERROR_INTERNET_SECURE_FAILURE. A code added there lands here too until it gets its own case.
    default: reason = LoadText(31016); break;
    }
    return LoadText(31012).arg(reason);
}

} // namespace newsviews
