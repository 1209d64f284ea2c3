#pragma once
// What the "Leitung" page edits, without a display: the CAPI driver the
// monitor loads (HKEY_CURRENT_USER\Software\Capora\Path, CAPI-Path) and the
// SIP driver's settings with its accounts (Account1, Account2, ... without a
// gap, as the driver reads them), read from and written to the registry; the
// checks before a save; and the registration state the SIP driver keeps in
// its status file.
#include "platform/Registry.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QString>
#include <optional>

namespace line {

enum class Driver { Simulated, Controller, Sip };

inline const QString kPathKey = QStringLiteral("Software\\Capora\\Path");
inline const QString kPathValue = QStringLiteral("CAPI-Path");
inline const QString kSipKey = QStringLiteral("Software\\Capora\\SIP");
inline const QString kAccountKey = QStringLiteral("Software\\Capora\\SIP\\Account1");
// The driver reads at most this many accounts.
inline constexpr int kMaxAccounts = 64;
// Software\Capora\SIP\Account<n>, n from 1.
QString AccountKey(int n);

// The driver's file name in the programs' folder.
QString DriverLibrary(Driver driver);
// The full path written as CAPI-Path.
QString DriverPath(Driver driver);
// Which of our drivers a CAPI-Path names (by file name); none for any other
// library or an empty path.
std::optional<Driver> DriverOf(const QString &capiPath);

// One SIP account.
struct AccountValues {
    QString registrar;
    QString user;
    QString authUser;
    QString password;
    QString domain;
    QString number;
    QString transport;
    QString expires;
    QString trustedHosts;
    // The account's values the page does not show (Channels, OutboundProxy,
    // CAFile, ...), by name: they move with the account when one before it
    // is removed.
    QList<QPair<QString, QString>> others;
    int origin = 0; // the n of the key it was read from; 0 for a new one
    bool operator==(const AccountValues &) const = default;
};

struct LineValues {
    QString capiPath;
    QString localPort;
    QString countryCode;
    QList<AccountValues> accounts; // never empty: a blank first account to fill
    bool operator==(const LineValues &) const = default;
};

// Where each field lives in the registry, in the order they are written.
struct LineField {
    QString LineValues::*member;
    const QString &key;
    QString name;
    QString caption; // the field's label on the page
};
const QList<LineField> &LineFields();
// The same for each account's key.
struct AccountField {
    QString AccountValues::*member;
    QString name;
    QString caption;
};
const QList<AccountField> &AccountFields();

// The values as they are in HKEY_CURRENT_USER; a missing value is empty.
LineValues ReadLineValues();
// Empty when the values may be saved, else the reason in the page's words
// ("Konto 2: ..." when there are several accounts). The SIP values are
// checked only when the SIP driver is chosen.
QString CheckLineValues(const LineValues &values);
// What a save writes: the values that differ, and the account keys removed
// first. While no account was removed only changed values are written; after
// a removal the accounts are written anew from Account1 on, so the driver
// finds them without a gap.
struct LineChanges {
    QList<platform::RegistryValue> values;
    QStringList removedKeys;
    bool isEmpty() const { return values.isEmpty() && removedKeys.isEmpty(); }
};
LineChanges ChangedValues(const LineValues &before, const LineValues &after);
// Writes what differs in one save of the hive; false when nothing differs.
// A hive that holds a password is left readable by its owner only. Throws
// ERegistryException.
bool SaveLineValues(const LineValues &before, const LineValues &after);

// $XDG_RUNTIME_DIR/velmora/capisip.status; empty when there is no runtime folder.
QString StatusFilePath();
// The state the SIP driver wrote for account `n` ("registered 200 OK",
// "failed 401 Unauthorized", "registering", ...), or none when the file has
// no such line.
std::optional<QString> AccountState(const QByteArray &statusFile, int n);
// The state in the page's words; none (no file, no line) means the monitor
// does not run over the SIP driver now.
QString StateCaption(const std::optional<QString> &state);

} // namespace line
