#pragma once
// The monitor's message numbers: the ones it posts to its own form (1725 to
// 1739) and the ones other programs post to its application window.
#include <QString>

namespace monitor {

inline constexpr int kMsgReleaseLine = 1725;
inline constexpr int kMsgShowAlert = 1726;
inline constexpr int kMsgAppendLogRecord = 1727;
inline constexpr int kMsgTellViewerNewCall = 1728;
inline constexpr int kMsgViewerNewLogRecord = 1729;
inline constexpr int kMsgShowAlertOutcome = 1730;
inline constexpr int kMsgRewriteLogRecord = 1731;
inline constexpr int kMsgTellViewerCallEnded = 1732;
inline constexpr int kMsgViewerLogRecordChanged = 1733;
inline constexpr int kMsgCloseMonitor = 1735;
inline constexpr int kMsgSettingsChanged = 1736;
inline constexpr int kMsgStartSettingsHost = 1737;
inline constexpr int kMsgAutoReject = 1739;
inline constexpr int kMsgPauseMonitor = 1740;

inline const QString kMonitorTitle = QStringLiteral("Velmora Lurvik");
inline const QString kViewerTitle = QStringLiteral("Velmora Kalvio");

} // namespace monitor
