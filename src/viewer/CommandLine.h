#pragma once
// kalvio's command-line options. They run before any window or QApplication
// exists, so they work without a display and beside a running kalvio window.
#include <QStringList>
#include <optional>

namespace viewer {

// The exit code of a command given by args (argv without the program name),
// or nullopt when there is none and the window starts. An unknown option
// prints the usage to stderr and gives 2.
std::optional<int> runViewerCommand(const QStringList &args);

// The usage text printed for a wrong command line.
QString viewerUsage();

} // namespace viewer
