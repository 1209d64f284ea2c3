/*
 * Maps the line settings between the registry and LineValues, checks them, and writes back only
 * what differs. Page-wide values follow LineFields, each giving a key and value name per member.
 * Accounts live under numbered AccountN keys, which are read up to the first missing one; unknown
 * value names are kept in others, and the key's number is kept in origin. ChangedValues compares a
 * before and an after copy. If accounts were removed or moved, it drops all old account keys and
 * rewrites every account under its new number; otherwise only changed values go out. The status
 * helpers turn the SIP driver's status file into captions.
 */
#include "LineSettings.h"

#include "platform/AppDir.h"
#include "platform/IniFile.h"
#include "platform/RuntimeDir.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace line {

namespace {

// Both bounds are inclusive.
struct Range {
    qint64 min;
    qint64 max;
};

// Empty (the driver's default) or digits within the range.
bool inRange(const QString &text, Range range)
{
    if (text.isEmpty())
        return true;
    // At most nine digits, so toLongLong cannot overflow. Leading zeros pass: "0080" is read as
    // 80.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return false;
    const qint64 v = text.toLongLong();
    return v >= range.min && v <= range.max;
}

// host, host:port or [v6]:port; no blanks, a port within 1..65535.
bool isHostAndPort(const QString &text)
{
    // Either a bracketed address of hex digits, colons and dots, or a name of letters, digits,
    // dot, underscore and hyphen. An optional port of up to five digits is captured and
    // range-checked, so "host:0" and "host:70000" both fail.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9._-]+)(?::([0-9]{1,5}))?$"));
    const auto m = form.match(text);
    return m.hasMatch() && (!m.hasCaptured(1) || inRange(m.captured(1), {1, 65535}));
}

} // namespace

QString DriverLibrary(Driver driver)
{
    // Sip, and any value outside the three cases, falls through to the SIP library.
    switch (driver) {
    case Driver::Simulated:
        return QStringLiteral("libcapisim.so");
    case Driver::Controller:
        return QStringLiteral("libcapibridge.so");
    case Driver::Sip:
        break;
    }
    return QStringLiteral("libcapisip.so");
}

QString DriverPath(Driver driver) { return platform::ProgramsPath(DriverLibrary(driver)); }

std::optional<Driver> DriverOf(const QString &capiPath)
{
    // Only the file name is compared, so the library in another folder still counts. An empty path
    // gives nullopt.
    const QString file = QFileInfo(capiPath).fileName();
    for (Driver d : {Driver::Simulated, Driver::Controller, Driver::Sip})
        if (!file.isEmpty() && file == DriverLibrary(d))
            return d;
    return std::nullopt;
}

// For example, account 2 is kSipKey followed by "\Account2".
QString AccountKey(int n) { return kSipKey + QStringLiteral("\\Account%1").arg(n); }

const QList<LineField> &LineFields()
{
    static const QList<LineField> fields = {
        {&LineValues::capiPath, kPathKey, kPathValue, QStringLiteral("Treiber")},
        {&LineValues::localPort, kSipKey, QStringLiteral("LocalPort"), QStringLiteral("Lokaler Port")},
        {&LineValues::countryCode, kSipKey, QStringLiteral("CountryCode"), QStringLiteral("Landesvorwahl")},
    };
    return fields;
}

const QList<AccountField> &AccountFields()
{
    static const QList<AccountField> fields = {
        {&AccountValues::registrar, QStringLiteral("Registrar"), QStringLiteral("Registrar")},
        {&AccountValues::user, QStringLiteral("User"), QStringLiteral("Benutzer")},
        {&AccountValues::authUser, QStringLiteral("AuthUser"), QStringLiteral("Anmeldename")},
        {&AccountValues::password, QStringLiteral("Password"), QStringLiteral("Passwort")},
        {&AccountValues::domain, QStringLiteral("Domain"), QStringLiteral("Domäne")},
        {&AccountValues::number, QStringLiteral("Number"), QStringLiteral("Rufnummer")},
        {&AccountValues::transport, QStringLiteral("Transport"), QStringLiteral("Transport")},
        {&AccountValues::expires, QStringLiteral("Expires"), QStringLiteral("Anmeldedauer")},
        {&AccountValues::trustedHosts, QStringLiteral("TrustedHosts"), QStringLiteral("Vertrauenswürdige Adressen")},
    };
    return fields;
}

