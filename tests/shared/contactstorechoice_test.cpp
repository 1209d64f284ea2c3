#include "shared/ContactDatabase.h"
#include "shared/ContactStoreChoice.h"
#include "platform/Registry.h"
#include "common/TempFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct UriCase {
    const char *uri;
    const char *host;
    int port;
    const char *user;
    const char *password;
    const char *database;
    const char *options; // what the driver gets besides the fields
};

} // namespace

TEST(ContactStoreChoice, ServerUriIsTakenApart)
{
    const UriCase cases[] = {
        {"postgresql://anna:pw@db.example:5433/kontakte?sslmode=require", "db.example", 5433, "anna", "pw", "kontakte",
         "sslmode='require'"},
        {"postgres://anna@db/kontakte", "db", -1, "anna", "", "kontakte", ""},
        {"postgresql://a%40b:p%3Aw%27%3B@[::1]:6000/k%C3%BC", "::1", 6000, "a@b", "p:w';", "kü", ""},
        {"postgresql:///kontakte?host=%2Fvar%2Frun%2Fpostgresql&application_name=Empfang",
         "", -1, "", "", "kontakte", "host='/var/run/postgresql';application_name='Empfang'"},
        {"postgresql://h1:5432,h2:5433/k?target_session_attrs=read-write&user=bob&password=x", "", -1, "bob", "x", "k",
         "host='h1,h2';port='5432,5433';target_session_attrs='read-write'"},
        {"postgresql://x/k?options=-c%20search_path%3Dbuero", "x", -1, "", "", "k",
         "options='-c search_path=buero'"},
    };
    for (const UriCase &c : cases) {
        const ServerConnection s = ParseServerUri(QString::fromUtf8(c.uri));
        EXPECT_EQ(s.host, QString::fromUtf8(c.host)) << c.uri;
        EXPECT_EQ(s.port, c.port) << c.uri;
        EXPECT_EQ(s.user, QString::fromUtf8(c.user)) << c.uri;
        EXPECT_EQ(s.password, QString::fromUtf8(c.password)) << c.uri;
        EXPECT_EQ(s.database, QString::fromUtf8(c.database)) << c.uri;
        EXPECT_EQ(ServerConnectOptions(s.parameters), QString::fromUtf8(c.options)) << c.uri;
    }
}

TEST(ContactStoreChoice, BadUrisAreRefusedWithoutThePassword)
{
    for (const char *uri : {"postgresql://u:geheim@host:99999/k", "postgresql://u:geheim@host/k?sslmode",
                            "postgresql://u:geheim@host/k?options=a%3Bb", "postgresql://u:geheim@[::1/k",
                            "postgresql://u:geheim@host/k?bad-key=1"}) {
        try {
            ParseServerUri(QString::fromUtf8(uri));
            ADD_FAILURE() << uri;
        } catch (const EADSDatabaseError &e) {
            EXPECT_FALSE(e.message().contains(QStringLiteral("geheim"))) << e.what();
        }
    }
    EXPECT_EQ(RedactedConnection(QStringLiteral("postgresql://u:geheim@h/k?password=zwei&sslmode=require")),
              QStringLiteral("postgresql://u:***@h/k?password=***&sslmode=require"));
    EXPECT_EQ(RedactedConnection(QStringLiteral("/opt/ads/contact.add")), QStringLiteral("/opt/ads/contact.add"));
}

// The user's value wins; the machine's value is everyone's default; neither:
// the file in the programs' folder.
TEST(ContactStoreChoice, RegistryValueChoosesTheStore)
{
    QTemporaryDir registry;
    qputenv("VELMORA_REGISTRY_DIR", registry.path().toLocal8Bit());
    qputenv("VELMORA_APPDIR", "/opt/velmora");
    EXPECT_EQ(ConfiguredStoreConnection(), QString());
    EXPECT_EQ(ContactDatabase(ContactDatabaseRole::Viewer).databaseConnection.ConnectPath, QStringLiteral("/opt/velmora/ads/contact.add"));

    platform::WriteRegistryValues(platform::RootKey::LocalMachine,
                                  {{kStoreRegistryKey, kStoreRegistryValue, QStringLiteral("postgresql://haus/k")}});
    EXPECT_EQ(ContactDatabase(ContactDatabaseRole::Viewer).databaseConnection.ConnectPath, QStringLiteral("postgresql://haus/k"));
    platform::WriteRegistryValues(platform::RootKey::CurrentUser,
                                  {{kStoreRegistryKey, kStoreRegistryValue, QStringLiteral(" postgresql://mein/k ")}});
    EXPECT_EQ(ContactDatabase(ContactDatabaseRole::Monitor).databaseConnection.ConnectPath, QStringLiteral("postgresql://mein/k"));
    EXPECT_EQ(ContactDatabase(ContactDatabaseRole::Monitor, QStringLiteral("/tmp/x.add")).databaseConnection.ConnectPath,
              QStringLiteral("/tmp/x.add"));
    qunsetenv("VELMORA_REGISTRY_DIR");
    qunsetenv("VELMORA_APPDIR");
}
