/*
 * Maps a logged status word to one of the four outcomes, and maps an outcome to its lower-case
 * German label for table headings.
 */
#include "viewer/statistics/CallOutcome.h"

namespace viewer {
namespace {

// Status words as the monitor logs them.
constexpr char kStatusAnswered[] = "Angenommen";
constexpr char kStatusRejected[] = "Abgewiesen";
constexpr char kStatusBlocked[] = "Abgelehnt (a)";

} // namespace

CallOutcome OutcomeOfStatus(const QString &status)
{
    // Outer spaces are ignored, but the comparison is exact and case-sensitive, so any other
    // spelling counts as Missed.
    const QString word = status.trimmed();
    if (word == QLatin1String(kStatusAnswered))
        return CallOutcome::Answered;
    if (word == QLatin1String(kStatusRejected))
        return CallOutcome::Rejected;
    if (word == QLatin1String(kStatusBlocked))
        return CallOutcome::Blocked;
    return CallOutcome::Missed;
}

QString OutcomeText(CallOutcome outcome)
{
    switch (outcome) {
    case CallOutcome::Answered: return QStringLiteral("angenommen");
    case CallOutcome::Missed: return QStringLiteral("aufgelegt/verpasst");
    case CallOutcome::Rejected: return QStringLiteral("abgelehnt");
    case CallOutcome::Blocked: return QStringLiteral("gesperrt");
    }
    // Reached only for a value outside the four enumerators.
    return QString();
}

} // namespace viewer
