// CPU time per post to a program that does not run, that left a stale socket
// file, and that runs: PostMessage each time against one WindowPoster.
#include "platform/AppWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One title is used by every poster and by the viewer, so all three rounds address the same
// window.
const QString kTitle = QStringLiteral("Velmora Kalvio");

// Counts CPU time of the whole process rather than wall time, so time a post spends blocked adds
// nothing; the result is in microseconds.
double cpuMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// Mean CPU time of one post over n.
double perPost(int n, const std::function<void(int)> &post)
{
    const double start = cpuMicroseconds();
    for (int i = 0; i < n; ++i)
        post(i);
    // The mean per post: with n = 2000 and 3000 us spent, one post costs 1.5 us.
    return (cpuMicroseconds() - start) / n;
}

bool makeStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // sun_path must also hold the terminating zero, which the zeroed addr supplies, so a path as
    // long as sun_path is refused.
    if (size_t(native.size()) >= sizeof addr.sun_path) {
        ::close(fd);
        return false;
    }
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    // Closing without unlinking leaves the socket file on disk with nothing listening on it, the
    // case measured in the second round.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

void report(const char *what, int n)
{
    // Constructed before either timing starts, so its setup falls outside both figures.
    platform::WindowPoster poster(kTitle);
    const double plain = perPost(n, [](int i) { platform::PostMessage(kTitle, 1729, i, 0); });
    const double kept = perPost(n, [&](int i) { poster.post(1729, i, 0); });
    std::printf("%-22s PostMessage %7.1f us   WindowPoster %7.1f us\n", what, plain, kept);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir runtime;
    // Set before any poster or viewer exists, so whatever reads the runtime directory sees only
    // this temporary one.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const int n = 2000;

    report("no viewer", n);
    // Fails if the path does not fit sun_path or bind fails.
    if (!makeStaleSocket(platform::AppWindowPath(kTitle))) {
        std::printf("appmessage_bench: no stale socket file could be made\n");
        return 1;
    }
    report("stale socket file", n);

    platform::ApplicationWindow viewer(kTitle);
    QString error;
    if (!viewer.listen(&error)) {
        std::printf("appmessage_bench: %s\n", qPrintable(error));
        return 1;
    }
    int received = 0;
    // Counts each message; the comma expression then returns true.
    viewer.setHook([&](const platform::WindowMessage &) { return ++received, true; });
    // The viewer reads all before the next round, so no sender waits on a full queue.
    const int live = 200;
    platform::WindowPoster poster(kTitle);
    double plain = 0, kept = 0;
    for (int i = 0; i < live; ++i) {
        // One post of each kind per round, summed over the rounds and divided by live in the
        // printout.
        plain += perPost(1, [](int j) { platform::PostMessage(kTitle, 1729, j, 0); });
        kept += perPost(1, [&](int j) { poster.post(1729, j, 0); });
        QDeadlineTimer deadline(2000);
        // Two messages per round, so after round i the viewer must have 2·(i+1); after round 0
        // that is 2.
        while (received < 2 * (i + 1)) {
            if (deadline.hasExpired()) {
                std::printf("appmessage_bench: the viewer got %d of %d messages\n", received, 2 * (i + 1));
                return 1;
            }
            // Blocks up to 100 ms for events, during which the viewer receives and hands messages
            // to the hook.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
    }
    std::printf("%-22s PostMessage %7.1f us   WindowPoster %7.1f us (sender's CPU only)\n", "viewer runs",
                plain / live, kept / live);
    return 0;
}
