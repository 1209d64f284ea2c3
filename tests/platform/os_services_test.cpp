// Operating-system services of the platform core: application windows over
// local sockets, the runtime folder checks, the single-instance lock, the
// launcher, form messages and the sound player's decision.
#include "common/WaitFor.h"
#include "platform/AppWindow.h"
#include "platform/FormMessages.h"
#include "platform/InstanceLock.h"
#include "platform/LatestJob.h"
#include "platform/Launcher.h"
#include "platform/QuitSignals.h"
#include "platform/RuntimeDir.h"
#include "platform/SoundPlayer.h"
#include "platform/Version.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {

using testcommon::waitFor;

// Spends the whole `ms` inside `waitFor`, because the predicate never holds. Tests call it to give
// late or unwanted deliveries time to show up before they check that none came.
void settle(int ms = 150)
{
    waitFor([] { return false; }, ms);
}

void writeFile(const QString &path, const QByteArray &data, QFile::Permissions perms = {})
{
    QFile f(path);
    // An `ASSERT` inside this helper returns only from the helper. The calling test goes on, so
    // the file may be missing when later steps run.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
    f.close();
    // Empty permissions keep whatever the open created. Otherwise the permissions are set after
    // closing, so the file exists with its data before it becomes executable.
    if (perms)
        f.setPermissions(perms);
}

// Each test gets its own runtime folder, as a fresh login would.
class RuntimeEnv : public ::testing::Test {
protected:
    // The old value is saved so `TearDown` can put it back. Pointing the variable at the temporary
    // folder makes `RuntimeFolder` and every socket and lock path of the test live under it.
    void SetUp() override
    {
        ASSERT_TRUE(base_.isValid());
        saved_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base_.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved_); }

    // This is where `RuntimeFolder` is expected to create its folder under the test's
    // `XDG_RUNTIME_DIR`, as the private-folder test checks.
    QString runtimePath() const { return base_.path() + QStringLiteral("/velmora"); }

    // The folder and everything the test creates inside it go away with the fixture, so each test
    // starts without leftover sockets or locks.
    QTemporaryDir base_;
    QByteArray saved_;
};

// Keeps every message the window hands to its hook, in arrival order. The hook captures `this`, so
// the `Recorder` must outlive the window that holds the hook. The returned `handled` flag tells
// the window whether the hook took the message; with `false` the message goes on as the
// `messageReceived` signal, as the unhandled-message test shows.
struct Recorder {
    std::vector<WindowMessage> seen;
    ApplicationWindow::Hook hook(bool handled = true)
    {
        return [this, handled](const WindowMessage &m) {
            seen.push_back(m);
            return handled;
        };
    }
};

// Ignores the `data` bytes. The data-message test compares `data` separately.
bool sameMessage(const WindowMessage &a, const WindowMessage &b)
{
    return a.msg == b.msg && a.wParam == b.wParam && a.lParam == b.lParam;
}

