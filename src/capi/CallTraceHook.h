#pragma once
// The trace seam of the CAPI layer. Managers, lines, devices, the message
// thread and their CapiBinding objects hold an optional pointer to an CallTraceHook
// and call it for every trace entry they would write; nullptr means no trace
// (the call monitor runs without one). CallTrace implements it.
//
// Each call is one complete entry: the implementation takes its own lock,
// so the main thread and the message thread may call it concurrently.
// `component` is the writer's name (a manager's or connection's name, or "*"
// followed by the manager's name for the message thread). Calls must not
// throw back into the message thread; an implementation swallows its own
// input/output errors.
#include <QString>
#include <cstddef>
#include <cstdint>

namespace capi {

class CallTraceHook {
public:
    virtual ~CallTraceHook() = default;

    // ---- driver calls (CapiBinding) ----

    // "CAPI_INSTALLED: Yes|No"
    virtual void logInstalled(const QString &component, bool installed) = 0;
    // "CAPI_REGISTER: $xxxx" with the result suffix, then the assigned id and
    // the four registration values.
    virtual void logRegister(const QString &component, uint32_t result, uint16_t applId,
                             uint32_t messageBufferSize, uint32_t maxLogicalConnections,
                             uint32_t maxB3Blocks, uint32_t maxB3BlockLength) = 0;
    // "CAPI_RELEASE: $xxxx"
    virtual void logRelease(const QString &component, uint32_t result) = 0;
    // Put of an encoded message (length from its header): result line when
    // enabled, then the message dump.
    virtual void logPut(const QString &component, uint32_t result, const uint8_t *message,
                        size_t length) = 0;
    // Get: message is nullptr (and length 0) when the result was 0x1104 or
    // another failure; then no dump is written.
    virtual void logGet(const QString &component, uint32_t result, const uint8_t *message,
                        size_t length) = 0;
    // "CAPI_WAIT_FOR_SIGNAL: $xxxx"
    virtual void logWaitForSignal(const QString &component, uint32_t result) = 0;
    virtual void logManufacturer(const QString &component, const QString &text) = 0;
    virtual void logVersion(const QString &component, const QString &capiVersion,
                            const QString &manufacturerVersion) = 0;
    virtual void logSerialNumber(const QString &component, const QString &text) = 0;
    // result != 0: "CAPI_GET_PROFILE error $xxxx"; else the 64 bytes.
    virtual void logProfile(const QString &component, uint32_t controller, uint32_t result,
                            const uint8_t *profile64) = 0;

    // ---- components ----

    // Progress lines written only with ShowDebug ("loadCAPI called.",
    // "MSG-Thread started.", "Destructor called.", queue lines).
    virtual void logDebug(const QString &component, const QString &text) = 0;
    // A plain text line.
    virtual void logText(const QString &component, const QString &text) = 0;
    // "!!## EXCEPTION: <className>, <message>" (only with ShowExceptions).
    virtual void logException(const QString &component, const QString &className,
                              const QString &message) = 0;
    // The message thread's exception report: a blank line and the given line
    // ("#### EXCEPTION: hh:nn:ss.zzz: message"), written regardless of
    // ShowExceptions.
    virtual void logThreadException(const QString &component, const QString &line) = 0;
};

} // namespace capi
