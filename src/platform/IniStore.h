#pragma once
// Internal: loading and atomically saving a SimpleIni document.
#include <QString>
#include <SimpleIni.h>

namespace platform::detail {

// Case-insensitive keys and sections, file order and comments kept.
struct IniDocument {
    IniDocument() { ini.SetSpaces(false); } // KEY=value, as the private-profile functions write it
    CSimpleIniA ini{true, false, true};
};

// False when the file is missing or unreadable.
bool LoadIni(const QString &path, IniDocument &doc);
// Throws EIniFileException; writes a temporary file and renames it.
void SaveIni(const QString &path, IniDocument &doc);

} // namespace platform::detail
