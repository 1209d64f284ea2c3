// The message thread's dispatch for messages the simulated exchange never
// sends (address 0, unknown commands, wrong subcommands, failing waits),
// driven through a small driver that queues what the test hands it and
// records what the layer puts.
#include "CapiTestEnvironment.h"
#include "capi/CapiMessage.h"
#include "capi/ISDNManager.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace capi;

namespace {

const char *const kFakePath = THREADFAKE_PATH;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new capitest::ThreadFakeEnvironment("capithread_test", kFakePath));

using capitest::forEachPut;
using capitest::g_fake;
using capitest::message;
using capitest::queue;
using capitest::waitFor;

struct Put {
    uint8_t command, subcommand;
    uint16_t number;
    uint32_t address;
    bool operator==(const Put &) const = default;
};

std::vector<Put> puts()
{
    std::vector<Put> out;
    forEachPut([&](const TCAPIMessage &m) { out.push_back({m.Command, m.Subcommand, m.MessageNumber, m.Address}); });
    return out;
}

struct ErrorRecord {
    uint16_t code1, code2;
    int conId;
    bool operator==(const ErrorRecord &) const = default;
};

class CapiThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fake.Reset();
        manager = std::make_unique<TISDNManager>();
        manager->OnError = [this](TCustomISDNManager &, uint16_t c1, uint16_t c2, int id) {
            errors.push_back({c1, c2, id});
        };
        manager->OnInfo = [this](TISDNManager &, uint16_t number, const QByteArray &) { infos.push_back(number); };
        manager->Loaded();
        ASSERT_TRUE(manager->Registered());
    }

    // Queues a marker the layer answers with a known response, and waits
    // for it: everything queued before has been handled by then.
    void drain()
    {
        queue(message(cmdDISCONNECT, subIND, 0x4242, 0x0F01));
        ASSERT_TRUE(waitFor([] {
            for (const Put &p : puts())
                if (p.number == 0x4242)
                    return true;
            return false;
        }));
    }
    std::vector<Put> putsBeforeMarker()
    {
        auto all = puts();
        all.pop_back();
        return all;
    }

    std::unique_ptr<TISDNManager> manager;
    std::vector<ErrorRecord> errors;
    std::vector<uint16_t> infos;
};

} // namespace

TEST_F(CapiThreadTest, DispatchOfUnusualMessages)
{
    struct Case {
        const char *name;
        TCAPIMessage in;
        std::vector<Put> answers;
        std::vector<ErrorRecord> errors;
        std::vector<uint16_t> infos;
    };
    TCAPIMessage infoAddr0 = message(cmdINFO, subIND, 7, 0);
    infoAddr0.InfoNumber = 0x28;
    TCAPIMessage infoCtrl = message(cmdINFO, subIND, 8, 1);
    infoCtrl.InfoNumber = 0x28;
    TCAPIMessage failedConf = message(cmdALERT, subCONF, 9, 0x0101);
    failedConf.Info = 0x2002;
    const Case cases[] = {
        {"INFO_IND with address 0: no response, no event", infoAddr0, {}, {}, {}},
        {"INFO_IND without a line goes to the manager", infoCtrl, {{cmdINFO, subRESP, 8, 1}}, {}, {0x28}},
        {"DISCONNECT_IND for a PLCI no line owns", message(cmdDISCONNECT, subIND, 10, 0x0201),
         {{cmdDISCONNECT, subRESP, 10, 0x0201}}, {}, {}},
        {"CONNECT_B3_IND without a device: accepted and dropped",
         message(cmdCONNECT_B3, subIND, 11, 0x010201),
         {{cmdCONNECT_B3, subRESP, 11, 0x010201}, {cmdDISCONNECT_B3, subREQ, 254, 0x010201}},
         {{506, 0, 0}}, {}},
        {"unknown indication", message(0x77, subIND, 12, 1), {}, {{514, 0x77, 0}}, {}},
        {"request from the driver", message(cmdINFO, subREQ, 13, 1), {}, {{602, subREQ, 0}}, {}},
        {"failed confirmation", failedConf, {}, {{520, 0x2002, 0x0101}}, {}},
        {"CONNECT_CONF for no line", message(cmdCONNECT, subCONF, 14, 0x0101), {},
         {{530, 0, 0x0101}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_fake.Reset();
        errors.clear();
        infos.clear();
        queue(c.in);
        drain();
        EXPECT_EQ(putsBeforeMarker(), c.answers);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(infos, c.infos);
    }
}

// A driver whose wait fails: the error event, then the thread ends; the
// manager still releases cleanly and can register again.
TEST_F(CapiThreadTest, WaitForSignalError)
{
    g_fake.FailWait(0x1108);
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, (std::vector<ErrorRecord>{{601, 0x1108, 0}}));
    ASSERT_TRUE(waitFor([&] { return manager->ThreadSignals().Ended(); }));

    // Messages are no longer processed.
    g_fake.FailWait(0);
    queue(message(cmdDISCONNECT, subIND, 20, 0x0201));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(puts().empty());

    EXPECT_EQ(manager->ReleaseApp(), 0u);
    EXPECT_FALSE(manager->Registered());
    g_fake.Reset();
    ASSERT_EQ(manager->RegisterApp(), 0u);
    drain();
    EXPECT_EQ(errors.size(), 1u);
}

// An exception from an event handler ends the thread, is reported, and
// never reaches the driver side.
TEST_F(CapiThreadTest, ExceptionInHandlerEndsThread)
{
    manager->OnInfo = [](TISDNManager &, uint16_t, const QByteArray &) { throw std::runtime_error("boom"); };
    TCAPIMessage info = message(cmdINFO, subIND, 30, 1);
    queue(info);
    ASSERT_TRUE(waitFor([&] { return manager->ThreadSignals().Ended(); }));
    EXPECT_EQ(manager->ReleaseApp(), 0u);
}
