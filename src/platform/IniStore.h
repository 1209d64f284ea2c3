#pragma once
// Internal: loading and atomically saving a SimpleIni document.
#include <QString>
#include <SimpleIni.h>

#include <sys/stat.h>

namespace platform::detail {

// Case-insensitive keys and sections, file order and comments kept.
struct IniDocument {
    IniDocument() { ini.SetSpaces(false); } // KEY=value, as the private-profile functions write it
    CSimpleIniA ini{true, false, true};
};

// False when the file is missing or unreadable.
bool LoadIni(const QString &path, IniDocument &doc);

// A parsed file and what identified its version.
struct IniSnapshot : IniDocument {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    // Set when the file was written so shortly before it was parsed that a
    // later write could keep its times; then the bytes tell versions apart.
    QByteArray racyData;
};
// Throws EIniFileException; writes a temporary file and renames it.
void SaveIni(const QString &path, IniDocument &doc);

} // namespace platform::detail
