#pragma once
// CallTrace: the optional trace of the CAPI layer. Managers, lines, devices,
// the message thread and their CapiBinding objects call it through CallTraceHook;
// each call becomes one entry, written under the log's mutex and with the
// file opened and closed around it, so entries never interleave and the
// file can be read while the program runs.
//
// Custom writers use the entry operations directly: beginEntry, any number
// of line operations (they do nothing outside an entry of the calling
// thread), endEntry. Entries raise platform::EInOutError on file errors;
// the hook calls swallow them, since they run in the message thread too.
#include "capi/CallTraceHook.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace capi {

class CallTrace : public CallTraceHook {
public:
    using ClockFunction = std::function<QDateTime()>;

    CallTrace();
    // Writes the footer when enabled.
    ~CallTrace() override;
    CallTrace(const CallTrace &) = delete;
    CallTrace &operator=(const CallTrace &) = delete;

    // ---- published properties ----
    uint32_t MaxSize = 128000;
    bool clearLog = true;
    bool ShowDataMsg = false;
    bool ShowDataMsgData = false;
    bool ShowPutGetMsg = false;
    bool ShowComponents = true;
    bool ShowWaitForSignal = false;
    bool ShowDebug = false;
    bool ShowExceptions = true;

    QString Filename() const;
    // Switches off, takes the new name and switches on again.
    void setFilename(const QString &filename);
    bool Enabled() const { return enabled_.load(); }
    // On: creates (clearLog or missing file) or appends, writes the banner;
    // an input/output error leaves the log off. Off: appends the footer.
    void SetEnabled(bool enabled);

    // "$XDG_STATE_HOME/velmora/capora.log" (default ~/.local/state).
    static QString defaultFilename();
    // "<kernel name>, <kernel release>, <build note>" from uname.
    static QString systemDescription();

    // Test seams: the clock for every time stamp, and the OS text of the banner.
    void setClock(ClockFunction clock);
    void setOsDescription(const QString &text);

    // The fixed frames; time is the local time shown.
    QString Banner(const QDateTime &time) const;
    static QString Footer(const QDateTime &time);

    // ---- entries ----
    void beginEntry(const QString &component);
    void endEntry();
    // Ends the entry on scope exit without throwing; End() reports errors.
    class Entry {
    public:
        Entry(CallTrace &log, const QString &component) : log_(log) { log_.beginEntry(component); }
        ~Entry();
        void End();
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;

    private:
        CallTrace &log_;
        bool ended_ = false;
    };

    void Line(const QString &text);
    void debugLine(const QString &text);
    void Raw(const QString &text);
    void lineEnd();
    void exceptionLine(const QString &className, const QString &message);
    // Hex line and decoded view of an encoded message of `length` bytes.
    void messageDump(const uint8_t *message, size_t length);
    // The decoded view alone (16 spaces, header, one line per parameter,
    // two line ends). Exposed for tests.
    QString messageView(const uint8_t *message, size_t length) const;

    // ---- CallTraceHook ----
    void logInstalled(const QString &component, bool installed) override;
    void logRegister(const QString &component, uint32_t result, uint16_t applId,
                     uint32_t messageBufferSize, uint32_t maxLogicalConnections,
                     uint32_t maxB3Blocks, uint32_t maxB3BlockLength) override;
    void logRelease(const QString &component, uint32_t result) override;
    void logPut(const QString &component, uint32_t result, const uint8_t *message,
                size_t length) override;
    void logGet(const QString &component, uint32_t result, const uint8_t *message,
                size_t length) override;
    void logWaitForSignal(const QString &component, uint32_t result) override;
    void logManufacturer(const QString &component, const QString &text) override;
    void logVersion(const QString &component, const QString &capiVersion,
                    const QString &manufacturerVersion) override;
    void logSerialNumber(const QString &component, const QString &text) override;
    void logProfile(const QString &component, uint32_t controller, uint32_t result,
                    const uint8_t *profile64) override;
    void logDebug(const QString &component, const QString &text) override;
    void logText(const QString &component, const QString &text) override;
    void logException(const QString &component, const QString &className,
                      const QString &message) override;
    void logThreadException(const QString &component, const QString &line) override;

private:
    bool inEntry() const;
    void write(const QString &text);
    QString prefix() const;
    QDateTime now() const;
    void putGetEntry(const char *name, const QString &component, uint32_t result,
                     const uint8_t *message, size_t length);
    // Runs body inside an entry; file errors are swallowed (hook contract).
    template <typename Body>
    void quietEntry(const QString &component, Body &&body);
    bool switchOn();
    void switchOff();
    void writeFile(const QString &path, QIODevice::OpenMode mode, const QString &text);

    mutable std::recursive_mutex mutex_;
    std::atomic<bool> enabled_{false};
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
    std::vector<QString> outerComponents_;  // of nested entries
    QString filename_;
    QString component_;
    QFile file_;
    ClockFunction clock_;
    QString osDescription_;
};

} // namespace capi
