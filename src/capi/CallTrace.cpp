/*
 * Writes the CAPI layer's trace file. Switching on writes a framed banner and switching off
 * appends a footer. Each hook call becomes one entry: beginEntry locks a recursive mutex, moves an
 * oversized file to ".old", opens the file for append and records the calling thread. The line
 * writers write only for that thread, and endEntry flushes, closes and unlocks. messageDump writes
 * a hex line, and messageView decodes the header and walks the parameter id list, indenting nested
 * groups. The hook writers run their bodies through quietEntry, which swallows input/output errors
 * so they do not reach the caller.
 */
#include "capi/CallTrace.h"

#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiMessage.h"
#include "capi/wire/InfoText.h"
#include "platform/Cp1252.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/utsname.h>

namespace capi {

namespace {

// The trace is read on this platform, so it uses the platform's line end.
const QString kEol = QStringLiteral("\n");
// Frame width including both corner characters, so the inner content is kWidth - 2 = 87 columns.
constexpr int kWidth = 89;
// Column where entry text starts; prefix() pads the component to it, so "Mgr" becomes "Mgr: " plus
// 11 spaces.
constexpr int kIndent = 16;
const QString kIndentText(kIndent, QLatin1Char(' '));

// Appended to both the OS description and the banner's version line.
const char kBuildNote[] = "Velmora CAPI layer";

// '+', 87 dashes and '+', the same 89 columns as a framed line.
QString border() { return QLatin1Char('+') + QString(kWidth - 2, QLatin1Char('-')) + QLatin1Char('+'); }

// "|" + content cut or padded to the inner width + "|".
QString framed(const QString &content)
{
    // leftJustified with truncate set cuts content longer than 87 characters, so every framed line
    // is exactly 89 columns wide.
    return QLatin1Char('|') + content.leftJustified(kWidth - 2, QLatin1Char(' '), true) + QLatin1Char('|');
}

QString stamp(const QDateTime &time) { return time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

// ", "text"" after a driver result.
QString resultSuffix(uint32_t result)
{
    // Result 0 gets "OK." without a lookup; other results are narrowed to 16 bits for InfoText.
    const char *text = result == 0 ? "OK." : InfoText(static_cast<uint16_t>(result));
    return QStringLiteral(", \"%1\"").arg(QString::fromUtf8(text));
}

// format must contain exactly one unsigned conversion, which consumes value.
QString hex32(const char *format, uint32_t value) { return QString::asprintf(format, value); }

bool isDataB3(const uint8_t *message, size_t length)
{
    // Byte 4 holds the command; a message of 4 bytes or fewer is never treated as DATA_B3.
    return length > 4 && message[4] == cmdDATA_B3;
}

size_t totalLength(const uint8_t *message, size_t length)
{
    // Fewer than 2 bytes cannot hold the length word, so the given length is kept.
    if (length < 2)
        return length;
    // Takes the smaller of buffer and header length: a 30-byte buffer whose header says 22 yields
    // 22, and a header claiming 40 is capped at 30.
    return std::min<size_t>(length, size_t(readWord(message)));
}

// Printable characters stay, runs of other bytes become "<xx xx>".
QString structText(const uint8_t *data, size_t size)
{
    QString out;
    bool inRun = false;
    // Example: 'A', 0x01, 0x02, 'B' gives "A<01 02>B".
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b >= 0x20 && b < 0x7F) {
            if (inRun)
                out += QLatin1Char('>');
            inRun = false;
            out += QLatin1Char(char(b));
        } else {
            // The first unprintable byte of a run opens "<"; later ones add " xx".
            out += QString::asprintf(inRun ? " %2.2x" : "<%2.2x", b);
            inRun = true;
        }
    }
    // Closes a run that reaches the end of the data.
    if (inRun)
        out += QLatin1Char('>');
    return out;
}

QString dataText(const uint8_t *data, size_t size)
{
    QString out;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        // Bytes up to 32, space included, each get their own brackets: "a b" becomes "a<20>b";
        // other bytes are decoded one at a time as CP1252.
        if (b <= 32)
            out += QString::asprintf("<%2.2x>", b);
        else
            out += platform::FromCp1252(reinterpret_cast<const char *>(&data[i]), 1);
    }
    return out;
}

} // namespace

