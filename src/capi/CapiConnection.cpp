/*
 * Gives connection states their trace names and raises state-change events and debug output for
 * CapiConnection.
 */
#include "capi/CapiConnection.h"

namespace capi {

const char *ConnectionStateName(ConnectionState state)
{
    static const char *const names[] = {"Disconnected",      "ConnectPending", "ConnectSuspended", "Connected",
                                        "DisconnectPending", "Held",           "Resetting"};
    // Values outside the enum yield an empty string instead of reading past the table.
    return state >= csDisconnected && state <= csResetting ? names[state] : "";
}

void CapiConnection::setState(ConnectionState state)
{
    if (state_ == state)
        return;
    state_ = state;
    if (OnStateChange)
        OnStateChange(*this);
}

void CapiConnection::Debug(const QString &text)
{
    if (capi_.Log)
        capi_.Log->logDebug(Name, text);
}

} // namespace capi