// A socket file with nobody listening, as a killed program leaves it.
void makeStaleSocket(const QString &path)
{
    // Binding creates the socket file. Closing without listen or unlink leaves a file that refuses
    // every connection. The `bind` also fails when the path already exists, so callers learn that
    // any earlier file was removed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // Strictly less, so the zero-initialised address keeps a terminating zero after the copied
    // bytes.
    ASSERT_LT(size_t(native.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
}

// The test binary doubles as the helper process: `main` runs the `--post` and `--hold-lock` modes
// when given those arguments.
QString selfPath() { return QCoreApplication::applicationFilePath(); }

} // namespace

// A frame is three 32-bit little-endian integers. 1736 is 0x6c8, written as c8 06 00 00; -3 in
// two's complement is fffffffd, written fd ff ff ff. Decoding accepts exactly 12 bytes, so 24
// bytes (two frames) is refused rather than split.
TEST(AppFrame, LittleEndianTwelveBytes)
{
    const QByteArray frame = EncodeAppFrame({1736, 7, -3});
    EXPECT_EQ(frame, QByteArray::fromHex("c8060000" "07000000" "fdffffff"));
    WindowMessage m;
    ASSERT_TRUE(DecodeAppFrame(frame, m));
    EXPECT_TRUE(sameMessage(m, {1736, 7, -3}));
    for (qsizetype size : {0, 1, 11, 13, 24})
        EXPECT_FALSE(DecodeAppFrame(QByteArray(size, '\x01'), m)) << size;
}

// Each listening window gets its own socket in the runtime folder, named from the class and the
// title. Posts to one title must reach only that window's hook, in posting order. The last post
// checks that -1 and `INT32_MIN` survive the trip unchanged.
TEST_F(RuntimeEnv, PostedMessagesReachTheRightWindowsHookInOrder)
{
    ApplicationWindow monitor(QStringLiteral("Velmora Lurvik"));
    ApplicationWindow viewer(QStringLiteral("Velmora Kalvio"));
    Recorder atMonitor, atViewer;
    monitor.setHook(atMonitor.hook());
    viewer.setHook(atViewer.hook());
    QString error;
    ASSERT_TRUE(monitor.listen(&error)) << error.toStdString();
    ASSERT_TRUE(viewer.listen(&error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(runtimePath() + QStringLiteral("/TApplication.Velmora Lurvik")).exists());

    EXPECT_TRUE(PostMessage(QStringLiteral("Velmora Kalvio"), 1729, 4, 0));
    EXPECT_TRUE(PostMessage(QStringLiteral("Velmora Kalvio"), 1733, 4, 0));
    EXPECT_TRUE(PostMessage(QStringLiteral("Velmora Lurvik"), 1740, 0, 0));
    EXPECT_TRUE(PostMessage(QStringLiteral("Velmora Kalvio"), 1736, -1, INT32_MIN));

    // `PostMessage` returns in this thread, but the hooks run from the event loop, so the checks
    // can only come after `waitFor` has let the loop deliver.
    ASSERT_TRUE(waitFor([&] { return atViewer.seen.size() == 3 && atMonitor.seen.size() == 1; }));
    EXPECT_TRUE(sameMessage(atViewer.seen[0], {1729, 4, 0}));
    EXPECT_TRUE(sameMessage(atViewer.seen[1], {1733, 4, 0}));
    EXPECT_TRUE(sameMessage(atViewer.seen[2], {1736, -1, INT32_MIN}));
    EXPECT_TRUE(sameMessage(atMonitor.seen[0], {1740, 0, 0}));
}

// The sender is this same binary in `--post` mode. Exit 0 means the window was found and the
// message posted. A title nobody listens on makes `main`'s `FindWindow` check return 2 before
// anything is sent.
TEST_F(RuntimeEnv, AnotherProcessPostsAndFindsTheWindow)
{
    ApplicationWindow viewer(QStringLiteral("Velmora Kalvio"));
    Recorder rec;
    viewer.setHook(rec.hook());
    ASSERT_TRUE(viewer.listen());

    QProcess sender;
    sender.start(selfPath(), {QStringLiteral("--post"), viewer.title(), QStringLiteral("1733"), QStringLiteral("12"),
                              QStringLiteral("-7")});
    ASSERT_TRUE(sender.waitForFinished(5000));
    EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
    EXPECT_TRUE(sameMessage(rec.seen[0], {1733, 12, -7}));

    sender.start(selfPath(), {QStringLiteral("--post"), QStringLiteral("Velmora Lurvik"), QStringLiteral("1735"),
                              QStringLiteral("0"), QStringLiteral("0")});
    ASSERT_TRUE(sender.waitForFinished(5000));
    EXPECT_EQ(sender.exitCode(), 2); // not running: not found
}

TEST_F(RuntimeEnv, UnhandledMessagesPassOnAsSignalAndUnknownNumbersAreDropped)
{
    ApplicationWindow window(QStringLiteral("Velmora Lurvik"));
    // Only numbers in this list get past the window. 4711, 0 and -1 are posted but dropped before
    // the hook, which is why the hook sees two messages and not five.
    window.setAcceptedMessages({1735, 1736, 1740});
    Recorder hookSaw;
    window.setHook(hookSaw.hook(false)); // sees them, handles none
    std::vector<int> passedOn;
    // Because the hook returns `false`, accepted messages are passed on through this signal, in
    // the order posted.
    QObject::connect(&window, &ApplicationWindow::messageReceived, [&](int msg, int, int) { passedOn.push_back(msg); });
    ASSERT_TRUE(window.listen());

    for (int msg : {4711, 1735, 0, -1, 1736})
        EXPECT_TRUE(PostMessage(window.title(), msg, 0, 0));
    ASSERT_TRUE(waitFor([&] { return passedOn.size() == 2; }));
    // Waits beyond the two expected messages so that a dropped number delivered late would still
    // fail the comparisons below.
    settle();
    EXPECT_EQ(passedOn, (std::vector<int>{1735, 1736}));
    EXPECT_EQ(hookSaw.seen.size(), 2u);
}

TEST_F(RuntimeEnv, MalformedFramesAreDroppedAndTheWindowKeepsWorking)
{
    ApplicationWindow window(QStringLiteral("Velmora Kalvio"));
    Recorder rec;
    window.setHook(rec.hook());
    ASSERT_TRUE(window.listen());
    const QString path = AppWindowPath(window.title());

    // The good frame is 12 bytes. For the copy-data frames built here, `wParam` carries the
    // message number and `lParam` the byte count that must follow. Every case must deliver
    // nothing: anything shorter or longer than one frame on a connection, a trailing partial
    // frame, and a count that is zero, negative, above `kMaxCopyData`, or does not match the bytes
    // actually sent (5 announced with 4 sent, 3 announced with 4 sent).
    const QByteArray good = EncodeAppFrame({1729, 1, 2});
    const struct {
        const char *name;
        QList<QByteArray> writes;
    } cases[] = {
        {"empty", {}},
        {"short", {good.left(11)}},
        {"one byte", {QByteArray("\x01")}},
        {"one byte long", {good + QByteArray("\0", 1)}},
        {"two frames", {good + good}},
        {"long garbage", {QByteArray(64 * 1024, '\xff')}},
        {"long in pieces", {good, good.left(4)}},
        {"data short", {EncodeAppFrame({kMsgCopyData, 1741, 5}) + "abcd"}},
        {"data long", {EncodeAppFrame({kMsgCopyData, 1741, 3}) + "abcd"}},
        {"data without bytes", {EncodeAppFrame({kMsgCopyData, 1741, 0})}},
        {"data count negative", {EncodeAppFrame({kMsgCopyData, 1741, -1}) + "a"}},
        {"data count too large", {EncodeAppFrame({kMsgCopyData, 1741, int(kMaxCopyData) + 1}) +
                                  QByteArray(kMaxCopyData + 1, 'a')}},
    };
    // Each case uses a fresh connection, so one bad case cannot leave bytes that spoil the next.
    // The short pauses make the window read each piece separately.
    for (const auto &c : cases) {
        QLocalSocket s;
        s.connectToServer(path);
        ASSERT_TRUE(s.waitForConnected(1000)) << c.name;
        for (const QByteArray &piece : c.writes) {
            s.write(piece);
            s.waitForBytesWritten(1000);
            settle(30);
        }
        s.disconnectFromServer();
        settle(50);
    }
    settle();
    // A delivery here means the window accepted a malformed frame.
    EXPECT_TRUE(rec.seen.empty()) << rec.seen.size() << " malformed frame(s) delivered";

    // A frame in pieces is still one frame.
    {
        // Five bytes, a pause, then the remaining seven: the window must join them into the single
        // frame `{1729, 1, 2}`.
        QLocalSocket s;
        s.connectToServer(path);
        ASSERT_TRUE(s.waitForConnected(1000));
        s.write(good.left(5));
        s.waitForBytesWritten(1000);
        settle(30);
        s.write(good.mid(5));
        s.waitForBytesWritten(1000);
        s.disconnectFromServer();
    }
    // A normal post afterwards proves that the malformed connections left the window working and
    // that ordering still holds.
    EXPECT_TRUE(PostMessage(window.title(), 1733, 3, 0));
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 2; }));
    EXPECT_TRUE(sameMessage(rec.seen[0], {1729, 1, 2}));
    EXPECT_TRUE(sameMessage(rec.seen[1], {1733, 3, 0}));
}

