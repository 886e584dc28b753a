/*
 * Drives the openssl command line to make a self-signed authority and to sign server certificates
 * with it. The constructor writes ca.key and ca.pem into the folder; issue() signs with those two
 * files, so it needs ok() to be true first. Each command runs through openssl(), which counts only
 * a normal exit with code 0 as success and otherwise leaves the reason in m_error. The files made
 * here stay in the folder, whose removal is left to the caller.
 */
#include "tests/support/test_ca.h"

#include "tests/support/server_process.h"

#include <QFile>
#include <QProcess>

#if defined(__SANITIZE_THREAD__)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
extern char** environ;
#endif

namespace testsupport {

namespace {
// Shared by the authority and the server keys. -nodes leaves the key unencrypted, so neither
// openssl nor a server stops to ask for a passphrase.
const QStringList kEcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

TestCa::TestCa(const QString& folder) : m_folder(folder)
{
    if (findProgram(QStringLiteral("openssl")).isEmpty()) {
        m_error = QStringLiteral("the openssl tool is not installed");
        return;
    }
    // With -x509, req writes a self-signed certificate instead of a request. CA:TRUE and
    // keyCertSign are what let a verifier accept it as the issuer of others.
    m_ok = openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kEcKey
                   + QStringList{QStringLiteral("-keyout"), m_folder + QStringLiteral("/ca.key"), QStringLiteral("-out"), caPem(),
                                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                 QStringLiteral("/CN=Zemtu Test CA"), QStringLiteral("-addext"),
                                 QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                 QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

// Works in three steps: write the extension file, make a key with its request, then sign that
// request with the authority's key. A repeated name overwrites the earlier files.
bool TestCa::issue(const QString& name, const QStringList& subjectAltNames)
{
    const QString csr = m_folder + QLatin1Char('/') + name + QStringLiteral(".csr");
    const QString ext = m_folder + QLatin1Char('/') + name + QStringLiteral(".ext");
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly))
        return false;
    extFile.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName="
                  + subjectAltNames.join(QLatin1Char(',')).toLatin1() + "\n");
    // Closing flushes the text to disk before the openssl process reads it.
    extFile.close();
    if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + kEcKey
                 + QStringList{QStringLiteral("-keyout"), keyPem(name), QStringLiteral("-out"), csr, QStringLiteral("-subj"),
                               QStringLiteral("/CN=") + name}))
        return false;
    // The extensions are given at signing, since x509 does not by default take them from the
    // request. -CAcreateserial makes the authority's serial file when there is none yet.
    const bool signedOk = openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                                   QStringLiteral("-CA"), caPem(), QStringLiteral("-CAkey"), m_folder + QStringLiteral("/ca.key"),
                                   QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), certPem(name),
                                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext});
    // Server workers may run as another user: the key must be readable to them.
    QFile::setPermissions(keyPem(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                            | QFileDevice::ReadGroup);
    return signedOk;
}

bool TestCa::openssl(const QStringList& arguments)
{
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer a child started with Qt's vfork semantics leaves the calling thread
    // untracked (see platform::runProcess): posix_spawn starts it.
    std::vector<QByteArray> args{QFile::encodeName(findProgram(QStringLiteral("openssl")))};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both outputs are discarded, so the error text in this branch can name only the subcommand,
    // as in "openssl req failed".
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order counts: waitpid needs a pid from a successful spawn, and WEXITSTATUS has a meaning
    // only when WIFEXITED holds.
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        m_error = QStringLiteral("openssl %1 failed").arg(arguments.value(0));
        return false;
    }
    return true;
#endif
    QProcess p;
    // Merging the channels puts openssl's messages from stderr into readAll(), and so into
    // m_error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(findProgram(QStringLiteral("openssl")), arguments);
    // waitForFinished also answers false when the program could not be started, so that case needs
    // no check of its own. The limit is 30 seconds.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1: %2").arg(arguments.value(0), QString::fromUtf8(p.readAll()).trimmed());
        return false;
    }
    return true;
}

} // namespace testsupport
