#pragma once
// The monitor's message numbers: the ones it posts to its own form (1725 to
// 1739) and the ones other programs post to its application window.
#include <QString>

namespace monitor {

inline constexpr int WM_RELEASELINE = 1725;
inline constexpr int WM_NEWINFOSCREEN = 1726;
inline constexpr int WM_NEWPROTOKOLLITEM = 1727;
inline constexpr int WM_NEWSHOWONGRID = 1728;
inline constexpr int WM_VIEWER_NEWLOGITEM = 1729;
inline constexpr int WM_DISCONNECTINFOSCREEN = 1730;
inline constexpr int WM_DISCONNECTPROTOKOLLITEM = 1731;
inline constexpr int WM_DISCONNECTSHOWGRID = 1732;
inline constexpr int WM_VIEWER_LOGITEMCHANGED = 1733;
inline constexpr int WM_CLOSEMONITOR = 1735;
inline constexpr int WM_SETTINGSCHANGED = 1736;
inline constexpr int WM_STARTSETUPAPP = 1737;
inline constexpr int WM_ONAUTOREJECT = 1739;
inline constexpr int WM_STOPMONITOR = 1740;

inline const QString kMonitorTitle = QStringLiteral("Velmora Lurvik");
inline const QString kViewerTitle = QStringLiteral("Velmora Kalvio");

} // namespace monitor
