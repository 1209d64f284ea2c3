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

// False when the file is missing or unreadable, or is not INI text as the
// programs write it (see IsIniText).
bool LoadIni(const QString &path, IniDocument &doc);

// UTF-8 text without NUL or other control bytes, each line blank, a comment,
// a [section], a key=value or inside a <<<TAG block that is closed. Anything
// else (UTF-16, binary data, another kind of file) would parse as a partial
// or empty document, and saving that would lose the rest of the file.
bool IsIniText(const QByteArray &data);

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
// Throws EIniFileException; writes a temporary file and renames it. With
// ownerOnly the temporary file gets mode 0600 before the rename.
void SaveIni(const QString &path, IniDocument &doc, bool ownerOnly = false);

} // namespace platform::detail
