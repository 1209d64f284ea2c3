// The trace of one whole incoming call against the simulated exchange, the
// monitor's way: alert, let it ring, the caller hangs up. The file is read
// back entry by entry and compared line by line; only application ids,
// message numbers and addresses are taken from the dumped bytes. Set
// VELMORA_SHOW_TRACE to see the trace.
//
// The main thread (manager and line) and the message thread write
// concurrently, and a put is traced after the driver took the message, so
// a confirmation may be traced before its request. Each thread's entries
// are therefore checked in their own order, plus the orders that causality
// fixes across the two.
#include "CapiTestEnvironment.h"
#include "capi/CallTrace.h"
#include "capi/IsdnManager.h"
#include "capi/wire/ByteOrder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace capi;

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new capitest::SimEnvironment("calltrace_test"));

using capitest::sim;
using capitest::waitFor;

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
// A name whose "ü" takes two bytes: the prefix column counts characters.
const QString kManager = QStringLiteral("Büro");
const QString kMain = QStringLiteral("Büro:           ");
const QString kThread = QStringLiteral("*Büro:          ");
const QString kLine = QStringLiteral("ISDNLine:       ");
const QString k16(16, QLatin1Char(' '));

QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

struct Entry {
    QStringList lines;
    int position = 0;  // index among all entries of the file
};

// Entries start with a line that starts with a prefix; the lines that
// follow (view, raw rows, empty lines) belong to it.
std::vector<Entry> entriesOf(const QStringList &lines)
{
    std::vector<Entry> out;
    for (const QString &line : lines) {
        if (!line.isEmpty() && line[0] != QLatin1Char(' '))
            out.push_back({{}, int(out.size())});
        if (out.empty())
            out.push_back({{}, 0});
        out.back().lines << line;
    }
    return out;
}

std::string show(const QStringList &lines) { return lines.join(QLatin1Char('\n')).toStdString(); }

// `expected` lines as they must read; a line "re:..." is a whole-line pattern.
::testing::AssertionResult linesAre(const QStringList &actual, const QStringList &expected)
{
    for (int i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const QString a = i < actual.size() ? actual[i] : QStringLiteral("<none>");
        const QString e = i < expected.size() ? expected[i] : QStringLiteral("<none>");
        const bool ok = e.startsWith(QStringLiteral("re:"))
                            ? QRegularExpression(QRegularExpression::anchoredPattern(e.mid(3))).match(a).hasMatch()
                            : a == e;
        if (!ok)
            return ::testing::AssertionFailure() << "line " << i << "\n  is:       [" << a.toStdString()
                                                 << "]\n  expected: [" << e.toStdString() << "]\nentry:\n"
                                                 << show(actual);
    }
    return ::testing::AssertionSuccess();
}

