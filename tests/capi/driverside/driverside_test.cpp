#include "capi/driverside/ApplicationQueues.h"
#include "capi/driverside/CallTable.h"
#include "capi/driverside/DriverMessages.h"

#include <gtest/gtest.h>

#include <poll.h>

using namespace capi::driverside;
using namespace capi20abi;

namespace {

struct TestCall {
    int id = 0;
    uint16_t plci = 0;
    bool over = false;
    std::vector<CallLeg> legs;
    bool plciFree() const { return over && legsReleased(legs); }
};

// Takes the next PLCI of the controller for a call one application is offered.
uint16_t offer(CallTable<TestCall> &table, uint8_t controller)
{
    const uint16_t plci = table.allocatePlci(controller);
    if (plci)
        table.add(TestCall{table.newCallId(), plci, false, {CallLeg{1}}});
    return plci;
}

}  // namespace

TEST(CallTable, PlciNumbersRotatePerControllerAndRunOut)
{
    CallTable<TestCall> table;
    EXPECT_EQ(offer(table, 1), 0x0101);
    EXPECT_EQ(offer(table, 1), 0x0201);
    EXPECT_EQ(offer(table, 2), 0x0102);  // each controller counts on its own

    // An ended call frees its PLCI, but the next number comes first.
    table.byPlci(0x0101)->over = true;
    EXPECT_EQ(table.byPlci(0x0101), nullptr);
    EXPECT_EQ(offer(table, 1), 0x0301);

    // The numbers run to 255, then round past the taken ones to the freed 1.
    for (int n = 4; n <= 255; ++n)
        ASSERT_EQ(offer(table, 1), uint16_t(n << 8 | 1));
    EXPECT_EQ(offer(table, 1), 0x0101);
    EXPECT_EQ(offer(table, 1), 0);  // all 255 taken
    EXPECT_EQ(table.byPlci(0x0001), nullptr);  // a controller address is no PLCI
}

TEST(CallTable, PlciStaysTakenUntilEveryDisconnectIsAnswered)
{
    CallTable<TestCall> table;
    const uint16_t plci = offer(table, 1);
    TestCall &call = *table.byPlci(plci);
    call.legs.push_back(CallLeg{2});
    call.over = true;
    call.legs[0].disconnectSent = true;
    call.legs[1].disconnectSent = true;

    table.disconnectAnswered(0x10000u | plci, 2);  // an NCCI names the same PLCI
    EXPECT_EQ(table.byPlci(plci), &call);          // application 1 has not answered yet
    EXPECT_EQ(table.allocatePlci(1), 0x0201);
    table.disconnectAnswered(plci, 1);
    EXPECT_EQ(table.byPlci(plci), nullptr);
    table.dropFinished();
    EXPECT_EQ(table.byId(call.id), nullptr);
}

TEST(MessageNumbers, WrapFrom7FFFToOne)
{
    MessageNumbers numbers;
    EXPECT_EQ(numbers.next(), 1);
    uint16_t last = 1;
    while (last != 0x7FFF)
        last = numbers.next();
    EXPECT_EQ(numbers.next(), 1);
}

TEST(ApplicationTable, IdsUpTo240ReuseTheLowestFreeAndQueuesHoldTheirBufferSize)
{
    ApplicationTable<DriverApplication> apps;
    std::shared_ptr<DriverApplication> app;
    for (int id = 1; id <= 240; ++id)
        ASSERT_EQ(apps.add(1024, 128, app), kNoError);
    EXPECT_EQ(apps.add(1024, 128, app), kTooManyApplications);
    apps.remove(*apps.find(7));
    ASSERT_EQ(apps.add(1024, 128, app), kNoError);
    EXPECT_EQ(app->id, 7);

    struct Case {
        uint32_t bufferSize;
        size_t queued, more;
        bool fits;
    };
    const Case cases[] = {
        {1024, 0, 1024, true}, {1024, 1000, 25, false}, {4096, 4000, 96, true}, {4096, 4000, 97, false},
    };
    for (const Case &c : cases) {
        DriverApplication a;
        a.messageBufferSize = c.bufferSize;
        a.queuedBytes = c.queued;
        EXPECT_EQ(a.fits(c.more), c.fits) << c.bufferSize << " " << c.queued << " " << c.more;
    }
}

// The descriptor polls readable while messages wait and their application
// was woken, until a get finds the queue empty: a watcher that takes all is
// neither missed nor woken for nothing.
TEST(ApplicationTable, TheSignalDescriptorIsReadableWhileMessagesWait)
{
    std::mutex driverMutex;
    ApplicationTable<DriverApplication> apps;
    std::shared_ptr<DriverApplication> app;
    ASSERT_EQ(apps.add(2048, 128, app), kNoError);
    auto readable = [&] {
        pollfd p{app->signalFd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    };
    const std::vector<uint8_t> message(12, 0);
    void *got = nullptr;

    app->push(message);  // queued before anybody asked for the descriptor
    int32_t fd = -1;
    ASSERT_EQ(apps.signalFd(driverMutex, app->id, &fd), kNoError);
    EXPECT_EQ(fd, app->signalFd);
    EXPECT_TRUE(readable());
    app->push(message);
    EXPECT_EQ(apps.get(driverMutex, app->id, &got), kNoError);
    EXPECT_TRUE(readable()) << "one message still waits";
    EXPECT_EQ(apps.get(driverMutex, app->id, &got), kNoError);
    EXPECT_TRUE(readable()) << "lowered by the get that finds nothing";
    EXPECT_EQ(apps.get(driverMutex, app->id, &got), kQueueEmpty);
    EXPECT_FALSE(readable());
    EXPECT_EQ(apps.get(driverMutex, app->id, &got), kQueueEmpty);
    EXPECT_FALSE(readable());

    // Queued without the wake: readable only once the driver wakes it.
    app->pushQuietly(message);
    EXPECT_FALSE(readable());
    app->raiseSignalFd();
    EXPECT_TRUE(readable());
    EXPECT_EQ(apps.get(driverMutex, app->id, &got), kNoError);
    EXPECT_EQ(apps.get(driverMutex, app->id, &got), kQueueEmpty);
    EXPECT_FALSE(readable());

    // A late wake for messages already taken raises nothing.
    app->raiseSignalFd();
    EXPECT_FALSE(readable());

    int32_t again = -1;
    EXPECT_EQ(apps.signalFd(driverMutex, app->id, &again), kNoError);
    EXPECT_EQ(again, fd) << "one descriptor per application";
    EXPECT_EQ(apps.signalFd(driverMutex, 99, &again), kIllegalApplId);
    EXPECT_EQ(apps.signalFd(driverMutex, app->id, nullptr), kOsResourceError);
}