// Bytes along with a message (a Wayland activation token, say) arrive whole,
// also in pieces and at the largest size; none or too many are not sent.
TEST_F(RuntimeEnv, DataMessagesArriveWithTheirBytes)
{
    ApplicationWindow window(QStringLiteral("Velmora Kestrin"));
    // Data messages are checked against this list too. The 1729 data post below is reported as
    // sent, because the sender cannot see the filter, but it never reaches the hook.
    window.setAcceptedMessages({1741});
    Recorder rec;
    window.setHook(rec.hook());
    ASSERT_TRUE(window.listen());

    // Exactly `kMaxCopyData` bytes is accepted. One byte more, or no bytes at all, makes
    // `PostDataMessage` refuse and return `false`.
    const QByteArray largest(kMaxCopyData, '\xfe');
    EXPECT_TRUE(PostDataMessage(window.title(), 1741, "x"));
    EXPECT_TRUE(PostDataMessage(window.title(), 1741, largest));
    EXPECT_TRUE(PostDataMessage(window.title(), 1729, "not accepted"));
    EXPECT_FALSE(PostDataMessage(window.title(), 1741, QByteArray()));
    EXPECT_FALSE(PostDataMessage(window.title(), 1741, largest + 'x'));
    {
        // The frame is sent as 7-byte slices starting at 0, 7 and 14, then whatever lies past byte
        // 21, so boundaries fall inside the header and inside the data.
        const QByteArray frame = EncodeDataFrame(1741, "in pieces");
        QLocalSocket s;
        s.connectToServer(AppWindowPath(window.title()));
        ASSERT_TRUE(s.waitForConnected(1000));
        for (qsizetype at : {0, 7, 14}) {
            s.write(frame.mid(at, 7));
            s.waitForBytesWritten(1000);
            settle(30);
        }
        s.write(frame.mid(21));
        s.waitForBytesWritten(1000);
        s.disconnectFromServer();
    }
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 3; }));
    settle();
    // The assertion comes after `settle`, so a late delivery of the unaccepted 1729 would make the
    // count 4 and fail here.
    ASSERT_EQ(rec.seen.size(), 3u);
    const QByteArray expected[] = {"x", largest, "in pieces"};
    for (size_t i = 0; i < 3; ++i) {
        // Data messages reach the hook with `wParam` and `lParam` both zero; only `msg` and `data`
        // carry content.
        EXPECT_TRUE(sameMessage(rec.seen[i], {1741, 0, 0})) << i;
        EXPECT_EQ(rec.seen[i].data, expected[i]) << i;
    }
}

TEST_F(RuntimeEnv, ALingeringPartialFrameIsDroppedWithoutBlockingOthers)
{
    ApplicationWindow window(QStringLiteral("Velmora Kalvio"));
    Recorder rec;
    window.setHook(rec.hook());
    ASSERT_TRUE(window.listen());

    QLocalSocket lingering;
    lingering.connectToServer(AppWindowPath(window.title()));
    ASSERT_TRUE(lingering.waitForConnected(1000));
    // Six of the twelve bytes, then the socket stays open and silent. The window must not wait on
    // it before serving other senders.
    lingering.write(EncodeAppFrame({1736, 0, 0}).left(6));
    lingering.waitForBytesWritten(1000);

    EXPECT_TRUE(PostMessage(window.title(), 1729, 0, 0));
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));
    // The receiver gives up on the idle sender and closes it.
    EXPECT_TRUE(waitFor([&] { return lingering.state() == QLocalSocket::UnconnectedState; }, 5000));
    settle();
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].msg, 1729);
}

TEST_F(RuntimeEnv, AFloodOfConnectionsLosesNoMessageASenderWasToldWasPosted)
{
    ApplicationWindow window(QStringLiteral("Velmora Lurvik"));
    Recorder rec;
    window.setHook(rec.hook());
    ASSERT_TRUE(window.listen());

    // Senders that connect and say nothing hold every reader the window has.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Opens up to 80 silent connections. A connection that is not accepted within 200 ms is not
    // kept, so `idle` may hold fewer than 80.
    for (int i = 0; i < 80; ++i) {
        auto s = std::make_unique<QLocalSocket>();
        s->connectToServer(AppWindowPath(window.title()));
        if (s->waitForConnected(200))
            idle.push_back(std::move(s));
        settle(5); // the window takes each one in
    }

    // Posts from another thread while the window's loop runs here.
    std::atomic<int> posted{0}, failed{0};
    // Posting runs on another thread because `PostMessage` blocks in that thread while the
    // window's loop must keep running on this one. Each post counts as either posted or refused.
    std::thread sender([&] {
        for (int i = 0; i < 20; ++i)
            (PostMessage(QStringLiteral("Velmora Lurvik"), 1740, i, 0) ? posted : failed)++;
    });
    // `waitFor` runs this thread's event loop so the window can accept and read. The join comes
    // only after all 20 posts have returned.
    ASSERT_TRUE(waitFor([&] { return posted + failed == 20; }, 30000));
    sender.join();
    // Every post reported as done arrives once the idle senders are given up.
    EXPECT_TRUE(waitFor([&] { return int(rec.seen.size()) == posted; }, 10000))
        << rec.seen.size() << " of " << posted.load() << " posted (" << failed.load() << " refused)";
    // Guards against a run where every post was refused, which would pass the equality check
    // trivially.
    EXPECT_GT(posted, 0);
}

