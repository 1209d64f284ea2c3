// libcapibridge.so on a machine without any CAPI controller: every entry
// point answers with a CAPI error and nothing is written to stderr.
#include "capi/CapiDriver.h"
#include "capi/IsdnManagerBase.h"
#include "platform/Registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

using namespace capi;

namespace {

// The bridge is loaded from the application folder that the build defines.
const QString kBridge = QStringLiteral(VELMORA_APP_DIR "/libcapibridge.so");

class CapiBridgeTest : public ::testing::Test {
protected:
    // The directory is static, so it lives until the program ends and HOME points at an existing
    // folder for every test in the suite.
    static void SetUpTestSuite()
    {
        // libcapi20 reads ~/.capi20rc once; a private home keeps a developer's
        // remote CAPI out of the test.
        static QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
    }
    void SetUp() override
    {
        ASSERT_TRUE(registryDir.isValid());
        // Each test gets an empty registry folder, so a CAPI-Path written by one test cannot reach
        // the next.
        qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(registryDir.path()));
        // The driver is a singleton, and unloading first makes each test start loading from a
        // fresh state rather than from a library kept by an earlier test.
        CapiDriver::Instance().Unload();
        if (QFile::exists(QStringLiteral("/dev/capi20")))
            GTEST_SKIP() << "a kernel CAPI is present";
    }
    void TearDown() override
    {
        CapiDriver::Instance().Unload();
        qunsetenv("VELMORA_REGISTRY_DIR");
    }
    QTemporaryDir registryDir;
};

TEST_F(CapiBridgeTest, EntryPointsAnswerWithCapiErrorsQuietly)
{
    CapiDriver &driver = CapiDriver::Instance();
    ASSERT_TRUE(driver.loadLibrary(kBridge));
    const DriverEntryPoints &e = driver.Entry();
    for (const void *fn : {(const void *)e.Register, (const void *)e.Release, (const void *)e.PutMessage,
                           (const void *)e.GetMessage, (const void *)e.WaitForSignal,
                           (const void *)e.GetManufacturer, (const void *)e.GetVersion,
                           (const void *)e.GetSerialNumber, (const void *)e.GetProfile, (const void *)e.Installed})
        ASSERT_NE(fn, nullptr);

    testing::internal::CaptureStderr();
    // CAPI reports an installed system with 0, so any nonzero value means nothing is installed
    // here.
    EXPECT_NE(e.Installed(), 0u);

    uint32_t applId = 0xABCD;
    const uint32_t reg = e.Register(8 * 1024 + 1024, 8, 7, 2048, &applId);
    EXPECT_EQ(reg & 0xFF00, 0x1000u) << std::hex << reg;  // a registration error, not success
    // A failed registration leaves the caller's applId untouched.
    EXPECT_EQ(applId, 0xABCDu);
    EXPECT_NE(e.Register(1024, 2, 7, 128, nullptr), 0u);

    uint8_t profile[64];
    std::memset(profile, 0xEE, sizeof profile);
    EXPECT_NE(e.GetProfile(profile, 0), 0u);
    EXPECT_NE(e.GetProfile(profile, 1), 0u);
    EXPECT_NE(e.GetProfile(nullptr, 1), 0u);

    char manufacturer[64];
    std::memset(manufacturer, 'x', sizeof manufacturer);
    EXPECT_NE(e.GetManufacturer(manufacturer), 0u);
    EXPECT_NE(e.GetManufacturer(nullptr), 0u);
    char serial[8];
    EXPECT_NE(e.GetSerialNumber(serial), 0u);
    uint32_t v[4] = {9, 9, 9, 9};
    EXPECT_NE(e.GetVersion(&v[0], &v[1], &v[2], &v[3]), 0u);

    // An application that was never registered.
    void *message = reinterpret_cast<void *>(1);
    // The out pointer is set to null even on failure; presetting it to 1 makes that visible.
    EXPECT_EQ(e.GetMessage(1, &message), 0x1101u);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(e.WaitForSignal(1), 0x1101u);
    EXPECT_NE(e.PutMessage(1, nullptr), 0u);
    uint8_t listen[26] = {26, 0, 1, 0, 0x05, 0x80, 1, 0, 1};
    EXPECT_NE(e.PutMessage(1, listen), 0u);
    EXPECT_NE(e.Release(1), 0u);
    // Every call above must fail without writing anything to stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CapiBridgeTest, ManagerSeesNoCapiThroughTheRegistryPath)
{
    platform::RegistryKey key;
    // The manager finds its library through this registry value, which lands in the per-test
    // registry folder set in SetUp.
    ASSERT_TRUE(key.open(platform::RootKey::CurrentUser, QStringLiteral("Software\\Capora\\Path"), true));
    key.writeString(QStringLiteral("CAPI-Path"), kBridge);

    struct Manager : IsdnManagerBase {
        std::vector<uint16_t> errors;
        // Only the first code of each error report is recorded.
        Manager() { OnError = [this](IsdnManagerBase &, uint16_t c1, uint16_t, int) { errors.push_back(c1); }; }
    } manager;
    ASSERT_TRUE(manager.loadCAPI());
    EXPECT_FALSE(manager.Installed());
    // Registration fails with kErrNotInstalled, and the same code reaches OnError exactly once.
    EXPECT_EQ(manager.RegisterApp(), kErrNotInstalled);
    EXPECT_EQ(manager.errors, std::vector<uint16_t>{kErrNotInstalled});
    EXPECT_FALSE(manager.Registered());
}

}  // namespace
