#pragma once
// Two folders: the programs' folder (programs, plug-ins, module description
// files, the HKEY_LOCAL_MACHINE hive, sounds, the defaults) and the data
// folder (the settings file, the MSN list, the contact database, the call
// logs). In a build or a copied folder both are the same; an installed suite
// (the marker file kInstalledMarker beside the programs) keeps each user's
// data in $XDG_DATA_HOME/velmora.
#include <QString>

namespace platform {

// The file whose presence in the programs' folder means "installed": the
// programs' folder is shared and read-only, the data folder is per user.
inline constexpr const char *kInstalledMarker = "installed";

// The programs' folder: VELMORA_APPDIR when set, else the folder of the
// running executable. No trailing delimiter.
QString ProgramsFolder();
// ProgramsFolder() + "/" + name.
QString ProgramsPath(const QString &name);

// The data folder, in this order: VELMORA_DATADIR; the programs' folder when
// VELMORA_APPDIR is set or the marker is missing; else
// $XDG_DATA_HOME/velmora (default ~/.local/share/velmora). No trailing
// delimiter. Only the path: shared/DataFolder makes and checks the folder.
QString DataFolder();
// DataFolder() + "/" + name.
QString DataPath(const QString &name);
// True when the data folder is a folder of its own, not the programs' folder.
bool SeparateDataFolder();

// The program file a desktop entry should start: the command link
// <prefix>/bin/<name> when the programs' folder is <prefix>/lib/velmora and
// that link leads to the same program, else the program itself.
QString CommandPath(const QString &program);

// Adds a trailing "/" unless there is one.
QString IncludeTrailingPathDelimiter(const QString &path);

} // namespace platform