TEST(QuitSignals, TermIntAndHupArriveInTheEventLoopAndTheOldHandlersReturn)
{
    // Sets every signal to ignore first, so the handler in place before `QuitSignals` is known. It
    // also keeps a raised signal from ending the test binary if the later check finds the handlers
    // not restored.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved[3];
    const int numbers[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sigaction(numbers[i], &ignore, &saved[i]), 0);
    {
        QuitSignals quit;
        ASSERT_TRUE(quit.isActive());
        // Only one `QuitSignals` may be active at a time: a second one constructed while the first
        // exists stays inactive.
        QuitSignals second; // only one at a time
        EXPECT_FALSE(second.isActive());
        std::vector<int> seen;
        QObject::connect(&quit, &QuitSignals::quitRequested, [&](int n) { seen.push_back(n); });
        for (int sig : numbers) {
            SCOPED_TRACE(sig);
            const size_t before = seen.size();
            // The signal is raised in this thread, but `quitRequested` arrives from the event loop
            // with the signal number, so the wait must run the loop.
            ASSERT_EQ(::raise(sig), 0);
            ASSERT_TRUE(waitFor([&] { return seen.size() == before + 1; }));
            EXPECT_EQ(seen.back(), sig);
        }
    }
    for (int i = 0; i < 3; ++i) {
        struct sigaction now{};
        // Puts the saved handlers back and reads the one in place. It must be `SIG_IGN`, meaning
        // the destructor restored what was there when `quit` was made.
        ASSERT_EQ(::sigaction(numbers[i], &saved[i], &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << numbers[i];
    }
}

TEST_F(RuntimeEnv, FindWindowSeesOnlyLiveWindowsOfClassTApplication)
{
    const QString title = QStringLiteral("Velmora Lurvik");
    // Before any window listens, both the probe and a post fail, and no error is raised.
    EXPECT_FALSE(FindWindow(QStringLiteral("TApplication"), title));
    EXPECT_FALSE(PostMessage(title, 1735, 0, 0)); // not running: nothing found, nothing reported

    Recorder rec;
    {
        ApplicationWindow window(title);
        window.setHook(rec.hook());
        ASSERT_TRUE(window.listen());
        // Only the class `TApplication` with the exact title matches. The probe connects without
        // sending a frame, so the hook stays empty.
        EXPECT_TRUE(FindWindow(QStringLiteral("TApplication"), title));
        EXPECT_FALSE(FindWindow(QStringLiteral("OtherWindowClass"), title));
        EXPECT_FALSE(FindWindow(QStringLiteral("TApplication"), QStringLiteral("Velmora Kalvio")));
        settle();
        EXPECT_TRUE(rec.seen.empty()); // the probe carries no message
    }
    // Destroying the window removes its socket file, so a later probe finds nothing.
    EXPECT_FALSE(FindWindow(QStringLiteral("TApplication"), title));
    EXPECT_FALSE(QFileInfo::exists(runtimePath() + QStringLiteral("/TApplication.Velmora Lurvik")));
}

TEST_F(RuntimeEnv, StaleSocketIsReplacedButALiveOwnerIsNot)
{
    const QString title = QStringLiteral("Velmora Lurvik");
    const QString path = AppWindowPath(title);
    ASSERT_FALSE(path.isEmpty());
    // A leftover socket file from a dead program counts as no window: `FindWindow` fails, and
    // `listen` below replaces the file instead of refusing.
    makeStaleSocket(path);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(FindWindow(QStringLiteral("TApplication"), title));

    ApplicationWindow first(title);
    Recorder rec;
    first.setHook(rec.hook());
    QString error;
    ASSERT_TRUE(first.listen(&error)) << error.toStdString();
    EXPECT_TRUE(PostMessage(title, 1740, 0, 0));
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 1; }));

    ApplicationWindow second(title);
    // With a live owner on the socket, a second window of the same title is refused with the
    // German "already running" text. The first window keeps listening and keeps receiving.
    EXPECT_FALSE(second.listen(&error));
    EXPECT_EQ(error, QStringLiteral("\"Velmora Lurvik\" läuft bereits."));
    EXPECT_TRUE(first.isListening());
    EXPECT_TRUE(PostMessage(title, 1735, 0, 0));
    ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 2; }));
}

