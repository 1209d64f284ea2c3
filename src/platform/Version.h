#pragma once
// What the Info boxes show from the version resource.
#include <QString>

namespace platform {

// The build's project version, e.g. "1.0.0".
QString FileVersion();
// The legal notice of the version resource.
QString LegalCopyright();

} // namespace platform
