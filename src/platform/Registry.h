#pragma once
// File-backed registry hives. A hive is an INI file: each section is a key
// path ("Software\Capora\Path"), its entries are the key's string values, and
// subkeys enumerate in file order. HKEY_CURRENT_USER lives in
// $XDG_CONFIG_HOME/velmora, HKEY_LOCAL_MACHINE in <programs' folder>/registry;
// VELMORA_REGISTRY_DIR, when set, holds both. The autostart key
// HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run is the XDG
// autostart folder instead: value N is the file N.desktop.
#include <QString>
#include <QStringList>

namespace platform {

enum class RootKey { CurrentUser, LocalMachine };

QString HivePath(RootKey root);
QString AutostartFolder();
extern const QString kRunKeyPath; // "Software\Microsoft\Windows\CurrentVersion\Run"

// One string value of a key, for writing several at once.
struct RegistryValue {
    QString key;
    QString name;
    QString value;
};

enum class HiveAccess { Unchanged, OwnerOnly };

// Writes all values (creating their keys) in one save of the hive, so either
// all of them land or none. Throws ERegistryException; an unreadable hive is
// never overwritten, nor is a value written that would not read back (see
// IsStorableIniValue). OwnerOnly: the hive is mode 0600 before it replaces
// the old one (it holds a password). Keys in `removedKeys` (with their
// values and subkeys) are removed first, in the same save. Not for the
// autostart key.
void WriteRegistryValues(RootKey root, const QList<RegistryValue> &values,
                         HiveAccess access = HiveAccess::Unchanged, const QStringList &removedKeys = {});

class RegistryKey {
public:
    RegistryKey() = default;

    // Without create, a key that does not exist cannot be opened.
    bool open(RootKey root, const QString &path, bool create);
    void close() { open_ = false; }
    bool isOpen() const { return open_; }
    const QString &path() const { return path_; }

    bool valueExists(const QString &name) const;
    // Empty when the value does not exist.
    QString readString(const QString &name) const;
    // Throws ERegistryException when the hive cannot be written.
    void writeString(const QString &name, const QString &value);
    bool deleteValue(const QString &name);
    QStringList valueNames() const;

    // Direct subkeys, in file order.
    QStringList subKeyNames() const;
    bool keyExists(const QString &subKey) const;
    // Deletes the subkey with all its values and subkeys.
    bool deleteKey(const QString &subKey);

private:
    bool isRunKey() const;
    QString fullPath(const QString &subKey) const;

    RootKey root_ = RootKey::CurrentUser;
    QString path_;
    bool open_ = false;
};

} // namespace platform