// The poster skips a program that does not run without connecting, yet never
// misses one that starts, stops and starts again, or replaces a stale file.
TEST_F(RuntimeEnv, APosterRemembersNoProgramButMissesNoneThatStarts)
{
    // A `WindowPoster` is bound to one title and rechecks on every post. Failures are not
    // remembered, so a window started later is reached at once.
    const QString title = QStringLiteral("Velmora Kalvio");
    const QString path = AppWindowPath(title);
    ASSERT_FALSE(path.isEmpty());
    WindowPoster poster(title);
    Recorder rec;
    std::vector<WindowMessage> expected;

    EXPECT_FALSE(poster.post(1729, 1, 0)); // no socket file
    EXPECT_FALSE(poster.post(1729, 2, 0));
    {
        ApplicationWindow viewer(title);
        viewer.setHook(rec.hook());
        ASSERT_TRUE(viewer.listen());
        EXPECT_TRUE(poster.post(1729, 3, 0));
        expected.push_back({1729, 3, 0});
        ASSERT_TRUE(waitFor([&] { return rec.seen.size() == expected.size(); }));
    }
    // After the viewer is destroyed its file is gone; a stale file would make the next
    // `makeStaleSocket` fail at `bind`.
    EXPECT_FALSE(poster.post(1733, 4, 0)); // closed: the file is gone

    // A killed viewer's file refuses, again and again, until a viewer replaces it.
    makeStaleSocket(path);
    EXPECT_FALSE(poster.post(1733, 5, 0));
    EXPECT_FALSE(poster.post(1733, 6, 0));
    // Each round listens over the stale file, receives message 7 and then 8, and then leaves a
    // stale file again. The post of 9 after that must fail and never show up in `rec`.
    for (int round = 0; round < 2; ++round) {
        ApplicationWindow viewer(title);
        viewer.setHook(rec.hook());
        ASSERT_TRUE(viewer.listen());
        EXPECT_TRUE(poster.post(1733, 7 + round, 0));
        expected.push_back({1733, 7 + round, 0});
        ASSERT_TRUE(waitFor([&] { return rec.seen.size() == expected.size(); }));
        // Explicit `close` must also remove the socket file, else the `bind` in `makeStaleSocket`
        // would fail.
        viewer.close();
        makeStaleSocket(path); // killed once more
        EXPECT_FALSE(poster.post(1733, 9, 0));
    }
    ASSERT_EQ(rec.seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(sameMessage(rec.seen[i], expected[i])) << i;
}

TEST_F(RuntimeEnv, RuntimeFolderIsCreatedPrivate)
{
    QString error;
    // The folder is created with mode 0700 and owned by the effective user.
    EXPECT_EQ(RuntimeFolder(&error), runtimePath()) << error.toStdString();
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(runtimePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    qunsetenv("XDG_RUNTIME_DIR");
    // Without `XDG_RUNTIME_DIR` the folder falls back to `/tmp` with the effective uid in its
    // name, for example `/tmp/velmora-1000` for uid 1000. `TearDown` restores the variable.
    EXPECT_EQ(RuntimeFolder(&error), QStringLiteral("/tmp/velmora-%1").arg(::geteuid())) << error.toStdString();
}

TEST_F(RuntimeEnv, FoldersOpenToOthersOrNotRealFoldersAreRefused)
{
    const struct {
        mode_t mode;
        bool ok;
    } cases[] = {{0700, true}, {0777, false}, {0750, false}, {0701, false}, {0710, false}, {0500, true}};
    for (const auto &c : cases) {
        // The folder name carries the mode in octal, for example `m750`, so each case gets its own
        // folder.
        const QString path = base_.path() + QStringLiteral("/m%1").arg(c.mode, 0, 8);
        ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        QString error;
        EXPECT_EQ(CheckPrivateFolder(path, &error), c.ok) << std::oct << c.mode;
        if (!c.ok) {
            // The message quotes the mode in octal without a leading zero, for example "Modus
            // 750".
            EXPECT_EQ(error, QStringLiteral("Der Ordner %1 ist für andere Benutzer zugänglich (Modus %2) und wird nicht verwendet.")
                                 .arg(path, QString::number(c.mode, 8)));
        }
    }

    const QString target = base_.path() + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkdir(target));
    ASSERT_TRUE(QFile::link(target, base_.path() + QStringLiteral("/link")));
    // A symbolic link to a folder and a plain file are both refused.
    EXPECT_FALSE(CheckPrivateFolder(base_.path() + QStringLiteral("/link")));
    writeFile(base_.path() + QStringLiteral("/plain"), "x");
    EXPECT_FALSE(CheckPrivateFolder(base_.path() + QStringLiteral("/plain")));
}

TEST_F(RuntimeEnv, AnOpenRuntimeFolderDisablesWindowsAndLocks)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(runtimePath()).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtimePath()).constData(), 0777), 0);

    QString error;
    // An open runtime folder yields an empty path plus an error naming it. Everything that needs
    // the folder then refuses to work.
    EXPECT_TRUE(RuntimeFolder(&error).isEmpty());
    EXPECT_TRUE(error.contains(runtimePath())) << error.toStdString();

    ApplicationWindow window(QStringLiteral("Velmora Lurvik"));
    error.clear();
    // `listen` reports the same folder error and creates no socket file. Posting to that title
    // fails because nothing can be found there.
    EXPECT_FALSE(window.listen(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("für andere Benutzer zugänglich"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(runtimePath() + QStringLiteral("/TApplication.Velmora Lurvik")));
    EXPECT_FALSE(PostMessage(QStringLiteral("Velmora Lurvik"), 1735, 0, 0));

    InstanceLock lock(QStringLiteral("Velmora Lurvik"));
    // The lock fails without claiming another instance: `alreadyRunning` stays `false`, and no
    // lock file named after the instance appears.
    EXPECT_FALSE(lock.acquire(&error));
    EXPECT_FALSE(lock.alreadyRunning());
    EXPECT_FALSE(QFileInfo::exists(runtimePath() + QStringLiteral("/Velmora Lurvik.lock")));
}

TEST_F(RuntimeEnv, AFolderOfAnotherUserIsRefused)
{
    // Handing the folder to another user needs `chown`, which only root may do; without root the
    // test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    ASSERT_EQ(::mkdir(QFile::encodeName(runtimePath()).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(runtimePath()).constData(), 54321, 54321), 0);
    QString error;
    EXPECT_TRUE(RuntimeFolder(&error).isEmpty());
    // The refusal quotes the owner's uid. Windows refuse to listen in such a folder as well.
    EXPECT_EQ(error, QStringLiteral("Der Ordner %1 gehört einem anderen Benutzer (uid 54321) und wird nicht verwendet.")
                         .arg(runtimePath()));
    EXPECT_FALSE(ApplicationWindow(QStringLiteral("Velmora Kalvio")).listen());
}

// The helper process (this binary with --hold-lock) takes the lock, optionally
// launches a long-lived program, says "locked" and waits to be killed.
class InstanceLockTest : public RuntimeEnv {
protected:
    // Starts this binary in `--hold-lock` mode and waits for its "locked" line, so the lock is
    // surely held before the test goes on. Any error the helper printed appears in the failure
    // message. The launched program's pid, or 0, follows on the next line.
    void startHolder(QProcess &holder, const QStringList &extra = {})
    {
        holder.setProgram(selfPath());
        holder.setArguments(QStringList{QStringLiteral("--hold-lock"), name} + extra);
        holder.start();
        ASSERT_TRUE(holder.waitForStarted(3000));
        ASSERT_TRUE(holder.waitForReadyRead(5000)) << holder.readAllStandardError().toStdString();
        ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));
    }
    void killHolder(QProcess &holder)
    {
        // `SIGKILL` gives the helper no chance to release the lock. Only its death frees it.
        holder.kill(); // no chance to unlock: the kernel must
        holder.waitForFinished(3000);
    }
    const QString name = QStringLiteral("Velmora Lurvik");
};