namespace {

const AccountField *accountFieldNamed(const QString &name)
{
    // The match ignores case, so a value stored as "registrar" still fills the registrar member.
    for (const AccountField &f : AccountFields())
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QString checkAccount(const AccountValues &v)
{
    // Checks run in order, and only the first problem found is returned.
    if (!v.registrar.isEmpty() && !isHostAndPort(v.registrar))
        return QStringLiteral("Registrar: Rechnername oder Adresse, wahlweise mit :Port (1 bis 65535).");
    if (!v.registrar.isEmpty() && v.user.isEmpty())
        return QStringLiteral("Benutzer: zur Anmeldung am Registrar nötig.");
    // Only the plain space character is rejected.
    if (v.user.contains(QLatin1Char(' ')) || v.authUser.contains(QLatin1Char(' ')))
        return QStringLiteral("Benutzer: ohne Leerzeichen.");
    if (!v.domain.isEmpty() && !isHostAndPort(v.domain))
        return QStringLiteral("Domäne: Rechnername oder Adresse.");
    static const QRegularExpression number(QStringLiteral("^[0-9]{0,20}$"));
    if (!number.match(v.number).hasMatch())
        return QStringLiteral("Rufnummer: nur Ziffern, höchstens 20.");
    // The driver never falls back to UDP on its own: the page says it first.
    static const QRegularExpression transport(QStringLiteral("^(|udp|tcp|tls)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!transport.match(v.transport).hasMatch())
        return QStringLiteral("Transport: udp, tcp oder tls.");
    // Empty is allowed; otherwise 30 to 86400 seconds.
    if (!inRange(v.expires, {30, 86400}))
        return QStringLiteral("Anmeldedauer: nur Ziffern, 30 bis 86400 Sekunden.");
    // trustedHosts made only of blanks counts as empty here.
    if (v.registrar.isEmpty() && v.trustedHosts.trimmed().isEmpty())
        return QStringLiteral("Registrar oder vertrauenswürdige Adressen angeben.");
    return {};
}

// Whether an account read from the registry is gone or moved: the keys are
// then written anew.
bool accountsRenumbered(const LineValues &before, const LineValues &after)
{
    for (qsizetype i = 0; i < before.accounts.size(); ++i) {
        const int origin = before.accounts[i].origin;
        // origin 0 marks an account added on the page. For example, origins 1,2,3 before and 1,3
        // after differ at index 1, so renumbering is needed. Appending accounts alone never
        // triggers it.
        if (origin != 0 && (i >= after.accounts.size() || after.accounts[i].origin != origin))
            return true;
    }
    return false;
}

} // namespace

LineValues ReadLineValues()
{
    LineValues values;
    for (const LineField &f : LineFields()) {
        platform::RegistryKey key;
        if (key.open(platform::RootKey::CurrentUser, f.key, false))
            values.*f.member = key.readString(f.name);
    }
    // Reading stops at the first gap: with Account1 and Account3 but no Account2, only Account1 is
    // read.
    for (int n = 1; n <= kMaxAccounts; ++n) {
        platform::RegistryKey key;
        if (!key.open(platform::RootKey::CurrentUser, AccountKey(n), false))
            break;
        AccountValues account;
        account.origin = n;
        for (const QString &name : key.valueNames()) {
            if (const AccountField *f = accountFieldNamed(name))
                account.*f->member = key.readString(name);
            else
                account.others.append({name, key.readString(name)});
        }
        values.accounts.append(account);
    }
    // There is always at least one account, so index 0 is valid for the page's account().
    if (values.accounts.isEmpty())
        values.accounts.append(AccountValues());
    return values;
}

QString CheckLineValues(const LineValues &v)
{
    // The hive would read such a value as the start of a block and lose the rest.
    for (const LineField &f : LineFields())
        if (!platform::IsStorableIniValue(v.*f.member))
            return QStringLiteral("%1: darf nicht mit <<< beginnen.").arg(f.caption);
    // Account problems get a "Konto n:" prefix only when there are several accounts.
    const bool several = v.accounts.size() > 1;
    auto inAccount = [&](qsizetype i, const QString &problem) {
        return several ? QStringLiteral("Konto %1: %2").arg(i + 1).arg(problem) : problem;
    };
    for (qsizetype i = 0; i < v.accounts.size(); ++i)
        for (const AccountField &f : AccountFields())
            if (!platform::IsStorableIniValue(v.accounts[i].*f.member))
                return inAccount(i, QStringLiteral("%1: darf nicht mit <<< beginnen.").arg(f.caption));
    // The storable check covers every driver. The remaining checks apply only when SIP is chosen.
    if (DriverOf(v.capiPath) != Driver::Sip)
        return {};
    if (!inRange(v.localPort, {0, 65535}))
        return QStringLiteral("Lokaler Port: nur Ziffern, 0 bis 65535.");
    // The length test rejects "0049", which inRange alone would accept as 49.
    if (!inRange(v.countryCode, {1, 999}) || v.countryCode.size() > 3)
        return QStringLiteral("Landesvorwahl: nur Ziffern, ein bis drei Stellen (z.B. 49).");
    if (v.accounts.size() > kMaxAccounts)
        return QStringLiteral("Höchstens %1 Konten.").arg(kMaxAccounts);
    for (qsizetype i = 0; i < v.accounts.size(); ++i)
        if (const QString problem = checkAccount(v.accounts[i]); !problem.isEmpty())
            return inAccount(i, problem);
    return {};
}

LineChanges ChangedValues(const LineValues &before, const LineValues &after)
{
    LineChanges out;
    for (const LineField &f : LineFields())
        if (before.*f.member != after.*f.member)
            out.values.append({f.key, f.name, after.*f.member});
    // The old keys are removed and each account is written afresh under i+1. Empty members are
    // skipped because the key is new, and unknown values from others are carried along.
    if (accountsRenumbered(before, after)) {
        for (const AccountValues &a : before.accounts)
            if (a.origin != 0)
                out.removedKeys.append(AccountKey(a.origin));
        for (qsizetype i = 0; i < after.accounts.size(); ++i) {
            const AccountValues &a = after.accounts[i];
            const QString key = AccountKey(int(i) + 1);
            for (const AccountField &f : AccountFields())
                if (!(a.*f.member).isEmpty())
                    out.values.append({key, f.name, a.*f.member});
            for (const auto &[name, value] : a.others)
                out.values.append({key, name, value});
        }
        return out;
    }
    // New accounts are compared against a blank one, so only their non-empty members are written.
    // A cleared member of an existing account is written as an empty string.
    static const AccountValues blank;
    for (qsizetype i = 0; i < after.accounts.size(); ++i) {
        const AccountValues &was = i < before.accounts.size() ? before.accounts[i] : blank;
        for (const AccountField &f : AccountFields())
            if (was.*f.member != after.accounts[i].*f.member)
                out.values.append({AccountKey(int(i) + 1), f.name, after.accounts[i].*f.member});
    }
    return out;
}

bool SaveLineValues(const LineValues &before, const LineValues &after)
{
    const LineChanges changes = ChangedValues(before, after);
    // With nothing changed, the registry is not touched and false is returned.
    if (changes.isEmpty())
        return false;
    // A password in any account asks for owner-only access to the hive.
    const bool password = std::any_of(after.accounts.begin(), after.accounts.end(),
                                      [](const AccountValues &a) { return !a.password.isEmpty(); });
    platform::WriteRegistryValues(platform::RootKey::CurrentUser, changes.values,
                                  password ? platform::HiveAccess::OwnerOnly : platform::HiveAccess::Unchanged,
                                  changes.removedKeys);
    return true;
}

QString StatusFilePath()
{
    const QString folder = platform::RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/capisip.status");
}

std::optional<QString> AccountState(const QByteArray &statusFile, int n)
{
    // "Account1 620@192.168.178.1 registered 200 OK"
    const QByteArray tag = "Account" + QByteArray::number(n) + ' ';
    for (const QByteArray &line : statusFile.split('\n')) {
        if (!line.startsWith(tag))
            continue;
        // Skips the field after the tag; the rest is the state. A line with no further space gives
        // an empty state rather than nullopt.
        const int state = line.indexOf(' ', tag.size());
        return state < 0 ? QString() : QString::fromUtf8(line.mid(state + 1)).trimmed();
    }
    // nullopt means no line for this account, which includes an empty or unread file.
    return std::nullopt;
}

QString StateCaption(const std::optional<QString> &state)
{
    if (!state)
        return QStringLiteral("nicht angemeldet (der Monitor läuft nicht mit dem SIP-Treiber)");
    // Strips the keyword and the surrounding blanks. "failed timeout", for example, yields
    // "timeout".
    auto after = [&](QLatin1StringView word) { return state->mid(word.size()).trimmed(); };
    if (state->startsWith(QLatin1StringView("registered")))
        return QStringLiteral("angemeldet (%1)").arg(after(QLatin1StringView("registered")));
    if (state->startsWith(QLatin1StringView("failed")))
        return QStringLiteral("Anmeldung fehlgeschlagen: %1").arg(after(QLatin1StringView("failed")));
    if (*state == QLatin1StringView("registering"))
        return QStringLiteral("wird angemeldet ...");
    if (*state == QLatin1StringView("direct calls only"))
        return QStringLiteral("ohne Registrar: nur Anrufe der vertrauenswürdigen Adressen");
    if (*state == QLatin1StringView("stopped") || *state == QLatin1StringView("idle") || state->isEmpty())
        return QStringLiteral("nicht angemeldet");
    // Any other state is shown as the driver wrote it.
    return *state;
}

} // namespace line
