#pragma once
// kalvio's command-line options. They run before any window or QApplication
// exists, so they work without a display and beside a running kalvio window.
#include <QStringList>
#include <memory>
#include <optional>

class QCoreApplication;

namespace viewer {

// The exit code of a command given by args (argv without the program name),
// or nullopt when there is none and the window starts. An unknown option
// prints the usage to stderr and gives 2.
std::optional<int> runViewerCommand(const QStringList &args);

// The usage text printed for a wrong command line.
QString viewerUsage();

// An application object for a command that needs one (SQL drivers, child
// processes) but no display; null when one exists already. Keep it alive
// while the command runs.
std::unique_ptr<QCoreApplication> commandApplication();

} // namespace viewer