TEST_F(InstanceLockTest, ASecondHolderFailsInThisAndInOtherProcesses)
{
    {
        // Two lock objects in one process conflict too, so the lock is exclusive per name and not
        // merely per process. After `release`, the other object acquires it, and `alreadyRunning`
        // turns back to `false`.
        InstanceLock first(name), second(name);
        ASSERT_TRUE(first.acquire());
        QString error;
        EXPECT_FALSE(second.acquire(&error));
        EXPECT_TRUE(second.alreadyRunning());
        EXPECT_EQ(error, QStringLiteral("\"Velmora Lurvik\" läuft bereits."));
        first.release();
        EXPECT_TRUE(second.acquire());
        EXPECT_FALSE(second.alreadyRunning());
    }

    QProcess holder;
    startHolder(holder);
    InstanceLock mine(name);
    EXPECT_FALSE(mine.acquire());
    EXPECT_TRUE(mine.alreadyRunning());
    // A lock on another name succeeds while `name` is held, and it is released again when the
    // temporary lock object goes.
    EXPECT_TRUE(InstanceLock(QStringLiteral("Velmora Kalvio")).acquire()); // other names are independent
    killHolder(holder);
    // The killed holder never released the lock, yet it can now be taken.
    EXPECT_TRUE(mine.acquire());
}

