#include "common/SimClient.h"

#include "platform/Registry.h"

#include <QFile>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "ERR socket";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "ERR connect";
    }
    const std::string out = line + "\n";
    if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        ::close(fd);
        return "ERR write";
    }
    std::string reply, current;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                current += buf[i];
                continue;
            }
            reply += current + "\n";
            const bool last = current.rfind("OK", 0) == 0 || current.rfind("ERR", 0) == 0;
            current.clear();
            if (last) {
                ::close(fd);
                return reply;
            }
        }
    }
    ::close(fd);
    return reply + current;
}

int simCallId(const std::string &reply)
{
    int id = 0;
    return std::sscanf(reply.c_str(), "OK call %d", &id) == 1 ? id : 0;
}

} // namespace testcommon
