/*
 * Converts a JournalRecord to and from the one line of compact JSON used in the queue file, and
 * works out the desk name. toLine and fromLine use the same keys, so a line written by one reads
 * back through the other. fromLine rejects any line that lacks a desk, a call id or a positive
 * version.
 */
#include "journal/JournalRecord.h"

#include "platform/Registry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

const QString kJournalRegistryKey = QStringLiteral("Software\\Velmora\\Journal");
const QString kDeskValue = QStringLiteral("Desk");

namespace {

// An absent key or value gives an empty name, so the caller moves on to the next source.
QString readDesk(platform::RootKey root)
{
    platform::RegistryKey key;
    if (!key.open(root, kJournalRegistryKey, false))
        return {};
    return key.readString(kDeskValue).trimmed();
}

} // namespace

QByteArray JournalRecord::toLine() const
{
    QJsonObject o{
        {QStringLiteral("desk"), desk},
        {QStringLiteral("call"), callId},
        {QStringLiteral("version"), version},
        {QStringLiteral("made"), double(madeAtMs)},
        {QStringLiteral("time"), call.CallTime},
        {QStringLiteral("service"), call.Service},
        {QStringLiteral("name"), call.CallerName},
        {QStringLiteral("caller"), call.Caller},
        {QStringLiteral("sub"), call.callerSubaddress},
        {QStringLiteral("msn"), call.CalledNumber},
        {QStringLiteral("msnname"), call.MsnName},
        {QStringLiteral("status"), call.Status},
        {QStringLiteral("duration"), durationSeconds},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<JournalRecord> JournalRecord::fromLine(QByteArrayView line)
{
    // The newline is optional, so both a queue line and bare JSON parse.
    if (line.endsWith('\n'))
        line.chop(1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    JournalRecord r;
    r.desk = o.value(QStringLiteral("desk")).toString();
    r.callId = o.value(QStringLiteral("call")).toString();
    // Missing values fall back to defaults: version 0, which is then rejected, service -1,
    // duration -1 and empty strings.
    r.version = o.value(QStringLiteral("version")).toInt(0);
    r.madeAtMs = qint64(o.value(QStringLiteral("made")).toDouble());
    r.call.CallTime = o.value(QStringLiteral("time")).toDouble();
    r.call.Service = o.value(QStringLiteral("service")).toInt(-1);
    r.call.CallerName = o.value(QStringLiteral("name")).toString();
    r.call.Caller = o.value(QStringLiteral("caller")).toString();
    r.call.callerSubaddress = o.value(QStringLiteral("sub")).toString();
    r.call.CalledNumber = o.value(QStringLiteral("msn")).toString();
    r.call.MsnName = o.value(QStringLiteral("msnname")).toString();
    r.call.Status = o.value(QStringLiteral("status")).toString();
    r.durationSeconds = o.value(QStringLiteral("duration")).toInt(-1);
    // A record that passes has a desk, a call id and a version of at least 1, the three parts of
    // its key.
    if (r.desk.isEmpty() || r.callId.isEmpty() || r.version < 1)
        return std::nullopt;
    return r;
}

QString ConfiguredDeskName()
{
    QString desk = readDesk(platform::RootKey::CurrentUser);
    if (desk.isEmpty())
        desk = readDesk(platform::RootKey::LocalMachine);
    // The host name is used only when neither registry level names a desk; "localhost" comes last,
    // so the name is never empty.
    if (desk.isEmpty())
        desk = QSysInfo::machineHostName();
    if (desk.isEmpty())
        desk = QStringLiteral("localhost");
    return desk.left(kDeskNameChars);
}
