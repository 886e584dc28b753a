// The causes of a failed feed fetch that the channel dialogs and the refresh's box tell apart
// from the general texts: an address the server does not know (404) and a certificate that was
// refused, with the reason.
#pragma once

#include <QString>

namespace newsviews {

// The text for a fetch result and its detail (the HTTP status or client error the fetch kept)
// when it is one of those causes; an empty text when the general text of the result holds.
QString FeedFailureCauseText(int result, int detail);

// Whether the client error is a refused certificate or a failed secure connection.
bool IsCertificateFailure(int detail);

} // namespace newsviews
