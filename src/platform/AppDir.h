#pragma once
#include <QString>

namespace platform {

// The programs' folder: VELMORA_APPDIR when set, else the folder of the
// running executable. No trailing delimiter.
QString ProgramsFolder();
// ProgramsFolder() + "/" + name.
QString ProgramsPath(const QString &name);
// Adds a trailing "/" unless there is one.
QString IncludeTrailingPathDelimiter(const QString &path);

} // namespace platform
