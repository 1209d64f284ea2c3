// Driver binding: loading a driver library, the controller table from its
// profiles, registration, and the bytes the request operations put. The
// drivers are small fake libraries built next to this test.
#include "capi/CapiBinding.h"
#include "capi/CapiDriver.h"
#include "capi/IsdnManagerBase.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <QCoreApplication>

#include <cstdlib>
#include <dlfcn.h>
#include <thread>

using namespace capi;

namespace {

// Tests the CAPI driver binding against small fake driver libraries. Each library is loaded twice:
// once by the code under test through a path stored in a temporary registry directory, and once
// directly with dlopen so the test can steer it. Because dlopen of an already loaded path returns
// that same library, the test and the binding act on one shared fake state: profiles, call results
// and the messages that were put. Every fixture test unloads the process-wide CapiDriver singleton
// in SetUp and TearDown, so loaded drivers and controller tables never carry over between tests.
// The cases cover loading and its failure handlers, the controller table, registration and
// release, the message thread, and the exact bytes of each request.
const QString kFakeDir = QStringLiteral(FAKECAPI_DIR);
// Builds the fake's file name from a short name, e.g. "fakecapi" gives kFakeDir +
// "/libfakecapi.so", the same path that is written to the registry and passed to dlopen.
QString fakePath(const char *name) { return kFakeDir + QStringLiteral("/lib%1.so").arg(QLatin1String(name)); }

// Spaces are stripped before decoding, so expected messages can be grouped by field: "1200 0300"
// becomes the four bytes 12 00 03 00.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A 64-byte profile: controller count, B channels, options, B1-B3 support.
struct Profile {
    // Bytes past offset 19 stay zero, and so does every field the constructor is not given.
    uint8_t bytes[64] = {};
    Profile(uint16_t controllers, uint16_t bChannels, uint32_t global = 0, uint32_t b1 = 0, uint32_t b2 = 0,
            uint32_t b3 = 0)
    {
        // Stores values little-endian: put16(2, 30) writes bytes[2] = 0x1E and bytes[3] = 0.
        auto put16 = [&](int at, uint16_t v) { bytes[at] = v & 0xFF, bytes[at + 1] = v >> 8; };
        // Stores the least significant byte first: 0x90 becomes 90 00 00 00 at the given offset.
        auto put32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put16(0, controllers);
        put16(2, bChannels);
        put32(4, global);
        put32(8, b1);
        put32(12, b2);
        put32(16, b3);
    }
};

// Steering functions of the loaded fake driver.
struct FakeControl {
    void *handle = nullptr;
    void (*Reset)() = nullptr;
    void (*SetProfile)(uint32_t, const uint8_t *) = nullptr;
    void (*SetResults)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    void (*AnswerRequests)(bool) = nullptr;
    void (*RegisterArgs)(uint32_t *) = nullptr;
    size_t (*PutCount)() = nullptr;
    size_t (*PutMessage)(size_t, uint8_t *, size_t) = nullptr;
    void (*Queue)(const uint8_t *) = nullptr;

    // RTLD_NOW resolves every symbol at open time. If the open fails, all function pointers stay
    // null and useFake reports the dlerror text.
    explicit FakeControl(const QString &path)
    {
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        Reset = reinterpret_cast<decltype(Reset)>(dlsym(handle, "FakeCapi_Reset"));
        SetProfile = reinterpret_cast<decltype(SetProfile)>(dlsym(handle, "FakeCapi_SetProfile"));
        SetResults = reinterpret_cast<decltype(SetResults)>(dlsym(handle, "FakeCapi_SetResults"));
        AnswerRequests = reinterpret_cast<decltype(AnswerRequests)>(dlsym(handle, "FakeCapi_AnswerRequests"));
        RegisterArgs = reinterpret_cast<decltype(RegisterArgs)>(dlsym(handle, "FakeCapi_RegisterArgs"));
        PutCount = reinterpret_cast<decltype(PutCount)>(dlsym(handle, "FakeCapi_PutCount"));
        PutMessage = reinterpret_cast<decltype(PutMessage)>(dlsym(handle, "FakeCapi_PutMessage"));
        Queue = reinterpret_cast<decltype(Queue)>(dlsym(handle, "FakeCapi_Queue"));
        // Runs on every construction, so each test starts the fake from the state that Reset sets.
        Reset();
    }
    // This dlclose drops only the reference taken by this constructor.
    ~FakeControl()
    {
        if (handle)
            dlclose(handle);
    }
    // Copying is forbidden because each copy would dlclose the same handle in its destructor.
    FakeControl(const FakeControl &) = delete;
    FakeControl &operator=(const FakeControl &) = delete;

