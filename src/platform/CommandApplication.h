#pragma once
// An application object for a command-line mode that needs one (SQL drivers,
// child processes) but no display.
#include <QCoreApplication>
#include <memory>

namespace platform {

// Null when an application object exists already. Keep the result alive
// while the command runs.
std::unique_ptr<QCoreApplication> commandApplication(const char *programName);

} // namespace platform
