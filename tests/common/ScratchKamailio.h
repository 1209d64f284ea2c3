#pragma once
// A SIP registrar and proxy of its own for tests and benchmarks: the real
// Kamailio from Debian, started on free loopback ports with a generated
// configuration: digest users, UDP and TCP on one port, TLS on another
// with a certificate from a CA made for the test (for the name domain()
// and 127.0.0.1). Registrations live in memory, so a restart forgets them,
// as a provider's restart does. Every REGISTER it receives is logged, so a
// test can count them. A REGISTER from behind a NAT has its Contact replaced
// by the address it came from, unless told otherwise: then only a phone that
// registers its outside address itself can be reached.
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testcommon {

class ScratchKamailio {
public:
    // Empty when Kamailio (with its TLS module) and openssl are installed,
    // else why not.
    static QString missing();

    enum class NatHandling { FixRegistrations, None };

    // users: user name -> password.
    explicit ScratchKamailio(QMap<QString, QString> users, NatHandling nat = NatHandling::FixRegistrations);
    ~ScratchKamailio();
    ScratchKamailio(const ScratchKamailio &) = delete;
    ScratchKamailio &operator=(const ScratchKamailio &) = delete;

    // Starts it (again, on the same ports); "" on success, else why not.
    QString start();
    void stop();

    static QString domain() { return QStringLiteral("sip.velmora.test"); }
    quint16 port() const { return port_; }         // UDP and TCP
    quint16 tlsPort() const { return tlsPort_; }
    QString caFile() const;                        // the test CA's certificate
    QString otherCaFile() const;                   // a CA that signed nothing of it
    // REGISTERs received since the start of the object, and the log.
    int registerCount();
    QString log();

private:
    bool makeCertificates(QString *why);
    QString config() const;
    QString launch(); // starts Kamailio on the chosen ports; empty when it is up

    QTemporaryDir dir_;
    QMap<QString, QString> users_;
    NatHandling nat_;
    QProcess process_;
    QString log_;
    quint16 port_ = 0, tlsPort_ = 0;
};

} // namespace testcommon
