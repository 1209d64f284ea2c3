#pragma once
// Where the export's folder dialog starts: the folder of the last export,
// kept in the user's registry hive, else the user's documents folder.
#include <QString>

namespace viewer {

// HKEY_CURRENT_USER key and value of the last export's folder.
inline constexpr char kExportFolderKey[] = "Software\\Velmora\\Kalvio\\Export";
inline constexpr char kExportFolderValue[] = "LastFolder";

// The last export's folder while it exists; else the documents folder
// (XDG_DOCUMENTS_DIR), made when missing; else the home folder.
QString exportStartFolder();

// Kept for the next export; a hive that cannot be written only costs that.
void rememberExportFolder(const QString &folder);

} // namespace viewer
