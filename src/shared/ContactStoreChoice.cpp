#include "ContactStoreChoice.h"

#include "DatasetError.h"
#include "platform/Registry.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUrl>

const QString kStoreRegistryKey = QStringLiteral("Software\\Velmora\\Database");
const QString kStoreRegistryValue = QStringLiteral("Connection");

namespace {

QString readValue(platform::RootKey root)
{
    platform::RegistryKey key;
    if (!key.open(root, kStoreRegistryKey, false))
        return {};
    return key.readString(kStoreRegistryValue).trimmed();
}

QString decode(QStringView s) { return QUrl::fromPercentEncoding(s.toUtf8()); }

[[noreturn]] void malformed(const QString &uri, const QString &why)
{
    throw EADSDatabaseError(QStringLiteral("Die Datenbankverbindung \"%1\" ist ungültig: %2")
                                .arg(RedactedConnection(uri), why));
}

qsizetype schemeLength(const QString &s)
{
    for (const char *scheme : {"postgresql://", "postgres://"})
        if (s.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return qsizetype(qstrlen(scheme));
    return 0;
}

} // namespace

QString ConfiguredStoreConnection()
{
    const QString user = readValue(platform::RootKey::CurrentUser);
    return user.isEmpty() ? readValue(platform::RootKey::LocalMachine) : user;
}

bool IsServerConnection(const QString &connectPath) { return schemeLength(connectPath.trimmed()) > 0; }

QString RedactedConnection(const QString &connectPath)
{
    const qsizetype start = schemeLength(connectPath);
    if (start == 0)
        return connectPath;
    qsizetype end = connectPath.indexOf(QLatin1Char('/'), start);
    end = end < 0 ? connectPath.size() : end;
    const qsizetype at = connectPath.lastIndexOf(QLatin1Char('@'), end - 1);
    QString out = connectPath;
    if (at >= start) {
        const qsizetype colon = connectPath.indexOf(QLatin1Char(':'), start);
        if (colon >= 0 && colon < at)
            out = connectPath.left(colon + 1) + QStringLiteral("***") + connectPath.mid(at);
    }
    // A password may also come as a parameter.
    static const QRegularExpression param(QStringLiteral("([?&]password=)[^&]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The captured "?password=" or "&password=" is kept and only its value is replaced.
    out.replace(param, QStringLiteral("\\1***"));
    return out;
}

ServerConnection ParseServerUri(const QString &text)
{
    const QString uri = text.trimmed();
    const qsizetype start = schemeLength(uri);
    if (start == 0)
        malformed(uri, QStringLiteral("sie beginnt nicht mit postgresql://"));
    ServerConnection c;
    // The query is cut off first and the path second. This way a '/' or '@' inside a parameter
    // value is never taken for the database or the user information.
    QString rest = uri.mid(start);
    QString query;
    if (const qsizetype q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString authority = rest;
    if (const qsizetype slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        authority = rest.left(slash);
        c.database = decode(QStringView(rest).mid(slash + 1));
    }
    // The last '@' of the authority ends the user information, and the first colon in it separates
    // the user from the password. The password may therefore contain further colons.
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QStringView userInfo = QStringView(authority).left(at);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        c.user = decode(colon < 0 ? userInfo : userInfo.left(colon));
        if (colon >= 0)
            c.password = decode(userInfo.mid(colon + 1));
        authority = authority.mid(at + 1);
    }
    if (authority.contains(QLatin1Char(','))) {
        // Several servers: libpq tries them in turn.
        QStringList hosts, ports;
        for (const QString &part : authority.split(QLatin1Char(','))) {
            // For "a:5432,[::1]:5433" the hosts become "a,::1" and the ports "5432,5433". For a
            // bare "[::1]", indexOf gives -1, so colon is 0 and the part is taken as a host
            // without a port. A part without a port adds an empty entry, so "a,b:5" gives ports
            // ",5".
            const qsizetype colon = part.startsWith(QLatin1Char('[')) ? part.indexOf(QLatin1String("]:")) + 1
                                                                      : part.lastIndexOf(QLatin1Char(':'));
            QString host = colon > 0 ? part.left(colon) : part;
            if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
                host = host.mid(1, host.size() - 2);
            hosts << decode(host);
            ports << (colon > 0 ? part.mid(colon + 1) : QString());
        }
        c.parameters.append({QStringLiteral("host"), hosts.join(QLatin1Char(','))});
        // The port list is added only when at least one part named a port.
        if (ports.join(QString()).size() > 0)
            c.parameters.append({QStringLiteral("port"), ports.join(QLatin1Char(','))});
    } else if (!authority.isEmpty()) {
        QString host = authority;
        QString port;
        if (host.startsWith(QLatin1Char('['))) {
            const qsizetype close = host.indexOf(QLatin1Char(']'));
            if (close < 0)
                malformed(uri, QStringLiteral("die IPv6-Adresse ist nicht geschlossen"));
            // "[::1]:5433" gives close = 4, then port ":5433" becomes "5433" and the host becomes
            // "::1". Anything after ']' other than a colon-led port is rejected.
            port = host.mid(close + 1);
            host = host.mid(1, close - 1);
            if (!port.isEmpty() && !port.startsWith(QLatin1Char(':')))
                malformed(uri, QStringLiteral("nach der IPv6-Adresse fehlt der Doppelpunkt"));
            port = port.mid(1);
        } else if (const qsizetype colon = host.lastIndexOf(QLatin1Char(':')); colon >= 0) {
            port = host.mid(colon + 1);
            host.truncate(colon);
        }
        c.host = decode(host);
        if (!port.isEmpty()) {
            bool ok = false;
            // A port must be a whole number from 1 to 65535. The host is percent-decoded, the port
            // is not.
            c.port = port.toInt(&ok);
            if (!ok || c.port < 1 || c.port > 65535)
                malformed(uri, QStringLiteral("die Portnummer \"%1\" ist ungültig").arg(port));
        }
    }
    static const QRegularExpression keyPattern(QStringLiteral("^[a-z_]+$"));
    if (!query.isEmpty()) {
        for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            // eq <= 0 covers both a missing '=' and an empty key. Only the first 40 characters of
            // the pair go into the message.
            if (eq <= 0)
                malformed(uri, QStringLiteral("der Parameter \"%1\" hat keinen Wert").arg(pair.left(40)));
            const QString key = decode(QStringView(pair).left(eq));
            const QString value = decode(QStringView(pair).mid(eq + 1));
            // Keys are checked after decoding and must consist of lowercase letters and
            // underscores, so a key cannot bring quotes or separators into the options string.
            if (!keyPattern.match(key).hasMatch())
                malformed(uri, QStringLiteral("\"%1\" ist kein Verbindungsparameter").arg(key.left(40)));
            // The URI's own fields come through the driver's settings.
            if (key == QLatin1String("user"))
                c.user = value;
            else if (key == QLatin1String("password"))
                c.password = value;
            else if (key == QLatin1String("dbname"))
                c.database = value;
            else
                c.parameters.append({key, value});
        }
    }
    // Checked here so that the driver never splits a value.
    ServerConnectOptions(c.parameters);
    return c;
}

QString ServerConnectOptions(const QList<QPair<QString, QString>> &parameters)
{
    QStringList out;
    for (const auto &[key, value] : parameters) {
        // The semicolon separates options in the joined string and cannot be escaped inside a
        // value, so it is refused outright.
        if (value.contains(QLatin1Char(';')))
            throw EADSDatabaseError(
                QStringLiteral("Der Verbindungsparameter \"%1\" darf kein Semikolon enthalten.").arg(key));
        QString quoted = value;
        // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is
        // not doubled again. For example, a'b becomes key='a\'b'.
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        out << key + QStringLiteral("='") + quoted + QLatin1Char('\'');
    }
    return out.join(QLatin1Char(';'));
}

void ApplyServerConnection(QSqlDatabase &db, const QString &uri, bool readOnly)
{
    const ServerConnection server = ParseServerUri(uri);
    // Defaults first: the URI's own parameters override them. A dead server
    // or network gives an error within seconds instead of blocking for the
    // kernel's TCP timeouts (connect_timeout counts whole seconds, 2 at least).
    QList<QPair<QString, QString>> parameters{
        {QStringLiteral("connect_timeout"), QStringLiteral("2")},
        {QStringLiteral("keepalives_idle"), QStringLiteral("5")},
        {QStringLiteral("keepalives_interval"), QStringLiteral("1")},
        {QStringLiteral("keepalives_count"), QStringLiteral("3")},
        {QStringLiteral("tcp_user_timeout"), QStringLiteral("3000")},
    };
    // The server itself refuses every write of a read-only session (the
    // monitor), whose statements also end within two seconds. A writer waits
    // for another desk's save as long as the SQLite file's writers do.
    QString sessionOptions = readOnly ? QStringLiteral("-c default_transaction_read_only=on -c statement_timeout=2000")
                                      : QStringLiteral("-c lock_timeout=5000");
    for (const auto &p : server.parameters) {
        // The URI's own options value is appended after the role's session options, and both
        // travel in a single options parameter.
        if (p.first == QLatin1String("options"))
            sessionOptions = sessionOptions.isEmpty() ? p.second : sessionOptions + QLatin1Char(' ') + p.second;
        else
            parameters.append(p);
    }
    if (!sessionOptions.isEmpty())
        parameters.append({QStringLiteral("options"), sessionOptions});
    db.setHostName(server.host);
    db.setPort(server.port);
    db.setDatabaseName(server.database);
    db.setUserName(server.user);
    db.setPassword(server.password);
    db.setConnectOptions(ServerConnectOptions(parameters));
}

QString OpenServerDatabase(const QString &name, const QString &uri, bool readOnly)
{
    QString error;
    {
        // The handle lives in an inner scope so it is destroyed before removeDatabase runs. Qt
        // expects no QSqlDatabase copy of a connection to remain when that connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!db.isValid()) {
            error = QStringLiteral("Der PostgreSQL-Treiber (QPSQL, Paket libqt6sql6-psql) ist nicht verfügbar.");
        } else {
            try {
                ApplyServerConnection(db, uri, readOnly);
            } catch (const platform::Exception &e) {
                // Parse and quoting errors are turned into the returned text instead of being
                // thrown on to the caller.
                error = e.message();
            }
            if (error.isEmpty() && !db.open())
                error = QStringLiteral("Die Datenbank \"%1\" konnte nicht geöffnet werden: %2")
                            .arg(RedactedConnection(uri), SqlErrorText(db.lastError()));
        }
        if (!error.isEmpty())
            db.close();
    }
    if (!error.isEmpty())
        QSqlDatabase::removeDatabase(name);
    // An empty result means the connection is open and stays registered under name. On any error
    // it has been closed and removed.
    return error;
}
