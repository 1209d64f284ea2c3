#include "Version.h"

namespace platform {

QString FileVersion() { return QStringLiteral(VELMORA_VERSION); }

QString LegalCopyright() { return QStringLiteral("Copyright © Velmora Software- und Anwendungsentwicklung"); }

} // namespace platform
