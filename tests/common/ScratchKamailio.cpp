/*
 * Runs a private Kamailio SIP registrar on loopback ports for tests. start() checks that Kamailio,
 * its TLS module and openssl are present, then makes a throwaway CA and server certificate once.
 * It writes the TLS settings and a routing script that authenticates the given users, picks free
 * ports and launches. launch() waits until the TCP port answers and the process is still running.
 * All output arrives on one merged channel and collects in log_, which stop() and log() extend and
 * registerCount() searches.
 */
#include "ScratchKamailio.h"

#include "common/FreePort.h"
#include "common/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

namespace testcommon {

namespace {

// Debian's install paths on x86-64; missing() reports when they are absent.
const char kKamailio[] = "/usr/sbin/kamailio";
const char kModules[] = "/usr/lib/x86_64-linux-gnu/kamailio/modules";

bool writeText(const QString &path, const QString &text)
{
    QFile f(path);
    // True only when every UTF-8 byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) == text.toUtf8().size();
}

QString runOpenssl(const QStringList &args)
{
    QProcess p;
    // Merged so that a failure message carries whatever openssl printed on either channel.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("openssl %1: %2").arg(args.join(QLatin1Char(' ')), QString::fromUtf8(p.readAll()));
    return {};
}

} // namespace

QString ScratchKamailio::missing()
{
    // The checks run in order and the first missing piece is reported; an empty result means all
    // are present.
    if (!QFile::exists(QString::fromLatin1(kKamailio)))
        return QStringLiteral("Kamailio is not installed (Debian package kamailio)");
    if (!QFile::exists(QString::fromLatin1(kModules) + QStringLiteral("/tls.so")))
        return QStringLiteral("Kamailio's TLS module is not installed (Debian package kamailio-tls-modules)");
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        return QStringLiteral("openssl is not installed");
    return {};
}

ScratchKamailio::ScratchKamailio(QMap<QString, QString> users, NatHandling nat)
    : users_(std::move(users)), nat_(nat)
{
    // Merged so that Kamailio's stderr log reaches log().
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

ScratchKamailio::~ScratchKamailio() { stop(); }

QString ScratchKamailio::caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
// A second, unrelated CA that signs nothing here, unlike caFile(), which signs the server
// certificate.
QString ScratchKamailio::otherCaFile() const { return dir_.filePath(QStringLiteral("other-ca.pem")); }

bool ScratchKamailio::makeCertificates(QString *why)
{
    const QString d = dir_.path() + QLatin1Char('/');
    const QString subjectNames = QStringLiteral("subjectAltName=DNS:%1,IP:127.0.0.1\n").arg(domain());
    if (!writeText(d + QStringLiteral("ext.cnf"), subjectNames)) {
        *why = QStringLiteral("cannot write in %1").arg(d);
        return false;
    }
    // Order matters: the CA has to exist before the last step signs the server request with it.
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2",
         "-subj", "/CN=Velmora Test CA"},
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "other-ca.key", "-out", d + "other-ca.pem",
         "-days", "2", "-subj", "/CN=Velmora Other CA"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out", d + "server.csr", "-subj",
         "/CN=" + domain()},
        {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key", "-CAcreateserial",
         "-out", d + "server.pem", "-days", "2", "-extfile", d + "ext.cnf"},
    };
    // Stops at the first failing step with openssl's output in *why, which must not be null.
    for (const QStringList &step : steps)
        if (const QString error = runOpenssl(step); !error.isEmpty()) {
            *why = error;
            return false;
        }
    return true;
}

QString ScratchKamailio::config() const
{
    QString users;
    for (auto it = users_.begin(); it != users_.end(); ++it)
        users += QStringLiteral("        if ($au == \"%1\") $var(pw) = \"%2\";\n").arg(it.key(), it.value());
    const QString d = dir_.path() + QLatin1Char('/');
    // Each arg call fills the lowest-numbered marker still left: port_ fills both %1 markers,
    // tlsPort_ fills %2, then %3 to %7 in order. The last of these is the NAT line, which is
    // present only for FixRegistrations. The script logs each REGISTER before authenticating it.
    return QStringLiteral(R"cfg(#!KAMAILIO
debug=1
log_stderror=yes
children=2
tcp_children=2
auto_aliases=no
listen=udp:127.0.0.1:%1
listen=tcp:127.0.0.1:%1
listen=tls:127.0.0.1:%2
alias="%3"
enable_tls=yes
mpath="%4"
loadmodule "kex.so"
loadmodule "corex.so"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "auth.so"
loadmodule "nathelper.so"
loadmodule "tls.so"
modparam("usrloc", "db_mode", 0)
modparam("tls", "config", "%5tls.cfg")
modparam("nathelper", "received_avp", "$avp(RECEIVED)")
modparam("registrar", "received_avp", "$avp(RECEIVED)")

request_route {
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    force_rport();
    if (is_method("REGISTER")) {
        xlog("L_ALERT", "velmora REGISTER $au $si:$sp $proto\n");
        $var(pw) = "";
%6        if ($var(pw) == "" || !pv_auth_check("$td", "$var(pw)", "0", "1")) {
            auth_challenge("$td", "0");
            exit;
        }
%7        if (!save("location")) sl_reply_error();
        exit;
    }
    if (is_method("CANCEL")) {
        if (t_check_trans()) t_relay();
        exit;
    }
    if (has_totag()) {
        if (loose_route() || is_method("BYE")) { t_relay(); exit; }
        if (is_method("ACK")) { if (t_check_trans()) t_relay(); exit; }
        sl_send_reply("404", "Not here");
        exit;
    }
    if (is_method("OPTIONS") && $rU == $null) { sl_send_reply("200", "OK"); exit; }
    if (!lookup("location")) {
        sl_send_reply("404", "Not Found");
        exit;
    }
    t_relay();
}
)cfg")
        .arg(port_)
        .arg(tlsPort_)
        .arg(domain(), QString::fromLatin1(kModules), d, users,
             nat_ == NatHandling::FixRegistrations
                 ? QStringLiteral("        if (nat_uac_test(\"19\")) fix_nated_register();\n")
                 : QString());
}

