/*
 * Names connection states for tracing, and changes a connection's state so that OnStateChange
 * fires only on a real change; Debug writes only when the connection's CAPI binding has a log.
 */
#include "capi/ISDNConnection.h"

namespace capi {

const char *ConnectionStateName(TConnectionState state)
{
    static const char *const names[] = {"Disconnected",      "ConnectPending", "ConnectSuspended", "Connected",
                                        "DisconnectPending", "Held",           "Resetting"};
    return state >= csDisconnected && state <= csResetting ? names[state] : "";
}

void TCAPIConnection::SetState(TConnectionState state)
{
    if (state_ == state)
        return;
    state_ = state;
    if (OnStateChange)
        OnStateChange(*this);
}

void TCAPIConnection::Debug(const QString &text)
{
    if (capi_.Log)
        capi_.Log->LogDebug(Name, text);
}

} // namespace capi
