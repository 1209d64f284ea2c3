/*
 * Helpers for tests against the simulated exchange. pointCapiPathAt sets VELMORA_REGISTRY_DIR
 * before opening the key, so the registry written is the one in registryDir. simCommand sends one
 * control line and joins the reply lines; simCallId parses a call id from such a reply.
 */
#include "common/SimClient.h"

#include "capisim/ControlClient.h"
#include "platform/Registry.h"

#include <QFile>
#include <cstdio>

namespace testcommon {

bool pointCapiPathAt(const QString &registryDir, const QString &library)
{
    qputenv("VELMORA_REGISTRY_DIR", QFile::encodeName(registryDir));
    platform::RegistryKey key;
    if (!key.open(platform::RootKey::CurrentUser, QStringLiteral("Software\\Capora\\Path"), true))
        return false;
    key.writeString(QStringLiteral("CAPI-Path"), library);
    return true;
}

std::string simCommand(const std::string &socketPath, const std::string &line)
{
    capisim::ControlClient client(10000);
    std::string error;
    if (!client.open(socketPath, error))
        return "ERR connect: " + error;
    const auto lines = client.request(line);
    if (!lines)
        return "ERR no reply";
    std::string reply;
    for (const std::string &l : *lines)
        reply += l + "\n";
    return reply;
}

// The literal "OK call " must match before the number: "OK call 7 plci ..." gives 7, while "ERR no
// reply" or any other start gives 0.
int simCallId(const std::string &reply)
{
    int id = 0;
    return std::sscanf(reply.c_str(), "OK call %d", &id) == 1 ? id : 0;
}

} // namespace testcommon
