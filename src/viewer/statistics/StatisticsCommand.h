#pragma once
#include <QStringList>

namespace viewer {

// kalvio --stats FROM TO [--by day|week|month|hour|caller] [--msn N] [--csv FILE]:
// the statistics of the log folder as a table on stdout, or as CSV in FILE,
// with no window and no display. args starts with "--stats". 0 when
// printed or written; 1 with a message on stderr when the log folder cannot
// be read or the file not written; 2 for a wrong command line.
int runStatisticsCommand(const QStringList &args);

QString statisticsUsage();

} // namespace viewer