QString ScratchKamailio::start()
{
    if (const QString why = missing(); !why.isEmpty())
        return why;
    if (!dir_.isValid())
        return QStringLiteral("no temporary folder");
    // The certificates, TLS settings and script from the first start are reused as they are.
    if (port_)
        return launch(); // a restart keeps its ports
    QString why;
    if (!makeCertificates(&why))
        return why;
    const QString d = dir_.path() + QLatin1Char('/');
    const QString tls = QStringLiteral("[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                                       "require_certificate = no\nprivate_key = %1server.key\n"
                                       "certificate = %1server.pem\n"
                                       "[client:default]\nverify_certificate = no\nrequire_certificate = no\n")
                            .arg(d);
    // The run folder that is passed to Kamailio with -Y.
    QDir().mkpath(d + QStringLiteral("run"));
    // A port found free may be taken by a test running beside this one
    // before Kamailio binds it: then it is tried again on other ports.
    for (int attempt = 0;; ++attempt) {
        // freeLoopbackPort draws random ports this process has not handed out before, so a retry
        // tries new ports.
        port_ = freeLoopbackPortForBoth();
        tlsPort_ = freeLoopbackPort(PortKind::Tcp);
        // The script is rewritten on every attempt because it carries the ports.
        if (!port_ || !tlsPort_ || !writeText(d + QStringLiteral("tls.cfg"), tls) ||
            !writeText(d + QStringLiteral("kamailio.cfg"), config()))
            return QStringLiteral("cannot set up Kamailio's folder");
        why = launch();
        // Allows up to five launches, retrying only when the log says a port was taken; success or
        // any other error returns at once.
        if (why.isEmpty() || attempt == 4 || !why.contains(QStringLiteral("Address already in use")))
            return why;
        // Cleared so that the next launch's readiness check does not find the old "Address already
        // in use".
        log_.clear();
    }
}

QString ScratchKamailio::launch()
{
    const QString d = dir_.path() + QLatin1Char('/');
    process_.start(QString::fromLatin1(kKamailio),
                   {QStringLiteral("-f"), d + QStringLiteral("kamailio.cfg"), QStringLiteral("-DD"), QStringLiteral("-E"),
                    QStringLiteral("-m"), QStringLiteral("32"), QStringLiteral("-M"), QStringLiteral("4"),
                    QStringLiteral("-Y"), d + QStringLiteral("run"), QStringLiteral("-w"), d});
    if (!process_.waitForStarted(10000))
        return QStringLiteral("Kamailio did not start: %1").arg(process_.errorString());
    // Ready once the TCP port takes connections and Kamailio still runs (the
    // port may belong to another program when Kamailio could not bind it).
    const bool up = waitFor([&] {
        // Ends the wait early when Kamailio has died or failed to bind, instead of waiting out 15
        // s; the check after the wait tells success from failure.
        if (process_.state() != QProcess::Running || log().contains(QStringLiteral("Address already in use")))
            return true;
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
        // Each probe tries for 200 ms; a connection only shows that something listens on port_,
        // which could be another program, hence the later checks.
        return probe.waitForConnected(200);
    }, 15000);
    if (up) // a bind that failed ends Kamailio within moments
        QThread::msleep(300);
    if (up && process_.state() == QProcess::Running && !log().contains(QStringLiteral("Address already in use")))
        return {};
    // The failure text carries the log, which start() searches for "Address already in use".
    stop();
    return QStringLiteral("Kamailio did not come up:\n%1").arg(log());
}

void ScratchKamailio::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks Kamailio to terminate first and kills it only after 10 s.
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // The remaining output is kept in log_, so it outlives the process and stays across a restart.
    log_ += QString::fromUtf8(process_.readAll());
}

QString ScratchKamailio::log()
{
    // A short wait lets pending output arrive before it is collected.
    if (process_.state() == QProcess::Running)
        process_.waitForReadyRead(10);
    log_ += QString::fromUtf8(process_.readAll());
    return log_;
}

// Counts every REGISTER logged since log_ was last cleared, across restarts and including
// challenged ones: a REGISTER that is challenged once and then sent again with credentials counts
// 2.
int ScratchKamailio::registerCount() { return log().count(QStringLiteral("velmora REGISTER ")); }

} // namespace testcommon
