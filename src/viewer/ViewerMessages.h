#pragma once
// The viewer's message numbers: those it posts to its own main form (1826 to
// 1831) and those other programs post to its application window.
#include <QString>

namespace viewer {

inline constexpr int kMsgCloseContactWindow = 1826;
inline constexpr int kMsgSaveContact = 1827;
inline constexpr int kMsgEditSelectedContact = 1828;
inline constexpr int kMsgReloadLogDays = 1829;
inline constexpr int kMsgExportOpening = 1830;
inline constexpr int kMsgStatusPanel = 1831;

// From the monitor and the settings pages.
inline constexpr int kMsgNewLogRecord = 1729;     // a call record was appended
inline constexpr int kMsgLogRecordChanged = 1733; // a call record got its outcome
inline constexpr int kMsgSettingsSaved = 1736;      // settings saved
// To the monitor.
inline constexpr int kMsgCloseMonitor = 1735;
inline constexpr int kMsgPauseMonitor = 1740;

inline const QString kViewerTitle = QStringLiteral("Velmora Kalvio");
inline const QString kMonitorTitle = QStringLiteral("Velmora Lurvik");

} // namespace viewer