// ---- properties -------------------------------------------------------------

CallTrace::CallTrace() : filename_(defaultFilename()), osDescription_(systemDescription()) {}

CallTrace::~CallTrace()
{
    // The lock keeps the footer from landing inside another thread's open entry.
    std::lock_guard lock(mutex_);
    if (enabled_.load())
        switchOff();
}

QString CallTrace::defaultFilename()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // An empty or relative XDG_STATE_HOME is ignored in favour of ~/.local/state.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/velmora/capora.log");
}

QString CallTrace::systemDescription()
{
    struct utsname name {};
    QString text;
    // If uname fails the text is "Unknown OS"; the build note is appended either way.
    if (::uname(&name) == 0)
        text = QStringLiteral("%1, %2").arg(QString::fromLocal8Bit(name.sysname),
                                            QString::fromLocal8Bit(name.release));
    else
        text = QStringLiteral("Unknown OS");
    return text + QStringLiteral(", ") + QLatin1String(kBuildNote);
}

QString CallTrace::Filename() const
{
    std::lock_guard lock(mutex_);
    return filename_;
}

void CallTrace::setFilename(const QString &filename)
{
    std::lock_guard lock(mutex_);
    // The footer goes to the old file and the banner to the new one. If the new file cannot be
    // switched on, the log stays off.
    const bool wasOn = enabled_.load();
    if (wasOn)
        switchOff();
    filename_ = filename;
    if (wasOn)
        enabled_.store(switchOn());
}

void CallTrace::SetEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    // Setting the current state again writes no second banner or footer.
    if (enabled == enabled_.load())
        return;
    if (enabled) {
        // switchOn returns false on an empty name or an input/output error, so enabled_ is true
        // only once the banner was written.
        enabled_.store(switchOn());
    } else {
        switchOff();
        enabled_.store(false);
    }
}

