// Where the share page lives: the member-service host that the online client resolves. Until
// the client gives it (tests give their own), there is no host and Share stays disabled.
#pragma once

#include <QString>

#include <functional>

namespace newsviews {

// The online client's answer for the host ("members.example.com" or "127.0.0.1:8443"); an empty
// function or an empty answer: no host.
void SetMemberServiceHost(std::function<QString()> host);
bool HasMemberServiceHost();
// "http://" or "https://" + host + path ("%s%s"); empty without a host.
QString BuildServiceUrl(const QString& path, bool tls);

} // namespace newsviews
