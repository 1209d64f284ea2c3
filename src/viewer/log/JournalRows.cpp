#include "viewer/log/JournalRows.h"

#include <algorithm>

namespace viewer {

std::vector<JournalRow> JournalRowsOf(const std::vector<JournalCall> &calls)
{
    std::vector<JournalRow> out;
    out.reserve(calls.size());
    for (const JournalCall &c : calls) {
        JournalRow r{LogRowOf(c.call), c.desk};
        // The order follows the server's clock, whatever a desk's says.
        r.row.callTime = platform::DateTimeToDays(c.received.toLocalTime());
        out.push_back(std::move(r));
    }
    // The journal comes oldest first; at the same time the later record is newer.
    std::reverse(out.begin(), out.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const JournalRow &a, const JournalRow &b) { return a.row.callTime > b.row.callTime; });
    return out;
}

} // namespace viewer
