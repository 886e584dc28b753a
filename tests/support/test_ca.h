// A certificate authority made with the openssl tool at test time, and server certificates it
// signs, so that TLS tests verify their peers the ordinary way.
#pragma once

#include <QString>
#include <QStringList>

namespace testsupport {

class TestCa {
public:
    // Makes the authority in `folder` (ca.pem, ca.key); ok() tells whether it worked.
    explicit TestCa(const QString& folder);
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString caPem() const { return m_folder + QStringLiteral("/ca.pem"); }

    // A server certificate "<name>.pem" with key "<name>.key", for the subject names given as
    // openssl writes them ("IP:127.0.0.1", "DNS:localhost"). False on failure.
    bool issue(const QString& name, const QStringList& subjectAltNames);
    QString certPem(const QString& name) const { return m_folder + QLatin1Char('/') + name + QStringLiteral(".pem"); }
    QString keyPem(const QString& name) const { return m_folder + QLatin1Char('/') + name + QStringLiteral(".key"); }

private:
    bool openssl(const QStringList& arguments);
    QString m_folder;
    QString m_error;
    bool m_ok = false;
};

} // namespace testsupport