void CallTrace::setClock(ClockFunction clock)
{
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void CallTrace::setOsDescription(const QString &text)
{
    std::lock_guard lock(mutex_);
    osDescription_ = text;
}

// An injected clock replaces local time for all stamps, banner, footer and message headers alike.
QDateTime CallTrace::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

bool CallTrace::switchOn()
{
    // With an empty filename the log cannot be switched on and SetEnabled(true) leaves it off.
    if (filename_.isEmpty())
        return false;
    // The default lives in a state folder that may not exist yet.
    QDir().mkpath(QFileInfo(filename_).absolutePath());
    // With clearLog or a missing file the file is truncated; otherwise the banner is appended
    // after earlier sessions.
    const QIODevice::OpenMode mode = (clearLog || !QFileInfo::exists(filename_))
                                         ? QIODevice::WriteOnly | QIODevice::Truncate
                                         : QIODevice::WriteOnly | QIODevice::Append;
    try {
        writeFile(filename_, mode, Banner(now()));
    } catch (const platform::EInOutError &) {
        return false;
    }
    return true;
}

void CallTrace::switchOff()
{
    try {
        writeFile(filename_, QIODevice::WriteOnly | QIODevice::Append, Footer(now()));
    } catch (const platform::EInOutError &) {
        // Switching off cannot fail; a lost footer is all that happens.
    }
}

void CallTrace::writeFile(const QString &path, QIODevice::OpenMode mode, const QString &text)
{
    // Each call opens, writes, flushes and closes the file when QFile goes out of scope. Open,
    // short write or flush failure throws EInOutError with "path: error".
    QFile file(path);
    if (!file.open(mode))
        throw platform::EInOutError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw platform::EInOutError(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

// ---- frames -----------------------------------------------------------------

QString CallTrace::Banner(const QDateTime &time) const
{
    // Title padded to 63 columns, then "Capora"; the underline mirrors it with 9 spaces and 21 '='
    // padded to 63, then 6 '='.
    const QString title = QStringLiteral("         CAPI-MESSAGE-PROTOCOL").leftJustified(63) + QStringLiteral("Capora");
    const QString underline = (QString(9, QLatin1Char(' ')) + QString(21, QLatin1Char('='))).leftJustified(63) +
                              QString(6, QLatin1Char('='));
    // 10 characters, the text cut or padded to 72 bytes, then 6 spaces and '|', giving 89 columns;
    // multibyte UTF-8 text can come out narrower.
    auto field = [](const QString &text) {
        return QStringLiteral("|         ") + QString::asprintf("%-72.72s", text.toUtf8().constData()) +
               QStringLiteral("      |");
    };
    const QString version = QStringLiteral("Version: Capora %1, %2").arg(QLatin1String(VELMORA_VERSION),
                                                                        QLatin1String(kBuildNote));
    QString out;
    // The legend and three empty lines follow the closing border, outside the frame.
    for (const QString &line : {border(), framed(title), framed(underline),
                                framed(QStringLiteral("         START  : ") + stamp(time)), framed(QString()),
                                field(QStringLiteral("OS ....: ") + osDescription_), field(version), border(),
                                QStringLiteral("   * => Shows that this message is generated by (sub)thread of "
                                               "component."),
                                QString(), QString(), QString()})
        out += line + kEol;
    return out;
}

QString CallTrace::Footer(const QDateTime &time)
{
    QString out;
    // The leading empty line separates the footer from the last entry; the two note lines are
    // fixed literals.
    for (const QString &line :
         {QString(), border(), framed(QStringLiteral("         END : ") + stamp(time)),
          QStringLiteral("|         Note: CAPI_RELEASE may not be logged since ISDNLog has been destroyed before. |"),
          QStringLiteral("|               The ISDNLog should be the first created non-visual component !          |"),
          border(), QString()})
        out += line + kEol;
    return out;
}

// ---- entries ----------------------------------------------------------------

void CallTrace::beginEntry(const QString &component)
{
    // Unlocked check, so a switched-off log takes no lock.
    if (!enabled_.load())
        return;
    // Held until the matching endEntry. Other threads block here until the outer entry ends, while
    // the recursive mutex lets the owning thread nest.
    mutex_.lock();
    // depth_ above 0 with the lock acquired means this thread owns the open entry. The outer
    // component is saved so endEntry can restore it.
    if (depth_ > 0) {
        // A nested entry of the same thread keeps writing the open file.
        ++depth_;
        outerComponents_.push_back(component_);
        component_ = component;
        return;
    }
    // Checked again under the lock: another thread may just have switched off.
    if (!enabled_.load()) {
        mutex_.unlock();
        return;
    }
    try {
        const QFileInfo info(filename_);
        // Checked only when an entry starts, so one entry can push the file past MaxSize. An
        // existing ".old" is removed, the file renamed and a fresh banner written.
        if (info.exists() && uint64_t(info.size()) > MaxSize) {
            const QString old = filename_ + QStringLiteral(".old");
            QFile::remove(old);
            if (!QFile::rename(filename_, old))
                throw platform::EInOutError(QStringLiteral("%1: cannot be renamed").arg(filename_));
            writeFile(filename_, QIODevice::WriteOnly | QIODevice::Truncate, Banner(now()));
        }
        file_.setFileName(filename_);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append))
            throw platform::EInOutError(QStringLiteral("%1: %2").arg(filename_, file_.errorString()));
    } catch (...) {
        mutex_.unlock();
        throw;
    }
    depth_ = 1;
    component_ = component;
    // Set last, so line writers of this thread start writing only after the file is open.
    owner_.store(std::this_thread::get_id());
}

void CallTrace::endEntry()
{
    // A thread without an open entry returns without touching the mutex, which also makes a
    // repeated end harmless.
    if (!inEntry())
        return;
    // A nested end restores the outer component and releases one level of the recursive lock.
    if (--depth_ > 0) {
        component_ = outerComponents_.back();
        outerComponents_.pop_back();
        mutex_.unlock();
        return;
    }
    // Ownership is cleared first so this thread's line writers stop. The flush error is captured
    // before close and thrown only after unlocking.
    owner_.store(std::thread::id());
    const bool ok = file_.flush();
    const QString error = file_.errorString();
    file_.close();
    mutex_.unlock();
    if (!ok)
        throw platform::EInOutError(QStringLiteral("%1: %2").arg(filename_, error));
}

CallTrace::Entry::~Entry()
{
    // Skipped after End(); otherwise input/output errors are swallowed so scope exit cannot throw.
    if (ended_)
        return;
    try {
        log_.endEntry();
    } catch (const platform::EInOutError &) {
    }
}

void CallTrace::Entry::End()
{
    // Set before ending, so if endEntry throws, the destructor cannot end a second time and
    // release an outer nested level.
    ended_ = true;
    log_.endEntry();
}

// With no entry owner_ holds the default id, which never equals a running thread's id.
bool CallTrace::inEntry() const { return owner_.load() == std::this_thread::get_id(); }

void CallTrace::write(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Buffered only; endEntry flushes. A short write throws.
    if (file_.write(bytes) != bytes.size())
        throw platform::EInOutError(QStringLiteral("%1: %2").arg(filename_, file_.errorString()));
}

QString CallTrace::prefix() const
{
    if (!ShowComponents)
        return kIndentText;
    // Component plus ": " padded to 16 columns; longer names are not cut and shift the text right.
    return QString::asprintf("%-*s", kIndent, (component_ + QStringLiteral(": ")).toUtf8().constData());
}

void CallTrace::Line(const QString &text)
{
    if (inEntry())
        write(prefix() + text + kEol);
}

void CallTrace::debugLine(const QString &text)
{
    if (ShowDebug)
        Line(text);
}

void CallTrace::Raw(const QString &text)
{
    if (inEntry())
        write(text);
}

void CallTrace::lineEnd()
{
    if (inEntry())
        write(kEol);
}

void CallTrace::exceptionLine(const QString &className, const QString &message)
{
    if (!ShowExceptions || !inEntry())
        return;
    // Followed by an empty line.
    write(prefix() + QStringLiteral("!!## EXCEPTION: ") + className + QStringLiteral(", ") + message + kEol + kEol);
}

void CallTrace::messageDump(const uint8_t *message, size_t length)
{
    if (!inEntry() || !message)
        return;
    length = totalLength(message, length);
    // DATA_B3 is filtered here too, since messageDump can be called outside putGetEntry.
    if (isDataB3(message, length) && !ShowDataMsg)
        return;
    QString hex = prefix();
    for (size_t i = 0; i < length; ++i)
        hex += QString::asprintf("%02X ", message[i]);
    write(hex + kEol + messageView(message, length));
}

QString CallTrace::messageView(const uint8_t *message, size_t length) const
{
    CapiMessage msg;
    length = totalLength(message, length);
    // An undecodable message yields only the two line ends that separate entries.
    if (DecodeMessage(message, length, msg) == DecodeResult::TooShort)
        return kEol + kEol;
    // An unknown command pair shows "#00".
    const char *name = MessageName(msg.Command, msg.Subcommand);
    const QTime time = now().time();
    QString out = kIndentText + QString::asprintf("%-26s ApplID=%-3d  MsgNo=$%-4x  LEN=%-4d  %2.2d:%2.2d:%2.2d.%3.3d",
                                                  name ? name : "#00", msg.ApplID, msg.MessageNumber,
                                                  msg.TotalLength, time.hour(), time.minute(), time.second(),
                                                  time.msec());
    // Messages without a parameter list still show their address.
    static constexpr uint8_t kAddressOnly[] = {pidAddress, pidEnd};
    const uint8_t *list = ParameterList(msg.Command, msg.Subcommand);
    if (!list)
        list = kAddressOnly;
    // level counts open groups and starts at 1 for the top list. Each pidEnd closes one, and the
    // walk stops when the top list's pidEnd reaches 0.
    int level = 1;
    int skipDepth = 0;  // inside the members of a nested group sent as default
    for (const uint8_t *id = list; level > 0; ++id) {
        if (*id == pidEnd) {
            if (skipDepth > 0)
                --skipDepth;
            else
                --level;
            continue;
        }
        const ParameterInfo *info = ParamInfo(*id);
        // Ids without ParameterInfo produce no output.
        if (!info)
            continue;
        // Members of a default group are not printed, and groups inside it raise skipDepth so
        // their pidEnd is not taken as the outer one. Example: 1, inner group 2, inner end 1,
        // group end 0, level unchanged.
        if (skipDepth > 0) {
            if (info->Kind == ParameterKind::Nested)
                ++skipDepth;
            continue;
        }
        // Indent plus width stays at 32, so the '=' column lines up: level 1 gives 2 spaces and 30
        // columns, level 2 gives 4 and 28.
        const int width = 32 - 2 * level;
        const QByteArray nameBytes(info->Name);
        out += kEol + kIndentText + QString(2 * level, QLatin1Char(' '));
        switch (info->Kind) {
        case ParameterKind::Byte:
        case ParameterKind::Word:
        case ParameterKind::Dword: {
            const uint32_t value = ParamNumber(msg, *info);
            // The data value is an address; its DataLength bytes are shown only with
            // ShowDataMsgData and a nonzero value, otherwise the value with a disabled note.
            if (*id == pidData) {
                out += QString::asprintf("%-*s = ", width, nameBytes.constData());
                if (ShowDataMsgData && value != 0)
                    out += dataText(reinterpret_cast<const uint8_t *>(uintptr_t(value)), msg.DataLength);
                else
                    out += QString::asprintf("$%8.8x < display disabled >", value);
                break;
            }
            out += QString::asprintf("%-*s = $%2.2x", width, nameBytes.constData(), value);
            // Info 0 gets a fixed text; for the two reason ids a 0 is replaced by a fixed code
            // before the InfoText lookup.
            if (*id == pidInfo)
                out += QStringLiteral(", \"%1\"").arg(QString::fromUtf8(
                    value == 0 ? "Request accepted. Function initiated." : InfoText(uint16_t(value))));
            else if (*id == pidReason || *id == pidReason_B3)
                out += QStringLiteral(", \"%1\"").arg(QString::fromUtf8(InfoText(value == 0 ? 0x3490 : uint16_t(value))));
            break;
        }
        case ParameterKind::Struct: {
            const StructBytes s = ParamStruct(msg, *info);
            out += QString::asprintf("%-*s = ", width, nameBytes.constData());
            // An empty struct prints as "Default".
            out += StructLength(s) == 0 ? QStringLiteral("Default") : structText(StructData(s), StructLength(s));
            break;
        }
        case ParameterKind::Nested:
            // A default group is one line with its members skipped; otherwise its name line is
            // followed by members one level deeper.
            if (ParamNested(msg, *info) == NestedMode::Default) {
                out += QString::asprintf("%-*s = Default", width, nameBytes.constData());
                skipDepth = 1;
            } else {
                out += QString::fromLatin1(nameBytes);
                ++level;
            }
            break;
        }
    }
    return out + kEol + kEol;
}

// ---- writers ------------------------------------------------------------------

template <typename Body>
void CallTrace::quietEntry(const QString &component, Body &&body)
{
    if (!enabled_.load())
        return;
    // beginEntry errors from the Entry constructor and End's flush error land in this catch. If
    // the body throws EInOutError, Entry's destructor ends the entry first.
    try {
        Entry entry(*this, component);
        body();
        entry.End();
    } catch (const platform::EInOutError &) {
        // Tracing must never disturb the layer, least of all its message thread.
    }
}

void CallTrace::logInstalled(const QString &component, bool installed)
{
    quietEntry(component, [&] {
        Line(QStringLiteral("CAPI_INSTALLED: ") + (installed ? QStringLiteral("Yes") : QStringLiteral("No")));
        lineEnd();
    });
}

void CallTrace::logRegister(const QString &component, uint32_t result, uint16_t applId,
                           uint32_t messageBufferSize, uint32_t maxLogicalConnections, uint32_t maxB3Blocks,
                           uint32_t maxB3BlockLength)
{
    quietEntry(component, [&] {
        Line(hex32("CAPI_REGISTER: $%4.4x", result) + resultSuffix(result));
        // Each value shows at least three hex digits.
        const std::pair<const char *, uint32_t> rows[] = {
            {"  Assigned Appl_ID = $%3.3x", applId},
            {"  MsgBufferSize = $%3.3x", messageBufferSize},
            {"  MaxLogConnections = $%3.3x", maxLogicalConnections},
            {"  MaxB3Blocks = $%3.3x", maxB3Blocks},
            {"  MaxB3BlockSize = $%3.3x", maxB3BlockLength},
        };
        for (const auto &[format, value] : rows) {
            Raw(kIndentText + hex32(format, value));
            lineEnd();
        }
        // Two extra line ends leave two empty lines after the rows.
        lineEnd();
        lineEnd();
    });
}

void CallTrace::logRelease(const QString &component, uint32_t result)
{
    quietEntry(component, [&] {
        Line(hex32("CAPI_RELEASE: $%4.4x", result) + resultSuffix(result));
        lineEnd();
    });
}

void CallTrace::putGetEntry(const char *name, const QString &component, uint32_t result, const uint8_t *message,
                           size_t length)
{
    // A dump needs a message, a nonzero length and, for DATA_B3, ShowDataMsg.
    const bool dump = message && length > 0 && (ShowDataMsg || !isDataB3(message, length));
    // Returning here avoids opening an entry that would hold no text.
    if (!ShowPutGetMsg && !dump)
        return;  // nothing to write: keep the file closed
    quietEntry(component, [&] {
        if (ShowPutGetMsg)
            Line(QString::fromLatin1(name) + hex32(": $%4.4x", result) + resultSuffix(result));
        if (dump)
            messageDump(message, length);
    });
}

void CallTrace::logPut(const QString &component, uint32_t result, const uint8_t *message, size_t length)
{
    putGetEntry("CAPI_PUT_MESSAGE", component, result, message, length);
}

void CallTrace::logGet(const QString &component, uint32_t result, const uint8_t *message, size_t length)
{
    // After a failed get the buffer is dropped, so only the result line is written.
    if (result != 0)
        message = nullptr;
    putGetEntry("CAPI_GET_MESSAGE", component, result, message, length);
}

void CallTrace::logWaitForSignal(const QString &component, uint32_t result)
{
    // Filtered before the entry, so nothing is opened.
    if (!ShowWaitForSignal)
        return;
    quietEntry(component, [&] { Line(hex32("CAPI_WAIT_FOR_SIGNAL: $%4.4x", result) + resultSuffix(result)); });
}

void CallTrace::logManufacturer(const QString &component, const QString &text)
{
    quietEntry(component, [&] {
        Line(QStringLiteral("CAPI_GET_MANUFACTURER: \"%1\"").arg(text));
        lineEnd();
    });
}

void CallTrace::logVersion(const QString &component, const QString &capiVersion, const QString &manufacturerVersion)
{
    quietEntry(component, [&] {
        Line(QStringLiteral("CAPI_GET_VERSION: ") + capiVersion + QStringLiteral(", ") + manufacturerVersion);
        lineEnd();
    });
}

void CallTrace::logSerialNumber(const QString &component, const QString &text)
{
    quietEntry(component, [&] {
        Line(QStringLiteral("CAPI_GET_SERIAL_NUMBER: ") + text);
        lineEnd();
    });
}

void CallTrace::logProfile(const QString &component, uint32_t controller, uint32_t result, const uint8_t *profile64)
{
    quietEntry(component, [&] {
        // An error or a null profile gives a single line, and profile64 is not read.
        if (result != 0 || !profile64) {
            Line(hex32("CAPI_GET_PROFILE error $%04x", result));
            return;
        }
        Line(hex32("CAPI_GET_PROFILE     Controller=$%2.2x", controller));
        // The 64 bytes as 4 rows of 16.
        for (int row = 0; row < 4; ++row) {
            QString text = kIndentText;
            for (int i = 0; i < 16; ++i)
                text += QString::asprintf("%02X ", profile64[row * 16 + i]);
            Raw(text);
            lineEnd();
        }
        lineEnd();
    });
}

void CallTrace::logDebug(const QString &component, const QString &text)
{
    // Filtered before the entry, so no file is opened when debug lines are off.
    if (ShowDebug)
        quietEntry(component, [&] { Line(text); });
}

void CallTrace::logText(const QString &component, const QString &text)
{
    quietEntry(component, [&] { Line(text); });
}

void CallTrace::logException(const QString &component, const QString &className, const QString &message)
{
    // Checked here as well as in exceptionLine, so no empty entry is opened.
    if (ShowExceptions)
        quietEntry(component, [&] { exceptionLine(className, message); });
}

void CallTrace::logThreadException(const QString &component, const QString &line)
{
    quietEntry(component, [&] {
        // Written with Line, not exceptionLine, so ShowExceptions does not suppress it.
        lineEnd();
        Line(line);
    });
}

} // namespace capi
