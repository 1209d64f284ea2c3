#pragma once
// What the block rules say about a caller no contact vouches for. The
// pipeline asks on the call path; the answer comes from rules held in
// memory, never from the database.
#include "capi/wire/CapiNumbers.h"

#include <QString>
#include <optional>

namespace monitor {

struct BlockVerdict {
    QString label;       // logged as the caller's name
    bool silent = false; // no alert and no sound; the call rings on
};

class CallBlocker {
public:
    virtual ~CallBlocker() = default;
    // number as the monitor logs it ("Nummer unterdrückt" when withheld).
    virtual std::optional<BlockVerdict> verdictFor(const QString &number, capi::TypeOfNumber type) const = 0;
};

} // namespace monitor
