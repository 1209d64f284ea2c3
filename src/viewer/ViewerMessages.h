#pragma once
// The viewer's message numbers: those it posts to its own main form (1826 to
// 1831) and those other programs post to its application window.
#include <QString>

namespace viewer {

inline constexpr int WMCLOSECONTACTFORM = 1826;
inline constexpr int WMSAVECONDATA = 1827;
inline constexpr int WMMODIFYSELECTEDDATA = 1828;
inline constexpr int WMLOGINFOCHANGE = 1829;
inline constexpr int WMEXPORTGAUGE = 1830;
inline constexpr int WMSTATUSPANEL = 1831;

// From the monitor and the settings pages.
inline constexpr int WM_NEWLOGITEM = 1729;     // a call record was appended
inline constexpr int WM_LOGITEMCHANGED = 1733; // a call record got its outcome
inline constexpr int SETUP_CHANGE = 1736;      // settings saved
// To the monitor.
inline constexpr int WM_CLOSEMONITOR = 1735;
inline constexpr int WM_STOPMONITOR = 1740;

inline const QString kViewerTitle = QStringLiteral("Velmora Kalvio");
inline const QString kMonitorTitle = QStringLiteral("Velmora Lurvik");

} // namespace viewer
