#pragma once
// The gtest environments of the capi tests: a QCoreApplication for the whole
// run, a temporary directory holding the registry, and the registry's
// CAPI-Path pointing at the driver under test. SimEnvironment runs against
// the simulated exchange (control socket in the temporary directory);
// ThreadFakeEnvironment against the driver that queues what the test hands
// it and records what the layer puts.
#include "capi/CapiDriver.h"
#include "common/SimClient.h"
#include "common/WaitFor.h"
#include "capi/wire/CapiMessage.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace capitest {

using testcommon::pointCapiPathAt;
using testcommon::waitFor;

class CapiEnvironment : public ::testing::Environment {
public:
    // `program` is the name the QCoreApplication gets, `library` the CAPI-Path.
    CapiEnvironment(std::string program, QString library)
        : program_(std::move(program)), library_(std::move(library))
    {
    }

    void SetUp() override
    {
        argv_[0] = program_.data();
        app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        ASSERT_TRUE(dir_.isValid());
        ASSERT_NO_FATAL_FAILURE(beforeRegistry(dir_.path()));
        ASSERT_TRUE(pointCapiPathAt(dir_.path(), library_));
        ASSERT_NO_FATAL_FAILURE(afterRegistry());
    }

protected:
    // Run in SetUp around writing the registry; `dir` is the temporary directory.
    virtual void beforeRegistry(const QString &dir) { (void)dir; }
    virtual void afterRegistry() {}

private:
    std::string program_;
    QString library_;
    int argc_ = 1;
    char *argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir dir_;
};

// ---- against the simulated exchange

// The control socket of the simulated exchange, set by SimEnvironment.
inline std::string g_simSocket;

class SimEnvironment : public CapiEnvironment {
public:
    explicit SimEnvironment(std::string program,
                            QString library = QStringLiteral(VELMORA_APP_DIR "/libcapisim.so"))
        : CapiEnvironment(std::move(program), std::move(library))
    {
    }

protected:
    void beforeRegistry(const QString &dir) override
    {
        g_simSocket = (dir + QStringLiteral("/ctl/capisim.sock")).toStdString();
        qputenv("VELMORA_CAPISIM_SOCKET", QByteArray::fromStdString(g_simSocket));
        qunsetenv("VELMORA_CAPISIM_CONFIG");
        qunsetenv("VELMORA_CAPISIM_INSTALLED");
    }
};

// One command on the exchange's control socket; its reply lines.
inline std::string sim(const std::string &line) { return testcommon::simCommand(g_simSocket, line); }

inline std::string callState(int id) { return sim("state " + std::to_string(id)); }

// Waits until the exchange's state of call `id` contains `text`.
inline bool stateContains(int id, const std::string &text)
{
    return waitFor([&] { return callState(id).find(text) != std::string::npos; });
}

inline int bChannelsInUse() { return capi::CapiDriver::Instance().Controllers.Controller(1)->BChannelsInUse; }

// ---- against the queueing driver

// The queueing driver's steering functions.
struct ThreadFake {
    void (*Reset)() = nullptr;
    void (*Queue)(const uint8_t *) = nullptr;
    void (*FailWait)(uint32_t) = nullptr;
    void (*FailPut)(uint8_t command, uint8_t subcommand, uint32_t info) = nullptr;
    void (*FailGet)(uint32_t info) = nullptr;
    size_t (*PutCount)() = nullptr;
    size_t (*Put)(size_t, uint8_t *, size_t) = nullptr;
    void (*OfferSignalFd)(int) = nullptr;
};

// Filled by ThreadFakeEnvironment.
inline ThreadFake g_fake;

class ThreadFakeEnvironment : public CapiEnvironment {
public:
    ThreadFakeEnvironment(std::string program, const char *library)
        : CapiEnvironment(std::move(program), QString::fromUtf8(library)), path_(library)
    {
    }

protected:
    void afterRegistry() override
    {
        // The layer loads the same library; this handle reaches its steering functions.
        void *h = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        g_fake.Reset = reinterpret_cast<decltype(g_fake.Reset)>(dlsym(h, "ThreadFake_Reset"));
        g_fake.Queue = reinterpret_cast<decltype(g_fake.Queue)>(dlsym(h, "ThreadFake_Queue"));
        g_fake.FailWait = reinterpret_cast<decltype(g_fake.FailWait)>(dlsym(h, "ThreadFake_FailWait"));
        g_fake.FailPut = reinterpret_cast<decltype(g_fake.FailPut)>(dlsym(h, "ThreadFake_FailPut"));
        g_fake.FailGet = reinterpret_cast<decltype(g_fake.FailGet)>(dlsym(h, "ThreadFake_FailGet"));
        g_fake.PutCount = reinterpret_cast<decltype(g_fake.PutCount)>(dlsym(h, "ThreadFake_PutCount"));
        g_fake.Put = reinterpret_cast<decltype(g_fake.Put)>(dlsym(h, "ThreadFake_Put"));
        g_fake.OfferSignalFd = reinterpret_cast<decltype(g_fake.OfferSignalFd)>(dlsym(h, "ThreadFake_OfferSignalFd"));
        ASSERT_TRUE(g_fake.Reset && g_fake.Queue && g_fake.FailWait && g_fake.FailPut && g_fake.FailGet && g_fake.PutCount && g_fake.Put
                    && g_fake.OfferSignalFd);
    }

private:
    std::string path_;
};

// Calls `f` with each message the layer has put so far, decoded, leaving out
// those cut short and the manager's own LISTEN_REQs (listen and release
// wake-up). `m`'s struct pointers last only for the call.
inline void forEachPut(const std::function<void(const capi::CapiMessage &m)> &f)
{
    uint8_t buffer[2048];
    for (size_t i = 0; i < g_fake.PutCount(); ++i) {
        const size_t n = g_fake.Put(i, buffer, sizeof buffer);
        capi::CapiMessage m{};
        if (capi::DecodeMessage(buffer, n, m) == capi::DecodeResult::TooShort || m.Command == capi::cmdLISTEN)
            continue;
        f(m);
    }
}

// Hands `m` (as application 1) to the queueing driver.
inline void queue(capi::CapiMessage m)
{
    m.ApplID = 1;
    uint8_t buffer[2048];
    ASSERT_GT(capi::EncodeMessage(m, buffer, sizeof buffer), 0u);
    g_fake.Queue(buffer);
}

inline capi::CapiMessage message(uint8_t command, uint8_t subcommand, uint16_t number, uint32_t address)
{
    capi::CapiMessage m{};
    m.Clear();
    m.Command = command;
    m.Subcommand = subcommand;
    m.MessageNumber = number;
    m.Address = address;
    return m;
}

} // namespace capitest