TEST_F(InstanceLockTest, ProgramsLaunchedByTheHolderDoNotKeepTheLock)
{
    QTemporaryDir appDir;
    // This program naps for five seconds and so outlives the killed holder.
    writeFile(appDir.filePath(QStringLiteral("napper")), "#!/bin/sh\nexec sleep 5\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess holder;
    // The holder finds its programs through `VELMORA_APPDIR`, so the environment is passed to the
    // child process.
    holder.setProcessEnvironment([&] {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_APPDIR"), appDir.path());
        return env;
    }());
    startHolder(holder, {QStringLiteral("napper")});
    // The second line of the helper's output is the pid of the program it launched.
    const qint64 napper = holder.readLine().trimmed().toLongLong();
    ASSERT_GT(napper, 0);
    killHolder(holder);
    InstanceLock mine(name);
    // The lock is free although the launched program still runs, so that program holds nothing of
    // the lock.
    EXPECT_TRUE(mine.acquire());
    ::kill(pid_t(napper), SIGKILL);
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(appDir_.isValid());
        // `VELMORA_APPDIR` sets the programs' folder, which is also the launcher's default start
        // folder.
        qputenv("VELMORA_APPDIR", QFile::encodeName(appDir_.path()));
        // Notes its working folder, then naps.
        writeFile(appDir_.filePath(QStringLiteral("napper")), "#!/bin/sh\npwd > started.txt\nexec sleep 5\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        // Kills every program the test started, so none keeps sleeping after the test.
        for (qint64 pid : started_)
            ::kill(pid_t(pid), SIGKILL);
        qunsetenv("VELMORA_APPDIR");
    }
    QTemporaryDir appDir_;
    std::vector<qint64> started_;
};

TEST_F(LauncherTest, RunsOneProgramAtATimeFromTheProgramsFolder)
{
    qint64 pid = 0;
    {
        ProgramLauncher launcher;
        EXPECT_EQ(launcher.startFolder(), appDir_.path());
        int code = 0;
        ASSERT_EQ(launcher.launch(QStringLiteral("napper"), {}, &code), ProgramLauncher::Result::Started);
        // A successful start returns a code above 32; `ShellErrorText` has no text for 33 and
        // below, while 31 names an error.
        EXPECT_GT(code, 32);
        pid = launcher.pid();
        started_.push_back(pid);
        EXPECT_TRUE(launcher.isRunning());
        // While the program runs, a second launch is refused with `AlreadyRunning`, and the pid
        // stays the same.
        EXPECT_EQ(launcher.launch(QStringLiteral("napper")), ProgramLauncher::Result::AlreadyRunning);
        EXPECT_EQ(launcher.pid(), pid);
        // The shell creates the file before it writes the folder into it.
        ASSERT_TRUE(waitFor([&] { return QFileInfo(appDir_.filePath(QStringLiteral("started.txt"))).size() > 0; }));
        QFile f(appDir_.filePath(QStringLiteral("started.txt")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // `napper` wrote its working folder. Canonical paths are compared because the temporary
        // path may pass through symbolic links.
        EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(f.readAll().trimmed())).canonicalFilePath(),
                  QFileInfo(appDir_.path()).canonicalFilePath());

        ::kill(pid_t(pid), SIGTERM);
        // The launcher notices the end of the program from the event loop, so the check needs
        // `waitFor`. Only after that does a new launch start, with a new pid.
        ASSERT_TRUE(waitFor([&] { return !launcher.isRunning(); }));
        ASSERT_EQ(launcher.launch(QStringLiteral("napper")), ProgramLauncher::Result::Started);
        EXPECT_NE(launcher.pid(), pid);
        pid = launcher.pid();
        started_.push_back(pid);
    }
    // The launcher is gone; the program it started is not.
    EXPECT_EQ(::kill(pid_t(pid), 0), 0);
}

TEST_F(LauncherTest, FailedStartsGiveTheShellCodeAndText)
{
    writeFile(appDir_.filePath(QStringLiteral("notes.txt")), "x", QFile::ReadOwner | QFile::WriteOwner);
    const struct {
        const char *folder; // relative to the programs' folder, or absolute
        const char *file;
        int code;
        const char *text;
    } cases[] = {
        {"", "Kalvio", 2, "Die angegebene Datei wurde nicht gefunden."},
        {"", ".", 2, "Die angegebene Datei wurde nicht gefunden."},
        {"", "notes.txt", 5, "Das Betriebssystem verweigert den Zugriff auf die angegebene Datei."},
        {"/nonexistent/velmora", "napper", 3, "Das angegebene Verzeichnis wurde nicht gefunden."},
    };
    for (const auto &c : cases) {
        ProgramLauncher launcher;
        if (*c.folder)
            launcher.setStartFolder(QString::fromUtf8(c.folder));
        int code = 0;
        EXPECT_EQ(launcher.launch(QString::fromUtf8(c.file), {}, &code), ProgramLauncher::Result::Failed) << c.file;
        EXPECT_EQ(code, c.code) << c.file;
        EXPECT_EQ(launcher.errorText(), QString::fromUtf8(c.text)) << c.file;
        EXPECT_FALSE(launcher.isRunning());
    }
    EXPECT_TRUE(ShellErrorText(33).isEmpty());
    EXPECT_EQ(ShellErrorText(31), QStringLiteral("Dieser Dateinamenserweiterung ist keine Applikation zugeordnet."));
}

TEST(FormMessages, PostedInOrderSentAtOnceUnknownIgnored)
{
    FormMessages form;
    std::vector<std::pair<int, int>> log; // (msg, wParam)
    // Each handler logs its message and `wParam`, so the log shows both the order and the
    // arguments.
    for (int msg : {1725, 1726, 1727, 1728, 1730, 1731, 1732})
        form.setHandler(msg, [&log, msg](int w, int) { log.emplace_back(msg, w); });
    // A handler that posts again: that message queues behind the ones already posted.
    form.setHandler(1739, [&](int w, int l) {
        log.emplace_back(1739, w);
        if (l == 1)
            form.post(1725, w, 0);
    });

    form.post(1726, 3, 0);
    form.post(1727, 3, 0);
    form.post(1739, 9, 1);
    // A post without a handler is dropped silently, and nothing is logged for 1500.
    form.post(1500, 0, 0); // no handler
    form.post(1728, 3, 0);
    // `send` runs the handler at once and returns `true`; with no handler for 1831 it returns
    // `false`.
    EXPECT_TRUE(form.send(1730, 2, 0));
    EXPECT_FALSE(form.send(1831, 0, 0));
    // Posted messages wait for the event loop, so only the sent 1730 has run before `waitFor`
    // enters the loop.
    ASSERT_EQ(log.size(), 1u); // only the send ran so far
    EXPECT_TRUE(waitFor([&] { return log.size() == 6; }));
    const std::vector<std::pair<int, int>> expected{{1730, 2}, {1726, 3}, {1727, 3}, {1739, 9}, {1728, 3}, {1725, 9}};
    EXPECT_EQ(log, expected);
}

// Posted messages share events; what is posted from another thread, or
// after a handler closed the form, must neither be lost nor touch a form
// that is gone.
TEST(FormMessages, PostsFromAnotherThreadAndAFormClosedByItsHandler)
{
    // The form is on the heap because the 1735 handler deletes it while its own message is being
    // handled.
    auto *form = new FormMessages;
    std::vector<int> log;
    form->setHandler(1726, [&](int w, int) { log.push_back(w); });
    form->setHandler(1735, [&](int, int) {
        log.push_back(-1);
        delete form;
    });
    // The thread only posts, and it is joined before the form can be deleted; the 100 posts must
    // be handled in the order they were made.
    std::thread poster([form] {
        for (int i = 0; i < 100; ++i)
            form->post(1726, i, 0);
    });
    poster.join();
    ASSERT_TRUE(waitFor([&] { return log.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(log[i], i);
    form->post(1735, 0, 0);
    // Posted behind the message whose handler deletes the form, this one must not run.
    // `processEvents` below flushes anything left, so a run on the deleted form would show up.
    form->post(1726, 100, 0); // behind the close: never runs
    EXPECT_TRUE(waitFor([&] { return log.size() == 101; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.back(), -1);
    EXPECT_EQ(log.size(), 101u);
}

namespace {

// Stands in for audio output: it sets the device count and records each start and stop. `finish`
// reports the end of a sound the way an output would.
class FakeOutput : public SoundPlayer {
public:
    int devices = 1;
    std::vector<std::string> calls;
    int waveOutputCount() const override { return devices; }
    void finish() { outputFinished(); }

protected:
    void startOutput(const QString &path, bool loop) override
    {
        calls.push_back("start " + QFileInfo(path).fileName().toStdString() + (loop ? " loop" : " once"));
    }
    void stopOutput() override { calls.push_back("stop"); }
};

} // namespace

TEST(SoundPlayer, PlaysOnlyWithAWaveOutputAndAnExistingFile)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("ring.wav"));
    writeFile(wav, "RIFF");
    const struct {
        int devices;
        const char *file;
        bool plays;
    } cases[] = {{0, "ring.wav", false}, {1, "ring.wav", true}, {3, "ring.wav", true}, {1, "missing.wav", false}};
    for (const auto &c : cases) {
        FakeOutput player;
        player.devices = c.devices;
        EXPECT_EQ(player.canPlay(), c.devices > 0);
        EXPECT_EQ(player.play(dir.filePath(QString::fromUtf8(c.file)), false), c.plays) << c.devices << c.file;
        EXPECT_EQ(player.isPlaying(), c.plays);
        EXPECT_EQ(player.calls.size(), c.plays ? 1u : 0u);
    }
}

TEST(SoundPlayer, ANewSoundReplacesTheOldAndStopEndsLoops)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.wav")), "RIFF");
    writeFile(dir.filePath(QStringLiteral("b.wav")), "RIFF");
    FakeOutput player;
    ASSERT_TRUE(player.play(dir.filePath(QStringLiteral("a.wav")), true));
    // Starting `b` while the looping `a` plays first stops `a`, which is the "stop" before "start
    // b.wav once" below.
    ASSERT_TRUE(player.play(dir.filePath(QStringLiteral("b.wav")), false));
    EXPECT_EQ(player.currentFile(), dir.filePath(QStringLiteral("b.wav")));
    player.finish(); // played once, ended by itself
    EXPECT_FALSE(player.isPlaying());
    // After the sound ended by itself nothing is playing, so this `stop` records no call.
    player.stop();
    ASSERT_TRUE(player.play(dir.filePath(QStringLiteral("a.wav")), true));
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    // Trace: loop `a` starts, then `b` replaces it (stop, start), `b` finishes, a second loop of
    // `a` starts, and `stop` ends it.
    const std::vector<std::string> expected{"start a.wav loop", "stop", "start b.wav once", "start a.wav loop", "stop"};
    EXPECT_EQ(player.calls, expected);
}

TEST(Version, ProjectVersionAndLegalNotice)
{
    // `VELMORA_VERSION` is a build-time macro; the file version must equal it.
    EXPECT_EQ(FileVersion(), QStringLiteral(VELMORA_VERSION));
    EXPECT_FALSE(FileVersion().isEmpty());
    EXPECT_TRUE(LegalCopyright().contains(QStringLiteral("Velmora")));
}

namespace {

// --hold-lock <name> [program]: holds the lock (and starts the program through
// a launcher) until killed.
int holdLock(const QString &name, const QString &program)
{
    // Failures go to stderr with exit 1; `startHolder` prints that output when its wait fails.
    InstanceLock lock(name);
    QString error;
    if (!lock.acquire(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qint64 pid = 0;
    if (!program.isEmpty()) {
        ProgramLauncher launcher;
        // The launcher object ends with this block while the program keeps running, as the
        // launcher test shows.
        if (launcher.launch(program) != ProgramLauncher::Result::Started) {
            std::fprintf(stderr, "launch failed: %s\n", qPrintable(launcher.errorText()));
            return 1;
        }
        pid = launcher.pid();
    }
    // Prints the pid, or 0 when no program was launched. The flush is needed because stdout is a
    // pipe and therefore block-buffered; without it the parent's `waitForReadyRead` would time
    // out.
    std::printf("locked\n%lld\n", static_cast<long long>(pid));
    std::fflush(stdout);
    // Waits for signals forever and never releases the lock; only being killed ends the helper.
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char **argv)
{
    // The application object exists before anything else, so the helper modes and all tests have
    // one. The helper modes are checked before GoogleTest sees the arguments.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--hold-lock"))
        return holdLock(args[2], args.value(3));
    // --post <title> <msg> <wParam> <lParam>: exit 0 posted, 2 no such window.
    if (args.size() == 6 && args[1] == QLatin1String("--post")) {
        // Exit code 2 means no such window, 1 means the post failed and 0 means it was posted.
        if (!FindWindow(QStringLiteral("TApplication"), args[2]))
            return 2;
        return PostMessage(args[2], args[3].toInt(), args[4].toInt(), args[5].toInt()) ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A job blocked where it cannot look at the flag (a server that does not
// answer): the next one starts beside it at once, and only the next one's
// result arrives, even when the blocked one ends last.
TEST(LatestJob, StartBesideDoesNotWaitForABlockedJobAndDropsItsLateResult)
{
    // The first job ignores its cancel flag and spins until `release` is set. `startBeside` still
    // starts the later jobs at once instead of waiting for it.
    QObject owner;
    std::vector<int> arrived;
    std::atomic<bool> release{false};
    {
        platform::LatestJob job(&owner);
        job.startBeside([&](const std::atomic<bool> &, auto post) {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // This result is posted only after the third job has started, so it must be dropped
            // even though it comes last.
            post([&] { arrived.push_back(1); });
        });
        job.startBeside([](const std::atomic<bool> &, auto post) { post([&] {}); });
        std::atomic<bool> second{false};
        job.startBeside([&](const std::atomic<bool> &, auto post) { post([&] { arrived.push_back(3); second = true; }); });
        // Releasing only after the third result arrived proves the later job did not wait for the
        // blocked one.
        ASSERT_TRUE(waitFor([&] { return second.load(); }, 5000)) << "the later job waited for the blocked one";
        release = true;
        // The blocked job's worker is joined by the time the job object goes.
    }
    // Delivers any result still queued, so the blocked job's late post would show up in `arrived`
    // if it were not dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived, std::vector<int>{3});
}
