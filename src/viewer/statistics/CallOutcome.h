#pragma once
// What became of a call, in the four groups the statistics count: the status
// word of its log record decides.
#include <QString>
#include <array>

namespace viewer {

enum class CallOutcome : quint8 { Answered = 0, Missed = 1, Rejected = 2, Blocked = 3 };
inline constexpr int kOutcomeCount = 4;

// "Angenommen" answered, "Abgewiesen" rejected by the user, "Abgelehnt (a)"
// blocked; every other word (hung up, absent, a network cause, or "Anruf" of a
// call whose end was never logged) is a call nobody took.
CallOutcome OutcomeOfStatus(const QString &status);

// "angenommen", "aufgelegt/verpasst", "abgelehnt", "gesperrt".
QString OutcomeText(CallOutcome outcome);

// Calls per outcome.
struct OutcomeCounts {
    std::array<int, kOutcomeCount> calls{};

    int total() const { return calls[0] + calls[1] + calls[2] + calls[3]; }
    int of(CallOutcome outcome) const { return calls[size_t(outcome)]; }
    void add(CallOutcome outcome, int count) { calls[size_t(outcome)] += count; }
    OutcomeCounts &operator+=(const OutcomeCounts &other)
    {
        for (size_t i = 0; i < calls.size(); ++i)
            calls[i] += other.calls[i];
        return *this;
    }
    friend bool operator==(const OutcomeCounts &, const OutcomeCounts &) = default;
};

} // namespace viewer
