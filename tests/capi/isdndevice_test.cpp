// Data devices: the queue on its own, the device's checks without a call,
// and B3 connections with data both ways against the simulated exchange,
// driven by isdnsim while the test's main thread runs the Qt event loop.
#include "CapiTestEnvironment.h"
#include "common/WaitFor.h"
#include "capi/CapiDriver.h"
#include "capi/IsdnDevice.h"
#include "capi/CallTrace.h"
#include "capi/IsdnManager.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace capi;

namespace {

// Registering through a static initialiser makes gtest set up the simulated exchange before any
// test in this file runs; the pointer only keeps the call's result.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new capitest::SimEnvironment("isdndevice_test"));

using capitest::waitFor;

// One isdnsim command; its output (the reply of the exchange).
std::string isdnsim(const std::string &args)
{
    // The socket path is single-quoted, but args go to the shell as they are. stderr is merged
    // into stdout so an error from isdnsim ends up in the returned reply.
    const std::string cmd = std::string(VELMORA_APP_DIR "/isdnsim --socket '") + capitest::g_simSocket + "' " + args + " 2>&1";
    std::string out;
    // If popen fails, the result is an empty string, so any caller that looks for "OK" in the
    // reply fails its check.
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        // fgets reads at most 511 characters per call; a longer line arrives in several pieces,
        // and appending them keeps the output whole.
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// The tests use this as the failure message of a wait, so a timeout shows what the exchange last
// reported for the call.
std::string callState(int id) { return isdnsim("state " + std::to_string(id)); }

// The QByteArray owns a copy of the bytes, so the record stays valid after the handler that filled
// it returns.
struct Received {
    QByteArray data;
    uint16_t handle;
};

// A manager whose lines accept every call, each with one data device.
struct Station {
    // With withDevice false, the line gets no data device; the B3 offer test uses this to see the
    // line handle CONNECT_B3_IND alone.
    explicit Station(bool withDevice = true)
    {
        manager = std::make_unique<FilteringIsdnManager>();
        manager->Name = QStringLiteral("Manager1");
        manager->CallResponse.MSNs = {QStringLiteral("4711")};
        manager->CallResponse.Services = {cipSpeech, cipData, cipTelephony};
        // Only the first two codes are kept; tests check errors.front().first.
        manager->OnError = [this](IsdnManagerBase &, uint16_t c1, uint16_t c2, int) {
            errors.push_back({c1, c2});
        };
        // Each incoming call makes a new line and device and frees the previous ones, so a Station
        // follows one call at a time.
        manager->OnIncomingCall = [this, withDevice](IsdnManager &m, IsdnLineBase *&l, const IsdnController &,
                                                     RejectValue &) {
            line = std::make_unique<IsdnLine>();
            line->setManager(&m);
            line->OnIncomingCall = [](IsdnLineBase &, const QByteArray &, RejectValue &a) { a = rvACCEPT; };
            line->OnConnect = [this](IsdnLineBase &) { ++lineConnects; };
            if (withDevice) {
                device = std::make_unique<IsdnDevice>();
                device->Name = QStringLiteral("Device1");
                // window is read when the call arrives, not at construction, so a test may change
                // s.window after building the Station as long as it does so before connectedCall.
                device->CapiQueueSize = window;
                device->SetLine(line.get());
                device->OnConnect = [this](IsdnDeviceBase &) { ++b3Connects; };
                device->OnDisconnect = [this](IsdnDeviceBase &, uint16_t reason) { b3Reasons.push_back(reason); };
                device->OnDataSent = [this](IsdnDeviceBase &d, uint16_t handle, uint16_t length, uint16_t info) {
                    // The queue count is taken inside the confirmation handler. With a window of
                    // two and three blocks sent, the counts seen are 2, 1 and 0 as each
                    // confirmation removes one block.
                    sent.push_back({handle, length, info, d.sendQ().Count()});
                };
                device->OnDataReceived = [this](IsdnDeviceBase &, const uint8_t *data, uint16_t length,
                                                uint16_t handle, uint16_t) {
                    received.push_back({QByteArray(reinterpret_cast<const char *>(data), length), handle});
                };
            }
            l = line.get();
        };
        manager->Loaded();
    }

    // Places a call to 4711 and waits until it is connected; the call's id.
    int connectedCall()
    {
        // A reply that does not start with "OK call <n>" leaves id at 0, and the EXPECT below
        // prints the reply.
        const std::string reply = isdnsim("call 0301 to 4711 cip 1");
        int id = 0;
        std::sscanf(reply.c_str(), "OK call %d", &id);
        EXPECT_GT(id, 0) << reply;
        // The id is returned even when the wait fails, so the caller can still print
        // callState(id).
        EXPECT_TRUE(waitFor([&] { return lineConnects == 1; })) << callState(id);
        return id;
    }

    struct Sent {
        uint16_t handle, length, info;
        int queued;
        // The defaulted equality lets EXPECT_EQ compare whole vectors of Sent against an expected
        // list.
        bool operator==(const Sent &) const = default;
    };
    std::unique_ptr<FilteringIsdnManager> manager;
    std::unique_ptr<IsdnLine> line;
    std::unique_ptr<IsdnDevice> device;
    CapiQueueDepth window = qs7;
    int lineConnects = 0;
    int b3Connects = 0;
    std::vector<uint16_t> b3Reasons;
    std::vector<Sent> sent;
    std::vector<Received> received;
    std::vector<std::pair<uint16_t, uint16_t>> errors;
};

class ISDNDeviceSimTest : public ::testing::Test {
protected:
    // Resetting the exchange after each test keeps calls from one test out of the next.
    void TearDown() override { isdnsim("reset"); }
};

} // namespace

// ---- queue ----

TEST(B3DataQueue, HandlesWrapAndMissingBlocksRaise)
{
    std::vector<QString> lines;
    B3DataQueue q(QStringLiteral("SendQ"), [&](const QString &t) { lines.push_back(t); });
    // Starting the counter at 0xFFFD makes the next handle 0xFFFE; the one after that is 1, so
    // 0xFFFF and 0 are skipped when the counter wraps.
    q.setHandleCounter(0xFFFD);
    EXPECT_EQ(q.Add("a", 0), 0xFFFE);
    EXPECT_EQ(q.Add("b", 0), 1);
    EXPECT_EQ(q.Add("c", 0, 0x42), 0x42);  // received blocks keep the driver's handle
    EXPECT_EQ(q.Remove(1).Data, QByteArray("b"));
    // Handle 1 was just removed, so removing it again must throw ECapora with the queue's name in
    // front of the message.
    try {
        q.Remove(1);
        FAIL() << "no exception";
    } catch (const ECapora &e) {
        EXPECT_EQ(e.message(), QStringLiteral("SendQ: Datablock not found !"));
    }
    // Handles are logged in hex after a $; the two lines show one four-digit handle and one padded
    // to two digits.
    EXPECT_EQ(lines.front(), QStringLiteral("Added data block to queue: Handle: $fffe"));
    EXPECT_EQ(lines.back(), QStringLiteral("DATABLOCK NOT FOUND. Handle: $01"));
    // "a" and "c" are still queued.
    EXPECT_EQ(q.Count(), 2);
}

TEST(B3DataQueue, WindowCountsOutstandingBlocks)
{
    B3DataQueue q(QStringLiteral("SendQ"), nullptr);
    // A window of 2 allows two blocks to be handed out while unconfirmed; a third hand-out is
    // refused.
    q.setWindow(2);
    for (const char *d : {"1", "2", "3"})
        q.Add(d, 0);
    B3DataBlock b;
    EXPECT_TRUE(q.nextToSend(b, 0));
    EXPECT_EQ(b.Handle, 1);
    EXPECT_TRUE(q.nextToSend(b, 1));
    EXPECT_FALSE(q.nextToSend(b, 2)) << "window full";
    EXPECT_EQ(q.freePlaces(), 0);
    // Confirming handle 1 frees one slot in the window, so the next hand-out gives handle 3.
    q.Remove(1);
    EXPECT_EQ(q.freePlaces(), 1);
    EXPECT_TRUE(q.nextToSend(b, 0));
    EXPECT_EQ(b.Handle, 3);
    // Handing out 3 took the free slot down to 0, and unsend returns it, which brings freePlaces
    // back to 1.
    q.unsend(3);
    EXPECT_EQ(q.freePlaces(), 1);
    // Clear drops every block and gives back the whole window of 2.
    q.Clear();
    EXPECT_EQ(q.freePlaces(), 2);
    EXPECT_EQ(q.Count(), 0);
}

// ---- device without a call ----

TEST(ISDNDevice, CreatedAndFreedWithoutConnecting)
{
    // Repeated construction and destruction checks that a device which never connected can be
    // created and freed many times, with the same defaults each time.
    for (int i = 0; i < 20; ++i) {
        IsdnDevice device;
        EXPECT_EQ(device.State(), csDisconnected);
        EXPECT_EQ(device.readAhead(), 16);
        EXPECT_EQ(device.loadThreshold(), 6);
        EXPECT_EQ(device.CapiQueueSize, qs7);
        EXPECT_EQ(device.sendRate(), 6000);
    }
}

TEST(ISDNDevice, OperationChecksWithoutACall)
{
    IsdnDevice device;
    // 2049 is one byte over the 2048 limit. Length and null are checked before the connection, so
    // only the 2048-byte block reaches the "not connected" check.
    const uint8_t block[2049] = {};
    EXPECT_EQ(device.sendBlock(block, 2049), kErrIllegalDataLength);
    EXPECT_EQ(device.sendBlock(block, 0), kErrIllegalDataLength);
    EXPECT_EQ(device.sendBlock(nullptr, 10), kErrIllegalDataLength);
    EXPECT_EQ(device.sendBlock(block, 2048), kErrDeviceNotConnected);
    EXPECT_EQ(device.Disconnect(), kErrDeviceNotConnected);
    EXPECT_EQ(device.Connect(), kErrNoSuchDevice) << "no line to connect on";
}

TEST(ISDNDevice, ReadAheadStaysAtOrAboveLoadThreshold)
{
    // RecordingMessages collects the texts of message boxes so the test can compare them.
    platform::RecordingMessages boxes;
    IsdnDevice device;
    // Both setters are refused, each with a message: 5 is below the threshold of 6, and 17 is
    // above the read-ahead of 16.
    device.setReadAhead(5);
    device.setLoadThreshold(17);
    EXPECT_EQ(device.readAhead(), 16);
    EXPECT_EQ(device.loadThreshold(), 6);
    EXPECT_EQ(boxes.texts(), QStringList({"Property ReadAhead must be greater than property LoadThreshold.",
                                          "Property LoadThreshold must be smaller than property ReadAhead."}));
    // The threshold goes first. 16 equals the read-ahead, and equal values are accepted, so
    // setReadAhead(16) then changes nothing.
    device.setLoadThreshold(16);
    device.setReadAhead(16);
    EXPECT_EQ(device.loadThreshold(), 16);
    // Stored properties load in any order.
    device.setReadAhead(2, true);
    EXPECT_EQ(device.readAhead(), 2);
    EXPECT_EQ(boxes.texts().size(), 2);
}

TEST(ISDNDevice, BlocksReceivedButNeverDeliveredAreFreedWithTheDevice)
{
    // No event loop runs: the notify thread waits in its hand-over when the
    // device goes away and must be released, not left hanging.
    auto delivered = std::make_shared<int>(0);
    auto device = std::make_unique<IsdnDevice>();
    device->OnDataReceived = [delivered](IsdnDeviceBase &, const uint8_t *, uint16_t, uint16_t, uint16_t) {
        ++*delivered;
    };
    const uint8_t bytes[] = {1, 2, 3};
    device->receiveBlock(bytes, 3, 1, 0);
    device->receiveBlock(bytes, 3, 2, 0);
    device->receiveBlock(nullptr, 0, 3, 0); // no data still counts as a block
    // At most the block the notify thread holds has left the queue.
    EXPECT_GE(device->recvQ().Count() + 1, 3);
    EXPECT_GE(device->pendingDeliveries() + 1, 3);
    // The device is freed while deliveries are still queued.
    device.reset();
    // A queued delivery finds the device gone: nothing reaches the handler.
    testcommon::processPendingEvents();
    EXPECT_EQ(*delivered, 0);
}

// ---- B3 against the simulated exchange ----

TEST_F(ISDNDeviceSimTest, B3ConnectDataBothWaysAndDisconnect)
{
    Station s;
    // This must come before connectedCall, because the device and its queue size are created when
    // the call arrives.
    s.window = qs2;
    CallTrace log;
    QTemporaryDir dir;
    log.setFilename(dir.filePath(QStringLiteral("trace.log")));
    log.ShowDebug = true;
    // ShowDebug is needed for the debug lines, such as "WaitForSync entered.", that the test looks
    // for in the trace at the end.
    log.SetEnabled(true);
    const int id = s.connectedCall();
    ASSERT_TRUE(s.device);
    s.device->setLog(&log);

    // The exchange offers a B3 connection on the call; the device's OnConnect then raises
    // b3Connects.
    ASSERT_NE(isdnsim("b3 " + std::to_string(id)).find("OK"), std::string::npos);
    ASSERT_TRUE(waitFor([&] { return s.b3Connects == 1; })) << callState(id);
    EXPECT_EQ(s.device->State(), csConnected);
    // For example, a line id of 0x0101 gives a device id of 0x10101.
    EXPECT_EQ(s.device->connectionID(), 0x10000u | (s.line->connectionID() & 0xFFFF));
    EXPECT_EQ(s.line->connectedDevices(), 1);

    // Three blocks into a window of two: the third waits for a confirmation.
    std::vector<uint8_t> block(110, 0x55);
    // Lengths of 100, 101 and 102 bytes, taken from one 110-byte buffer, tell the three blocks
    // apart in the confirmations.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(s.device->sendBlock(block.data(), 100 + i), 0);
    // All three blocks are queued at once, and the two sent ones fill the window of qs2.
    EXPECT_EQ(s.device->sendQ().Count(), 3);
    EXPECT_EQ(s.device->sendQ().freePlaces(), 0);
    ASSERT_TRUE(waitFor([&] { return s.sent.size() == 3; }));
    EXPECT_EQ(s.sent, (std::vector<Station::Sent>{{1, 100, 0, 2}, {2, 101, 0, 1}, {3, 102, 0, 0}}));
    // The exchange counts 303 bytes in, which is 100 + 101 + 102.
    EXPECT_NE(callState(id).find("data in 303"), std::string::npos) << callState(id);

    // The network sends two blocks; they arrive in order through the notify thread.
    isdnsim("data " + std::to_string(id) + " 0102A0");
    isdnsim("data " + std::to_string(id) + " 48656c6c6f");
    ASSERT_TRUE(waitFor([&] { return s.received.size() == 2; }));
    EXPECT_EQ(s.received[0].data, QByteArray("\x01\x02\xA0", 3));
    EXPECT_EQ(s.received[1].data, QByteArray("Hello"));
    EXPECT_NE(s.received[0].handle, s.received[1].handle);
    EXPECT_EQ(s.device->recvQ().Count(), 0);
    EXPECT_GT(s.device->receiveRate(), 0);

    // The application ends B3; the call stays.
    EXPECT_EQ(s.device->Disconnect(), 0);
    EXPECT_EQ(s.device->State(), csDisconnectPending);
    ASSERT_TRUE(waitFor([&] { return !s.b3Reasons.empty(); }));
    EXPECT_EQ(s.device->State(), csDisconnected);
    EXPECT_EQ(s.device->connectionID(), 0u);
    EXPECT_EQ(s.line->State(), csConnected);
    EXPECT_EQ(s.device->Disconnect(), kErrDeviceNotConnected);
    EXPECT_TRUE(s.errors.empty());
    // The log is detached before its file is read.
    s.device->setLog(nullptr);

    const QString trace = [&] {
        QFile f(log.Filename());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }();
    for (const char *line : {"Device1:        Added data block to queue: Handle: $01",
                             "Device1:        DoDataSent called, Handle: $03", "Device1:        Queue cleared.",
                             "Device1:        WaitForSync entered."})
        EXPECT_TRUE(trace.contains(QString::fromLatin1(line))) << line;
}

TEST_F(ISDNDeviceSimTest, LineDisconnectTakesB3DownFirst)
{
    Station s;
    const int id = s.connectedCall();
    isdnsim("b3 " + std::to_string(id));
    ASSERT_TRUE(waitFor([&] { return s.b3Connects == 1; }));
    // Device events are recorded as 3 and line events as 4, so order shows which one came first.
    std::vector<int> order;
    s.device->OnDisconnect = [&](IsdnDeviceBase &, uint16_t) { order.push_back(3); };
    s.line->OnDisconnect = [&](IsdnLineBase &, uint16_t) { order.push_back(4); };
    EXPECT_EQ(s.line->Disconnect(), 0);
    ASSERT_TRUE(waitFor([&] { return order.size() == 2; })) << callState(id);
    EXPECT_EQ(order, (std::vector<int>{3, 4}));
    EXPECT_EQ(s.device->State(), csDisconnected);
    EXPECT_EQ(s.line->State(), csDisconnected);
}

TEST_F(ISDNDeviceSimTest, LoadDataAsksForMoreAtTheThreshold)
{
    Station s;
    const int id = s.connectedCall();
    isdnsim("b3 " + std::to_string(id));
    ASSERT_TRUE(waitFor([&] { return s.b3Connects == 1; }));
    // The threshold is lowered first; setting a read-ahead of 4 while the threshold is still 6
    // would be refused.
    s.device->setLoadThreshold(2);
    s.device->setReadAhead(4);
    std::vector<int> loads;
    s.device->OnLoadData = [&](IsdnDeviceBase &, int count) { loads.push_back(count); };
    const uint8_t b[10] = {};
    // Four blocks fill the read-ahead of 4, so a fifth is refused with kErrSendQueueFull.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(s.device->sendBlock(b, 10), 0);
    EXPECT_EQ(s.device->sendBlock(b, 10), kErrSendQueueFull);
    ASSERT_TRUE(waitFor([&] { return s.sent.size() == 4; }));
    // As confirmations drain the queue, OnLoadData fires once, with a count of 2, when the queue
    // reaches the threshold of 2.
    EXPECT_EQ(loads, std::vector<int>{2});  // once, when two blocks were left
}

// A CONNECT_B3_IND on a line without devices is accepted and at once cleared.
TEST_F(ISDNDeviceSimTest, B3OfferWithoutDeviceIsAcceptedAndCleared)
{
    // Without a device, the B3 offer reaches no data handler; the manager reports an error and the
    // B3 connection is cleared.
    Station s(false);
    const int id = s.connectedCall();
    isdnsim("b3 " + std::to_string(id));
    ASSERT_TRUE(waitFor([&] { return !s.errors.empty(); }));
    EXPECT_EQ(s.errors.front().first, 506);
    // The wait ends once the exchange no longer reports the B3 connection, while the call itself
    // stays up.
    ASSERT_TRUE(waitFor([&] { return callState(id).find("b3 connected") == std::string::npos; }))
        << callState(id);
    EXPECT_EQ(s.line->State(), csConnected);
}

// A device freed while it is connected and data is still waiting for delivery.
TEST_F(ISDNDeviceSimTest, DeviceFreedWhileConnected)
{
    Station s;
    const int id = s.connectedCall();
    isdnsim("b3 " + std::to_string(id));
    ASSERT_TRUE(waitFor([&] { return s.b3Connects == 1; }));
    s.device->OnDataReceived = [&](IsdnDeviceBase &, const uint8_t *, uint16_t, uint16_t, uint16_t) {
        // The first delivered block frees the device from inside its own handler; the second block
        // must then find no device.
        s.device.reset();  // a handler may free its own device
    };
    isdnsim("data " + std::to_string(id) + " 01");
    isdnsim("data " + std::to_string(id) + " 02");
    ASSERT_TRUE(waitFor([&] { return !s.device; }));
    // Freeing the device removes it from its line.
    EXPECT_TRUE(s.line->Devices().empty());
    // Hanging up afterwards still takes the line to csDisconnected, so the line keeps working
    // after losing its device.
    isdnsim("hangup " + std::to_string(id));
    ASSERT_TRUE(waitFor([&] { return s.line->State() == csDisconnected; }));
}