    // Slot 0 gets a profile that carries only the number of profiles given, and slots 1..n get the
    // controllers in order. For example, setProfiles({Profile(1, 2)}) sets slot 0 to count 1 and
    // slot 1 to one controller with two B channels.
    void setProfiles(std::initializer_list<Profile> controllers)
    {
        SetProfile(0, Profile(static_cast<uint16_t>(controllers.size()), 0).bytes);
        uint32_t n = 1;
        for (const auto &p : controllers)
            SetProfile(n++, p.bytes);
    }
    // Copies the message recorded at index into a 2048-byte buffer. PutMessage returns the number
    // of bytes written, and the QByteArray keeps only those bytes.
    QByteArray put(size_t index) const
    {
        uint8_t buffer[2048];
        const size_t size = PutMessage(index, buffer, sizeof buffer);
        return QByteArray(reinterpret_cast<const char *>(buffer), static_cast<qsizetype>(size));
    }
};

// One OnError call. The defaulted == lets whole vectors of records be compared in EXPECT_EQ.
struct ErrorRecord {
    uint16_t code1, code2;
    int conId;
    bool operator==(const ErrorRecord &) const = default;
};

class TestManager : public IsdnManagerBase {
public:
    TestManager()
    {
        // Every reported error is recorded in order as (code1, code2, connection id), so tests can
        // check both the codes and how many errors were reported.
        OnError = [this](IsdnManagerBase &, uint16_t c1, uint16_t c2, int id) { errors.push_back({c1, c2, id}); };
    }
    std::vector<ErrorRecord> errors;
    int terminations = 0;

protected:
    // Counts termination requests instead of ending the process, so the AutoTerminate path can be
    // checked.
    void terminateApplication() override { ++terminations; }
};

class CapiBindingTest : public ::testing::Test {
protected:
    // The registry is redirected to the temporary directory through the environment. The singleton
    // driver survives between tests, so it is unloaded here; otherwise loadCAPI would reuse the
    // driver left by an earlier test, as SecondManagerSharesTheLoadedDriver shows.
    void SetUp() override
    {
        ASSERT_TRUE(registryDir.isValid());
        qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(registryDir.path()));
        CapiDriver::Instance().Unload();
    }
    void TearDown() override
    {
        fake.reset();
        CapiDriver::Instance().Unload();
        qunsetenv("VELMORA_REGISTRY_DIR");
    }

    // Writes the driver path as value "CAPI-Path" under key + "\Path". An ASSERT inside a helper
    // returns only from the helper: the test is marked failed but keeps running.
    static void setDriverPath(const QString &path, const QString &key = QStringLiteral("Software\\Capora"))
    {
        platform::RegistryKey k;
        ASSERT_TRUE(k.open(platform::RootKey::CurrentUser, key + QStringLiteral("\\Path"), true));
        k.writeString(QStringLiteral("CAPI-Path"), path);
    }
    // Returns an empty string when the key cannot be opened, which lets tests check that a key was
    // never written.
    static QString driverPath(const QString &key = QStringLiteral("Software\\Capora"))
    {
        platform::RegistryKey k;
        if (!k.open(platform::RootKey::CurrentUser, key + QStringLiteral("\\Path"), false))
            return {};
        return k.readString(QStringLiteral("CAPI-Path"));
    }

    // Points the registry at a fake driver and opens its steering functions.
    FakeControl &useFake(const char *name = "fakecapi")
    {
        // The registry gets exactly the path that is dlopened below, so loadCAPI and the steering
        // functions reach the same library.
        setDriverPath(fakePath(name));
        fake = std::make_unique<FakeControl>(fakePath(name));
        EXPECT_NE(fake->handle, nullptr) << dlerror();
        return *fake;
    }

    QTemporaryDir registryDir;
    std::unique_ptr<FakeControl> fake;
};

// ---------------------------------------------------------------- loading

