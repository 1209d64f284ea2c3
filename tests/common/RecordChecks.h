#pragma once
// Checking the day's call log of a scratch desk. Uses gtest; header-only, so
// only its users link gtest.
#include "common/LogRecords.h"
#include "common/ScratchDesk.h"
#include "common/WaitFor.h"

#include <gtest/gtest.h>

namespace testcommon {

// Waits until record i of the desk's log today holds the call, then checks
// it byte for byte.
inline void expectRecord(const ScratchDesk &desk, int i, const LoggedCall &c, int ms = 5000)
{
    waitFor([&] {
        const auto r = desk.records();
        return r.size() > i && r[i] == expectedRecord(c, r[i]);
    }, ms);
    const auto r = desk.records();
    ASSERT_GT(r.size(), i) << "no record " << i;
    EXPECT_EQ(r[i].toHex().toStdString(), expectedRecord(c, r[i]).toHex().toStdString());
}

} // namespace testcommon
