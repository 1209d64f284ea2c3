#pragma once
// Private-profile INI files: each read sees the file as it is now, each write
// changes one key and keeps every other key, section and comment. Writes go
// through a temporary file and a rename, so a crash never leaves half a file.
// An IniFile keeps the file parsed while it stays unchanged (same inode, size
// and times), so reading many keys parses it once.
#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace platform {

namespace detail {
struct IniSnapshot;
}

// INI and registry files parsed by this process so far.
int IniParseCount();

// False for a value that would not read back as written: one starting with
// "<<<" reads as the start of a multi-line block, a NUL ends it early, and a
// line END_OF_TEXT ends the block it is written in.
bool IsStorableIniValue(const QString &value);
// Why the value `name` was refused.
QString UnstorableValueText(const QString &name);

class IniFile {
public:
    explicit IniFile(QString path) : path_(std::move(path)) {}
    const QString &path() const { return path_; }

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def) const;
    // Decimal (optionally signed, surrounding blanks allowed); anything else reads as def.
    int readInteger(const QString &section, const QString &key, int def) const;
    // True when the integer value is not 0.
    bool readBool(const QString &section, const QString &key, bool def) const;

    // Throws EIniFileException when the file exists but cannot be read or is
    // not an INI file (a missing file is fine: it reads as defaults).
    void requireReadable() const;

    // Throw EIniFileException when the file cannot be read or written, or a
    // value cannot be stored (see IsStorableIniValue); then nothing is written.
    void writeString(const QString &section, const QString &key, const QString &value);
    // All values in one replacement of the file: all of them land or none.
    void writeStrings(const QString &section, const QList<std::pair<QString, QString>> &values);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);
    void deleteKey(const QString &section, const QString &key);

private:
    // The parsed file as it is now, or null when it cannot be read.
    std::shared_ptr<const detail::IniSnapshot> current() const;

    QString path_;
    mutable std::shared_ptr<const detail::IniSnapshot> cache_;
};

} // namespace platform