TEST_F(CapiBindingTest, DefaultPathIsTheSystemLibraryFolder)
{
    // Only the prefix and file name are fixed. The "//" check catches a separator added twice when
    // the path is joined.
    const QString path = DefaultCapiPath();
    EXPECT_TRUE(path.startsWith(QStringLiteral("/usr/lib/"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/capi2032.so"))) << path.toStdString();
    EXPECT_FALSE(path.contains(QStringLiteral("//")));
}

TEST_F(CapiBindingTest, MissingDriverFailsSilentlyWithoutHandler)
{
    struct Case {
        const char *what;
        QString path;
    };
    // Three failure kinds are checked: a missing file, a file that is not a library, and a library
    // without the CAPI_REGISTER export.
    const Case cases[] = {
        {"no such file", registryDir.filePath(QStringLiteral("nothing.so"))},
        {"not a library", QStringLiteral(VELMORA_SOURCE_DIR "/CMakeLists.txt")},
        {"lacks CAPI_REGISTER", fakePath("fakecapi_noregister")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setDriverPath(c.path);
        // Collects the message boxes shown while it lives. None are expected here, because no
        // OnCapiNotFound handler is set and AutoTerminate is off.
        platform::RecordingMessages boxes;
        TestManager m;
        EXPECT_FALSE(m.loadCAPI());
        EXPECT_FALSE(m.Installed());
        EXPECT_FALSE(CapiDriver::Instance().Loaded);
        EXPECT_FALSE(CapiDriver::Instance().libraryLoaded());
        EXPECT_TRUE(boxes.records().empty());
        EXPECT_TRUE(m.errors.empty());
        EXPECT_EQ(m.terminations, 0);
        // A failed load never rewrites the remembered path.
        EXPECT_EQ(driverPath(), c.path);
        // Nothing is loaded: driver calls answer "not installed" instead of crashing.
        uint8_t msg[] = {8, 0, 1, 0, 5, 0x80, 1, 0};
        // With no library loaded, the binding answers kMessageCapiNotInstalled to Put and
        // kErrNotInstalled to registration instead of calling through null entry points.
        EXPECT_EQ(m.Capi().Put(msg), capi20abi::kMessageCapiNotInstalled);
        EXPECT_EQ(m.RegisterApp(), kErrNotInstalled);
    }
}

TEST_F(CapiBindingTest, CapiNotFoundHandlerCanRetryWithAnotherPath)
{
    const QString missing = registryDir.filePath(QStringLiteral("missing.so"));
    setDriverPath(missing);
    TestManager m;
    std::vector<QString> seenPaths;
    std::vector<uint16_t> seenErrors;
    // The handler gets the error, the path that failed (by reference) and retry, which is false on
    // entry. Trace: missing.so fails, so the path is set to the library without CAPI_REGISTER and
    // retry is asked for. That load fails with the same kErrDriverNotFound, so the path is set to
    // fakecapi. The third attempt succeeds, so the handler runs exactly twice.
    m.OnCapiNotFound = [&](IsdnManagerBase &, uint16_t error, QString &path, bool &retry) {
        EXPECT_FALSE(retry);
        seenErrors.push_back(error);
        seenPaths.push_back(path);
        // First a second wrong guess, then the right library.
        path = seenPaths.size() == 1 ? fakePath("fakecapi_noregister") : fakePath("fakecapi");
        retry = true;
    };
    EXPECT_TRUE(m.loadCAPI());
    EXPECT_EQ(seenErrors, (std::vector<uint16_t>{kErrDriverNotFound, kErrDriverNotFound}));
    EXPECT_EQ(seenPaths, (std::vector<QString>{missing, fakePath("fakecapi_noregister")}));
    EXPECT_TRUE(m.Installed());
    // The path that worked is remembered.
    EXPECT_EQ(driverPath(), fakePath("fakecapi"));
}

TEST_F(CapiBindingTest, CapiNotFoundHandlerWithoutRetryStops)
{
    setDriverPath(registryDir.filePath(QStringLiteral("missing.so")));
    TestManager m;
    int calls = 0;
    // Changing the path does nothing without retry: loadCAPI gives up after this single call.
    m.OnCapiNotFound = [&](IsdnManagerBase &, uint16_t, QString &path, bool &) {
        ++calls;
        path = fakePath("fakecapi"); // changed, but no retry asked for
    };
    EXPECT_FALSE(m.loadCAPI());
    EXPECT_EQ(calls, 1);
}

TEST_F(CapiBindingTest, AutoTerminateShowsTheMessageAndEndsTheApplication)
{
    setDriverPath(registryDir.filePath(QStringLiteral("missing.so")));
    platform::RecordingMessages boxes;
    TestManager m;
    m.AutoTerminate = true;
    bool handlerRan = false;
    // With AutoTerminate set, the error box and terminateApplication take the place of the
    // handler, which must never run.
    m.OnCapiNotFound = [&](IsdnManagerBase &, uint16_t, QString &, bool &) { handlerRan = true; };
    EXPECT_FALSE(m.loadCAPI());
    ASSERT_EQ(boxes.records().size(), 1u);
    EXPECT_EQ(boxes.records()[0].kind, platform::MessageKind::Error);
    EXPECT_EQ(boxes.records()[0].text,
              QStringLiteral("No CAPI driver (capi2032.dll) found! Program will be terminated."));
    EXPECT_EQ(boxes.records()[0].caption, QCoreApplication::applicationName() + QStringLiteral(" - ISDN error"));
    EXPECT_EQ(m.terminations, 1);
    EXPECT_FALSE(handlerRan);
}

// The manager's RegistryKey replaces the default key both for reading the path and for writing it
// back.
TEST_F(CapiBindingTest, LoadUsesTheManagersRegistryKeyAndWritesThePathBack)
{
    const QString key = QStringLiteral("Software\\Other");
    setDriverPath(fakePath("fakecapi"), key);
    TestManager m;
    m.RegistryKey = key;
    ASSERT_TRUE(m.loadCAPI());
    EXPECT_EQ(driverPath(key), fakePath("fakecapi"));
    EXPECT_EQ(driverPath(), QString()); // the default key stays untouched
}

TEST_F(CapiBindingTest, DriverNotInstalledStaysLoadedButRegistrationReports400)
{
    // This fake loads and resolves its exports but reports the driver as not installed. loadCAPI
    // still succeeds and the driver stays Loaded.
    FakeControl &f = useFake("fakecapi_notinstalled");
    f.setProfiles({Profile(1, 2)});
    TestManager m;
    ASSERT_TRUE(m.loadCAPI());
    EXPECT_FALSE(m.Installed());
    EXPECT_TRUE(CapiDriver::Instance().Loaded);
    EXPECT_EQ(m.RegisterApp(), kErrNotInstalled);
    // Registration reports error 400 through OnError as well as returning kErrNotInstalled.
    EXPECT_EQ(m.errors, (std::vector<ErrorRecord>{{400, 0, 0}}));
    EXPECT_FALSE(m.Registered());
    uint32_t args[4];
    f.RegisterArgs(args);
    // RegisterArgs returns the arguments of the last CAPI_REGISTER call. Its third argument is 7
    // after any real call, so 0 means no call since Reset.
    EXPECT_EQ(args[2], 0u) << "CAPI_REGISTER must not be called";
}

// ------------------------------------------------------ controller table

TEST_F(CapiBindingTest, OneControllerGivesTheRegistrationFigures)
{
    FakeControl &f = useFake();
    f.setProfiles({Profile(1, 2)});
    // The arguments are, in order: register result, application id to hand out, release result and
    // put result, as the later tests use them.
    f.SetResults(0, 0x42, 0, 0);
    TestManager m;
    ASSERT_TRUE(m.loadCAPI());
    auto &d = CapiDriver::Instance();
    EXPECT_EQ(d.Controllers.Count(), 1);
    EXPECT_EQ(d.Controllers.totalBChannels(), 2);
    // 9216 = 1 controller × 8 × 1024 + 1024, the same form as the 3 × 4 × 1024 + 1024 expected
    // below. Here 8 is the logical connection figure passed as args[1].
    EXPECT_EQ(d.MessageBufferSize, 9216u);

    EXPECT_EQ(m.RegisterApp(), 0u);
    uint32_t args[4];
    f.RegisterArgs(args);
    // The CAPI_REGISTER arguments follow the CAPI 2.0 order: message buffer size, maximum logical
    // connections, maximum B3 data blocks and maximum B3 block length.
    EXPECT_EQ(args[0], 9216u);
    EXPECT_EQ(args[1], 8u);
    EXPECT_EQ(args[2], 7u);
    EXPECT_EQ(args[3], 2048u);
    EXPECT_TRUE(m.Registered());
    EXPECT_EQ(m.ApplId(), 0x42);
    EXPECT_EQ(m.Capi().ApplId, 0x42);
    EXPECT_TRUE(m.errors.empty());
    // No supplementary services, no interconnect: no queries.
    EXPECT_EQ(f.PutCount(), 0u);
}

TEST_F(CapiBindingTest, SeveralControllersAreReadInOrderWithTheirCapabilities)
{
    FakeControl &f = useFake();
    // Each mask is cut to its field's width: global 0xFFFF0008 keeps 0x08, B1 0xFFFFFE10 keeps
    // 0x010, and B2 0xFFFFF000 and B3 0xFFFFFF80 keep nothing. The capability flags come from
    // single bits of the cut masks.
    f.setProfiles({
        // DTMF (global bit 3), fax (B1 bit 4), masks cut to their bit ranges
        Profile(3, 2, 0xFFFF0008, 0xFFFFFE10, 0xFFFFF000, 0xFFFFFF80),
        // interconnect (global 7), supplementary (4), compression (B2 8), fax ext (B3 5)
        Profile(3, 30, 0x90, 0x0, 0x100, 0x20),
        Profile(3, 0),
    });
    TestManager m;
    m.MaxLogConns = 4;
    ASSERT_TRUE(m.loadCAPI());
    auto &t = CapiDriver::Instance().Controllers;
    ASSERT_EQ(t.Count(), 3);
    EXPECT_EQ(t.totalBChannels(), 32);
    // 3 controllers × MaxLogConns 4 × 1024 + 1024 = 13312 bytes.
    EXPECT_EQ(CapiDriver::Instance().MessageBufferSize, 3u * 4 * 1024 + 1024);

    // Controller numbers start at 1, so numbers 0 and 4 below return nullptr.
    const IsdnController &a = *t.Controller(1);
    EXPECT_EQ(a.Number, 1);
    EXPECT_EQ(a.BChannels, 2);
    EXPECT_EQ(a.GlobalOptions, 0x08);
    EXPECT_EQ(a.B1Protocols, 0x010);
    EXPECT_EQ(a.B2Protocols, 0x000);
    EXPECT_EQ(a.B3Protocols, 0x00);
    EXPECT_TRUE(a.DTMF);
    EXPECT_TRUE(a.Fax);
    EXPECT_FALSE(a.FaxExtended || a.Compression || a.Interconnect || a.hasSupplementaryServices());

    const IsdnController &b = *t.Controller(2);
    EXPECT_EQ(b.Number, 2);
    EXPECT_EQ(b.BChannels, 30);
    EXPECT_TRUE(b.Interconnect && b.hasSupplementaryServices() && b.Compression && b.FaxExtended);
    EXPECT_FALSE(b.DTMF || b.Fax);
    EXPECT_EQ(b.BChannelsInUse, 0);
    EXPECT_EQ(t.Controller(3)->BChannels, 0);
    EXPECT_EQ(t.Controller(4), nullptr);
    EXPECT_EQ(t.Controller(0), nullptr);
}

TEST_F(CapiBindingTest, SecondManagerSharesTheLoadedDriver)
{
    FakeControl &f = useFake();
    f.setProfiles({Profile(1, 2)});
    TestManager first;
    ASSERT_TRUE(first.loadCAPI());

    // Neither the registry nor the profiles are read again.
    setDriverPath(registryDir.filePath(QStringLiteral("elsewhere.so")));
    // The singleton is already loaded, so the changed registry path and these new profiles are
    // ignored. The table keeps one controller, and the buffer keeps the first load's 9216 even
    // though MaxLogConns is 30 here.
    f.setProfiles({Profile(2, 8), Profile(2, 8)});
    TestManager second;
    second.MaxLogConns = 30;
    ASSERT_TRUE(second.loadCAPI());
    EXPECT_TRUE(second.Installed());
    EXPECT_EQ(CapiDriver::Instance().Controllers.Count(), 1);
    EXPECT_EQ(CapiDriver::Instance().MessageBufferSize, 9216u);

    // Separate application ids.
    f.SetResults(0, 1, 0, 0);
    EXPECT_EQ(first.RegisterApp(), 0u);
    f.SetResults(0, 2, 0, 0);
    EXPECT_EQ(second.RegisterApp(), 0u);
    EXPECT_EQ(first.ApplId(), 1);
    EXPECT_EQ(second.ApplId(), 2);
}

TEST(ControllerTable, FindAllocateAndFreeBChannels)
{
    IsdnControllers t;
    const uint8_t zero[64] = {};
    auto make = [&](int number, uint16_t channels) {
        uint8_t p[64];
        std::copy(std::begin(zero), std::end(zero), p);
        // Only the low byte of the B channel count is set; the counts used here fit in it.
        p[2] = static_cast<uint8_t>(channels);
        return IsdnController::fromProfile(number, p);
    };
    t.Add(make(1, 2));
    t.Add(make(2, 1));

    struct Step {
        const char *op;
        int arg;
        int expected;
        int inUse1, inUse2; // counters afterwards
    };
    // find(0) looks for any controller with a free channel, and find(n) checks controller n; both
    // return the controller number or -1. alloc and free return 0 on success, 100 for an unknown
    // controller, 101 when every channel is in use and 102 when none is. Trace: two allocs fill
    // controller 1, so find(1) gives -1 and find(0) moves on to 2.
    const Step steps[] = {
        {"find", 0, 1, 0, 0},   {"find", 2, 2, 0, 0},   {"find", 3, -1, 0, 0},  {"find", -1, -1, 0, 0},
        {"alloc", 1, 0, 1, 0},  {"alloc", 1, 0, 2, 0},  {"alloc", 1, 101, 2, 0}, // third on a 2-channel controller
        {"find", 1, -1, 2, 0},  {"find", 0, 2, 2, 0},   {"alloc", 2, 0, 2, 1},  {"find", 0, -1, 2, 1},
        {"alloc", 3, 100, 2, 1}, {"alloc", 0, 100, 2, 1}, {"alloc", -5, 100, 2, 1},
        {"free", 2, 0, 2, 0},   {"free", 2, 102, 2, 0}, {"free", 3, 100, 2, 0}, {"free", 0, 100, 2, 0},
        {"free", 1, 0, 1, 0},   {"find", 0, 1, 1, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.op) + " " + std::to_string(s.arg));
        const std::string op = s.op;
        const int result = op == "find" ? t.findFreeController(s.arg)
            : op == "alloc"             ? t.allocController(s.arg)
                                        : t.freeController(s.arg);
        EXPECT_EQ(result, s.expected);
        // Both counters are expected to move together on every step, failed ones included.
        EXPECT_EQ(t.Controller(1)->BChannelsInUse, s.inUse1);
        EXPECT_EQ(t.Controller(1)->ChannelsInUse, s.inUse1);
        EXPECT_EQ(t.Controller(2)->BChannelsInUse, s.inUse2);
        EXPECT_EQ(t.Controller(2)->ChannelsInUse, s.inUse2);
    }
}

// ---------------------------------------------------------- registration

TEST_F(CapiBindingTest, RegistrationAndReleaseResults)
{
    struct Case {
        const char *what;
        bool controllers;
        uint32_t registerResult, releaseResult;
        uint32_t expectedRegister, expectedRelease;
        std::vector<ErrorRecord> errors;
    };
    // The OnError codes are 401 for no controller, 402 for a refused registration and 403 for a
    // refused release; the latter two carry the driver's result as code2.
    const Case cases[] = {
        {"all fine", true, 0, 0, 0, 0, {}},
        {"no controller", false, 0, 0, kErrNoController, 0, {{401, 0, 0}}},
        {"register refused", true, 0x1001, 0, 0x1001, 0, {{402, 0x1001, 0}}},
        {"release refused", true, 0, 0x1101, 0, 0x1101, {{403, 0x1101, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own profiles, and the singleton would otherwise keep the previous
        // case's table.
        CapiDriver::Instance().Unload();
        FakeControl &f = useFake();
        if (c.controllers)
            f.setProfiles({Profile(1, 2)});
        f.SetResults(c.registerResult, 7, c.releaseResult, 0);
        TestManager m;
        ASSERT_TRUE(m.loadCAPI());
        EXPECT_EQ(m.RegisterApp(), c.expectedRegister);
        const bool registered = c.expectedRegister == 0;
        EXPECT_EQ(m.Registered(), registered);
        // The application id reads 0 whenever registration failed.
        EXPECT_EQ(m.ApplId(), registered ? 7 : 0);
        EXPECT_EQ(m.releaseApp(), c.expectedRelease);
        // A refused release still leaves the application unregistered.
        EXPECT_FALSE(m.Registered());
        EXPECT_EQ(m.errors, c.errors);
        // A second release of an unregistered application does nothing.
        m.errors.clear();
        EXPECT_EQ(m.releaseApp(), 0u);
        EXPECT_TRUE(m.errors.empty());
    }
}

TEST_F(CapiBindingTest, RegistrationQueriesSupplementaryServicesThenInterconnect)
{
    FakeControl &f = useFake();
    // Global bit 4 (0x10) asks for a supplementary services query and bit 7 (0x80) for an
    // interconnect query. Controller 3 has both bits set.
    f.setProfiles({Profile(3, 2, 0x80), Profile(3, 2, 0x10), Profile(3, 2, 0x90)});
    f.SetResults(0, 3, 0, 0);
    // The message number counter is set so that the first query gets 0x21.
    CapiDriver::Instance().MessageNumbers.Reset(0x20);
    TestManager m;
    ASSERT_TRUE(m.loadCAPI());
    ASSERT_EQ(m.RegisterApp(), 0u);
    ASSERT_EQ(f.PutCount(), 4u);
    // FACILITY_REQ: length 18, appl 3, message number, controller, selector, 03 00 00 00
    EXPECT_EQ(f.put(0), hex("1200 0300 8080 2100 02000000 0300 03000000"));
    EXPECT_EQ(f.put(1), hex("1200 0300 8080 2200 03000000 0300 03000000"));
    EXPECT_EQ(f.put(2), hex("1200 0300 8080 2300 01000000 0500 03000000"));
    EXPECT_EQ(f.put(3), hex("1200 0300 8080 2400 03000000 0500 03000000"));
}

TEST_F(CapiBindingTest, RegisteringTwiceReleasesTheFirstApplication)
{
    FakeControl &f = useFake();
    f.setProfiles({Profile(1, 2)});
    f.AnswerRequests(true);
    TestManager m;
    ASSERT_TRUE(m.loadCAPI());
    f.SetResults(0, 1, 0, 0);
    ASSERT_EQ(m.RegisterApp(), 0u);
    // The id given out next is 2, and the release of application 1 is refused with 0x1101.
    f.SetResults(0, 2, 0x1101, 0);
    // The refused release of the first application is still reported.
    EXPECT_EQ(m.RegisterApp(), 0u);
    EXPECT_EQ(m.ApplId(), 2);
    EXPECT_EQ(m.errors, (std::vector<ErrorRecord>{{403, 0x1101, 0}}));
}

// A manager with a minimal message thread on the fake's wait for signal,
// enough to see registration and release wait for it and wake it.
class ThreadedManager : public TestManager {
public:
    // The thread must be joined before its std::thread member is destroyed, since destroying a
    // joinable std::thread calls std::terminate. releaseApp is what joins it.
    ~ThreadedManager() override { releaseApp(); }
    std::atomic<bool> terminated{false};
    std::atomic<int> received{0};

protected:
    // The loop marks itself in-wait around WaitForSignal, so release can tell the thread is
    // blocked. A nonzero wait result ends the loop, each successful Receive is counted, and
    // setEnded is signalled last.
    bool startMessageThread() override
    {
        terminated = false;
        // The thread uses its own binding, which therefore needs the manager's application id
        // copied in before it starts.
        capi.ApplId = ApplId();
        thread = std::thread([this] {
            while (!terminated) {
                threadSignals().setInWait(true);
                const uint32_t r = capi.WaitForSignal();
                threadSignals().setInWait(false);
                if (r != 0)
                    break;
                if (capi.Receive() == 0)
                    ++received;
            }
            threadSignals().setEnded();
        });
        return true;
    }
    // The flag is only checked between waits, so release must also wake the blocked WaitForSignal.
    void requestThreadTerminate() override { terminated = true; }
    void freeMessageThread() override { thread.join(); }

private:
    CapiBinding capi;
    std::thread thread;
};

TEST_F(CapiBindingTest, ReleaseWakesTheThreadAndWaitsForItsEnd)
{
    struct Case {
        const char *what;
        uint32_t putResult;
        int messagesReceived;
    };
    // When the wake-up put succeeds, the fake answers it with a LISTEN_CONF that the thread
    // receives before it sees the flag. When the put returns kQueueFull, nothing arrives and the
    // wait ends through the release.
    const Case cases[] = {
        {"woken by the LISTEN_CONF", 0, 1},
        {"wake-up refused: released instead", capi20abi::kQueueFull, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CapiDriver::Instance().Unload();
        FakeControl &f = useFake();
        f.setProfiles({Profile(1, 2)});
        f.AnswerRequests(true);
        ThreadedManager m;
        ASSERT_TRUE(m.loadCAPI());
        ASSERT_EQ(m.RegisterApp(), 0u);
        // The thread may not have reached the wait yet, or may already be done, so either state is
        // accepted.
        EXPECT_TRUE(m.threadSignals().InWait() || m.threadSignals().Ended());
        f.SetResults(0, 1, 0, c.putResult);
        EXPECT_EQ(m.releaseApp(), 0u);
        EXPECT_TRUE(m.threadSignals().Ended());
        EXPECT_EQ(m.received, c.messagesReceived);
        // The wake-up: LISTEN_REQ, message number 0, controller 1, all masks 0.
        ASSERT_EQ(f.PutCount(), 1u);
        // 0x1A = 26 bytes, application 1, 0580 is LISTEN with REQ, message number 0, controller 1,
        // and the two trailing empty structs.
        EXPECT_EQ(f.put(0), hex("1A00 0100 0580 0000 01000000 00000000 00000000 00000000 00 00"));
        EXPECT_TRUE(m.errors.empty());
    }
}

// --------------------------------------------------------- driver calls

TEST_F(CapiBindingTest, DriverInformationTexts)
{
    useFake();
    TestManager m;
    ASSERT_TRUE(m.loadCAPI());
    // Unterminated buffers are read up to their size only.
    EXPECT_EQ(m.Capi().Manufacturer(), QStringLiteral("Fake") + QString(60, QLatin1Char('M')));
    EXPECT_EQ(m.Capi().SerialNumber(), QStringLiteral("12345678"));
    QString capiVersion, manufacturerVersion;
    m.Capi().Version(capiVersion, manufacturerVersion);
    EXPECT_EQ(capiVersion, QStringLiteral("2.0"));
    EXPECT_EQ(manufacturerVersion, QStringLiteral("35.26 (2.31-10)"));
}

TEST_F(CapiBindingTest, ReceiveCopiesAndDecodesTheDriversMessage)
{
    FakeControl &f = useFake();
    TestManager m;
    ASSERT_TRUE(m.loadCAPI());
    EXPECT_EQ(m.Capi().Receive(), capi20abi::kQueueEmpty);
    // 14 bytes, application 1, 0482 is DISCONNECT with IND, message number 7, PLCI 0x101. The
    // reason bytes 90 34 are read little-endian as 0x3490.
    const QByteArray disconnectInd = hex("0E00 0100 0482 0700 01010000 9034");
    f.Queue(reinterpret_cast<const uint8_t *>(disconnectInd.constData()));
    ASSERT_EQ(m.Capi().Receive(), 0u);
    EXPECT_EQ(m.Capi().Msg.Command, cmdDISCONNECT);
    EXPECT_EQ(m.Capi().Msg.Subcommand, subIND);
    EXPECT_EQ(m.Capi().Msg.MessageNumber, 7);
    EXPECT_EQ(m.Capi().Msg.Address, 0x101u);
    EXPECT_EQ(m.Capi().Msg.Reason, 0x3490);
}

// ---------------------------------------------------- request operations

TEST_F(CapiBindingTest, RequestOperationsPutTheseBytes)
{
    FakeControl &f = useFake();
    TestManager m;
    ASSERT_TRUE(m.loadCAPI());
    CapiBinding &c = m.Capi();
    // Every expected message carries this id little-endian as 0201 in bytes 2 and 3.
    c.ApplId = 0x0102;

    // CAPI structs begin with their length byte. A null struct pointer is written as a single 00
    // byte.
    static const uint8_t uus[] = {3, 'a', 'b', 'c'};
    static const uint8_t keypad[] = {1, '5'};
    static const uint8_t called[] = {4, 0x81, '1', '2', '3'};
    static const uint8_t ncpi[] = {2, 0xAA, 0xBB};
    static const uint8_t facility[] = {3, 0x05, 0x00, 0x00};

    struct Case {
        const char *what;
        std::function<uint32_t()> request;
        const char *bytes;
    };
    // Example: the ALERT_REQ with data is 12 header bytes, then the length byte 08, then 8 bytes
    // of additional info (an empty B channel struct, keypad 01 35, user data 03 "abc" and an empty
    // facility struct), giving 0x15 = 21 bytes in total.
    const Case cases[] = {
        {"LISTEN_REQ", [&] { return c.ListenReq(1, 2, 0x1FF, 0x1FFF03FF); },
         "1A00 0201 0580 0100 02000000 FF010000 FF03FF1F 00000000 00 00"},
        {"ALERT_REQ without keypad and user data",
         [&] { return c.alertReq(2, 0x101, nullptr, nullptr); }, "1100 0201 0180 0200 01010000 04 00000000"},
        {"ALERT_REQ with keypad and user data", [&] { return c.alertReq(3, 0x101, keypad, uus); },
         "1500 0201 0180 0300 01010000 08 00 0135 03616263 00"},
        {"CONNECT_REQ",
         [&] {
             ConnectRequestParams p;
             p.CIPValue = 16;
             p.CalledPartyNumber = called;
             p.BProtocol.B1Protocol = b1_64TransByte;
             p.BProtocol.B2Protocol = b2_Transparent;
             return c.connectReq(1, 1, p);
         },
         "2800 0201 0280 0100 01000000 1000 0481313233 000000 09 0100 0100 0000 000000 000000 04 00000000"},
        {"CONNECT_RESP rejecting with zero protocols",
         [&] {
             ConnectResponseParams p;
             p.Reject = rvIGNORE;
             return c.ConnectResp(9, 0x201, p);
         },
         "2000 0201 0283 0900 01020000 0100 09 000000000000 000000 000000 04 00000000"},
        {"DISCONNECT_REQ with user data", [&] { return c.disconnectReq(4, 0x101, uus); },
         "1400 0201 0480 0400 01010000 07 00 00 03616263 00"},
        {"INFO_REQ with keypad", [&] { return c.infoReq(5, 0x101, nullptr, keypad); },
         "1300 0201 0880 0500 01010000 00 05 00 0135 00 00"},
        {"SELECT_B_PROTOCOL_REQ",
         [&] {
             BProtocolParams p;
             // 0xFF is put as 0x7F.
             p.B1Protocol = 0xFF; // protocol numbers are masked to 7 bits
             return c.selectBProtocolReq(6, 0x101, p);
         },
         "1600 0201 4180 0600 01010000 09 7F00 0000 0000 00 00 00"},
        {"FACILITY_REQ", [&] { return c.facilityReq(7, 0x101, 3, facility); },
         "1200 0201 8080 0700 01010000 0300 03050000"},
        {"CONNECT_B3_REQ", [&] { return c.connectB3Req(1, 0x101, ncpi); }, "0F00 0201 8280 0100 01010000 02AABB"},
        {"DISCONNECT_B3_REQ without NCPI", [&] { return c.disconnectB3Req(254, 0x10101, nullptr); },
         "0D00 0201 8480 FE00 01010100 00"},
        {"DATA_B3_REQ", [&] { return c.dataB3Req(8, 0x10101, 0x11223344, 0x80, 5, 4); },
         "1600 0201 8680 0800 01010100 44332211 8000 0500 0400"},
        {"CONNECT_ACTIVE_RESP", [&] { return c.plainResp(cmdCONNECT_ACTIVE, 10, 0x101); },
         "0C00 0201 0383 0A00 01010000"},
        {"CONNECT_B3_RESP", [&] { return c.connectB3Resp(11, 0x10101, rvACCEPT, ncpi); },
         "1100 0201 8283 0B00 01010100 0000 02AABB"},
        {"DATA_B3_RESP", [&] { return c.dataB3Resp(12, 0x10101, 5); }, "0E00 0201 8683 0C00 01010100 0500"},
        {"FACILITY_RESP", [&] { return c.facilityResp(13, 0x101, 3, facility); },
         "1200 0201 8083 0D00 01010000 0300 03050000"},
    };
    size_t index = 0;
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        EXPECT_EQ(cs.request(), 0u);
        ASSERT_EQ(f.PutCount(), index + 1);
        // Both sides are compared as spaced hex text, so a failure prints the differing bytes in
        // readable form.
        EXPECT_EQ(f.put(index).toHex(' '), hex(cs.bytes).toHex(' '));
        // lastPut must hold exactly the bytes the driver received.
        EXPECT_EQ(c.lastPut(), f.put(index));
        ++index;
    }
}

TEST_F(CapiBindingTest, RequestResultIsThePutsInfoAndOversizedMessagesAreRefused)
{
    FakeControl &f = useFake();
    TestManager m;
    ASSERT_TRUE(m.loadCAPI());
    f.SetResults(0, 1, 0, capi20abi::kQueueFull);
    // A request returns the put's result unchanged.
    EXPECT_EQ(m.Capi().ListenReq(1, 1, 0, 0), capi20abi::kQueueFull);

    // A message larger than the 2048-byte buffer is refused before the put.
    std::vector<uint8_t> big(3 + 3000, 'x');
    // 0xFF as the length byte announces a 16-bit length in the next two bytes: 3000 = 0x0BB8 gives
    // B8 0B. The message then exceeds the 2048-byte buffer.
    big[0] = 0xFF;
    big[1] = 3000 & 0xFF;
    big[2] = 3000 >> 8;
    f.SetResults(0, 1, 0, 0);
    const size_t before = f.PutCount();
    EXPECT_EQ(m.Capi().facilityReq(1, 1, 3, big.data()), capi20abi::kIllegalCommandOrMessageLength);
    // The refusal happens before the put, so the fake records nothing.
    EXPECT_EQ(f.PutCount(), before);
}

// ------------------------------------------------ the simulated exchange

// Runs in a child process: the exchange keeps threads of its own, so its
// library must never be unloaded under them, and the process ends with it.
TEST_F(CapiBindingTest, SimulatedExchangeAnswersListen)
{
    const QString sim = QStringLiteral(VELMORA_APP_DIR "/libcapisim.so");
    if (!QFile::exists(sim))
        GTEST_SKIP() << "libcapisim.so not built";
    setDriverPath(sim);
    // The exchange socket is placed in the temporary directory.
    qputenv("VELMORA_CAPISIM_SOCKET", QFile::encodeName(registryDir.filePath(QStringLiteral("sim.sock"))));
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";

    auto roundTrip = [] {
        auto fail = [](const char *step) {
            std::fprintf(stderr, "failed: %s\n", step);
            return 1;
        };
        TestManager m;
        if (!m.loadCAPI() || !m.Installed())
            return fail("load");
        if (CapiDriver::Instance().Controllers.Count() < 1)
            return fail("controllers");
        if (m.RegisterApp() != 0)
            return fail("register");
        CapiBinding &c = m.Capi();
        // Drain the answers to the registration's queries, if any.
        while (c.Receive() == 0) {
        }
        // The number is kept so the LISTEN_CONF can be matched to this request.
        const uint16_t number = CapiDriver::Instance().MessageNumbers.Next();
        if (c.ListenReq(number, 1, 0, 0x1FFF03FF) != 0)
            return fail("put");
        if (c.WaitForSignal() != 0 || c.Receive() != 0)
            return fail("get");
        if (c.Msg.Command != cmdLISTEN || c.Msg.Subcommand != subCONF || c.Msg.MessageNumber != number
            || c.Msg.Info != 0)
            return fail("LISTEN_CONF");
        if (m.releaseApp() != 0)
            return fail("release");
        return 0;
    };
    // std::_Exit skips static destructors, so the driver singleton never unloads the exchange
    // library while its threads run. The child's exit code carries the result, and fail prints the
    // failing step to stderr.
    EXPECT_EXIT(std::_Exit(roundTrip()), ::testing::ExitedWithCode(0), "");
}

} // namespace
