#include "platform/CommandApplication.h"

#include <cstring>

namespace platform {

std::unique_ptr<QCoreApplication> commandApplication(const char *programName)
{
    // QCoreApplication keeps argc and argv for its whole life.
    static int argc = 1;
    static char name[64];
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return nullptr;
    std::strncpy(name, programName, sizeof name - 1);
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace platform