// A message dump: the prefixed hex line of the whole message, the view's
// header (name, and id, number and length as the bytes say, the clock's
// time), one line per parameter, one empty line. In `params` "{addr}"
// stands for the address of the dumped bytes.
::testing::AssertionResult dumpIs(const Entry &entry, const QString &prefix, const char *name, QStringList params)
{
    if (entry.lines.isEmpty() || !entry.lines[0].startsWith(prefix))
        return ::testing::AssertionFailure() << "no dump by [" << prefix.toStdString() << "]:\n" << show(entry.lines);
    const QString hex = entry.lines[0].mid(prefix.size());
    if (!QRegularExpression(QStringLiteral("^([0-9A-F]{2} ){8,}$")).match(hex).hasMatch())
        return ::testing::AssertionFailure() << "hex line [" << entry.lines[0].toStdString() << "]";
    std::vector<uint8_t> b;
    for (const QString &x : hex.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        b.push_back(uint8_t(x.toUInt(nullptr, 16)));
    if (b.size() < 12)
        return ::testing::AssertionFailure() << "hex line holds " << b.size() << " bytes";
    if (capi::readWord(b.data()) != b.size())
        return ::testing::AssertionFailure() << "hex line holds " << b.size() << " bytes, message says "
                                             << capi::readWord(b.data());
    const uint32_t appl = capi::readWord(b.data() + 2), number = capi::readWord(b.data() + 6);
    const uint32_t address = capi::readDword(b.data() + 8);
    QStringList expected{entry.lines[0],
                         k16 + QString::asprintf("%-26s ApplID=%-3u  MsgNo=$%-4x  LEN=%-4zu  14:07:09.123", name,
                                                 appl, number, b.size())};
    for (QString &p : params) {
        p.replace(QStringLiteral("{addr}"), QString::asprintf("$%2.2x", address));
        expected << (p.startsWith(QStringLiteral("re:")) ? QStringLiteral("re:") + k16 + p.mid(3) : k16 + p);
    }
    expected << QString();
    return linesAre(entry.lines, expected);
}

const QString kAddr = QStringLiteral("  Controller/PLCI/NCCI           = {addr}");
const QString kInfo0 = QStringLiteral("  Info                           = $00, \"Request accepted. Function initiated.\"");
const QStringList kNoAdditionalInfo{QStringLiteral("  AdditionalInfo"),
                                    QStringLiteral("    BChannelinformation          = Default"),
                                    QStringLiteral("    Keypadfacility               = Default"),
                                    QStringLiteral("    Useruserdata                 = Default"),
                                    QStringLiteral("    FacilityDataArray            = Default")};

TEST(CallTrace, WholeIncomingCallReadsLineByLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("trace.log"));
    CallTrace log;
    log.setClock([] { return kNow; });
    log.setOsDescription(QStringLiteral("Linux, 6.1.0-test, note"));
    log.setFilename(path);
    log.SetEnabled(true);
    ASSERT_TRUE(log.Enabled());

    QString manufacturer, capiVersion, manufacturerVersion, serial;
    uint16_t applId = 0;
    {
        FilteringIsdnManager manager;
        std::vector<std::unique_ptr<IsdnLine>> lines;  // gone before the manager
        std::vector<uint16_t> reasons;
        manager.Name = kManager;
        manager.setLog(&log);
        manager.CallResponse.MSNs = {QStringLiteral("4711")};
        manager.CallResponse.Services = {cipSpeech, cipAudio_31Khz, cipTelephony};
        manager.OnIncomingCall = [&](IsdnManager &m, IsdnLineBase *&line, const IsdnController &,
                                     RejectValue &action) {
            action = rvACCEPT;
            auto l = std::make_unique<IsdnLine>();
            l->setManager(&m);
            l->OnIncomingCall = [](IsdnLineBase &, const QByteArray &, RejectValue &a) { a = rvSUSPEND; };
            l->OnDisconnect = [&](IsdnLineBase &, uint16_t reason) { reasons.push_back(reason); };
            line = l.get();
            lines.push_back(std::move(l));
        };
        manager.Loaded();
        ASSERT_TRUE(manager.Registered());
        manufacturer = manager.Manufacturer;
        capiVersion = manager.CAPIVersion;
        manufacturerVersion = manager.ManufacturerVersion;
        serial = manager.SerialNumber;
        applId = manager.ApplId();

        const int id = testcommon::simCallId(sim("call 0301234567 to 4711 cip 1"));
        ASSERT_GT(id, 0);
        ASSERT_TRUE(capitest::stateContains(id, "state alerting answer alert")) << capitest::callState(id);
        ASSERT_EQ(sim("hangup " + std::to_string(id) + " 0x3490").rfind("OK", 0), 0u);
        ASSERT_TRUE(waitFor([&] { return !reasons.empty(); }));
        EXPECT_EQ(reasons.front(), 0x3490);
        lines.clear();
    }
    log.SetEnabled(false);
    sim("reset");

    const QString trace = readAll(path);
    if (qEnvironmentVariableIsSet("VELMORA_SHOW_TRACE"))
        std::cout << trace.toStdString() << std::flush;
    QStringList all = trace.split(QLatin1Char('\n'));
    ASSERT_GT(all.size(), 20);
    ASSERT_EQ(all.takeLast(), QString()) << "the file ends with a line end";

    // ---- banner and footer, 89 wide
    const QString border = QLatin1Char('+') + QString(87, QLatin1Char('-')) + QLatin1Char('+');
    auto framed = [](const QString &inner) { return QLatin1Char('|') + inner.leftJustified(87) + QLatin1Char('|'); };
    const QStringList banner = all.mid(0, 12);
    EXPECT_TRUE(linesAre(banner, {
        border,
        QStringLiteral("re:\\|         CAPI-MESSAGE-PROTOCOL +Capora +\\|"),
        QStringLiteral("re:\\|         ={21} +=+ +\\|"),
        framed(QStringLiteral("         START  : 05.03.2024 14:07:09")),
        framed(QString()),
        QStringLiteral("|         ") + QStringLiteral("OS ....: Linux, 6.1.0-test, note").leftJustified(72) +
            QStringLiteral("      |"),
        QStringLiteral("re:\\|         Version: Capora .* {6}\\|"),
        border,
        QStringLiteral("   * => Shows that this message is generated by (sub)thread of component."),
        QString(), QString(), QString()}));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(banner[i].size(), 89) << i << ": " << banner[i].toStdString();
    // The underline stands under both words of the title.
    EXPECT_EQ(banner[2].indexOf(QLatin1Char('=')), banner[1].indexOf(QStringLiteral("CAPI")));
    EXPECT_EQ(banner[2].lastIndexOf(QLatin1Char('=')) + 1,
              banner[1].indexOf(QStringLiteral("Capora")) + 6);
    EXPECT_EQ(banner[2].indexOf(QStringLiteral("= ")) + 1,
              banner[1].indexOf(QStringLiteral("CAPI-MESSAGE-PROTOCOL")) + 21);

    const QStringList footer = all.mid(all.size() - 7);
    EXPECT_TRUE(linesAre(footer, {
        QString(), border, framed(QStringLiteral("         END : 05.03.2024 14:07:09")),
        QStringLiteral("|         Note: CAPI_RELEASE may not be logged since ISDNLog has been destroyed before. |"),
        QStringLiteral("|               The ISDNLog should be the first created non-visual component !          |"),
        border, QString()}));
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(footer[i].size(), 89) << footer[i].toStdString();

    // ---- the entries, split by writing thread
    const std::vector<Entry> entries = entriesOf(all.mid(12, all.size() - 19));
    std::vector<const Entry *> main, thread;
    for (const Entry &e : entries) {
        ASSERT_FALSE(e.lines.isEmpty());
        if (e.lines[0].startsWith(kThread))
            thread.push_back(&e);
        else if (e.lines[0].startsWith(kMain) || e.lines[0].startsWith(kLine))
            main.push_back(&e);
        else
            ADD_FAILURE() << "entry of an unknown writer (or a prefix not 16 wide):\n" << show(e.lines);
    }

    // Main thread: load, register, listen, alert, release.
    ASSERT_EQ(main.size(), 12u) << trace.toStdString();
    size_t m = 0;
    EXPECT_TRUE(linesAre(main[m++]->lines, {kMain + QStringLiteral("CAPI_INSTALLED: Yes"), QString()}));
    const QString row = QStringLiteral("re: {16}([0-9A-F]{2} ){16}");
    for (int controller : {0, 1})  // the count in the first word of controller 0's profile, then controller 1
        EXPECT_TRUE(linesAre(main[m++]->lines,
                             {kMain + QString::asprintf("CAPI_GET_PROFILE     Controller=$%2.2x", controller), row,
                              row, row, row, QString()}));
    EXPECT_TRUE(linesAre(main[m++]->lines,
                         {kMain + QStringLiteral("CAPI_GET_MANUFACTURER: \"%1\"").arg(manufacturer), QString()}));
    EXPECT_TRUE(linesAre(main[m++]->lines,
                         {kMain + QStringLiteral("CAPI_GET_VERSION: %1, %2").arg(capiVersion, manufacturerVersion),
                          QString()}));
    EXPECT_TRUE(linesAre(main[m++]->lines, {kMain + QStringLiteral("CAPI_GET_SERIAL_NUMBER: ") + serial, QString()}));
    const Entry *registered = main[m];
    EXPECT_TRUE(linesAre(main[m++]->lines, {
        kMain + QStringLiteral("CAPI_REGISTER: $0000, \"OK.\""),
        k16 + QString::asprintf("  Assigned Appl_ID = $%3.3x", applId),
        k16 + QStringLiteral("  MsgBufferSize = $2400"),  // one controller: 8 x 1024 + 1024
        k16 + QStringLiteral("  MaxLogConnections = $008"),
        k16 + QStringLiteral("  MaxB3Blocks = $007"),
        k16 + QStringLiteral("  MaxB3BlockSize = $800"),
        QString(), QString()}));
    EXPECT_TRUE(dumpIs(*main[m++], kMain, "FACILITY_REQ", {kAddr,
        QStringLiteral("  FacilitySelector               = $03"),
        QStringLiteral("  FacilityRequestParameter       = <00 00 00>")}));
    const QStringList listenReq{kAddr,
        QStringLiteral("  InfoMask                       = $00"),
        QStringLiteral("  CIPmask                        = $10012"),  // speech, 3.1 kHz audio, telephony
        QStringLiteral("  CIPmask2                       = $00"),
        QStringLiteral("  CallingPartyNumber             = Default"),
        QStringLiteral("  CallingPartySubaddress         = Default")};
    EXPECT_TRUE(dumpIs(*main[m++], kMain, "LISTEN_REQ", listenReq));
    const Entry *alert = main[m];
    EXPECT_TRUE(dumpIs(*main[m++], kLine, "ALERT_REQ", QStringList{kAddr} + kNoAdditionalInfo));
    QStringList wakeUp = listenReq;
    wakeUp[2] = QStringLiteral("  CIPmask                        = $00");
    EXPECT_TRUE(dumpIs(*main[m++], kMain, "LISTEN_REQ", wakeUp));
    const Entry *release = main[m];
    EXPECT_TRUE(linesAre(main[m++]->lines, {kMain + QStringLiteral("CAPI_RELEASE: $0000, \"OK.\""), QString()}));

    // Message thread: the confirmations and the call; the confirmation of
    // the wake-up LISTEN_REQ may or may not be fetched before it ends.
    ASSERT_TRUE(thread.size() == 6u || thread.size() == 7u) << trace.toStdString();
    size_t t = 0;
    EXPECT_TRUE(dumpIs(*thread[t++], kThread, "FACILITY_CONF", {kAddr, kInfo0,
        QStringLiteral("  FacilitySelector               = $03"),
        QStringLiteral("re:  FacilityConfirmationParameter  = <[0-9a-f ]+>")}));
    EXPECT_TRUE(dumpIs(*thread[t++], kThread, "LISTEN_CONF", {kAddr, kInfo0}));
    const Entry *incoming = thread[t];
    EXPECT_TRUE(dumpIs(*thread[t++], kThread, "CONNECT_IND", QStringList{kAddr,
        QStringLiteral("  CIPValue                       = $01"),
        QStringLiteral("  CalledPartyNumber              = <81>4711"),
        QStringLiteral("  CallingPartyNumber             = <01 83>0301234567"),
        QStringLiteral("  CalledPartySubaddress          = Default"),
        QStringLiteral("  CallingPartySubaddress         = Default"),
        QStringLiteral("  BC                             = Default"),
        QStringLiteral("  LLC                            = Default"),
        QStringLiteral("  HLC                            = Default")} + kNoAdditionalInfo + QStringList{
        QStringLiteral("  SecondCallingPartyNumber       = Default")}));
    EXPECT_TRUE(dumpIs(*thread[t++], kThread, "ALERT_CONF", {kAddr, kInfo0}));
    const Entry *cleared = thread[t];
    EXPECT_TRUE(dumpIs(*thread[t++], kThread, "DISCONNECT_IND", {kAddr,
        QStringLiteral("  Reason                         = $3490, \"Normal call clearing\"")}));
    EXPECT_TRUE(dumpIs(*thread[t++], kThread, "DISCONNECT_RESP", {kAddr}));
    if (t < thread.size()) {
        EXPECT_TRUE(dumpIs(*thread[t++], kThread, "LISTEN_CONF", {kAddr, kInfo0}));
    }

    // Orders fixed by causality across the threads.
    EXPECT_LT(registered->position, thread.front()->position);
    EXPECT_LT(incoming->position, alert->position);
    EXPECT_LT(cleared->position, release->position);
    // The message thread has ended when the application is released.
    EXPECT_EQ(release->position, int(entries.size()) - 1);
}

} // namespace

// With debug lines on, registration and release name themselves in the trace.
TEST(CallTrace, DebugLinesNameRegistrationAndRelease)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.log"));
    CallTrace log;
    log.setFilename(path);
    log.ShowDebug = true;
    log.SetEnabled(true);
    {
        FilteringIsdnManager manager;
        manager.Name = kManager;
        manager.setLog(&log);
        manager.Loaded();
        ASSERT_TRUE(manager.Registered());
        EXPECT_EQ(manager.releaseApp(), 0u);
    }
    log.SetEnabled(false);
    const QString trace = readAll(path);
    const qsizetype registered = trace.indexOf(QStringLiteral("RegisterApp called."));
    const qsizetype released = trace.indexOf(QStringLiteral("ReleaseApp called."));
    EXPECT_GE(registered, 0) << trace.toStdString();
    EXPECT_GT(released, registered) << trace.toStdString();
}
