#pragma once
// The test side of the simulated exchange: pointing the registry's CAPI-Path
// at a driver library, and a client for the exchange's control socket (one
// command line out, the reply lines back; the last starts with "OK" or
// "ERR").
#include <QString>
#include <string>

namespace testcommon {

// Keeps the registry in `registryDir` and sets its CAPI-Path to `library`;
// false when the key cannot be opened.
bool pointCapiPathAt(const QString &registryDir, const QString &library);

// One command on the control socket at `socketPath`; the reply lines, each
// ending in a newline, or "ERR ..." when the exchange cannot be reached.
std::string simCommand(const std::string &socketPath, const std::string &line);

// "OK call <id> plci ..." -> id, or 0.
int simCallId(const std::string &reply);

} // namespace testcommon
