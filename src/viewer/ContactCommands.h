#pragma once
// kalvio's contact commands for scripts, run without a window:
//   kalvio --import-vcard FILE   prints the number of contacts added
//   kalvio --export-vcard FILE   prints the number of contacts written
// A bad file or a database that cannot be written gives a message on stderr
// and exit code 1; nothing of a bad file is imported.
#include <QStringList>
#include <optional>

namespace viewer {

// The exit code when args name a contact command, else nullopt.
std::optional<int> runContactCommand(const QStringList &args);

} // namespace viewer
